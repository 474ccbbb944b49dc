#pragma once
// SVG documents through librsvg and cairo, rendered at their intrinsic size at
// 96 dpi (or at a scale the caller asks for) on a transparent background, the
// alpha kept in the alpha channel. Referenced files load only from the
// document's own folder and below it, and none for a document read from a
// stream without a name; the XML parser keeps its limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/iotypes.h"

class TIEBitmap;

// The document's size in pixels at 96 dpi; false with a reason when it
// cannot be read or has no size.
bool IESVGSize(const uint8_t* Data, size_t Size, const std::string& BaseFile, double& Width,
               double& Height, std::string& Reason);

// Renders the part of the document that lands on (Left, Top, Width x Height)
// when it is drawn Scale times its intrinsic size, into Out (ie24RGB and
// alpha). The raster is bounded like any picture a reader allocates.
bool IERenderSVG(const uint8_t* Data, size_t Size, const std::string& BaseFile, double Scale,
                 int32_t Left, int32_t Top, int32_t Width, int32_t Height, TIEBitmap& Out,
                 std::string& Reason);

// The load step's reader: the whole document at its intrinsic size, scaled
// down when that raster (with its alpha) would take more than half of
// IEGlobalSettings().PlausibleImageBytes.
void IELoadSVG(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
