#pragma once
// A rectangle by its four edges. Whether Right and Bottom are inside the
// rectangle is said where a rectangle is taken; most operations treat them as
// exclusive (Width = Right - Left), the renderer's update rectangle as inclusive.
#include <cstdint>

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};
