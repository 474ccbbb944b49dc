#pragma once
// Colour management of pictures on their way to the screen: a picture's
// pixels are converted from the colours its file describes to those of the
// display, through LittleCMS.
//
// Both ends are ICC profiles given by their bytes; an empty profile means
// sRGB, the colours of a picture that says nothing and of a display nobody
// characterised. Transforms are cached by the profiles' contents, so a folder
// of photos from one camera builds one transform, whichever objects hold the
// profile. Everything here may run on any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TIEBitmap;

// CIE 1931 xy chromaticities of an RGB space.
struct TIEChromaticities {
  double WhiteX, WhiteY;
  double RedX, RedY;
  double GreenX, GreenY;
  double BlueX, BlueY;
};

// How encoded values map to linear light.
enum TIETransferKind : int32_t {
  ietfGamma,   // linear = encoded ^ Gamma
  ietfSRGB,    // IEC 61966-2-1
  ietfBT709,   // ITU-R BT.709 (inverse of its camera curve)
  ietfLinear,  // linear = encoded
};
struct TIETransfer {
  TIETransferKind Kind = ietfSRGB;
  double Gamma = 1.0;  // for ietfGamma
};

// The primaries and white point of sRGB and BT.709.
TIEChromaticities IESRGBChromaticities();

// An RGB profile built from primaries and a transfer curve (what PNG's cICP,
// gAMA and cHRM chunks describe). Empty when the values describe no usable
// colour space (coincident primaries, a white point at y = 0).
std::vector<uint8_t> IEMakeRGBProfile(const TIEChromaticities& Primaries,
                                      const TIETransfer& Transfer);

// The sRGB profile LittleCMS builds, as bytes (for callers that need one).
const std::vector<uint8_t>& IESRGBProfile();

// Converts Picture in place from the colours of Source to those of Display
// (empty spans: sRGB). Handles ie24RGB and ie32RGB (RGB or gray source
// profile), ie8g (a gray result stays ie8g, a coloured one becomes ie24RGB),
// ie8p (its palette), ie48RGB and ieCMYK (a CMYK profile; the picture
// becomes ie24RGB). A CMYK picture without a CMYK source profile goes through
// the built-in CMYK profile. Other formats, profiles that do not open or do
// not fit the pixels, and a Source whose conversion to Display changes no
// 8-bit value by more than one (an sRGB-tagged photo on an sRGB display)
// leave the picture as it is. True when the pixels were converted.
bool IEConvertToDisplay(TIEBitmap& Picture, std::span<const uint8_t> Source,
                        std::span<const uint8_t> Display);

// Test seam: how many transforms the cache has built since the process
// started, and a way to empty it.
int64_t IEDisplayTransformsBuilt();
void IEClearDisplayTransformCache();
