/*
 * Checks the conversions of single colours between RGB and gray, inverted CMYK and Lab against
 * tables of fixed values. The gray functions read process-wide weights, so the test that changes
 * them holds a scope object that puts them back. Storing results in bytes loses fractions, so the
 * round trips allow a difference of one level.
 */
#include "bitmap/colorspace.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TRGB Gray(int v) { return CreateRGB(uint8_t(v), uint8_t(v), uint8_t(v)); }

// Restores the global gray weights after a test changed them.
class GrayWeightsScope {
 public:
  // Copies the whole settings, but the destructor writes back just the three weights: a change to
  // another setting would outlive the scope. Create it before changing a weight.
  GrayWeightsScope() : fSaved(IEGlobalSettings()) {}
  ~GrayWeightsScope() {
    IEGlobalSettings().RedToGrayCoef = fSaved.RedToGrayCoef;
    IEGlobalSettings().GreenToGrayCoef = fSaved.GreenToGrayCoef;
    IEGlobalSettings().BlueToGrayCoef = fSaved.BlueToGrayCoef;
  }

 private:
  TIEGlobalSettings fSaved;
};

// The values fit weights of 21, 71 and 8 percent with the fraction dropped: (200, 100, 50) gives
// 42 + 71 + 4 = 117.
TEST(ColorSpace, Gray8WithDefaultWeights) {
  struct Case {
    int r, g, b, gray;
  } cases[] = {{255, 255, 255, 255}, {0, 0, 255, 20}, {255, 0, 0, 53},
               {0, 255, 0, 181},     {0, 0, 0, 0},    {200, 100, 50, 117}};
  for (const Case& c : cases)
    EXPECT_EQ(IEGray8(c.r, c.g, c.b), c.gray) << c.r << "," << c.g << "," << c.b;
}

TEST(ColorSpace, Gray8ReadsTheWeightsAtCallTime) {
  GrayWeightsScope scope;
  IEGlobalSettings().RedToGrayCoef = 30;
  IEGlobalSettings().GreenToGrayCoef = 59;
  IEGlobalSettings().BlueToGrayCoef = 11;
  EXPECT_EQ(IEGray8(255, 0, 0), 76);
  EXPECT_EQ(IEGray8(0, 0, 255), 28);
  // Weights beyond 100 % stay inside the byte range.
  IEGlobalSettings().GreenToGrayCoef = 200;
  // The weights now add up to 30 + 200 + 11 = 241 %, so white would reach 614 without the clamp.
  EXPECT_EQ(IEGray8(255, 255, 255), 255);
  IEGlobalSettings().RedToGrayCoef = -300;
  EXPECT_EQ(IEGray8(255, 0, 0), 0);
}

TEST(ColorSpace, Gray16AndLuma) {
  EXPECT_EQ(IEGray16(200 * 257, 100 * 257, 50 * 257), 30184);
  EXPECT_EQ(IEGray16(65535, 65535, 65535), 65535);
  EXPECT_DOUBLE_EQ(IELuma(255, 255, 255), 255.0);
  EXPECT_DOUBLE_EQ(IELuma(0, 1, 0), 0.7152);
}

// K holds the largest channel and the inks are scaled by it: (100, 50, 25) gives k = 100, m = 50 *
// 255 / 100 = 127 and y = 63. Black would divide by zero, so its inks are set to 255.
TEST(ColorSpace, PlainCMYKIsStoredInverted) {
  struct Case {
    TRGB rgb;
    TCMYK cmyk;
  } cases[] = {
      {CreateRGB(0, 0, 0), {255, 255, 255, 0}},
      {CreateRGB(255, 128, 0), {255, 128, 0, 255}},
      {CreateRGB(255, 255, 255), {255, 255, 255, 255}},
      {CreateRGB(100, 50, 25), {255, 127, 63, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IERGB2CMYK(c.rgb.r, c.rgb.g, c.rgb.b), c.cmyk);
    // Back again: exact where the scaling lost nothing.
    const TRGB back = IECMYK2RGB(c.cmyk);
    EXPECT_LE(std::abs(back.r - c.rgb.r), 1);
    EXPECT_LE(std::abs(back.g - c.rgb.g), 1);
    EXPECT_LE(std::abs(back.b - c.rgb.b), 1);
  }
  EXPECT_EQ(IECMYK2RGB(200, 100, 50, 128), CreateRGB(100, 50, 25));
}

// L is stored times 2.55, a and b as signed whole numbers: pure red has an L of about 53.2, stored
// as 135.
TEST(ColorSpace, RGBToLab) {
  struct Case {
    TRGB rgb;
    TCIELab lab;
  } cases[] = {
      {CreateRGB(0, 0, 0), {0, 0, 0}},
      // L is exactly 100, but 100 * 2.55 falls just short of 255 in doubles.
      {CreateRGB(255, 255, 255), {254, 0, 0}},
      {CreateRGB(255, 0, 0), {135, 80, 67}},
      {CreateRGB(0, 255, 0), {223, -86, 83}},
      {CreateRGB(0, 0, 255), {82, 79, -107}},
      {CreateRGB(128, 128, 128), {136, 0, 0}},
      {CreateRGB(200, 100, 50), {136, 36, 45}},
      {CreateRGB(1, 1, 1), {0, 0, 0}},  // the linear segment near black
  };
  for (const Case& c : cases) {
    const TCIELab lab = IERGB2Lab(c.rgb);
    EXPECT_EQ(lab.l, c.lab.l) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
    EXPECT_EQ(lab.a, c.lab.a);
    EXPECT_EQ(lab.b, c.lab.b);
  }
}

TEST(ColorSpace, LabToRGB) {
  struct Case {
    TCIELab lab;
    TRGB rgb;
  } cases[] = {
      {{255, 0, 0}, CreateRGB(255, 255, 255)},
      {{0, 0, 0}, CreateRGB(0, 0, 0)},
      {{128, 0, 0}, CreateRGB(119, 119, 119)},
      {{135, 80, 67}, CreateRGB(254, 0, 0)},
      {{223, -86, 83}, CreateRGB(0, 254, 0)},
      {{82, 79, -107}, CreateRGB(14, 0, 253)},
      // Far outside the sRGB gamut: clamped, not wrapped.
      {{100, -128, 127}, CreateRGB(0, 121, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IELab2RGB(c.lab), c.rgb)
        << int(c.lab.l) << "," << int(c.lab.a) << "," << int(c.lab.b);
  }
}

TEST(ColorSpace, GraysRoundTripThroughLab) {
  // Grays have a = b = 0 and come back within one level, in order.
  int previous = -1;
  for (int v = 0; v < 256; ++v) {
    const TCIELab lab = IERGB2Lab(Gray(v));
    ASSERT_EQ(lab.a, 0) << v;
    ASSERT_EQ(lab.b, 0) << v;
    const TRGB back = IELab2RGB(lab);
    // Within one level: the two directions use slightly different white points.
    ASSERT_LE(std::abs(back.r - v), 1) << v;
    ASSERT_LE(std::abs(back.g - v), 1) << v;
    ASSERT_LE(std::abs(back.b - v), 1) << v;
    // Equal neighbours pass, since two grays may share a level; starting at -1 lets v = 0 through.
    ASSERT_GE(back.g, previous) << v;
    previous = back.g;
  }
}

}  // namespace
