#pragma once
// OpenEXR pictures through the OpenEXR library: scan-line and tiled parts,
// half, float and uint channels, RGB(A), Y(A) and luminance-chroma, each
// part of a multi-part file as file.exr::N, and the data window placed in the
// display window. Shown through the linear-light display conversion
// (formats/common/lineardisplay.h): colour as ie24RGB, luminance as ie8g,
// alpha (divided out of the premultiplied colour) in the alpha channel.
#include "io/iotypes.h"

void IELoadEXR(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
