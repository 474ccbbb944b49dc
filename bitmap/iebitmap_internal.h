#pragma once
// Helpers shared by the translation units of TIEBitmap; not for other callers.
#include <cstdint>
#include <vector>

#include "bitmap/iebitmap.h"

class TBitmap;

namespace iebitmap_detail {

// Formats a TBitmap can hold, ie16g being stored as ie8g.
inline bool TBitmapHolds(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie16g || f == ie24RGB || f == ie32RGB;
}

inline int32_t TBitmapDepth(TIEPixelFormat f) {
  switch (f) {
    case ie1g:
      return 1;
    case ie8p:
    case ie8g:
    case ie16g:
      return 8;
    case ie24RGB:
      return 24;
    case ie32RGB:
      return 32;
    default:
      return 0;
  }
}

// Gives a TBitmap the colour table format f needs: the palette (padded to 256
// entries) for ie8p, the gray ramp for ie8g, black and white for ie1g.
void SetTBitmapTable(TBitmap& b, TIEPixelFormat f, const std::vector<TRGB>& palette);

// Copies a clipped rectangle between two bitmaps of one pixel format, or, for
// an ie16g source into ie8g (a TBitmap stores 16-bit gray as 8 bits), keeps the
// high byte of each value. Src and Dst may be the same bitmap.
void CopyRectPixels(TIEBitmap& src, int32_t sx, int32_t sy, TIEBitmap& dst, int32_t dx, int32_t dy,
                    int32_t w, int32_t h);

// Sets the access of a bitmap for the duration of a scope.
class AccessScope {
 public:
  AccessScope(TIEBaseBitmap& b, TIEDataAccess a) : fB(b), fSaved(b.Access()) { b.SetAccess(a); }
  ~AccessScope() { fB.SetAccess(fSaved); }
  AccessScope(const AccessScope&) = delete;
  AccessScope& operator=(const AccessScope&) = delete;

 private:
  TIEBaseBitmap& fB;
  TIEDataAccess fSaved;
};

}  // namespace iebitmap_detail
