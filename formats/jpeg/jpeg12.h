#pragma once
// JPEG of more than 8 bits: the 12-bit baseline and extended DCT processes,
// which the packaged JPEG library does not decode, through the IJG build for
// 12 bits that the DICOM toolkit installs; and the frame header scan that
// tells such files, and lossless ones, from those the JPEG library reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first frame header of a JPEG datastream.
struct TIEJPEGFrameHeader {
  uint8_t Marker = 0;  // 0xC0 to 0xCF, the process
  int32_t Precision = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  bool Lossless() const { return Marker == 0xC3 || Marker == 0xC7 || Marker == 0xCB || Marker == 0xCF; }
  bool Arithmetic() const { return Marker >= 0xC9; }
};

// Finds the frame header of the datastream starting at Data (0xFF 0xD8);
// false when there is none in the first Size bytes.
bool IEFindJPEGFrameHeader(const uint8_t* Data, size_t Size, TIEJPEGFrameHeader& Out);

struct TIEJPEG12Image {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  int32_t Precision = 0;
  bool RGB = false;  // colour came out as RGB (else as coded)
  // Samples interleaved per pixel, rows top to bottom.
  std::vector<uint16_t> Samples;
};

// Decodes a Huffman-coded DCT datastream of 9 to 12 bits held in memory.
// ToRGB: colour is turned from YCbCr into RGB when the stream says it is
// YCbCr (JFIF, Adobe or component identifiers); ForceYCbCr makes it so
// whatever the stream says (a DICOM data set that calls it YBR). MaxSamples
// bounds what the header may claim. False with a reason.
bool IEDecodeJPEG12(const uint8_t* Data, size_t Size, int64_t MaxSamples, bool ForceYCbCr,
                    TIEJPEG12Image& Out, std::string& Reason);
