#pragma once
// The readers of ZSoft PC Paintbrush images (PCX) and of their multi-page
// container (DCX): 1, 2, 4 and 8 bits per pixel in one plane, 1-bit planar
// images of 2 to 4 planes, 24-bit images in three (or four) 8-bit planes,
// uncompressed or run-length encoded.
#include <cstdint>

#include "io/iotypes.h"

// Decodes the PCX image at the stream's position into Bitmap and fills
// IOParams. DataSize: bytes of the image from its header on (the file size for
// a lone PCX, the page size inside a DCX); it bounds the data read and locates
// the trailing 256-colour palette. A bad file sets *Progress.Aborting (and a
// reason) and returns; truncated data keeps the rows decoded so far.
void ReadPCXImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                  TProgressRec& Progress, int64_t DataSize);

// Decodes page IOParams.ImageIndex() of a DCX file (clamped into the pages
// there are; the clamped index is written back) and sets the image count to
// the number of pages.
void ReadDCXImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                  TProgressRec& Progress);

// The load steps of the loader table.
void IELoadPCX(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
void IELoadDCX(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
