#pragma once
// Resampling between sizes.
#include "bitmap/iebitmap.h"

// Fills Dest, already allocated at its size in Source's pixel format, from
// Source by nearest pixel. Stands in wherever a filtered resample is not yet
// available (alpha channels of another size, resolution adjustment).
void IEResampleNearest(TIEBitmap& Source, TIEBitmap& Dest);
