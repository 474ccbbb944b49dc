#pragma once
// The reader of wireless bitmaps (WBMP type 0: one bit per pixel, no colour
// table).
#include "io/iotypes.h"

// Decodes Stream into an ie1g Bitmap and fills IOParams. A header that is not
// type 0 with a plain fixed header, or whose size is 0 or above 10,000,000,
// sets *Progress.Aborting (and a reason); a file that ends early keeps the
// rows it holds and fails as truncated.
void ReadWBMPImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress);

// The load step's reader for ioWBMP.
void IELoadWBMP(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
