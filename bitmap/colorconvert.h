#pragma once
// Row colour conversion: readers decode samples in the file's colour layout
// and turn each row into the buffer's layout with one call of
// IEGlobalSettings().ConvertColorFunction, chosen once per picture. The
// default routine, IEDefaultConvertColor (common/settings.h), lives with the
// reading parameters in io/ioparams.cpp: it picks their profiles and hands
// them to IEConvertColorRow here, so pixel code never sees the parameters.
#include <cstdint>

#include "common/settings.h"

class TIEBitmap;
class TIEICC;

// Row colour formats (ordinals are part of the interface).
enum TIECMSColorSpace : int32_t {
  iecmsRGB = 0,       // red, green, blue bytes
  iecmsBGR = 1,       // blue, green, red bytes (ie24RGB)
  iecmsCMYK = 2,      // c, m, y, k bytes, inverted ink (255 = no ink), as ieCMYK
  iecmsCMYK6 = 3,     // c, m, y, k bytes, direct ink (0 = no ink), then two ignored bytes
  iecmsCIELab = 4,    // L byte, a and b signed bytes (ieCIELab)
  iecmsGray8 = 5,     // one gray byte
  iecmsGray16 = 6,    // 16-bit little-endian gray
  iecmsRGB48 = 7,     // red, green, blue 16-bit little-endian words
  iecmsRGB48_SE = 8,  // red, green, blue 16-bit big-endian words
  iecmsYCBCR = 9,     // Y, Cb, Cr bytes
};

// Bytes of one pixel of Format (0 for an unknown value).
int32_t IECMSBytesPerPixel(TIECMSColorSpace Format);

// The profiles a row conversion works between: the file's own, the one
// assumed for a file without one, and the output's (none: the screen's sRGB).
// Any may be null.
struct TIEColorProfiles {
  TIEICC* Input = nullptr;
  TIEICC* Default = nullptr;
  TIEICC* Output = nullptr;
};

// The default conversion of one row of ImageWidth pixels. Null Profiles means
// no colour management: only the fixed formulas run.
void IEConvertColorRow(void* InputBuffer, TIECMSColorSpace InputFormat, void* OutputBuffer,
                       const TIEColorProfiles* Profiles, int32_t ImageWidth,
                       TIECMSColorSpace OutputFormat);

// True when IEConvertColorRow would take rows of InputFormat to OutputFormat
// through colour management with these profiles.
bool IEConvertColorRowIsManaged(const TIEColorProfiles* Profiles, TIECMSColorSpace InputFormat,
                                TIECMSColorSpace OutputFormat);

// Turns Bitmap in place as an EXIF or TIFF orientation value asks (1 to 8,
// anything else leaves it alone), on every pixel format; a separate alpha
// channel turns with it.
void ApplyEXIFOrientation(TIEBitmap& Bitmap, int32_t Orientation);
