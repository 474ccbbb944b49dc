/*
 * Bounds what the readers may allocate, then reads their pictures and masks back row by row by the
 * geometry they claim.
 */
#include "fuzz/fuzz_support.h"

#include "bitmap/iebitmap.h"
#include "common/settings.h"

void GsFuzzSetLimits() {
  // The settings are global, so one call covers later runs too.
  IEGlobalSettings().MaxImageBytes = int64_t{16} << 20;
  IEGlobalSettings().PlausibleImageBytes = int64_t{256} << 10;
}

uint32_t GsFuzzTouch(TIEBitmap& Bitmap) {
  uint32_t sum = 0;
  if (Bitmap.IsEmpty()) return sum;
  // Rounds up to whole bytes: 10 pixels of 1 bit give 17 / 8 = 2; row padding stays unread.
  const int64_t used = (static_cast<int64_t>(Bitmap.Width()) * Bitmap.BitCount() + 7) / 8;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    for (int64_t i = 0; i < used; ++i) sum += row[i];
  }
  if (TIEBitmap* a = Bitmap.AlphaChannelOpt()) {
    if (a->Width() != Bitmap.Width() || a->Height() != Bitmap.Height()) __builtin_trap();
    sum += GsFuzzTouch(*a);
  }
  return sum;
}

void GsFuzzCheckMask(const TIEMask* Mask, TIEBitmap& Bitmap) {
  if (!Mask) return;
  if (Mask->Width() != Bitmap.Width() || Mask->Height() != Bitmap.Height()) __builtin_trap();
  // Volatile keeps the compiler from dropping reads whose sum goes unused.
  volatile uint32_t sum = 0;
  for (int32_t y = 0; y < Mask->Height(); ++y) {
    const uint8_t* row = Mask->GetScanline(y);
    for (int64_t i = 0; i < Mask->RowLen(); ++i) sum = sum + row[i];
  }
}
