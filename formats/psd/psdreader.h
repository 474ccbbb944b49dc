#pragma once
// The reader of Photoshop documents (PSD) and large documents (PSB): the
// merged image stored after the layers, with its alpha channel, resolution,
// colour profile and metadata. Layers themselves are not composited.
#include "io/iotypes.h"

// Decodes Stream (at the "8BPS" signature) into Bitmap and fills IOParams;
// with ParamsOnly only the header and the image resources are read. A bad
// file sets *Progress.Aborting (and a reason) and returns; truncated data
// keeps the rows decoded so far.
void ReadPSDImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                  TProgressRec& Progress, bool ParamsOnly);

// The load step's reader.
void IELoadPSD(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
               TProgressRec& Progress);
