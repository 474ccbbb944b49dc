/*
 * Pins down overflow-checked 64-bit size arithmetic, then the image buffer sizes and the
 * allocation rule that depend on width, height and pixel format. Most tests walk a table of inputs
 * with the expected verdict and, where there is one, the expected result. The arithmetic tables
 * preset the output, so they also prove that a refused calculation leaves it alone. The allocation
 * test changes process-wide settings and has to put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/settings.h"
#include "common/checkedmath.h"
#include "formats/common/imagelimits.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// kMax is odd, so halving and doubling it gives kMax - 1. kMin times -1 would be 2^63, one more
// than kMax, and must be refused.
TEST(CheckedMath, MulAndAdd) {
  const struct {
    int64_t a, b;
    bool ok;
    int64_t product;
  } cases[] = {{0, kMax, true, 0},
               {3, 4, true, 12},
               {-3, 4, true, -12},
               {kMax, 2, false, 0},
               {kMax / 2, 2, true, kMax - 1},
               {kMin, -1, false, 0},
               {-1, kMax, true, -kMax}};
  for (const auto& c : cases) {
    // A value no row yields: it must still be there after a refused call.
    int64_t out = 12345;
    EXPECT_EQ(iesize::Mul(c.a, c.b, out), c.ok) << c.a << " * " << c.b;
    EXPECT_EQ(out, c.ok ? c.product : 12345) << c.a << " * " << c.b;
  }
  int64_t out = 0;
  EXPECT_TRUE(iesize::Mul(int64_t{1} << 31, int64_t{1} << 31, out));
  EXPECT_EQ(out, int64_t{1} << 62);
  // 2^32 * 2^31 is 2^63, the first power of two that no longer fits.
  EXPECT_FALSE(iesize::Mul(int64_t{1} << 32, int64_t{1} << 31, out));
  EXPECT_FALSE(iesize::Add(kMax, 1, out));
  EXPECT_FALSE(iesize::Add(kMin, -1, out));
  EXPECT_TRUE(iesize::Add(kMax, -1, out));
  EXPECT_TRUE(iesize::Mul3(1000, 1000, 1000, out));
  EXPECT_EQ(out, 1000000000);
  EXPECT_FALSE(iesize::Mul3(1 << 30, 1 << 30, 1 << 30, out));
}

// A row's bits are rounded up to a multiple of align, then turned into bytes: 33 pixels of 1 bit
// become 64 bits, so 8 bytes; 5 pixels of 4 bits at align 8 become 24 bits, so 3 bytes. An align
// of 0 or 12 is refused, as are negative widths and depths.
TEST(CheckedMath, RowAndImageBytes) {
  const struct {
    int64_t width, bits, align;
    bool ok;
    int64_t bytes;
  } rows[] = {
      {1, 1, 32, true, 4},          {32, 1, 32, true, 4},
      {33, 1, 32, true, 8},         {3, 24, 32, true, 12},
      {3, 24, 8, true, 9},          {5, 4, 8, true, 3},
      {0, 24, 32, true, 0},         {7, 4, 16, true, 4},
      {-1, 24, 32, false, 0},       {1, -8, 32, false, 0},
      {1, 8, 0, false, 0},          {1, 8, 12, false, 0},
      {kMax / 8, 32, 32, false, 0}, {INT32_MAX, 32, 32, true, int64_t{INT32_MAX} * 4},
  };
  for (const auto& c : rows) {
    int64_t out = -7;
    EXPECT_EQ(iesize::RowBytes(c.width, c.bits, c.align, out), c.ok)
        << c.width << "x" << c.bits << "/" << c.align;
    EXPECT_EQ(out, c.ok ? c.bytes : -7) << c.width << "x" << c.bits << "/" << c.align;
  }
  int64_t out = 0;
  EXPECT_TRUE(iesize::ImageBytes(3, 2, 24, 32, out));
  EXPECT_EQ(out, 24);
  EXPECT_FALSE(iesize::ImageBytes(3, -2, 24, 32, out));
  EXPECT_TRUE(iesize::ImageBytes(INT32_MAX, INT32_MAX, 8, 32, out));  // fits in 64 bits
  EXPECT_FALSE(iesize::ImageBytes(INT32_MAX, INT32_MAX, 48, 32, out));
  // The row alone fits here; only the multiplication by the height overflows.
  EXPECT_FALSE(iesize::ImageBytes(kMax / 64, INT32_MAX, 8, 8, out));
}

// An empty range may start right at the end (10 of 10) but not beyond it. In the kMax rows a plain
// offset + length would overflow, so the answer cannot come from that sum.
TEST(CheckedMath, RangeWithin) {
  const struct {
    int64_t offset, length, size;
    bool inside;
  } cases[] = {{0, 10, 10, true},      {0, 11, 10, false},   {10, 0, 10, true},
               {11, 0, 10, false},     {-1, 1, 10, false},   {1, -1, 10, false},
               {kMax, 1, kMax, false}, {5, kMax, 10, false}, {0, 0, 0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(iesize::RangeWithin(c.offset, c.length, c.size), c.inside)
        << c.offset << "+" << c.length << " in " << c.size;
}

TEST(ImageLimits, BufferBytes) {
  EXPECT_EQ(IEImageBufferBytes(3, 2, ie24RGB), 24);
  // The 8 extra bytes equal a second plane of one byte per pixel: 3 bytes padded to 4, times 2
  // rows.
  EXPECT_EQ(IEImageBufferBytes(3, 2, ie24RGB, true), 32);
  EXPECT_EQ(IEImageBufferBytes(33, 1, ie1g), 8);
  EXPECT_EQ(IEImageBufferBytes(0, 2, ie24RGB), -1);
  EXPECT_EQ(IEImageBufferBytes(2, 2, ieNull), -1);
  // The size itself would fit in 64 bits; the width is refused for being one above INT32_MAX.
  EXPECT_EQ(IEImageBufferBytes(int64_t{1} << 31, 1, ie8g), -1);
}

TEST(ImageLimits, AllocationRule) {
  TIEGlobalSettings& g = IEGlobalSettings();
  // The settings are shared by the whole process, so they are copied before the limits shrink to 1
  // MiB and 64 KiB.
  const TIEGlobalSettings saved = g;
  g.MaxImageBytes = 1 << 20;
  g.PlausibleImageBytes = 1 << 16;
  const struct {
    int64_t w, h;
    int64_t fillable;
    bool allowed;
  } cases[] = {
      {100, 100, 0, true},                   // below the plausible size: always
      {1024, 1024, -1, false},               // 3 MiB: over the hard limit
      {512, 512, -1, true},                  // 768 KiB, no estimate: the hard limit only
      {512, 512, 512 * 512 * 3 / 4, true},   // the file fills a quarter
      {512, 512, 512 * 512 * 3 / 5, false},  // less than a quarter
      {-5, 5, -1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IECheckImageAllocation(c.w, c.h, ie24RGB, c.fillable), c.allowed)
        << c.w << "x" << c.h << " fillable " << c.fillable;
  // Reached even when a row fails, because EXPECT does not leave the test.
  g = saved;
}

}  // namespace
