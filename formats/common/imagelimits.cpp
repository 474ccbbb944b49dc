/*
 * Sizes a picture buffer and decides whether a reader may allocate it. IECheckImageShare turns a
 * fraction into bytes and defers to IECheckImageAllocation, which gets the size from
 * IEImageBufferBytes and compares it with the global settings.
 */
#include "formats/common/imagelimits.h"

#include <limits>

#include "common/settings.h"
#include "common/checkedmath.h"

int64_t IEImageBufferBytes(int64_t Width, int64_t Height, TIEPixelFormat PixelFormat,
                           bool WithAlpha) {
  const int bpp = IEBitsPerPixel(PixelFormat);
  // A format with zero bits per pixel has no computable size, so it is refused like an empty
  // picture.
  if (Width <= 0 || Height <= 0 || bpp == 0) return -1;
  // The pixel buffer keeps its sizes in 32-bit integers.
  if (Width > std::numeric_limits<int32_t>::max() || Height > std::numeric_limits<int32_t>::max())
    return -1;
  int64_t bytes, alpha = 0;
  if (!iesize::ImageBytes(Width, Height, bpp, 32, bytes)) return -1;
  if (WithAlpha && !iesize::ImageBytes(Width, Height, 8, 32, alpha)) return -1;
  if (!iesize::Add(bytes, alpha, bytes)) return -1;
  return bytes;
}

bool IECheckImageAllocation(int64_t Width, int64_t Height, TIEPixelFormat PixelFormat,
                            int64_t FillableBytes, bool WithAlpha) {
  const int64_t bytes = IEImageBufferBytes(Width, Height, PixelFormat, WithAlpha);
  if (bytes < 0) return false;
  const TIEGlobalSettings& s = IEGlobalSettings();
  if (bytes > s.MaxImageBytes) return false;
  if (bytes <= s.PlausibleImageBytes || FillableBytes < 0) return true;
  int64_t reach;
  // A product too big for 64 bits exceeds any buffer size, so the estimate suffices.
  if (!iesize::Mul(FillableBytes, 4, reach)) return true;
  return reach >= bytes;
}

bool IECheckImageShare(int64_t Width, int64_t Height, TIEPixelFormat PixelFormat, double Share,
                       bool WithAlpha) {
  const int64_t bytes = IEImageBufferBytes(Width, Height, PixelFormat, WithAlpha);
  // NaN fails the first comparison and counts as 0.
  const double share = !(Share > 0) ? 0.0 : Share < 1 ? Share : 1.0;
  // Above the plausible size, 1000 bytes at share 0.25 pass (250 * 4 = 1000), but at 0.2 fail
  // (800).
  const int64_t fillable = bytes < 0 ? -1 : static_cast<int64_t>(static_cast<double>(bytes) * share);
  return IECheckImageAllocation(Width, Height, PixelFormat, fillable, WithAlpha);
}
