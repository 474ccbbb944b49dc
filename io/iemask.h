#pragma once
// TIEMask: the container in which readers that decode transparency hand alpha
// values to their load step. 8 bits per pixel (1 is also possible), rows
// padded to 32 bits, row 0 the top row. The load step copies it into the
// picture's alpha channel and frees it.
#include <cstdint>
#include <vector>

#include "common/rect.h"

class TIEMask {
 public:
  // (Re)allocates; resets the bounding rectangle when ResetSelRect, fills every
  // pixel with FillValue when it is 0 or more. False (and an empty mask) when
  // the sizes are not positive or too large.
  bool AllocateBits(int32_t Width, int32_t Height, int32_t BitsPerPixel, int32_t FillValue,
                    bool ResetSelRect);
  // Ignores coordinates outside the mask.
  void SetPixel(int32_t x, int32_t y, uint8_t Alpha);
  uint8_t GetPixel(int32_t x, int32_t y) const;
  // Address of row Row (0 = top), or nullptr outside the mask.
  uint8_t* GetScanline(int32_t Row);
  const uint8_t* GetScanline(int32_t Row) const;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitsPerPixel() const { return fBitsPerPixel; }
  int64_t RowLen() const { return fRowLen; }

  bool Full() const { return fFull; }
  // Full becomes true when every pixel is 255 (all bits set for 1 bit).
  bool SyncFull();
  // Recomputes the bounding rectangle of non-zero pixels (right, bottom exclusive).
  void SyncRect();
  const TRect& SelRect() const { return fRect; }
  // True when no pixel is non-zero.
  bool IsEmpty() const;

 private:
  void Widen(int32_t x, int32_t y);

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitsPerPixel = 8;
  int64_t fRowLen = 0;
  std::vector<uint8_t> fBits;
  bool fFull = false;
  TRect fRect;  // empty: Left >= Right
};

class TIEBitmap;

// Copies Mask into Bitmap's alpha channel (created when missing) when both
// have the same size, as the load step does with the mask a reader returns.
// False, and nothing changed, when the sizes differ or Bitmap is empty.
bool IECopyMaskToAlpha(const TIEMask& Mask, TIEBitmap& Bitmap);
