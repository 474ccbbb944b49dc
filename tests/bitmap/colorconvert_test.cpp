// The default row colour conversion and the replaceable hook in front of it.
#include "bitmap/colorconvert.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <vector>

#include "bitmap/colorprofile.h"
#include "io/ioparams.h"
#include "tests/bitmap/bitmap_test_support.h"

namespace {

class ColorConvertTest : public BitmapTest {};

std::vector<uint8_t> Convert(std::vector<uint8_t> in, TIECMSColorSpace from, TIECMSColorSpace to,
                             int32_t width, TIOParams* params = nullptr, uint8_t fill = 0xEE) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * 6 + 4, fill);
  IEConvertColor(in.data(), from, out.data(), params, width, to);
  out.resize(static_cast<size_t>(width) * IECMSBytesPerPixel(to));
  return out;
}

struct FixedCase {
  const char* name;
  TIECMSColorSpace from, to;
  std::vector<uint8_t> in, out;
};

TEST_F(ColorConvertTest, FixedConversionsByTable) {
  IEGlobalSettings().UseCMYKProfile = false;
  const FixedCase cases[] = {
      {"rgb", iecmsRGB, iecmsBGR, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"bgr", iecmsBGR, iecmsBGR, {1, 2, 3}, {1, 2, 3}},
      {"gray8", iecmsGray8, iecmsBGR, {7, 200}, {7, 7, 7, 200, 200, 200}},
      {"gray16 takes the high byte", iecmsGray16, iecmsBGR, {205, 171}, {171, 171, 171}},
      {"rgb48 little-endian",
       iecmsRGB48,
       iecmsBGR,
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A},
       {0x9A, 0x56, 0x12}},
      {"rgb48 big-endian",
       iecmsRGB48_SE,
       iecmsBGR,
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
       {0x9A, 0x56, 0x12}},
      {"ycbcr neutral", iecmsYCBCR, iecmsBGR, {128, 128, 128}, {128, 128, 128}},
      // red = 255 + 1.402 * 127 clamps, green = Trunc(255 - 0.71414 * 127) = 164.
      {"ycbcr clamps", iecmsYCBCR, iecmsBGR, {255, 128, 255}, {255, 164, 255}},
      {"ycbcr low clamps to 0", iecmsYCBCR, iecmsBGR, {0, 0, 0}, {0, 135, 0}},
      {"cmyk no ink is white", iecmsCMYK, iecmsBGR, {255, 255, 255, 255}, {255, 255, 255}},
      {"cmyk k=0 is black", iecmsCMYK, iecmsBGR, {0, 0, 0, 0}, {0, 0, 0}},
      {"cmyk plain formula", iecmsCMYK, iecmsBGR, {255, 128, 0, 128}, {0, 64, 128}},
      {"cmyk6 direct ink", iecmsCMYK6, iecmsBGR, {0, 0, 0, 0, 9, 9}, {255, 255, 255}},
      {"gray from bgr", iecmsBGR, iecmsGray8, {10, 20, 30}, {21}},
      {"gray16 from bgr", iecmsBGR, iecmsGray16, {10, 20, 30}, {0, 21}},
      {"cmyk from bgr", iecmsBGR, iecmsCMYK, {0, 0, 255}, {255, 0, 0, 255}},
      {"lab white", iecmsCIELab, iecmsBGR, {255, 0, 0}, {255, 255, 255}},
      {"lab from bgr black", iecmsBGR, iecmsCIELab, {0, 0, 0}, {0, 0, 0}},
  };
  for (const FixedCase& c : cases) {
    const int32_t width = static_cast<int32_t>(c.in.size()) / IECMSBytesPerPixel(c.from);
    EXPECT_EQ(Convert(c.in, c.from, c.to, width), c.out) << c.name;
  }
}

TEST_F(ColorConvertTest, UnlistedPairsAndEmptyRowsWriteNothing) {
  EXPECT_EQ(Convert({1, 2, 3}, iecmsYCBCR, iecmsGray8, 1), std::vector<uint8_t>{0xEE});
  EXPECT_EQ(Convert({1, 2, 3}, iecmsRGB, iecmsRGB, 1), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));
  std::vector<uint8_t> out(3, 0xEE);
  std::vector<uint8_t> in{1, 2, 3};
  IEConvertColor(in.data(), iecmsRGB, out.data(), nullptr, 0, iecmsBGR);
  IEConvertColor(in.data(), iecmsRGB, out.data(), nullptr, -5, iecmsBGR);
  EXPECT_EQ(out, std::vector<uint8_t>(3, 0xEE));
}

TEST_F(ColorConvertTest, CMYK6InvertsTheCallersRow) {
  IEGlobalSettings().UseCMYKProfile = false;
  std::vector<uint8_t> in{10, 20, 30, 40, 7, 8, 0, 0, 0, 255, 1, 2};
  std::vector<uint8_t> out(6);
  IEConvertColor(in.data(), iecmsCMYK6, out.data(), nullptr, 2, iecmsBGR);
  EXPECT_EQ(in, (std::vector<uint8_t>{245, 235, 225, 215, 7, 8, 255, 255, 255, 0, 1, 2}));
  // First pixel: k = 215 over inverted inks; second: k = 0, black.
  EXPECT_EQ(out, (std::vector<uint8_t>{189, 198, 206, 0, 0, 0}));
}

TEST_F(ColorConvertTest, CMYKThroughTheBuiltInProfileDiffersFromThePlainFormula) {
  // Pure cyan ink: the plain formula gives (0, 255, 255); a press profile gives
  // a duller cyan, which tells that the profile was used.
  const std::vector<uint8_t> cyan{0, 255, 255, 255};
  IEGlobalSettings().UseCMYKProfile = false;
  const auto plain = Convert(cyan, iecmsCMYK, iecmsBGR, 1);
  IEGlobalSettings().UseCMYKProfile = true;
  ASSERT_NE(IEBuiltinCMYKConverter(), nullptr);
  const auto managed = Convert(cyan, iecmsCMYK, iecmsBGR, 1);
  EXPECT_EQ(plain, (std::vector<uint8_t>{255, 255, 0}));
  EXPECT_NE(managed, plain);
  EXPECT_GT(managed[0], managed[2]);  // still bluish-green, not red
  // No ink stays (nearly) white through the profile.
  const auto white = Convert({255, 255, 255, 255}, iecmsCMYK, iecmsBGR, 1);
  for (uint8_t v : white) EXPECT_GE(v, 250);
}

std::vector<uint8_t> SRGBProfileBytes() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

TEST_F(ColorConvertTest, EmbeddedProfileIsUsedOnlyWithColourManagementOn) {
  TIOParams params;
  params.InputICCProfile = std::make_unique<TIEICC>();
  params.InputICCProfile->Raw = SRGBProfileBytes();
  // An sRGB profile maps sRGB onto itself: RGB in, the same colour out as BGR,
  // even for the pair whose fixed rule is a plain byte swap.
  IEGlobalSettings().EnableCMS = true;
  EXPECT_EQ(Convert({200, 100, 50}, iecmsRGB, iecmsBGR, 1, &params),
            (std::vector<uint8_t>{50, 100, 200}));
  // A gray row cannot go through an RGB profile: the fixed rule runs.
  EXPECT_EQ(Convert({90}, iecmsGray8, iecmsBGR, 1, &params), (std::vector<uint8_t>{90, 90, 90}));
  // A CMYK row through an RGB profile is refused too and falls back.
  IEGlobalSettings().UseCMYKProfile = false;
  EXPECT_EQ(Convert({255, 255, 255, 255}, iecmsCMYK, iecmsBGR, 1, &params),
            (std::vector<uint8_t>{255, 255, 255}));
}

TEST_F(ColorConvertTest, LabGoesThroughTheEngineWhenColourManagementIsOn) {
  TIOParams params;
  // L = 50 %, a = +60: a clear red-magenta.
  const std::vector<uint8_t> lab{128, 60, 0};
  const auto plain = Convert(lab, iecmsCIELab, iecmsBGR, 1, &params);
  IEGlobalSettings().EnableCMS = true;
  const auto managed = Convert(lab, iecmsCIELab, iecmsBGR, 1, &params);
  EXPECT_GT(managed[2], managed[1] + 60);  // red well above green
  // The engine works from D50; the formula from D65: close, not equal.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(managed[i], plain[i], 40) << i;
  for (uint8_t v : Convert({255, 0, 0}, iecmsCIELab, iecmsBGR, 1, &params)) EXPECT_GE(v, 253);
}

int gCalls = 0;
void CountingConversion(void*, TIECMSColorSpace, void* out, TIOParams*, int32_t w,
                        TIECMSColorSpace) {
  ++gCalls;
  std::memset(out, 0x42, static_cast<size_t>(w));
}

TEST_F(ColorConvertTest, TheInstalledFunctionReplacesTheDefault) {
  IEGlobalSettings().ConvertColorFunction = CountingConversion;
  gCalls = 0;
  EXPECT_EQ(Convert({1, 2, 3}, iecmsRGB, iecmsBGR, 1)[0], 0x42);
  EXPECT_EQ(gCalls, 1);
  IEGlobalSettings().ConvertColorFunction = nullptr;  // back to the default
  EXPECT_EQ(Convert({1, 2, 3}, iecmsRGB, iecmsBGR, 1), (std::vector<uint8_t>{3, 2, 1}));
}

}  // namespace
