// WBMP decoding. Header layout and multi-byte integers: WAP-237 (Wireless
// Application Environment), section 6 and appendix A.
#include "formats/pnm/wbmpreader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/iebitmap.h"
#include "formats/common/shortread.h"
#include "formats/common/bytereader.h"
#include "common/checkedmath.h"
#include "formats/common/imagelimits.h"
#include "io/ioparams.h"

namespace {

constexpr int64_t kMaxSide = 10000000;

// A multi-byte integer: seven bits per byte, most significant first, the top
// bit set on every byte but the last; at most four bytes are taken. Bytes
// counts the bytes it used.
bool ReadMultiByte(TIEByteReader& r, int64_t& Value, int& Bytes) {
  Value = 0;
  Bytes = 0;
  uint8_t b = 0x80;
  while ((b & 0x80) && Bytes < 4) {
    if (!r.U8(b)) return false;
    Value = Value * 128 + (b & 0x7F);
    ++Bytes;
  }
  return true;
}

void ReadWBMPImageImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                       TProgressRec& Progress) {
  TIEByteReader r(Stream);
  int64_t type, fixed, width, height;
  int typeBytes, fixedBytes, n;
  if (!ReadMultiByte(r, type, typeBytes) || !ReadMultiByte(r, fixed, fixedBytes) ||
      !ReadMultiByte(r, width, n) || !ReadMultiByte(r, height, n))
    return IEAbortRead(Progress, "the WBMP header is truncated");
  // A fixed header with its top bit set announces extension headers, which
  // type 0 never has: such a file is some other kind, whatever its value
  // happens to add up to.
  if (type != 0 || typeBytes != 1 || fixed != 0 || fixedBytes != 1)
    return IEAbortRead(Progress, "not a type 0 WBMP file");
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    return IEAbortRead(Progress, "the WBMP header gives no valid size");

  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  IOParams.FreeColorMap();
  IOParams.Width = IOParams.OriginalWidth = w;
  IOParams.Height = IOParams.OriginalHeight = h;
  IOParams.UpdateDpi(dpiResetToDefault);
  IOParams.SetImageCount(1);
  IOParams.BitsPerSample = 1;
  IOParams.SamplesPerPixel = 1;
  if (ParamsOnly) return;

  const int64_t rowBytes = (width + 7) / 8;
  const double fill = static_cast<double>(r.Remaining()) / (static_cast<double>(rowBytes) * h);
  if (!IECheckImageShare(w, h, ie1g, fill))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");
  if (!Bitmap.Allocate(w, h, ie1g)) return IEAbortRead(Progress, "not enough memory");

  Progress.per1 = 100.0 / h;
  int32_t lastPer = -1;
  const size_t rowLen = static_cast<size_t>(Bitmap.RowLen());
  int32_t y = 0;
  for (; y < h; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    const int64_t got = r.ReadUpTo(row, rowBytes);
    if (got < rowBytes) {
      std::memset(row + got, 0, rowLen - static_cast<size_t>(got));
      break;
    }
    IEProgress(Progress, static_cast<int32_t>(y * Progress.per1), lastPer);
  }
  if (y == h) return;
  IEFinishShortRead(Bitmap, y + 1, h, true, "the file is truncated", Progress);
}

}  // namespace

void ReadWBMPImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress) {
  try {
    ReadWBMPImageImpl(Stream, Bitmap, IOParams, ParamsOnly, Progress);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}

void IELoadWBMP(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  ReadWBMPImage(Stream, Bitmap, Params, false, Progress);
}
