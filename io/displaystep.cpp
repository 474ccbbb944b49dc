#include "io/displaystep.h"

#include <cmath>

#include "bitmap/colorconvert.h"
#include "bitmap/colorprofile.h"
#include "bitmap/displaycolor.h"
#include "bitmap/iebitmap.h"
#include "io/ioparams.h"

namespace {

// Colour primaries of ITU-T H.273 (the code points cICP uses), with their
// white points; null for those that describe no RGB display space we know.
const TIEChromaticities* H273Primaries(uint8_t Code) {
  static const TIEChromaticities bt709{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  static const TIEChromaticities bt470m{0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08};
  static const TIEChromaticities bt470bg{0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06};
  static const TIEChromaticities smpte170{0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070};
  static const TIEChromaticities film{0.310, 0.316, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049};
  static const TIEChromaticities bt2020{0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
  static const TIEChromaticities dci{0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  static const TIEChromaticities p3{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  static const TIEChromaticities ebu{0.3127, 0.3290, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077};
  switch (Code) {
    case 1:
      return &bt709;
    case 4:
      return &bt470m;
    case 5:
      return &bt470bg;
    case 6:
    case 7:
      return &smpte170;
    case 8:
      return &film;
    case 9:
      return &bt2020;
    case 11:
      return &dci;
    case 12:
      return &p3;
    case 22:
      return &ebu;
    default:
      return nullptr;
  }
}

// Transfer characteristics of ITU-T H.273. The HDR curves (PQ, HLG) need a
// tone mapping an 8-bit display picture cannot have, so they count as unknown.
bool H273Transfer(uint8_t Code, TIETransfer& T) {
  switch (Code) {
    case 1:
    case 6:
    case 14:
    case 15:
      T = {ietfBT709, 1};
      return true;
    case 4:
      T = {ietfGamma, 2.2};
      return true;
    case 5:
      T = {ietfGamma, 2.8};
      return true;
    case 8:
      T = {ietfLinear, 1};
      return true;
    case 13:
      T = {ietfSRGB, 1};
      return true;
    default:
      return false;
  }
}

// cICP: false when the code points describe nothing we can show, so that the
// chunks after it in the order decide.
bool CICPProfile(const uint8_t (&C)[4], std::vector<uint8_t>& Profile) {
  // PNG holds RGB samples: a matrix other than identity, or narrow range,
  // would describe data that this reader has not delivered.
  if (C[2] != 0 || C[3] != 1) return false;
  const TIEChromaticities* primaries = H273Primaries(C[0]);
  TIETransfer transfer;
  if (!primaries || !H273Transfer(C[1], transfer)) return false;
  if (C[0] == 1 && transfer.Kind == ietfSRGB) {
    Profile.clear();  // sRGB itself
    return true;
  }
  Profile = IEMakeRGBProfile(*primaries, transfer);
  return !Profile.empty();
}

bool Near(double A, double B, double Tolerance) { return std::fabs(A - B) <= Tolerance; }

bool GammaProfile(const TIEPNGColorChunks& C, std::vector<uint8_t>& Profile) {
  if (C.Gamma == 0) return false;
  TIEChromaticities primaries = IESRGBChromaticities();
  if (C.HasCHRM) {
    double v[8];
    for (int i = 0; i < 8; ++i) v[i] = C.CHRM[i] / 100000.0;
    primaries = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  }
  const TIEChromaticities s = IESRGBChromaticities();
  const bool srgbPrimaries = Near(primaries.RedX, s.RedX, 0.01) &&
                             Near(primaries.RedY, s.RedY, 0.01) &&
                             Near(primaries.GreenX, s.GreenX, 0.01) &&
                             Near(primaries.GreenY, s.GreenY, 0.01) &&
                             Near(primaries.BlueX, s.BlueX, 0.01) &&
                             Near(primaries.BlueY, s.BlueY, 0.01) &&
                             Near(primaries.WhiteX, s.WhiteX, 0.01) &&
                             Near(primaries.WhiteY, s.WhiteY, 0.01);
  // Writers put gAMA 1/2.2 beside pixels meant as sRGB so often that taking
  // it literally would darken their shadows for nothing.
  if (srgbPrimaries && Near(C.Gamma, 45455, 500)) {
    Profile.clear();
    return true;
  }
  Profile = IEMakeRGBProfile(primaries, {ietfGamma, 100000.0 / C.Gamma});
  return !Profile.empty();
}

}  // namespace

std::vector<uint8_t> IEPictureColorProfile(const TIOParams& Params) {
  std::vector<uint8_t> profile;
  const TIEPNGColorChunks& png = Params.PNG_ColorChunks;
  if (png.HasCICP && CICPProfile(png.CICP, profile)) return profile;
  if (const TIEICC* icc = Params.InputICCProfile.get(); icc && !icc->Applied && icc->IsValid())
    return icc->Raw;
  if (png.HasSRGB) return {};
  if (GammaProfile(png, profile)) return profile;
  return {};
}

void IEPrepareForDisplay(TIEBitmap& Picture, TIOParams& Params,
                         std::span<const uint8_t> DisplayProfile, TIEDisplaySteps Steps) {
  if (Picture.Width() <= 0 || Picture.Height() <= 0) return;
  if (Steps.Orient) {
    const int32_t o = Params.EXIF_Orientation();
    if (o >= 2 && o <= 8) ApplyEXIFOrientation(Picture, o);
    Params.SetEXIF_Orientation(1);
  }
  if (Steps.ColorManage && !Params.DisplayColors) {
    const std::vector<uint8_t> source = IEPictureColorProfile(Params);
    // A conversion that changes nothing visible is skipped; either way the
    // pixels now stand for what the display shows.
    IEConvertToDisplay(Picture, source, DisplayProfile);
    Params.DisplayColors = true;
  }
}
