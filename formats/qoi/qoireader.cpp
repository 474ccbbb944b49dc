// QOI, from the format's one-page description (qoiformat.org, version 1.0):
// a 14-byte header, then a stream of byte-aligned operations that each give
// one pixel or a run of them, then an end marker of seven zero bytes and a 1.
#include "formats/qoi/qoireader.h"

#include <cstring>
#include <new>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

constexpr int64_t kHeaderBytes = 14;
// A run operation is one byte for up to 62 pixels: no file produces more.
constexpr int64_t kMaxPixelsPerByte = 62;

enum : uint8_t { kOpRGB = 0xFE, kOpRGBA = 0xFF };

inline uint32_t LoadU32BE(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct TQoiState {
  uint8_t Index[64][4] = {};  // r, g, b, a; all zero at the start
  uint8_t Px[4] = {0, 0, 0, 255};
  int Run = 0;  // pixels still to repeat
  const uint8_t* P = nullptr;
  const uint8_t* End = nullptr;
};

inline int Hash(const uint8_t* px) { return (px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) & 63; }

// Decodes W pixels into a blue-green-red row and, with Alpha, an alpha row.
// Returns the number of pixels written: less than W when the data ends.
template <bool Alpha>
int32_t DecodeRow(TQoiState& s, uint8_t* Bgr, uint8_t* A, int32_t W) {
  uint8_t* px = s.Px;
  for (int32_t x = 0; x < W; ++x) {
    if (s.Run > 0) {
      --s.Run;
    } else {
      if (s.P >= s.End) return x;
      const uint8_t b1 = *s.P++;
      if (b1 == kOpRGB) {
        if (s.End - s.P < 3) return x;
        px[0] = s.P[0], px[1] = s.P[1], px[2] = s.P[2];
        s.P += 3;
      } else if (b1 == kOpRGBA) {
        if (s.End - s.P < 4) return x;
        std::memcpy(px, s.P, 4);
        s.P += 4;
      } else {
        switch (b1 >> 6) {
          case 0:  // index into the table of recently seen pixels
            std::memcpy(px, s.Index[b1], 4);
            break;
          case 1:  // small differences of each channel, bias 2
            px[0] = static_cast<uint8_t>(px[0] + ((b1 >> 4) & 3) - 2);
            px[1] = static_cast<uint8_t>(px[1] + ((b1 >> 2) & 3) - 2);
            px[2] = static_cast<uint8_t>(px[2] + (b1 & 3) - 2);
            break;
          case 2: {  // green difference, red and blue relative to it
            if (s.P >= s.End) return x;
            const uint8_t b2 = *s.P++;
            const int dg = (b1 & 0x3F) - 32;
            px[0] = static_cast<uint8_t>(px[0] + dg - 8 + (b2 >> 4));
            px[1] = static_cast<uint8_t>(px[1] + dg);
            px[2] = static_cast<uint8_t>(px[2] + dg - 8 + (b2 & 0x0F));
            break;
          }
          default:  // a run of 1 to 62 copies of the previous pixel
            s.Run = b1 & 0x3F;
            break;
        }
      }
      std::memcpy(s.Index[Hash(px)], px, 4);
    }
    Bgr[0] = px[2];
    Bgr[1] = px[1];
    Bgr[2] = px[0];
    Bgr += 3;
    if constexpr (Alpha) A[x] = px[3];
  }
  return W;
}

}  // namespace

void ReadQOIImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, bool ParamsOnly,
                  TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    uint8_t h[kHeaderBytes];
    if (!r.Read(h, kHeaderBytes)) return IEAbortRead(Progress, "the QOI header is truncated");
    if (std::memcmp(h, "qoif", 4) != 0) return IEAbortRead(Progress, "not a QOI file");
    const uint32_t w = LoadU32BE(h + 4), hh = LoadU32BE(h + 8);
    const uint8_t channels = h[12], colorspace = h[13];
    if (channels != 3 && channels != 4)
      return IEAbortRead(Progress, "the QOI header gives a channel count other than 3 or 4");
    if (w == 0 || hh == 0 || w > INT32_MAX || hh > INT32_MAX)
      return IEAbortRead(Progress, "the QOI picture size is not valid");
    const bool alpha = channels == 4;
    Params.SetImageCount(1);
    Params.Width = Params.OriginalWidth = static_cast<int32_t>(w);
    Params.Height = Params.OriginalHeight = static_cast<int32_t>(hh);
    Params.BitsPerSample = 8;
    Params.SamplesPerPixel = channels;
    Params.QOI_ColorSpace = colorspace;
    Params.Lossless = true;
    if (ParamsOnly) return;

    const int64_t fillable = r.Remaining() * kMaxPixelsPerByte * (alpha ? 4 : 3);
    if (!IECheckImageAllocation(w, hh, ie24RGB, fillable, alpha))
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    if (!Bitmap.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(hh), ie24RGB))
      return IEAbortRead(Progress, "not enough memory");
    TIEBitmap* a = alpha ? Bitmap.AlphaChannel() : nullptr;
    if (alpha && !a) return IEAbortRead(Progress, "not enough memory");

    TQoiState s;
    s.P = data.data();
    s.End = data.data() + data.size();
    const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(hh);
    int32_t lastPer = -1;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = Bitmap.GetScanline(y);
      uint8_t* arow = a ? a->GetScanline(y) : nullptr;
      const int32_t done =
          alpha ? DecodeRow<true>(s, row, arow, width) : DecodeRow<false>(s, row, nullptr, width);
      if (done < width) {
        // What the file does not hold is black and opaque.
        std::memset(row + int64_t{done} * 3, 0, static_cast<size_t>(width - done) * 3);
        if (arow) std::memset(arow + done, 255, static_cast<size_t>(width - done));
        for (int32_t yy = y + 1; yy < height; ++yy) {
          std::memset(Bitmap.GetScanline(yy), 0, static_cast<size_t>(width) * 3);
          if (a) std::memset(a->GetScanline(yy), 255, static_cast<size_t>(width));
        }
        if (a) a->SyncFull();
        return IEAbortRead(Progress, "the file is truncated");
      }
      if (!IEProgress(Progress, static_cast<int32_t>(int64_t{y + 1} * 100 / height), lastPer))
        return;
    }
    // A missing end marker costs nothing once every pixel is in.
    if (a) a->SyncFull();
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const EIEFileError&) {
    IEAbortRead(Progress, "the file could not be read");
  }
}

void IELoadQOI(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  ReadQOIImage(Stream, Bitmap, Params, false, Progress);
}
