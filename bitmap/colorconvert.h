#pragma once
// Row colour conversion: readers decode samples in the file's colour layout
// and turn each row into the buffer's layout with one call of
// IEGlobalSettings().ConvertColorFunction, chosen once per picture. The
// default routine is IEDefaultConvertColor (declared in common/settings.h).
#include <cstdint>

#include "common/settings.h"

class TIEBitmap;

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

// Calls the installed conversion (IEGlobalSettings().ConvertColorFunction, or
// the default when none is installed).
void IEConvertColor(void* InputBuffer, TIECMSColorSpace InputFormat, void* OutputBuffer,
                    TIOParams* Params, int32_t ImageWidth, TIECMSColorSpace OutputFormat);

// Turns Bitmap in place as an EXIF or TIFF orientation value asks (1 to 8,
// anything else leaves it alone), on every pixel format; a separate alpha
// channel turns with it.
void ApplyEXIFOrientation(TIEBitmap& Bitmap, int32_t Orientation);
