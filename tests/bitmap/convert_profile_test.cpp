// ieCMYK through the built-in CMYK profile, and the plain formulas when the
// profile is switched off or cannot be used.
#include <lcms2.h>

#include <cstdlib>
#include <random>

#include "bitmap/convert.h"
#include "tests/bitmap/convert_support.h"

namespace {

using namespace converttest;

// Inherits the settings restore of BitmapTest, so a test may switch UseCMYKProfile without undoing
// it.
class CMYKProfileTest : public BitmapTest {
 protected:
  void TearDown() override {
    // A replaced profile is process-wide state. Clearing it here covers tests that an ASSERT ends
    // early, and the base call must follow because this override hides it.
    IESetBuiltinCMYKProfileForTesting(nullptr);
    BitmapTest::TearDown();
  }

  // ieCMYK pixels (inverted storage) converted to RGB in place.
  static std::vector<TRGB> ToRGB(const std::vector<TCMYK>& pixels) {
    // One row, one pixel per entry, so the result keeps the order of the input.
    TIEBitmap b(static_cast<int32_t>(pixels.size()), 1, ieCMYK);
    for (size_t i = 0; i < pixels.size(); ++i) b.SetPixels_ieCMYK(int32_t(i), 0, pixels[i]);
    b.SetPixelFormat(ie24RGB);
    std::vector<TRGB> out;
    for (size_t i = 0; i < pixels.size(); ++i) out.push_back(b.GetPixels_ie24RGB(int32_t(i), 0));
    return out;
  }
};

// An sRGB profile: a valid profile, but not a CMYK one.
std::vector<uint8_t> SRGBProfileBytes() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // With a null buffer the call only reports the size; the second call fills the buffer.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

TEST_F(CMYKProfileTest, TheBuiltInProfileIsAPressProfile) {
  const auto p = IEBuiltinCMYKProfile();
  ASSERT_EQ(p.size(), 121368u);
  // Bytes 16 to 19 of an ICC header name the profile's device colour space.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()) + 16, 4), "CMYK");
  EXPECT_NE(IEBuiltinCMYKConverter(), nullptr);
  EXPECT_EQ(IEBuiltinCMYKConverter(), IEBuiltinCMYKConverter());  // built once
}

TEST_F(CMYKProfileTest, InksGiveSensibleSRGB) {
  // The ranges below hold for the profile, not for the plain formulas, so the switch must be on.
  ASSERT_TRUE(IEGlobalSettings().UseCMYKProfile);  // the default
  const std::vector<TRGB> rgb = ToRGB({
      TCMYK{255, 255, 255, 255},  // no ink: the paper
      TCMYK{0, 0, 0, 0},          // every ink at full
      TCMYK{0, 255, 255, 255},    // cyan
      TCMYK{255, 255, 255, 0},    // black ink alone
  });
  EXPECT_GE(rgb[0].r, 250);
  EXPECT_GE(rgb[0].g, 250);
  EXPECT_GE(rgb[0].b, 250);
  EXPECT_LE(rgb[1].r + rgb[1].g + rgb[1].b, 30);
  EXPECT_LE(rgb[2].r, 40);
  EXPECT_GE(rgb[2].g, 130);
  // The upper bound tells the profile from the plain formula, which turns pure cyan into (0, 255,
  // 255).
  EXPECT_LE(rgb[2].g, 190);
  EXPECT_GE(rgb[2].b, 200);
  // Press black is not the deepest black, and far from the plain formula's 0.
  EXPECT_GT(rgb[3].r, 10);
  EXPECT_LT(rgb[3].r, 60);
}

TEST_F(CMYKProfileTest, RGBToCMYKAndBack) {
  TIEBitmap b(4, 1, ie24RGB);
  const TRGB colours[4] = {CreateRGB(255, 255, 255), CreateRGB(0, 0, 0), CreateRGB(180, 140, 100),
                           CreateRGB(128, 128, 128)};
  for (int x = 0; x < 4; ++x) b.SetPixels_ie24RGB(x, 0, colours[x]);
  b.SetPixelFormat(ieCMYK);
  const TCMYK white = b.GetPixels_ieCMYK(0, 0), black = b.GetPixels_ieCMYK(1, 0);
  // Storage is inverted, so the smallest of the four values belongs to the heaviest ink.
  EXPECT_GE(std::min({white.c, white.m, white.y, white.k}), 250);  // no ink
  EXPECT_LE(black.k, 10);                                          // black ink at full
  // The plain formula leaves c at 255 for black, using no cyan at all; below 128 means more than
  // half of full ink.
  EXPECT_LT(black.c, 128);                                         // and a rich black
  b.SetPixelFormat(ie24RGB);
  // In gamut the round trip comes back close.
  for (int x = 2; x < 4; ++x) {
    const TRGB c = b.GetPixels_ie24RGB(x, 0);
    EXPECT_LE(std::abs(c.r - colours[x].r), 10) << x;
    EXPECT_LE(std::abs(c.g - colours[x].g), 10) << x;
    EXPECT_LE(std::abs(c.b - colours[x].b), 10) << x;
  }
}

TEST_F(CMYKProfileTest, RowsAgreeWithSinglePixelsPastTheEnginesChunks) {
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  TIEBitmap k(1000, 2, ieCMYK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 1000; ++x)
      k.SetPixels_ieCMYK(x, y,
                         TCMYK{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  for (TIEPixelFormat to : {ie24RGB, ie32RGB}) {
    TIEBitmap t(1000, 2, to);
    // Whole rows are converted here and compared below with the one-pixel function, so an error
    // where one chunk of a row meets the next shows up as a differing pixel.
    t.CopyAndConvertFormat(&k);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 1000; ++x)
        ASSERT_EQ(t.GetPixels(x, y), IEConvertCMYKToRGB(k.GetPixels_ieCMYK(x, y))) << x;
  }
  TIEBitmap rgb(1000, 1, ie24RGB);
  for (int x = 0; x < 1000; ++x)
    rgb.SetPixels_ie24RGB(x, 0, CreateRGB(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
  // The same comparison in the other direction, from RGB to ink.
  TIEBitmap c(1000, 1, ieCMYK);
  c.CopyAndConvertFormat(&rgb);
  for (int x = 0; x < 1000; ++x)
    ASSERT_EQ(c.GetPixels_ieCMYK(x, 0), IEConvertRGBToCMYK(rgb.GetPixels_ie24RGB(x, 0))) << x;
}

TEST_F(CMYKProfileTest, FillAndPixelAccessUseTheProfile) {
  TIEBitmap k(2, 2, ieCMYK);
  // Fill takes an RGB colour and must turn it into ink by the same route as a single pixel; the
  // plain formula's black, k = 0 with no other ink, would show that the profile was bypassed.
  k.Fill(RGBColor(0, 0, 0));
  const TCMYK black = IEConvertRGBToCMYK(CreateRGB(0, 0, 0));
  EXPECT_NE(black, (TCMYK{255, 255, 255, 0}));
  EXPECT_EQ(k.GetPixels_ieCMYK(1, 1), black);
  k.SetPixels_ieCMYK(0, 0, TCMYK{0, 255, 255, 255});
  EXPECT_EQ(k.GetPixels(0, 0), IEConvertCMYKToRGB(TCMYK{0, 255, 255, 255}));
  EXPECT_LE(k.GetPixels(0, 0).r, 40);
}

TEST_F(CMYKProfileTest, SwitchedOffOrUnusableTheFormulasApply) {
  const TCMYK ink{200, 100, 50, 128};
  const TRGB plain = IECMYK2RGB(ink);  // (100, 50, 25)
  // Shows first that the profile gives another colour for this ink; otherwise the matches with the
  // plain result below would prove nothing.
  ASSERT_NE(ToRGB({ink})[0], plain);

  IEGlobalSettings().UseCMYKProfile = false;
  EXPECT_EQ(ToRGB({ink})[0], plain);
  EXPECT_EQ(IEConvertRGBToCMYK(CreateRGB(255, 128, 0)), (TCMYK{255, 128, 0, 255}));
  IEGlobalSettings().UseCMYKProfile = true;

  // Two ways to be unusable: bytes that are no profile at all, since the ICC signature is absent,
  // and a valid profile for RGB instead of CMYK.
  const std::vector<uint8_t> garbage(600, 0x5A);
  const std::vector<uint8_t> srgb = SRGBProfileBytes();
  for (const std::vector<uint8_t>* bad : {&garbage, &srgb}) {
    // The scope ends with each pass, so the replacement is gone before the next one and before the
    // checks after the loop.
    ProfileScope scope(*bad);
    EXPECT_EQ(IEBuiltinCMYKConverter(), nullptr);
    EXPECT_EQ(ToRGB({ink})[0], plain);
    TIEBitmap f(1, 1, ieCMYK);
    f.Fill(RGBColor(0, 0, 0));
    // With no converter, Fill falls back to the formula: the largest channel is 0, so k = 0 and
    // the other inks stay at 255.
    EXPECT_EQ(f.GetPixels_ieCMYK(0, 0), (TCMYK{255, 255, 255, 0}));
  }
  // The built-in profile again.
  EXPECT_NE(IEBuiltinCMYKConverter(), nullptr);
  EXPECT_NE(ToRGB({ink})[0], plain);
}

}  // namespace
