/*
 * Supplies the sRGB curve, its 8-bit lookup table and the exposure that scales samples into table
 * indices.
 */
#include "formats/common/lineardisplay.h"

#include <algorithm>
#include <cmath>

#include "common/settings.h"

double IESRGBEncode(double Linear) {
  const double v = std::clamp(Linear, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The exposure only scales what goes in, so one table serves every exposure.
const TIELinearToDisplay::TTable& TIELinearToDisplay::Table() {
  static const TTable table = [] {
    TTable t;
    for (uint32_t i = 0; i < kSteps; ++i)
      t[i] = static_cast<uint8_t>(
          std::lround(IESRGBEncode(static_cast<double>(i) / (kSteps - 1)) * 255.0));
    return t;
  }();
  return table;
}

// At +1 stop the scale is 2 * 16383 = 32766, so a sample of 0.5 already reaches white.
TIELinearToDisplay::TIELinearToDisplay(double ExposureStops)
    : fScale(static_cast<float>(std::exp2(ExposureStops) * (kSteps - 1))), fTable(&Table()) {}

double IELinearExposure() {
  const double e = IEGlobalSettings().LinearExposure;
  // Clamping would let NaN through, so non-finite settings become 0 stops first.
  if (!std::isfinite(e)) return 0.0;
  return std::clamp(e, -kIEMaxLinearExposure, kIEMaxLinearExposure);
}
