// The built-in CMYK converter against the colour engine's own 16-bit
// transform of the same profile, built here: rows converted at 8 bits must
// give the colours the 16-bit transform gives, rounded.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bitmap/colorprofile.h"

namespace {

TEST(ColorProfile, CMYKRowsMatchTheEnginesSixteenBitTransform) {
  const auto profile = IEBuiltinCMYKProfile();
  const auto converter = IEBuiltinCMYKConverter();
  ASSERT_NE(converter, nullptr);
  cmsHPROFILE cmyk =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_NE(cmyk, nullptr);
  cmsHTRANSFORM reference =
      cmsCreateTransform(cmyk, TYPE_CMYK_16_REV, srgb, TYPE_BGR_16, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  ASSERT_NE(reference, nullptr);

  // Every ink at 0, 17, ..., 255 and the odd values between grid points,
  // as one long row.
  std::vector<TCMYK> in;
  for (int c = 0; c < 256; c += 17)
    for (int m = 0; m < 256; m += 17)
      for (int y = 5; y < 256; y += 25)
        for (int k = 0; k < 256; k += 15)
          in.push_back(TCMYK{uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k)});
  std::vector<uint16_t> wide(in.size() * 4), ref(in.size() * 3);
  for (size_t i = 0; i < in.size(); ++i) {
    wide[4 * i] = uint16_t(in[i].c * 257), wide[4 * i + 1] = uint16_t(in[i].m * 257);
    wide[4 * i + 2] = uint16_t(in[i].y * 257), wide[4 * i + 3] = uint16_t(in[i].k * 257);
  }
  cmsDoTransform(reference, wide.data(), ref.data(), static_cast<cmsUInt32Number>(in.size()));
  cmsDeleteTransform(reference);

  std::vector<TRGB> got(in.size());
  converter->CMYKToRGB(in.data(), got.data(), in.size());
  int worst = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const int want[3] = {ref[3 * i] * 255 / 65535, ref[3 * i + 1] * 255 / 65535,
                         ref[3 * i + 2] * 255 / 65535};
    const int have[3] = {got[i].b, got[i].g, got[i].r};
    for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(have[ch] - want[ch]));
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
