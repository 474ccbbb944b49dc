/*
 * Checks the HEIF reader by loading small fixture files through TGlideIO and looking at a few
 * pixels, the parameters and the error text. Coded samples are lossy, so colours are held to
 * limits or a small tolerance instead of exact values. The failing inputs are made in memory from
 * one good fixture and read through a stream with the type given. The last test loads no picture:
 * it calls IEProfileFromCicp directly and reads the resulting profile back with lcms2.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/cicpprofile.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "load/glideio.h"
#include "support/core/rgba_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A negative index leaves the suffix off; otherwise "::N" is added, so Fixture("two.heic", 1) ends
// in "/heif/good/two.heic::1".
std::string Fixture(const char* Name, int Index = -1) {
  std::string path = GS_TEST_DATA_DIR;
  path += "/heif/good/";
  path += Name;
  if (Index >= 0) path += "::" + std::to_string(Index);
  return path;
}

// A file that cannot be opened gives an empty vector, not an error, so a caller must check for
// that before it indexes into the bytes.
Bytes ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// tests/data/heif/good/two.heic: a reddish 10 x 6 primary image and a bluish
// 6 x 10 second one.
TEST(HeifReader, TopLevelImagesOpenByIndexWithThePrimaryFirst) {
  // One object serves all three loads, so the size and colours of image 0 must not linger when
  // image 1 is opened.
  TGlideIO io;
  const struct {
    int Index, W, H;
    bool Red;
  } cases[] = {{0, 10, 6, true}, {1, 6, 10, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(io.LoadFromFile(Fixture("two.heic", c.Index), false))
        << io.LastError();
    EXPECT_EQ(io.Params().ImageCount(), 2);
    const TRgbaImage got = ToRgba(*io.IEBitmap());
    ASSERT_EQ(got.Width, c.W);
    ASSERT_EQ(got.Height, c.H);
    // The centre pixel is (5, 3) in the 10 x 6 image and (3, 5) in the other; byte 0 is red and
    // byte 2 is blue.
    const uint8_t* p = got.At(c.W / 2, c.H / 2);
    EXPECT_GT(c.Red ? p[0] : p[2], 200) << c.Index;
    EXPECT_LT(c.Red ? p[2] : p[0], 50) << c.Index;
  }
  // Indices count from 0, so 2 is the first one past the two images.
  EXPECT_FALSE(io.LoadFromFile(Fixture("two.heic", 2), false));
  EXPECT_EQ(io.LastError(), "the HEIF file has fewer images than asked for");
}

// tests/data/heif/good/gradient10.heic: 24 x 16, 10 bits, red on the left to
// blue on the right.
TEST(HeifReader, TenBitSamplesKeepSixteenBitsWhenAskedElseEight) {
  TGlideIO wide, narrow;
  // Must be set before the load, which picks the pixel format from it; the other object keeps the
  // default.
  wide.Params().NativePixelFormat = true;
  ASSERT_TRUE(wide.LoadFromFile(Fixture("gradient10.heic"), false)) << wide.LastError();
  ASSERT_TRUE(narrow.LoadFromFile(Fixture("gradient10.heic"), false)) << narrow.LastError();
  EXPECT_EQ(wide.Params().BitsPerSample, 10);
  ASSERT_EQ(wide.IEBitmap()->PixelFormat(), ie48RGB);
  ASSERT_EQ(narrow.IEBitmap()->PixelFormat(), ie24RGB);
  // Row 8 lies in the middle of the 16. In ie48RGB red is the first sample of a pixel, whereas
  // ie24RGB stores blue first.
  const auto* left = reinterpret_cast<const uint16_t*>(wide.IEBitmap()->GetScanline(8));
  EXPECT_GT(left[0], 60000);  // red at the full 16-bit scale, not 1023
  EXPECT_LT(left[2], 6000);
  // The 8-bit picture is the 16-bit one rounded.
  EXPECT_EQ(CompareRgba(ToRgba(*narrow.IEBitmap()), ToRgba(*wide.IEBitmap()), 1), "");
}

// tests/data/heif/good/alpha.avif: 12 x 8 green whose alpha rises from 0 on
// the left to 255 on the right.
TEST(HeifReader, AlphaBecomesTheAlphaChannel) {
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(Fixture("alpha.avif"), false)) << io.LastError();
  ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
  EXPECT_EQ(io.Params().SamplesPerPixel, 4);
  const TRgbaImage got = ToRgba(*io.IEBitmap());
  EXPECT_LT(got.At(0, 4)[3], 30);
  EXPECT_GT(got.At(11, 4)[3], 225);
  EXPECT_GT(got.At(11, 4)[1], 170);  // green where it shows
}

// Patches the size in the file's image spatial extents box.
Bytes WithClaimedSize(Bytes File, uint32_t W, uint32_t H) {
  // The size is big-endian, width 8 bytes and height 12 bytes after the start of the type: 60000
  // is written as 00 00 EA 60. Adding 16 to i, not taking it from the size, keeps the last write
  // at i + 15 inside the data and cannot wrap on short input. File is a copy, so the caller's
  // bytes stay whole.
  for (size_t i = 0; i + 16 <= File.size(); ++i)
    if (std::memcmp(&File[i], "ispe", 4) == 0) {
      for (int b = 0; b < 4; ++b) {
        File[i + 8 + b] = static_cast<uint8_t>(W >> (24 - 8 * b));
        File[i + 12 + b] = static_cast<uint8_t>(H >> (24 - 8 * b));
      }
    }
  return File;
}

TEST(HeifReader, BadFilesFailWithTheirReason) {
  const Bytes good = ReadFile(Fixture("gradient10.heic"));
  ASSERT_FALSE(good.empty());
  Bytes mp4 = good;
  std::memcpy(&mp4[8], "isom", 4);
  std::memcpy(&mp4[16], "isom", 4);
  const struct {
    const char* Name;
    Bytes File;
    const char* Reason;  // the start of the reason
  } cases[] = {
      {"not a box file", Bytes(40, 'x'), "not a HEIF file"},
      {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), "the HEIF"},
      // At the default limits a few hundred bytes cannot claim these.
      {"60000 x 60000", WithClaimedSize(good, 60000, 60000),
       "the picture is larger than this viewer allows"},
      {"20000 x 20000", WithClaimedSize(good, 20000, 20000),
       "the picture is larger than this viewer allows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGlideIO io;
    TIEMemoryStream s(c.File);
    // The time limit demands that an oversized claim is refused early, before work in proportion
    // to the claimed area is done.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(io.LoadFromStream(s, ioHEIF));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(io.LastError().rfind(c.Reason, 0), 0u) << "reason: " << io.LastError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(CicpProfile, CodePointsBecomeAnRgbProfileUnlessTheyMeanSRGB) {
  const TIECicpPrimaries bt709{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  const TIECicpPrimaries bt2020{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
  // An empty result stands for no profile. The curve alone does not decide: 13 gives none with the
  // BT.709 primaries but does with BT.2020.
  const struct {
    const char* Name;
    TIECicpPrimaries Primaries;
    int Transfer;
    bool Profile;
  } cases[] = {
      {"sRGB", bt709, 13, false},        {"unspecified curve", bt709, 2, false},
      {"BT.709 curve", bt709, 1, true},  {"linear", bt709, 8, true},
      {"BT.2020, sRGB curve", bt2020, 13, true}, {"PQ", bt2020, 16, false},
      {"HLG", bt2020, 18, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> icc = IEProfileFromCicp(c.Primaries, c.Transfer);
    EXPECT_EQ(!icc.empty(), c.Profile);
    if (icc.empty()) continue;
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigRgbData);
    // The red primary lands where the code points put it.
    const auto* red = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigRedColorantTag));
    ASSERT_NE(red, nullptr);
    // X / (X + Y + Z) is the chromaticity x. ICC colorants are adapted to D50, which moves it
    // slightly: the sRGB red of about 0.436, 0.222, 0.014 gives 0.649 against 0.64, hence the
    // tolerance.
    const double sum = red->X + red->Y + red->Z;
    EXPECT_NEAR(red->X / sum, c.Primaries.RedX, 0.03);
    // The tag belongs to the profile, so red must not be read after this.
    cmsCloseProfile(p);
  }
}

}  // namespace
