#pragma once
// The reader of HEIF files, HEIC and AVIF among them, over libheif: the
// primary image ("file.heic::N" gives the other top-level images, in the
// file's order), grids and tiles, alpha, the container's rotation, mirroring
// and cropping, 8 to 12-bit samples, the colour profile (ICC, or nclx turned
// into one), EXIF and XMP.
#include "io/iotypes.h"

// The load step of the loader table. A bad file sets *Progress.Aborting with
// a reason. Never throws on bad data.
void IELoadHEIF(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
