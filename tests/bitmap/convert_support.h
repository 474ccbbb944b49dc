#pragma once
// Shared pieces of the format conversion tests: pixel bytes of each format and
// bitmaps built from them in a chosen storage.
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/colorspace.h"
#include "bitmap/iebitmap.h"
#include "tests/bitmap/bitmap_test_support.h"

namespace converttest {

inline std::vector<uint8_t> FloatBytes(float f) {
  std::vector<uint8_t> v(4);
  std::memcpy(v.data(), &f, 4);
  return v;
}
inline std::vector<uint8_t> Word(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
inline std::vector<uint8_t> Words(uint16_t r, uint16_t g, uint16_t b) {
  std::vector<uint8_t> v(6);
  const TRGB48 p{r, g, b};
  std::memcpy(v.data(), &p, 6);
  return v;
}

inline const char* StorageName(TIELocation l) {
  return l == ieMemory ? "memory" : l == ieFile ? "file" : "tbitmap";
}

// Puts a bitmap into Location before it is allocated (file storage for any
// size; memory otherwise, the fixture's MinFileSize being huge).
inline void PlaceIn(TIEBitmap& b, TIELocation Location) {
  b.SetLocation(Location);
  if (Location == ieFile) b.SetMinFileSize(0);
}

// The bytes that carry the pixels of row y.
inline std::vector<uint8_t> RowBytes(TIEBitmap& b, int32_t y) {
  const uint8_t* row = b.GetScanline(y);
  return std::vector<uint8_t>(row, row + IEBitmapRowLen(b.Width(), b.BitCount(), 8));
}

// Restores the built-in CMYK profile after a test replaced it.
class ProfileScope {
 public:
  ProfileScope() = default;
  explicit ProfileScope(const std::vector<uint8_t>& Profile) {
    IESetBuiltinCMYKProfileForTesting(&Profile);
  }
  ~ProfileScope() { IESetBuiltinCMYKProfileForTesting(nullptr); }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;
};

}  // namespace converttest
