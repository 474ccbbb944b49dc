#pragma once
// The reader of QOI pictures ("Quite OK Image"): 8-bit RGB and RGBA, whose
// header's colour-space byte is kept in the parameters.
#include <cstdint>

#include "io/iotypes.h"

// Decodes the QOI picture at the stream's position into Bitmap (ie24RGB, with
// an alpha channel for four-channel files) and fills Params. A bad file sets
// *Progress.Aborting with a reason and returns; a truncated one keeps the rows
// it holds, the rest black. With ParamsOnly only the header is read.
void ReadQOIImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, bool ParamsOnly,
                  TProgressRec& Progress);

// The load step of the loader table.
void IELoadQOI(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
