#pragma once
// ICC profiles for colour tests, built by LittleCMS itself so that the tests
// need no profile files: Adobe RGB (1998) as a wide-gamut source, a linear
// gray profile, and the reference conversions LittleCMS makes with them.
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gstest {

inline std::vector<uint8_t> SaveIcc(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  // Without its creation time, a profile built twice is the same bytes.
  std::fill(bytes.begin() + 24, bytes.begin() + 36, uint8_t{0});
  return bytes;
}

// Adobe RGB (1998): its primaries, D65 white and a 563/256 gamma.
inline std::vector<uint8_t> AdobeRGBProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(g);
  return SaveIcc(p);
}

// Gray with a linear tone curve: mid-gray values brighten markedly in sRGB.
inline std::vector<uint8_t> LinearGrayProfile() {
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsFreeToneCurve(g);
  return SaveIcc(p);
}

// LittleCMS's own conversion of Count pixels from Source to sRGB (Display
// empty) or to Display, in the given LittleCMS formats.
inline void ReferenceTransform(const std::vector<uint8_t>& Source, cmsUInt32Number InFormat,
                               const void* In, cmsUInt32Number OutFormat, void* Out,
                               uint32_t Count, const std::vector<uint8_t>& Display = {}) {
  cmsHPROFILE src = Source.empty() ? cmsCreate_sRGBProfile()
                                   : cmsOpenProfileFromMem(Source.data(), Source.size());
  cmsHPROFILE dst = Display.empty() ? cmsCreate_sRGBProfile()
                                    : cmsOpenProfileFromMem(Display.data(), Display.size());
  cmsHTRANSFORM t = cmsCreateTransform(src, InFormat, dst, OutFormat, INTENT_PERCEPTUAL, 0);
  cmsDoTransform(t, In, Out, Count);
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
}

}  // namespace gstest
