#include "fuzz/fuzz_support.h"

#include "bitmap/iebitmap.h"
#include "common/settings.h"

void GsFuzzSetLimits() {
  IEGlobalSettings().MaxImageBytes = int64_t{16} << 20;
  IEGlobalSettings().PlausibleImageBytes = int64_t{256} << 10;
}

uint32_t GsFuzzTouch(TIEBitmap& Bitmap) {
  uint32_t sum = 0;
  if (Bitmap.IsEmpty()) return sum;
  const int64_t used = (static_cast<int64_t>(Bitmap.Width()) * Bitmap.BitCount() + 7) / 8;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    for (int64_t i = 0; i < used; ++i) sum += row[i];
  }
  if (TIEBitmap* a = Bitmap.AlphaChannelOpt()) sum += GsFuzzTouch(*a);
  return sum;
}
