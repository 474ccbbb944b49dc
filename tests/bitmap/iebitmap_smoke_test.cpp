/*
 * Allocates a small white bitmap and checks its row length and a pixel.
 */
#include <gtest/gtest.h>

#include "bitmap/iebitmap.h"

TEST(IEBitmapSmoke, AllocateAndFill) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(3, 2, ie24RGB, clWhite));
  // Nine pixel bytes, rounded up to a multiple of 32 bits.
  EXPECT_EQ(b.RowLen(), 12);
  EXPECT_EQ(b.GetScanline(1)[0], 255);
}
