#pragma once
// The PNG reader, over libpng and zlib: every colour type and bit depth,
// palettes with tRNS, transparent colours, alpha channels, Adam7, and the
// metadata chunks (text, pHYs, bKGD, iCCP, eXIf, XMP).
#include <cstdint>

#include "io/iotypes.h"

// Decodes the PNG at the stream's position into Bitmap and fills Params. A bad
// file sets *Progress.Aborting with a reason and returns; rows decoded before a
// damaged or missing part of the image data stay in the buffer. With
// ParamsOnly only the header and metadata are read. Never throws on bad data.
void ReadPNGImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, bool ParamsOnly,
                  TProgressRec& Progress);

// Reads the metadata chunks the decoder leaves alone (text into PNG_Chunks,
// XMP, the ICC profile, EXIF) by walking the chunks from the stream's
// position; restores the position. A malformed chunk is skipped.
void ReadPNGChunks(TIEStream& Stream, TIOParams& Params);

// The load step of the loader table.
void IELoadPNG(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
