#pragma once
// Standalone JPEG files the JPEG library does not decode: lossless ones
// (processes 14 and 15) and Huffman-coded DCT ones of 12 bits. The JPEG
// reader hands them here before it starts the library.
#include "io/iotypes.h"

// Decodes Stream (at its position) when its frame header names one of those
// processes and returns true, with the picture or the abort flag set. Returns
// false, the stream left where it was, for every other file.
bool IELoadJPEGBeyondLibrary(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,
                             TProgressRec& Progress);
