// Display adjustments of the source (contrast, offsets, levels, colour map),
// render operations, and CMYK sources with an embedded colour profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "tests/bitmap/render_support.h"

namespace {

using namespace rendertest;

// A 1-row ie24RGB source of the given colours, rendered 1:1 over dst.
TRGB RenderOne(TIEBitmap& src, TRGB under = Gray(0), TIERenderOperation op = ielNormal,
               int32_t transparency = 255) {
  // The destination starts out filled with the colour in under, which blending and the render
  // operations read back. Only the leftmost pixel is returned, so the sources passed in are one
  // pixel wide.
  auto dst = MakeRGB(src.Width(), 1, under);
  RenderArgs a = Whole(src, 0, 0, src.Width(), 1);
  a.Operation = op;
  a.Transparency = transparency;
  Render(src, *dst, a);
  return GetRGB(*dst, 0, 0);
}

std::unique_ptr<TIEBitmap> Pixel24(TRGB c) { return MakeRGB(1, 1, c); }

// Contrast stretches or squeezes each channel around 128, which stays fixed. At -25 the factor is
// 0.5, so 200 becomes 72 / 2 + 128 = 164 and 0 becomes 64.
TEST(RenderAdjust, Contrast) {
  struct Case {
    int32_t contrast;
    uint8_t in, out;
  } cases[] = {
      {10, 200, 255},                                  // w = 2 * 65536: 2 * 72 + 128 saturates
      {10, 100, 72},                                   // 2 * -28 + 128
      {-25, 200, 164}, {-25, 100, 114}, {-25, 0, 64},  // w = (1 - 5 / 10) * 65536
      {-100, 37, 128},                                 // no contrast left at all
      {0, 90, 90},
  };
  for (const Case& c : cases) {
    auto src = Pixel24(Gray(c.in));
    src->SetContrast(c.contrast);
    EXPECT_EQ(RenderOne(*src), Gray(c.out)) << c.contrast << " " << int(c.in);
  }
}

TEST(RenderAdjust, ChannelOffsetsRunOnlyWithTheirSwitchOrWithContrast) {
  auto src = Pixel24(Gray(100));
  src->SetChannelOffset(0, 10);   // red
  src->SetChannelOffset(1, -20);  // green
  src->SetChannelOffset(2, 200);  // blue, saturates
  // Offsets that are stored while the switch is off and contrast is 0 must leave the pixel alone.
  EXPECT_EQ(RenderOne(*src), Gray(100));
  src->SetEnableChannelOffset(true);
  EXPECT_EQ(RenderOne(*src), CreateRGB(110, 80, 255));
  // With contrast the offsets are added even while their switch is off.
  src->SetEnableChannelOffset(false);
  src->SetContrast(10);
  // The offset is added before the contrast factor: green is 100 - 20 = 80, then 2 * -48 + 128 =
  // 32. Scaling first would give 72 - 20 = 52 instead.
  EXPECT_EQ(RenderOne(*src), CreateRGB(2 * (110 - 128) + 128, 2 * (80 - 128) + 128, 255));
}

// Black 50 and white 150 are stretched linearly to 0..255 and everything outside is cut off. The
// value 75 lies a quarter of the way, 63.75, which rounds to 64; 100 gives 127.5, which rounds up
// to 128.
TEST(RenderAdjust, LevelsOnEightBitSources) {
  struct Case {
    uint8_t in, out;
  } cases[] = {{50, 0}, {150, 255}, {100, 128}, {0, 0}, {200, 255}, {75, 64}};
  for (TIEPixelFormat pf : {ie24RGB, ie32RGB, ie8g}) {
    SCOPED_TRACE(IEPixelFormatName(pf));
    for (const Case& c : cases) {
      auto src = MakeBitmap(1, 1, pf);
      // Fills the colour bytes of the single pixel: one for ie8g, three for the others. The fourth
      // byte of ie32RGB is left as allocated, since it is not a colour.
      std::memset(src->GetScanline(0), c.in, pf == ie8g ? 1 : 3);
      src->SetBlackValue(50);
      src->SetWhiteValue(150);
      EXPECT_EQ(RenderOne(*src), Gray(c.out)) << int(c.in);
    }
  }
}

TEST(RenderAdjust, LevelsInTheSourcesOwnUnits) {
  auto g16 = MakeBitmap(3, 1, ie16g);
  // With levels 1000 to 3000 the three pixels are the midpoint, a value below black and a value
  // above white.
  const uint16_t v16[3] = {2000, 500, 4000};
  std::memcpy(g16->GetScanline(0), v16, sizeof v16);
  g16->SetBlackValue(1000);
  g16->SetWhiteValue(3000);
  auto dst = MakeRGB(3, 1, Gray(9));
  RenderArgs a = Whole(*g16, 0, 0, 3, 1);
  Render(*g16, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(128));
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray(0));
  EXPECT_EQ(GetRGB(*dst, 2, 0), Gray(255));

  auto f = MakeBitmap(2, 1, ie32f);
  // Float levels are given in the picture's own 0..1 scale. For 0.3 the position is (0.3 - 0.25) /
  // 0.5 = 0.1, and 25.5 rounds up to 26.
  const float vf[2] = {0.5f, 0.3f};
  std::memcpy(f->GetScanline(0), vf, sizeof vf);
  f->SetBlackValue(0.25);
  f->SetWhiteValue(0.75);
  RenderArgs b = Whole(*f, 0, 0, 2, 1);
  Render(*f, *dst, b);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(128));
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray(26));

  // 16-bit channels: levels first (scaled by 257), then contrast on 16 bits.
  auto c48 = MakeBitmap(1, 1, ie48RGB);
  // Channels are stored red first here. Contrast -25 halves the distance from 0x8000: red 0xC000
  // becomes 0xA000, whose high byte is 160, and blue 0x4000 becomes 0x6000, which gives 96.
  const uint16_t px[3] = {0xC000, 0x8000, 0x4000};
  std::memcpy(c48->GetScanline(0), px, sizeof px);
  c48->SetContrast(-25);
  RenderArgs c = Whole(*c48, 0, 0, 1, 1);
  Render(*c48, *dst, c);
  EXPECT_EQ(GetRGB(*dst, 0, 0), CreateRGB(160, 128, 96));
  c48->SetContrast(0);
  // Contrast is back to 0, so this checks levels alone: the three channels sit on the white point,
  // the middle and the black point.
  c48->SetBlackValue(0x4000);
  c48->SetWhiteValue(0xC000);
  Render(*c48, *dst, c);
  EXPECT_EQ(GetRGB(*dst, 0, 0), CreateRGB(255, 128, 0));
}

// A palette picture keeps its colour. If the levels were applied, gray 100 would become 128.
TEST(RenderAdjust, LevelsDoNotApplyToOtherFormats) {
  auto src = MakeBitmap(1, 1, ie8p);
  src->GetScanline(0)[0] = 1;
  src->SetPalette(1, Gray(100));
  src->SetBlackValue(50);
  src->SetWhiteValue(150);
  EXPECT_EQ(RenderOne(*src), Gray(100));
}

// The map is looked up by the gray value of the rendered colour. In the inverted map, gray i gives
// red 255 - i and blue i, so a wrong index shows up in both channels.
TEST(RenderAdjust, ColorMap) {
  std::vector<TRGB> inverted(256);
  for (int i = 0; i < 256; ++i) inverted[i] = CreateRGB(uint8_t(255 - i), 0, uint8_t(i));
  const std::vector<TRGB> two = {CreateRGB(1, 2, 3), CreateRGB(4, 5, 6)};
  struct Case {
    TIEPixelFormat format;
    const std::vector<TRGB>* map;
    uint8_t in;  // gray value of the source pixel
    TRGB out;
  } cases[] = {
      {ie24RGB, &inverted, 100, CreateRGB(155, 0, 100)},
      {ie8g, &inverted, 30, CreateRGB(225, 0, 30)},
      {ie8p, &inverted, 7, CreateRGB(248, 0, 7)},
      {ie24RGB, &two, 127, CreateRGB(1, 2, 3)},  // Trunc(127 / 256 * 2) = 0
      {ie24RGB, &two, 128, CreateRGB(4, 5, 6)},
      {ie1g, &two, 255, CreateRGB(4, 5, 6)},
  };
  for (const Case& c : cases) {
    auto src = MakeBitmap(1, 1, c.format);
    uint8_t* p = src->GetScanline(0);
    if (c.format == ie24RGB)
      std::memset(p, c.in, 3);
    else if (c.format == ie8p) {
      // The index 5 differs from the gray value 7 of its palette entry, which proves that the map
      // is looked up by colour. A lookup by index would give (250, 0, 5).
      p[0] = 5;
      src->SetPalette(5, Gray(c.in));
    } else
      p[0] = c.in;
    src->AssignColorMap(*c.map);
    EXPECT_EQ(RenderOne(*src), c.out) << IEPixelFormatName(c.format) << " " << int(c.in);
  }
}

TEST(RenderAdjust, ColorMapUsesTheCurrentGrayWeightsAfterBlending) {
  // Keeps a copy of the global settings, because the gray weight changed below would otherwise
  // carry over into later tests. The checks in between are EXPECTs, which do not leave the test
  // early, so the restore is reached.
  const TIEGlobalSettings saved = IEGlobalSettings();
  std::vector<TRGB> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = Gray(uint8_t(i));
  auto src = Pixel24(CreateRGB(200, 0, 0));
  src->AssignColorMap(ramp);
  EXPECT_EQ(RenderOne(*src), Gray(42));  // 21 % of 200
  // Takes effect without assigning the map again: 50 % of red 200 is 100, so the weights must be
  // read when rendering.
  IEGlobalSettings().RedToGrayCoef = 50;
  EXPECT_EQ(RenderOne(*src), Gray(100));
  // Blended: the map applies to the blended destination pixel.
  EXPECT_EQ(RenderOne(*src, CreateRGB(0, 0, 0), ielNormal, 128), Gray(50));  // red 100
  IEGlobalSettings() = saved;
}

// Source 200 is combined with destination 100. Sub is the absolute difference and Div divides the
// destination by the source, so 100 / 200 gives 0.
TEST(RenderAdjust, PerChannelOperations) {
  struct Case {
    TIERenderOperation op;
    uint8_t out;
  } cases[] = {
      {ielNormal, 200},         {ielAdd, 255},      {ielSub, 100},       {ielDiv, 0},
      {ielMul, 200 * 100 >> 8}, {ielOR, 200 | 100}, {ielAND, 200 & 100}, {ielXOR, 200 ^ 100},
  };
  for (TIEPixelFormat pf : {ie24RGB, ie32RGB}) {
    for (const Case& c : cases) {
      auto src = MakeBitmap(1, 1, pf);
      std::memset(src->GetScanline(0), 200, 3);
      EXPECT_EQ(RenderOne(*src, Gray(100), c.op), Gray(c.out))
          << IEPixelFormatName(pf) << " op " << c.op;
    }
  }
  auto div = Pixel24(Gray(3));
  EXPECT_EQ(RenderOne(*div, Gray(100), ielDiv), Gray(33));
  auto zero = Pixel24(Gray(0));
  // A zero source divides as if it were 1 and leaves the destination unchanged.
  EXPECT_EQ(RenderOne(*zero, Gray(100), ielDiv), Gray(100));
  // Blending moves toward the combined pixel: Add gives 255, half way from 100.
  auto add = Pixel24(Gray(200));
  EXPECT_EQ(RenderOne(*add, Gray(100), ielAdd, 128), Gray(100 + (128 * 155 >> 8)));
  // Other formats ignore the operation.
  auto gray = MakeBitmap(1, 1, ie8g);
  // Add would have saturated to 255; the gray source simply replaces the destination.
  gray->GetScanline(0)[0] = 200;
  EXPECT_EQ(RenderOne(*gray, Gray(100), ielAdd), Gray(200));
}

// --- CMYK through an embedded profile ------------------------------------------------

// A CMYK input profile in which only black ink counts: L* = 100 % less the K ink.
std::vector<uint8_t> OnlyBlackInkProfile() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);  // a plain 16-bit table (lut16), with v2 Lab encoding
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  // Two grid points per ink are enough, because the lightness is linear in K and interpolation
  // supplies the values between the corners.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      clut,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        // In the v2 16-bit Lab encoding 0xFF00 is L* 100 and 0x8000 is a neutral a or b. The
        // largest product, 0xFFFF * 0xFF00, still fits in 32 unsigned bits.
        out[0] = static_cast<cmsUInt16Number>((0xFFFFu - in[3]) * 0xFF00u / 0xFFFFu);
        out[1] = out[2] = 0x8000;
        return 1;
      },
      nullptr, 0);
  // The pipeline takes over the stage, so freeing the pipeline later frees both. Writing the tag
  // stores a copy, which is why the pipeline may go before the profile is saved.
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  cmsUInt32Number size = 0;
  // Called with a null buffer it only reports the size needed; the second call fills the buffer.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> raw(size);
  cmsSaveProfileToMem(p, raw.data(), &size);
  cmsCloseProfile(p);
  return raw;
}

// Each test gets a fresh three-pixel source, and the global switch is put back afterwards even
// when an ASSERT ends the test.
class RenderCMYKProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    fSaved = IEGlobalSettings().ApplyColorProfileOnRendering;
    fSrc = MakeBitmap(3, 1, ieCMYK);
    // Full cyan ink, no black; full black ink; half black ink (bytes are inverted).
    const uint8_t px[12] = {0, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 128};
    std::memcpy(fSrc->GetScanline(0), px, sizeof px);
  }
  void TearDown() override { IEGlobalSettings().ApplyColorProfileOnRendering = fSaved; }

  // Wraps the bytes in a new profile object and hands it to the source, replacing the one set
  // before. The bytes need not be a valid profile.
  void SetProfile(std::vector<uint8_t> raw) {
    auto icc = std::make_unique<TIEICC>();
    icc->Raw = std::move(raw);
    fSrc->SetColorProfile(std::move(icc));
  }
  // Draws on a new black destination each time, so blended results do not build up between calls.
  std::vector<TRGB> Rendered(int32_t transparency = 255) {
    auto dst = MakeRGB(3, 1, Gray(0));
    RenderArgs a = Whole(*fSrc, 0, 0, 3, 1);
    a.Transparency = transparency;
    Render(*fSrc, *dst, a);
    return {GetRGB(*dst, 0, 0), GetRGB(*dst, 1, 0), GetRGB(*dst, 2, 0)};
  }
  // Colours that went through the profile are compared with a tolerance, as the table's
  // interpolation and the conversion both round.
  static void ExpectNear(TRGB got, TRGB want, int tolerance) {
    EXPECT_LE(std::abs(got.r - want.r), tolerance) << got << " vs " << want;
    EXPECT_LE(std::abs(got.g - want.g), tolerance) << got << " vs " << want;
    EXPECT_LE(std::abs(got.b - want.b), tolerance) << got << " vs " << want;
  }

  bool fSaved = true;
  std::unique_ptr<TIEBitmap> fSrc;
};

TEST_F(RenderCMYKProfile, ProfileDecidesTheColours) {
  SetProfile(OnlyBlackInkProfile());
  ASSERT_TRUE(fSrc->ColorProfile()->IsValid());
  // Checked before rendering, so that a missing transform is reported as such and not as wrong
  // colours.
  ASSERT_NE(fSrc->ColorProfile()->CMYKToSRGBTransform(), nullptr);
  const std::vector<TRGB> got = Rendered();
  ExpectNear(got[0], Gray(255), 2);  // cyan ink does not count in this profile
  ExpectNear(got[1], Gray(0), 2);
  ExpectNear(got[2], Gray(119), 3);  // L* = 50
  // Blending works on the transformed colours.
  const std::vector<TRGB> half = Rendered(128);
  // White at transparency 128 over black is 128 * 255 >> 8 = 127.
  ExpectNear(half[0], Gray(127), 2);
}

// The plain formula shows the first pixel as cyan, where the profile would make it nearly white,
// so the two roads cannot be confused. The half black pixel is 128 here and about 119 through the
// profile.
TEST_F(RenderCMYKProfile, PlainFormulaWithoutAValidProfileOrWhenSwitchedOff) {
  SetProfile(OnlyBlackInkProfile());
  IEGlobalSettings().ApplyColorProfileOnRendering = false;
  EXPECT_EQ(Rendered()[0], CreateRGB(0, 255, 255));
  IEGlobalSettings().ApplyColorProfileOnRendering = true;
  SetProfile({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_FALSE(fSrc->ColorProfile()->IsValid());
  EXPECT_EQ(Rendered()[0], CreateRGB(0, 255, 255));
  EXPECT_EQ(Rendered()[2], Gray(128));
}

// Raw is changed directly, without a setter, so the transform must be checked against the current
// bytes on each request. Returning the earlier transform would fail the last check.
TEST(ColorProfile, TransformIsRebuiltWhenTheProfileChanges) {
  TIEICC icc;
  EXPECT_EQ(icc.CMYKToSRGBTransform(), nullptr);
  icc.Raw = OnlyBlackInkProfile();
  EXPECT_NE(icc.CMYKToSRGBTransform(), nullptr);
  // An RGB profile gives no CMYK transform.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(srgb, nullptr, &size);
  icc.Raw.resize(size);
  cmsSaveProfileToMem(srgb, icc.Raw.data(), &size);
  cmsCloseProfile(srgb);
  EXPECT_TRUE(icc.IsValid());
  EXPECT_EQ(icc.CMYKToSRGBTransform(), nullptr);
}

}  // namespace
