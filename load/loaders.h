#pragma once
// The table from a file type to the reader that the input component runs for
// it. Adding a reader is one row in load/loaders.cpp plus its folder under
// formats/; the per-format entry points of TGlideIO are thin calls into it.
#include "io/iotypes.h"

class TIEStream;
class TIEBitmap;
class TIOParams;

// A reader as the load step runs it: the stream at the start of the picture,
// the buffer to fill, the parameters (already reset; the image index is
// Params.ImageIndex()) and the progress record whose abort flag reports failure.
using TIELoadStep = void (*)(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,
                             TProgressRec& Progress);

struct TIELoader {
  TIOFileType FileType;
  // Null when this system has no decoder for the type.
  TIELoadStep Load;
  // Why a type without a decoder cannot be read; the load fails with it.
  const char* Unavailable;
  // The missing decoder is a misuse rather than a damaged file: the load
  // raises EIEException with Unavailable as its message.
  bool Raises = false;
};

// The row for Type, or nullptr when the input component has none (the format
// table's own read function, if any, serves such types).
const TIELoader* IEFindLoader(TIOFileType Type);
