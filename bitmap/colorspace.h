#pragma once
// Per-pixel colour formulas shared by the renderer and the pixel format
// conversions. Each is a small inline function so that row loops can call it
// without cost; the row loops decide once per row what to call.
//
// Channel values are 8-bit unless a name says otherwise. Integer divisions
// truncate toward zero, as the stored formats have always been computed.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bitmap/pixelformat.h"
#include "common/settings.h"

// Gray weights in percent, as the global settings hold them.
struct TIEGrayWeights {
  int32_t r = 21;
  int32_t g = 71;
  int32_t b = 8;
};

// The weights in force now. They are settings that may change at any time, so
// callers read them at the start of each operation, never once per process.
inline TIEGrayWeights IEGrayWeights() {
  const TIEGlobalSettings& s = IEGlobalSettings();
  return TIEGrayWeights{s.RedToGrayCoef, s.GreenToGrayCoef, s.BlueToGrayCoef};
}

// (wr R + wg G + wb B) div 100. With weights that do not add up to 100 the
// quotient can leave the byte range; it is clamped to 0..255 so that it can
// always index a 256-entry table.
inline int32_t IEGray8(int32_t r, int32_t g, int32_t b, TIEGrayWeights w) {
  const int64_t v = (static_cast<int64_t>(r) * w.r + static_cast<int64_t>(g) * w.g +
                     static_cast<int64_t>(b) * w.b) /
                    100;
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
}
inline int32_t IEGray8(int32_t r, int32_t g, int32_t b) {
  return IEGray8(r, g, b, IEGrayWeights());
}

// Gray of 16-bit channels with fixed weights (21.2 %, 71.3 %, 7.5 %). 8-bit
// channels enter as c * 257.
inline uint16_t IEGray16(uint32_t r16, uint32_t g16, uint32_t b16) {
  return static_cast<uint16_t>((212u * r16 + 713u * g16 + 75u * b16) / 1000u);
}

// Rec. 709 luma in double precision, in the units of its arguments.
inline double IELuma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// Plain RGB to CMYK into the inverted storage of ieCMYK (255 = no ink): the
// largest channel becomes k, the others are scaled up against it.
inline TCMYK IERGB2CMYK(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t k = std::max({r, g, b});
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{static_cast<uint8_t>(r * 255u / k), static_cast<uint8_t>(g * 255u / k),
               static_cast<uint8_t>(b * 255u / k), static_cast<uint8_t>(k)};
}

// Plain CMYK (inverted storage) to RGB.
inline TRGB IECMYK2RGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  return CreateRGB(static_cast<uint8_t>(k * c / 255u), static_cast<uint8_t>(k * m / 255u),
                   static_cast<uint8_t>(k * y / 255u));
}
inline TRGB IECMYK2RGB(TCMYK v) { return IECMYK2RGB(v.c, v.m, v.y, v.k); }

namespace iecolor_detail {
// Round to nearest, ties to the even neighbour (the default floating-point mode).
inline double RoundEven(double v) { return std::nearbyint(v); }
inline int32_t TruncToInt(double v, int32_t lo, int32_t hi) {
  if (!(v > lo)) return lo;  // also catches NaN
  if (!(v < hi)) return hi;
  return static_cast<int32_t>(v);  // truncation toward zero
}
}  // namespace iecolor_detail

// sRGB (D65) to CIE L*a*b*, stored as ieCIELab stores it: l = Trunc(L * 2.55),
// a and b truncated to signed bytes.
inline TCIELab IERGB2Lab(uint8_t r, uint8_t g, uint8_t b) {
  auto lin = [](uint8_t c8) {
    const double c = c8 / 255.0;
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
  };
  const double R = lin(r), G = lin(g), B = lin(b);
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  const double fy = f(Y);
  const double L = Y <= 0.008856 ? 903.3 * Y : 116.0 * fy - 16.0;
  const double A = 500.0 * (f(X) - fy);
  const double Bv = 200.0 * (fy - f(Z));
  using iecolor_detail::TruncToInt;
  return TCIELab{static_cast<uint8_t>(TruncToInt(L * 2.55, 0, 255)),
                 static_cast<int8_t>(TruncToInt(A, -128, 127)),
                 static_cast<int8_t>(TruncToInt(Bv, -128, 127))};
}
inline TCIELab IERGB2Lab(TRGB c) { return IERGB2Lab(c.r, c.g, c.b); }

// CIE L*a*b* (ieCIELab storage) to sRGB (D65), each channel rounded (ties to
// even) and clamped to 0..255.
inline TRGB IELab2RGB(uint8_t l, int8_t a, int8_t b) {
  const double L = l * 100.0 / 255.0;
  const double fy = (L + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  auto finv = [](double f) {
    const double f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
  };
  const double X = finv(fx) * 0.95047;
  const double Y = finv(fy);
  const double Z = finv(fz) * 1.08883;
  auto gamma = [](double v) {
    v = v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
    return static_cast<uint8_t>(std::clamp(iecolor_detail::RoundEven(v * 255.0), 0.0, 255.0));
  };
  return CreateRGB(gamma(3.2406 * X - 1.5372 * Y - 0.4986 * Z),
                   gamma(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
                   gamma(0.0557 * X - 0.2040 * Y + 1.0570 * Z));
}
inline TRGB IELab2RGB(TCIELab v) { return IELab2RGB(v.l, v.a, v.b); }
