#pragma once
// Linear-light samples (Radiance HDR, OpenEXR) as the screen shows them: scaled
// by the exposure, clipped to 0..1 and encoded with the sRGB transfer into
// 8 bits. The pixel buffer has no floating-point colour format, so these
// readers hand the view a display-referred sRGB picture; the exposure is the
// one knob left to the user, and changing it means reading the file again.
#include <array>
#include <cstdint>

class TIELinearToDisplay {
 public:
  // ExposureStops: 0 shows the values as stored, +1 doubles them.
  explicit TIELinearToDisplay(double ExposureStops);

  uint8_t operator()(float v) const {
    const float i = v * fScale;
    // Also sends NaN to black: a comparison with NaN is false.
    if (!(i > 0.0f)) return 0;
    if (i >= static_cast<float>(kSteps - 1)) return 255;
    return (*fTable)[static_cast<uint32_t>(i + 0.5f)];
  }

 private:
  // Steps of the linear range: fine enough that the steep start of the sRGB
  // curve stays within a fifth of an output level.
  static constexpr uint32_t kSteps = 1u << 14;
  using TTable = std::array<uint8_t, kSteps>;
  static const TTable& Table();
  float fScale;
  const TTable* fTable;
};

// The sRGB transfer of a linear value in 0..1.
double IESRGBEncode(double Linear);

// The exposure, in stops, that HDR and EXR pictures are shown with
// (IEGlobalSettings().LinearExposure, clamped to the range the window offers).
double IELinearExposure();
constexpr double kIEMaxLinearExposure = 16.0;
