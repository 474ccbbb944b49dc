#pragma once
// The reader of Windows and OS/2 device-independent bitmaps (BMP, DIB, RLE):
// every header kind (OS/2 1.x core, the 40-byte information header and its
// 56, 64, 108 and 124-byte extensions), 1, 4, 8, 16, 24 and 32 bits, RLE4,
// RLE8 and bit fields, bottom-up and top-down rows.
#include <cstdint>
#include <memory>

#include "io/iotypes.h"

class TIEMask;

// Decodes Stream (at the file header, or at the information header when
// Headerless or IOParams.IsResource) into Bitmap and fills IOParams. DataSize:
// bytes of bitmap data from the start, when the caller knows them (else 0).
// A 32-bit image's alpha comes back in AlphaMask (reused when given) unless
// IgnoreAlpha; AlphaMask is empty when the image has no useful alpha. A bad
// file sets *Progress.Aborting (and a reason) and returns; truncated data keeps
// the rows decoded so far.
void ReadBMPImage(TIEStream& Stream, TIEBitmap& Bitmap, int32_t DataSize, bool IgnoreAlpha,
                  std::unique_ptr<TIEMask>& AlphaMask, bool Headerless, bool ParamsOnly,
                  TProgressRec& Progress, TIOParams& IOParams);
