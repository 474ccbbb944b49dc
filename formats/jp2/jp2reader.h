#pragma once
// JPEG 2000 decoding through OpenJPEG: JP2 files and raw code streams (J2K,
// JPC, J2C), for the format's own files and for the frames of medical images.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/iotypes.h"

// A decoded picture as its samples: every component at the full picture size
// (subsampled components repeated), values as coded (signed when Signed).
struct TIEJ2KImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Precision = 0;  // bits of the first component
  bool Signed = false;
  bool YCC = false;  // components 0 to 2 are Y, Cb, Cr
  std::vector<std::vector<int32_t>> Components;
  std::vector<int32_t> Precisions;  // bits of each component
};

// Decodes a JP2 file or a code stream held in memory. What the decoder may
// allocate is checked against the header (and the allocation bound) before
// any sample is decoded. False with a reason on failure.
bool IEDecodeJPEG2000(const uint8_t* Data, size_t Size, TIEJ2KImage& Out, std::string& Reason);

// The load step's reader for JPEG 2000 files: gray into ie8g or ie16g, colour
// into ie24RGB or ie48RGB, a fourth component into the alpha channel.
void IELoadJPEG2000(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);
