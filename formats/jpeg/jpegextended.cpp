/*
 * Loads the JPEG kinds that need their own decoders, lossless ones and 12-bit ones without
 * arithmetic coding. It looks at the frame header first and declines other files by returning
 * false. For a file it takes, it fills in the parameters, checks the size, decodes from memory and
 * scales the samples into the bitmap. From then on it returns true even when loading fails, and
 * the failure is reported through the progress record.
 */
#include "formats/jpeg/jpegextended.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/imagelimits.h"
#include "formats/common/bytereader.h"
#include "formats/jpeg/jpeg12.h"
#include "formats/jpeg/jpegreader.h"
#include "formats/jpeg/losslessjpeg.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// Samples of Precision bits into Bitmap: 16 bits a sample with
// NativePixelFormat, else 8-bit RGB as the JPEG reader gives.
bool Store(const std::vector<uint16_t>& Samples, int32_t W, int32_t H, int32_t Components,
           int32_t Precision, bool Native, TIEBitmap& Bitmap) {
  const TIEPixelFormat pf = !Native ? ie24RGB : Components == 1 ? ie16g : ie48RGB;
  if (!Bitmap.Allocate(W, H, pf)) return false;
  // The largest sample maps exactly to the largest output value. At 12 bits top is 4095, so 4095
  // becomes 65535 or 255, and 2048 becomes 128 in 8 bits.
  const double top = std::ldexp(1.0, Precision) - 1;
  const double to16 = 65535 / top, to8 = 255 / top;
  for (int32_t y = 0; y < H; ++y) {
    const uint16_t* s = Samples.data() + static_cast<size_t>(y) * W * Components;
    uint8_t* row = Bitmap.GetScanline(y);
    for (int32_t x = 0; x < W; ++x) {
      const uint16_t* p = s + static_cast<size_t>(x) * Components;
      // A sample above top is held to it, as the scaled value would otherwise not fit the narrower
      // type.
      auto c16 = [&](int c) { return static_cast<uint16_t>(std::lround(std::min<double>(p[c], top) * to16)); };
      auto c8 = [&](int c) { return static_cast<uint8_t>(std::lround(std::min<double>(p[c], top) * to8)); };
      if (pf == ie16g) {
        reinterpret_cast<uint16_t*>(row)[x] = c16(0);
      } else if (pf == ie48RGB) {
        reinterpret_cast<TRGB48*>(row)[x] = TRGB48{c16(0), c16(1), c16(2)};
      } else if (Components == 1) {
        const uint8_t v = c8(0);
        reinterpret_cast<TRGB*>(row)[x] = CreateRGB(v, v, v);
      } else {
        reinterpret_cast<TRGB*>(row)[x] = CreateRGB(c8(0), c8(1), c8(2));
      }
    }
  }
  return true;
}

}  // namespace

// True means that the file was dealt with here, not that a picture was loaded.
bool IELoadJPEGBeyondLibrary(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,
                             TProgressRec& Progress) {
  const int64_t at = Stream.Position();
  const int64_t start = FindJPEGStart(Stream);
  if (start < 0) return false;
  TIEByteReader r(Stream);
  std::vector<uint8_t> head;
  TIEJPEGFrameHeader fh;
  // The frame header follows the application segments: within the first
  // 64 KiB for nearly every file, within a megabyte for those with a large
  // profile or preview in front of it. Each ordinary picture is read once
  // more from the start, so the small look comes first.
  bool found = false;
  // A read shorter than asked has already seen the rest of the stream, so a larger look could find
  // no more. A header 200 KiB in is missed by the first look and found by the second.
  for (const int64_t look : {int64_t{64} << 10, int64_t{1} << 20}) {
    if (!r.Seek(start)) return false;
    const int64_t got = r.ReadUpTo(head, look);
    found = IEFindJPEGFrameHeader(head.data(), head.size(), fh);
    if (found || got < look) break;
  }
  // The position goes back to where the caller had it, so that another decoder can start from
  // there.
  if (!found || !(fh.Lossless() || (fh.Precision == 12 && !fh.Arithmetic()))) {
    Stream.Seek(at);
    return false;
  }
  Params.Width = Params.OriginalWidth = fh.Width;
  Params.Height = Params.OriginalHeight = fh.Height;
  Params.BitsPerSample = fh.Precision;
  Params.SamplesPerPixel = fh.Components;
  Params.JPEG_ColorSpace = fh.Components == 1 ? ioJPEG_GRAYLEV : ioJPEG_YCbCr;
  // The same choice as in Store, made early so that the size check runs before the file is read or
  // decoded.
  const TIEPixelFormat pf = !Params.NativePixelFormat ? ie24RGB : fh.Components == 1 ? ie16g : ie48RGB;
  // Entropy-coded data can hardly shrink a sample below a sixteenth of a byte.
  if (!IECheckImageAllocation(fh.Width, fh.Height, pf, (Stream.Size() - start) * 64)) {
    IEAbortRead(Progress, "the picture is larger than this viewer allows");
    return true;
  }
  std::vector<uint8_t> data;
  r.Seek(start);
  r.ReadUpTo(data, r.Remaining());
  // Widened before multiplying, since the product of the header's dimensions can exceed 32 bits.
  const int64_t maxSamples = int64_t{fh.Width} * fh.Height * std::max(1, fh.Components);
  std::string why;
  std::vector<uint16_t> samples;
  int32_t w = 0, h = 0, comps = 0, precision = 0;
  bool truncated = false;
  if (fh.Lossless()) {
    TIELosslessJPEG lj;
    int32_t rows = 0;
    const bool done = IEDecodeLosslessJPEG(data.data(), data.size(), maxSamples, lj, rows, why);
    // A lossless decode that failed after some rows is still shown; only one with no rows ends
    // here. The 12-bit branch below keeps nothing of a failed decode.
    if (!done && rows == 0) {
      IEAbortRead(Progress, why.c_str());
      return true;
    }
    truncated = !done;
    samples.swap(lj.Samples);
    w = lj.Width, h = lj.Height, comps = lj.Components, precision = lj.Precision;
  } else {
    TIEJPEG12Image img;
    if (!IEDecodeJPEG12(data.data(), data.size(), maxSamples, false, img, why)) {
      IEAbortRead(Progress, why.c_str());
      return true;
    }
    samples.swap(img.Samples);
    w = img.Width, h = img.Height, comps = img.Components, precision = img.Precision;
  }
  // Tested on what the decoder returned, not on the header: Store indexes w * h * comps samples
  // without checking.
  if ((comps != 1 && comps != 3) || samples.size() < static_cast<size_t>(w) * h * comps) {
    IEAbortRead(Progress, "this JPEG sample layout is not supported");
    return true;
  }
  // Store fails only when the bitmap cannot be allocated, hence the message.
  if (!Store(samples, w, h, comps, precision, Params.NativePixelFormat, Bitmap)) {
    IEAbortRead(Progress, "not enough memory");
    return true;
  }
  // Reported last, so the rows that were decoded are already in the bitmap.
  if (truncated) IEAbortRead(Progress, "the file is truncated");
  return true;
}
