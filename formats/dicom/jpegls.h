#pragma once
// JPEG-LS frames (lossless and near-lossless, ISO 14495-1) through CharLS.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TIEJPEGLSImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  int32_t Bits = 0;     // bits per sample as coded
  bool Planar = false;  // the components one after another, not interleaved
  // Samples in one byte up to 8 bits, else two (machine order), rows top to bottom.
  std::vector<uint8_t> Data;
};

// Decodes one JPEG-LS code stream held in memory. MaxBytes bounds what the
// frame header may make it allocate. False with a reason when the data is not
// JPEG-LS or is damaged.
bool IEDecodeJPEGLS(const uint8_t* Data, size_t Size, int64_t MaxBytes, TIEJPEGLSImage& Out,
                    std::string& Reason);
