/*
 * Checks whether a bitmap's rows form one evenly spaced block, and converts decoded rows to the
 * buffer's channel order, splitting off alpha. The conversions share no state and handle one row
 * of Width pixels per call. Eight-bit colour is written blue first, 16-bit colour keeps its order.
 */
#include "formats/common/pixelrows.h"

#include "bitmap/iebitmap.h"

// The outputs count only on true: a failure may leave them unset or already filled.
bool IEContiguousRows(TIEBitmap& Bitmap, uint8_t*& Lowest, int64_t& Stride, bool& BottomUp) {
  const int32_t h = Bitmap.Height();
  if (h <= 0 || Bitmap.Location() != ieMemory || Bitmap.FragmentsCount() > 0) return false;
  uint8_t* top = Bitmap.GetScanline(0);
  uint8_t* bottom = Bitmap.GetScanline(h - 1);
  Stride = Bitmap.RowLen();
  BottomUp = bottom < top;
  Lowest = BottomUp ? bottom : top;
  if (h == 1) return true;
  // Every row where the fixed stride puts it, checked at both ends and the middle.
  const int64_t span = Stride * (h - 1);
  const int32_t mid = h / 2;
  // Direction lives in BottomUp, not in Stride's sign: with five bottom-up rows, row 2 must lie at
  // top - 2 * Stride.
  return (BottomUp ? top - bottom : bottom - top) == span &&
         Bitmap.GetScanline(mid) == (BottomUp ? top - Stride * mid : top + Stride * mid);
}

namespace {
// Four-byte pixels into blue-green-red; Blue is where the source keeps blue.
template <int Blue>
void SplitFour(const uint8_t* Src, uint8_t* Bgr, uint8_t* Alpha, int32_t Width) {
  for (int32_t x = 0; x < Width; ++x, Src += 4, Bgr += 3) {
    Bgr[0] = Src[Blue];
    Bgr[1] = Src[1];
    // With Blue 2 this reads byte 0, where such a source keeps red.
    Bgr[2] = Src[2 - Blue];
    if (Alpha) Alpha[x] = Src[3];
  }
}
}  // namespace

void IESplitBGRA(const uint8_t* Src, uint8_t* Bgr, uint8_t* Alpha, int32_t Width) {
  SplitFour<0>(Src, Bgr, Alpha, Width);
}

void IESplitRGBA(const uint8_t* Src, uint8_t* Bgr, uint8_t* Alpha, int32_t Width) {
  SplitFour<2>(Src, Bgr, Alpha, Width);
}

// Not for in-place use: Bgr[0] is written before Src[0] is read.
void IESwapRGB(const uint8_t* Src, uint8_t* Bgr, int32_t Width) {
  for (int32_t x = 0; x < Width; ++x, Src += 3, Bgr += 3) {
    Bgr[0] = Src[2];
    Bgr[1] = Src[1];
    Bgr[2] = Src[0];
  }
}

void IESplitGA(const uint8_t* Src, uint8_t* Gray, uint8_t* Alpha, int32_t Width) {
  for (int32_t x = 0; x < Width; ++x, Src += 2) {
    Gray[x] = Src[0];
    if (Alpha) Alpha[x] = Src[1];
  }
}

namespace {
// Half the divisor is added to round: 128 gives 0, 129 gives 1. The largest sum, 16744192, fits 32
// bits.
inline uint8_t Round8(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }
}  // namespace

void IESplit16(const uint16_t* Src, int Channels, uint16_t* Dst, uint8_t* Alpha, int32_t Width) {
  const bool gray = Channels <= 2;
  const bool hasAlpha = Channels == 2 || Channels == 4;
  const int colour = gray ? 1 : 3;
  for (int32_t x = 0; x < Width; ++x, Src += Channels, Dst += colour) {
    for (int c = 0; c < colour; ++c) Dst[c] = Src[c];
    // Alpha follows the colours, so its index equals their count; rows without it become opaque.
    if (Alpha) Alpha[x] = hasAlpha ? Round8(Src[colour]) : 255;
  }
}

void IESplit16To8(const uint16_t* Src, int Channels, uint8_t* Dst, uint8_t* Alpha, int32_t Width) {
  const bool gray = Channels <= 2;
  const bool hasAlpha = Channels == 2 || Channels == 4;
  for (int32_t x = 0; x < Width; ++x, Src += Channels) {
    if (gray) {
      Dst[x] = Round8(Src[0]);
    } else {
      Dst[3 * x] = Round8(Src[2]);
      Dst[3 * x + 1] = Round8(Src[1]);
      Dst[3 * x + 2] = Round8(Src[0]);
    }
    if (Alpha) Alpha[x] = hasAlpha ? Round8(Src[gray ? 1 : 3]) : 255;
  }
}
