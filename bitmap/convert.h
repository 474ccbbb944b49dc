#pragma once
// Single colours between RGB and ieCMYK, converted as the pixel format
// conversions convert whole images: through the built-in CMYK profile while
// the global setting UseCMYKProfile is on and the profile is usable, by the
// plain formulas of colorspace.h otherwise.
#include "bitmap/pixelformat.h"

TCMYK IEConvertRGBToCMYK(TRGB Color);
TRGB IEConvertCMYKToRGB(TCMYK Color);
