#pragma once
// The JPEG XL reader, over libjxl with its thread pool: still pictures and
// animations (libjxl composes the frames; "file.jxl::N" is frame N), gray and
// colour, alpha, 8 and 16-bit samples (16 bits kept with NativePixelFormat),
// float samples through libjxl's conversion to integers, the picture's colour
// profile (embedded or built from its encoded colour space), its orientation
// applied, EXIF and XMP.
#include "io/iotypes.h"

// The load step of the loader table. A bad file sets *Progress.Aborting with
// a reason; a truncated file keeps what libjxl delivered of it. Never throws
// on bad data.
void IELoadJXL(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
