#include "bitmap/resample.h"

#include <cstring>
#include <vector>

void IEResampleNearest(TIEBitmap& Source, TIEBitmap& Dest) {
  const int64_t sw = Source.Width(), sh = Source.Height();
  const int32_t dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || Source.BitCount() != Dest.BitCount()) return;
  const int32_t bpp = Source.BitCount();
  std::vector<int64_t> cols(static_cast<size_t>(dw));
  for (int32_t x = 0; x < dw; ++x) cols[x] = x * sw / dw;
  const size_t bytes = static_cast<size_t>(bpp / 8);
  for (int32_t y = 0; y < dh; ++y) {
    // Two bitmaps, one live row each: valid in file storage too.
    const uint8_t* src = Source.GetScanline(static_cast<int32_t>(int64_t{y} * sh / dh));
    uint8_t* dst = Dest.GetScanline(y);
    if (bpp == 1) {
      for (int32_t x = 0; x < dw; ++x) {
        const int64_t sx = cols[x];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (src[sx >> 3] & (0x80 >> (sx & 7)))
          dst[x >> 3] |= bit;
        else
          dst[x >> 3] &= static_cast<uint8_t>(~bit);
      }
    } else if (bytes == 1) {
      for (int32_t x = 0; x < dw; ++x) dst[x] = src[cols[x]];
    } else {
      for (int32_t x = 0; x < dw; ++x) std::memcpy(dst + x * bytes, src + cols[x] * bytes, bytes);
    }
  }
  Dest.Changed();
}
