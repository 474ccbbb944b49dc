/*
 * Builds an in-memory ICC profile from chromaticities and a transfer code with Little CMS. The
 * transfer code selects a tone curve from encoded to linear values, which is joined with the white
 * point and primaries and then serialised. An empty vector covers both sRGB input, which needs no
 * profile, and every failure.
 */
#include "formats/common/cicpprofile.h"

#include <lcms2.h>

#include <cmath>
#include <memory>

namespace {

struct TProfileDeleter {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TCurveDeleter {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};

// The tolerance absorbs rounding in stored chromaticities: 0.313 still matches 0.3127. A NaN
// matches nothing.
bool Near(double a, double b) { return std::fabs(a - b) < 0.002; }

}  // namespace

std::vector<uint8_t> IEProfileFromCicp(const TIECicpPrimaries& P, int Transfer) {
  const bool bt709Primaries = Near(P.RedX, 0.64) && Near(P.RedY, 0.33) && Near(P.GreenX, 0.30) &&
                              Near(P.GreenY, 0.60) && Near(P.BlueX, 0.15) && Near(P.BlueY, 0.06) &&
                              Near(P.WhiteX, 0.3127) && Near(P.WhiteY, 0.3290);
  // H.273, table 3: 13 is the sRGB curve; 2 leaves the decoder to assume it.
  if (bt709Primaries && (Transfer == 13 || Transfer == 2)) return {};
  // Converting xyY to XYZ divides by y, so zero must stop here; the negated test also rejects NaN.
  if (!(P.WhiteY > 0 && P.RedY > 0 && P.GreenY > 0 && P.BlueY > 0)) return {};
  std::unique_ptr<cmsToneCurve, TCurveDeleter> curve;
  switch (Transfer) {
    case 1:  // BT.709, and the curves H.273 defines the same way
    case 6:
    case 14:
    case 15: {
      // Type 4 takes g, a, b, c, d: (a*x + b)^g from d upwards, c*x below. Encoded 0.081 gives
      // 0.081 / 4.5 = 0.018 linear.
      const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
      curve.reset(cmsBuildParametricToneCurve(nullptr, 4, p));
      break;
    }
    case 4:
      curve.reset(cmsBuildGamma(nullptr, 2.2));
      break;
    case 5:
      curve.reset(cmsBuildGamma(nullptr, 2.8));
      break;
    case 8:
      curve.reset(cmsBuildGamma(nullptr, 1.0));
      break;
    case 2:
    case 13: {
      const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      curve.reset(cmsBuildParametricToneCurve(nullptr, 4, p));
      break;
    }
    default:
      return {};
  }
  if (!curve) return {};
  const cmsCIExyY white{P.WhiteX, P.WhiteY, 1.0};
  const cmsCIExyYTRIPLE primaries{{P.RedX, P.RedY, 1.0}, {P.GreenX, P.GreenY, 1.0},
                                  {P.BlueX, P.BlueY, 1.0}};
  // All channels share one curve, which the unique_ptr still owns and frees once.
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  std::unique_ptr<void, TProfileDeleter> profile(cmsCreateRGBProfile(&white, &primaries, curves));
  if (!profile) return {};
  cmsUInt32Number size = 0;
  // With a null buffer this call only reports the size needed; the second one writes the bytes.
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}
