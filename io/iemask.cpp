/*
 * Stores a 1 or 8 bit alpha mask in one padded buffer and copies it into a bitmap's alpha channel.
 * Two summaries travel with the pixels: a Full flag and a bounding rectangle. Single-pixel writes
 * adjust them cheaply and in one direction, so code that writes through GetScanline, or needs
 * exact values after clearing pixels, must call SyncFull and SyncRect.
 */
#include "io/iemask.h"

#include <algorithm>
#include <cstring>

#include "bitmap/iebitmap.h"
#include "common/checkedmath.h"

bool TIEMask::AllocateBits(int32_t Width, int32_t Height, int32_t BitsPerPixel, int32_t FillValue,
                           bool ResetSelRect) {
  // Clearing everything before the checks means each failure below leaves an empty mask, not the
  // old one.
  fBits.clear();
  fWidth = fHeight = 0;
  fRowLen = 0;
  fFull = false;
  if (ResetSelRect) fRect = TRect{};
  if (Width <= 0 || Height <= 0 || (BitsPerPixel != 1 && BitsPerPixel != 8)) return false;
  // Rows are padded to 32 bits: 10 pixels take 12 bytes at 8 bits and 4 bytes at 1 bit.
  int64_t rowLen, total;
  if (!iesize::RowBytes(Width, BitsPerPixel, 32, rowLen) || !iesize::Mul(rowLen, Height, total))
    return false;
  try {
    fBits.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  fWidth = Width;
  fHeight = Height;
  fBitsPerPixel = BitsPerPixel;
  fRowLen = rowLen;
  if (FillValue >= 0) {
    const uint8_t v = BitsPerPixel == 1 ? (FillValue ? 0xFF : 0) : static_cast<uint8_t>(FillValue);
    std::fill(fBits.begin(), fBits.end(), v);
    fFull = (BitsPerPixel == 8 && v == 255) || (BitsPerPixel == 1 && v);
    // A zero or negative fill leaves the rectangle as it was, which matters when ResetSelRect is
    // false.
    if (v) fRect = TRect{0, 0, Width, Height};
  }
  return true;
}

uint8_t* TIEMask::GetScanline(int32_t Row) {
  if (Row < 0 || Row >= fHeight) return nullptr;
  return fBits.data() + Row * fRowLen;
}

const uint8_t* TIEMask::GetScanline(int32_t Row) const {
  if (Row < 0 || Row >= fHeight) return nullptr;
  return fBits.data() + Row * fRowLen;
}

void TIEMask::Widen(int32_t x, int32_t y) {
  if (fRect.Left >= fRect.Right || fRect.Top >= fRect.Bottom) {
    // Right and bottom are exclusive, so a first pixel at (3, 5) gives 3, 5, 4, 6.
    fRect = TRect{x, y, x + 1, y + 1};
    return;
  }
  fRect.Left = std::min(fRect.Left, x);
  fRect.Top = std::min(fRect.Top, y);
  fRect.Right = std::max(fRect.Right, x + 1);
  fRect.Bottom = std::max(fRect.Bottom, y + 1);
}

void TIEMask::SetPixel(int32_t x, int32_t y, uint8_t Alpha) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
  uint8_t* row = GetScanline(y);
  if (fBitsPerPixel == 8) {
    row[x] = Alpha;
    // This can only lower the flag; setting the last missing pixel to 255 does not raise it until
    // SyncFull runs.
    if (Alpha != 255) fFull = false;
  } else {
    // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x20.
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (Alpha) {
      row[x >> 3] |= bit;
    } else {
      row[x >> 3] &= static_cast<uint8_t>(~bit);
      fFull = false;
    }
  }
  if (Alpha) Widen(x, y);
}

uint8_t TIEMask::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
  const uint8_t* row = GetScanline(y);
  if (fBitsPerPixel == 8) return row[x];
  return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
}

bool TIEMask::SyncFull() {
  fFull = fWidth > 0 && fHeight > 0;
  for (int32_t y = 0; y < fHeight && fFull; ++y)
    for (int32_t x = 0; x < fWidth; ++x)
      if (GetPixel(x, y) != 255) {
        fFull = false;
        break;
      }
  return fFull;
}

void TIEMask::SyncRect() {
  fRect = TRect{};
  for (int32_t y = 0; y < fHeight; ++y)
    for (int32_t x = 0; x < fWidth; ++x)
      if (GetPixel(x, y)) Widen(x, y);
}

bool TIEMask::IsEmpty() const {
  for (int32_t y = 0; y < fHeight; ++y)
    for (int32_t x = 0; x < fWidth; ++x)
      if (GetPixel(x, y)) return false;
  return true;
}

bool IECopyMaskToAlpha(const TIEMask& Mask, TIEBitmap& Bitmap) {
  if (Bitmap.IsEmpty() || Mask.Width() != Bitmap.Width() || Mask.Height() != Bitmap.Height())
    return false;
  TIEBitmap* alpha = Bitmap.AlphaChannel();
  for (int32_t y = 0; y < Mask.Height(); ++y) {
    uint8_t* dst = static_cast<uint8_t*>(alpha->GetScanline(y));
    if (Mask.BitsPerPixel() == 8) {
      std::memcpy(dst, Mask.GetScanline(y), static_cast<size_t>(Mask.Width()));
    } else {
      for (int32_t x = 0; x < Mask.Width(); ++x) dst[x] = Mask.GetPixel(x, y);
    }
  }
  // The rows were written directly, so the channel's Full state has to be worked out again from
  // its pixels.
  alpha->SyncFull();
  return true;
}
