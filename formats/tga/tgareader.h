#pragma once
// The reader of Truevision Targa images (TGA): colour-mapped, true-colour and
// grey images, uncompressed or run-length encoded, 1, 8, 15, 16, 24 and 32
// bits per pixel, any origin corner, and the metadata of the version 2
// extension area.
#include <cstdint>
#include <memory>

#include "io/iotypes.h"

class TIEMask;

// Decodes the TGA image at the stream's position into Bitmap and fills
// IOParams. Transparency (32-bit pixels, 32-bit colour-map entries, grey with
// alpha) comes back in AlphaMask (reused when given) unless IgnoreAlpha;
// AlphaMask is empty when every pixel is fully transparent or fully opaque. A
// bad file sets *Progress.Aborting (and a reason) and returns; truncated data
// keeps the rows decoded so far.
void ReadTGAImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool IgnoreAlpha,
                  std::unique_ptr<TIEMask>& AlphaMask, bool ParamsOnly, TProgressRec& Progress);

// The load step of the loader table.
void IELoadTGA(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
