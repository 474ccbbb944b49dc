#pragma once
// The WebP reader, over libwebp: lossy, lossless and alpha pictures, and
// animations, whose frames libwebp's animation decoder composes on the canvas
// ("file.webp::N" is frame N as the animation shows it). The ICC profile, EXIF
// and XMP chunks go into the parameters.
#include "io/iotypes.h"

// The load step of the loader table. A bad file sets *Progress.Aborting with
// a reason; a truncated still picture keeps the rows libwebp decoded, the rest
// black. Never throws on bad data.
void IELoadWebP(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
