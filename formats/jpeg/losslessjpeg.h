#pragma once
// Lossless JPEG (ITU-T T.81, process 14: Huffman-coded prediction, any of the
// seven predictors, 2 to 16 bits), the coding of DICOM's lossless transfer
// syntaxes and of standalone lossless files, which the packaged JPEG library
// does not decode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TIELosslessJPEG {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  int32_t Precision = 0;
  // Samples interleaved per pixel, rows top to bottom.
  std::vector<uint16_t> Samples;
};

// Decodes one lossless JPEG frame held in memory. MaxSamples bounds the
// picture the frame header may claim. False with a reason when the data is
// not a lossless frame or is damaged; a frame whose scan ends early keeps the
// rows decoded (Rows tells how many) and fails as truncated.
bool IEDecodeLosslessJPEG(const uint8_t* Data, size_t Size, int64_t MaxSamples,
                          TIELosslessJPEG& Out, int32_t& Rows, std::string& Reason);
