/*
 * Pins the double-to-int32_t conversions and the clamp of iegeom to exact results on literal
 * values, edge cases included; the tests share no state.
 */
#include "view/geometry/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using iegeom::IEClamp;
using iegeom::IERound;
using iegeom::IETrunc;

TEST(Rounding, RoundGoesToTheEvenNeighbourOnTies) {
  struct Case {
    double value;
    int32_t expected;
  } cases[] = {
      {0.5, 0},   {1.5, 2},
      {2.5, 2},   {3.5, 4},
      {-0.5, 0},  {-1.5, -2},
      {-2.5, -2}, {0.49, 0},
      {0.51, 1},  {109.25, 109},
      {56.9, 57}, {-56.9, -57},
      {68.5, 68}, {0.49999999999999994, 0},
  };
  // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 and cutting would give 1,
  // because the sum itself rounds up to 1.0.
  for (const auto& c : cases) EXPECT_EQ(IERound(c.value), c.expected) << c.value;
}

TEST(Rounding, TruncCutsTowardZero) {
  EXPECT_EQ(IETrunc(1.9), 1);
  EXPECT_EQ(IETrunc(-1.9), -1);
  EXPECT_EQ(IETrunc(-0.2), 0);
  // No tolerance is added before the cut, however close the next integer is.
  EXPECT_EQ(IETrunc(436.99999999), 436);
}

TEST(Rounding, OutOfRangeSaturatesAndNaNGivesZero) {
  constexpr int32_t hi = std::numeric_limits<int32_t>::max();
  constexpr int32_t lo = std::numeric_limits<int32_t>::min();
  // Converting an out-of-range double to int32_t is undefined in C++, so the limits have to be
  // applied before the cast.
  EXPECT_EQ(IERound(1e12), hi);
  EXPECT_EQ(IETrunc(-1e12), lo);
  EXPECT_EQ(IERound(INFINITY), hi);
  EXPECT_EQ(IERound(NAN), 0);
  EXPECT_EQ(IETrunc(NAN), 0);
}

TEST(Rounding, ClampTestsTheLowerLimitFirst) {
  EXPECT_EQ(IEClamp(5, 0, 10), 5);
  EXPECT_EQ(IEClamp(-5, 0, 10), 0);
  EXPECT_EQ(IEClamp(15, 0, 10), 10);
  // Crossed limits: anything up to the lower limit gets it, anything above the
  // lower limit is also at or above the upper one.
  EXPECT_EQ(IEClamp(2, 3, 1), 3);
  EXPECT_EQ(IEClamp(5, 3, 1), 1);
}
