#pragma once
// The two rounding words of the geometry, kept apart: IERound goes to the
// nearest integer with ties to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2),
// IETrunc cuts toward zero. Integer division toward zero is C++'s own '/'.
//
// Both saturate at the 32-bit range and map NaN to 0: a zoom large enough to
// overflow a screen coordinate must give a huge coordinate, not undefined
// behaviour.
#include <cmath>
#include <cstdint>
#include <limits>

namespace iegeom {

constexpr double kInt32Min = static_cast<double>(std::numeric_limits<int32_t>::min());
constexpr double kInt32Max = static_cast<double>(std::numeric_limits<int32_t>::max());

inline int32_t SaturateToInt32(double WholeValue) {
  if (std::isnan(WholeValue)) return 0;
  if (WholeValue <= kInt32Min) return std::numeric_limits<int32_t>::min();
  if (WholeValue >= kInt32Max) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(WholeValue);
}

inline int32_t IETrunc(double Value) { return SaturateToInt32(std::trunc(Value)); }

inline int32_t IERound(double Value) {
  if (!std::isfinite(Value)) return SaturateToInt32(Value);
  double whole = std::floor(Value);
  const double fraction = Value - whole;  // exact for every double below 2^52
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return SaturateToInt32(whole);
}

// Clamp as the origin limits use it: Low if Value <= Low, else High if
// Value >= High, else Value. With crossed limits the lower one is tested first.
inline int32_t IEClamp(int32_t Value, int32_t Low, int32_t High) {
  if (Value <= Low) return Low;
  if (Value >= High) return High;
  return Value;
}

}  // namespace iegeom
