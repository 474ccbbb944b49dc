#pragma once
// The reader of the portable anymap family: bitmaps, gray maps and pixel maps
// in their text (P1, P2, P3) and binary (P4, P5, P6) forms, 8 and 16 bits per
// sample, with the header comments kept.
#include <cstdint>
#include <string>
#include <vector>

#include "io/iotypes.h"

// What an anymap header says. Width, Height and MaxVal are -1 where the
// header's token was missing or not a number.
struct TIEPXMHeader {
  int Magic = 0;  // 1 to 6 for "P1" to "P6"; 0 for anything else
  int64_t Width = -1;
  int64_t Height = -1;
  int64_t MaxVal = -1;
  std::vector<std::string> Comments;
  bool Complete = false;  // every token the magic asks for was present
};

// Reads the header tokens from the stream's position on. The position is left
// wherever the tokenizer's read-ahead took it; callers that need it back
// save and restore it.
TIEPXMHeader IEReadPXMHeader(TIEStream& Stream);

// Decodes Stream (at the magic) into Bitmap and fills IOParams (sizes,
// resolution, sample layout, PXM_Comments). A bad header sets
// *Progress.Aborting (and a reason) and returns; a file that ends before its
// pixels do keeps the rows it holds and fails as truncated.
void ReadPXMImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                  TProgressRec& Progress);

// The load step's reader for ioPXM.
void IELoadPXM(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
