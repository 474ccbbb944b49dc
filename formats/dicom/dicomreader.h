#pragma once
// The reader of DICOM files (part 10 files with or without their preamble, and
// bare data sets): the elements into the parameters' tag list, the frame asked
// for decoded from native, RLE, lossless JPEG, JPEG or JPEG 2000 data, and its
// stored values windowed into displayable gray or colour.
#include "io/iotypes.h"

// Decodes Stream into Bitmap (frame IOParams.ImageIndex(), 0 when negative)
// and fills IOParams; with ParamsOnly only the elements are read. A bad file
// sets *Progress.Aborting (and a reason) and returns.
void ReadDICOMImage(TIEStream& Stream, TIOParams& IOParams, TIEBitmap& Bitmap, bool ParamsOnly,
                    TProgressRec& Progress);

// The load step's reader.
void IELoadDICOM(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                 TProgressRec& Progress);
