// Provisional format conversion: rows of the same format are copied and the
// common pairs into ie24RGB and ie32RGB are converted; the full conversion
// matrix replaces this file.
#include <algorithm>
#include <cstring>

#include "bitmap/iebitmap.h"

namespace {
TRGB PixelAsRGB(TIEBitmap& s, const uint8_t* row, int32_t x) {
  switch (s.PixelFormat()) {
    case ie1g: {
      const bool on = (row[x >> 3] >> (7 - (x & 7))) & 1;
      return on ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    }
    case ie8p: return s.GetPalette(row[x]);
    case ie8g: return TRGB{row[x], row[x], row[x]};
    case ie24RGB: return TRGB{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    case ie32RGB: return TRGB{row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
    default: return TRGB{0, 0, 0};
  }
}
}  // namespace

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
  if (!Source || Source->Width() != Width() || Source->Height() != Height()) return;
  const TIEPixelFormat to = PixelFormat();
  for (int32_t y = 0; y < Height(); ++y) {
    const uint8_t* src = Source->GetRow(y);
    uint8_t* dst = GetRow(y);
    if (Source->PixelFormat() == to) {
      std::memcpy(dst, src, static_cast<size_t>(std::min(RowLen(), Source->RowLen())));
    } else if (to == ie24RGB || to == ie32RGB) {
      const int bpp = to == ie24RGB ? 3 : 4;
      for (int32_t x = 0; x < Width(); ++x) {
        const TRGB c = PixelAsRGB(*Source, src, x);
        std::memcpy(dst + x * bpp, &c, 3);
        if (bpp == 4) dst[x * 4 + 3] = 255;
      }
    }
    Source->FreeRow(y);
    FreeRow(y);
  }
  if (Source->PixelFormat() == to && to == ie8p) Source->CopyPaletteTo(*this);
  if (TIEBitmap* a = Source->AlphaChannelOpt()) AlphaChannel()->AssignEx(a, false);
  Changed();
}
