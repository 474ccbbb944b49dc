#pragma once
// The per-format pixel rules that every reader of pixels follows the same way:
// the conversion rows, the render rows and the bitmap operations. A rule that
// lived twice could drift, and a picture would then look different on screen
// from the same picture converted.
//
// 16-bit and float pixels are stored in native order, which the rows assume to
// be little-endian.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bitmap/colorspace.h"
#include "common/color.h"

static_assert(std::endian::native == std::endian::little,
              "16-bit and float pixels are read and written in native order");

namespace iepixel {

// --- loading and storing the wider pixels (rows carry no alignment beyond bytes)

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline float LoadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
inline TRGB48 Load48(const uint8_t* p) {
  TRGB48 v;
  std::memcpy(&v, p, 6);
  return v;
}
// Three bytes as one word, the first in the low byte.
inline uint32_t Load3(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// --- 16-bit channels -----------------------------------------------------------

// A 16-bit channel as a byte keeps its high byte; a byte as a 16-bit channel
// spreads over the whole range (255 becomes 65535).
inline uint8_t To8(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
inline uint16_t To16(uint32_t v) { return static_cast<uint16_t>(v * 257); }

// --- float pixels ----------------------------------------------------------------

// A float pixel scaled to 0..Scale: truncated, limited to the range, NaN as 0.
inline int32_t ScaleFloat(float v, int32_t Scale) {
  const double s = static_cast<double>(v) * Scale;
  if (!(s > 0)) return 0;
  if (s >= Scale) return Scale;
  return static_cast<int32_t>(s);
}

// --- Lab pixels ------------------------------------------------------------------

// Lab to RGB costs powers per pixel, and rows repeat one value (flat areas,
// enlarged pixels): the last conversion is remembered. Make turns the RGB into
// what the caller keeps of it.
template <class Out, Out (*Make)(TRGB)>
class TIELabCache {
 public:
  Out operator()(const uint8_t* p) {
    const uint32_t key = Load3(p);
    if (key != fKey) {
      fKey = key;
      fValue = Make(IELab2RGB(p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2])));
    }
    return fValue;
  }

 private:
  uint32_t fKey = 0xFFFFFFFFu;  // no Lab pixel: three bytes never fill the top one
  Out fValue{};
};

// --- conversions of computed values ----------------------------------------------

// Trunc of a double that stays defined for any input: huge values saturate far
// outside every coordinate and channel range, NaN becomes 0.
inline int64_t TruncSat(double v) {
  if (!(v == v)) return 0;
  if (v >= 4.0e18) return 4000000000000000000LL;
  if (v <= -4.0e18) return -4000000000000000000LL;
  return static_cast<int64_t>(v);
}
// Rounded to the nearest, ties to even.
inline int64_t RoundSat(double v) { return TruncSat(std::nearbyint(v)); }
inline uint8_t ClampByte(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace iepixel
