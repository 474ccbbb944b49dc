#pragma once
// The seam between the TIFF container and its compression schemes. The
// container hands each strip or tile, as stored, to the decoder of its
// Compression value and gets back the raw rows of that chunk; everything
// after (sample unpacking, colour conversion, placement) is the container's.
#include <cstddef>
#include <cstdint>
#include <vector>

// The JPEG stream head of an old-style JPEG picture (compression 6): what
// goes before each chunk's entropy-coded data to make it a JPEG datastream
// of its own. Built once for the directory (formats/tiff/tiffoldjpeg.h),
// from the table tags or from an embedded interchange stream.
struct TIETIFFOldJPEGHead {
  // From the start-of-image marker to the scan header included: tables,
  // restart interval, frame header.
  std::vector<uint8_t> Bytes;
  size_t FrameAt = 0;   // the frame header segment, whose size is each chunk's
  size_t ScanAt = 0;    // the scan header segment, left out where a chunk opens with its own
  int32_t MCURows = 8;  // rows of one row of the frame's coding units
  // Taken from an interchange stream: its markers, not the photometric
  // interpretation, say whether three components are YCbCr.
  bool Interchange = false;
  // That stream is a whole picture by itself (it ends with its end marker):
  // it is the picture's one chunk, at StreamAt (relative to the TIFF header)
  // with StreamBytes bytes, decoded as it stands.
  bool Whole = false;
  int64_t StreamAt = 0, StreamBytes = 0;
};

// What a decoder needs to know about the chunk it decodes.
struct TIETIFFChunkInfo {
  int32_t Compression = 1;
  int64_t Width = 0;     // pixels of one chunk row (the tile or image width)
  int64_t Rows = 0;      // rows of the chunk (fewer for the last strip)
  int64_t RowBytes = 0;  // bytes of one decoded row
  int32_t BitsPerSample = 8;
  int32_t SamplesPerPixel = 1;  // samples in this chunk's pixels (1 for planar data)
  int32_t Predictor = 1;
  int32_t Photometric = 1;
  bool LittleEndian = true;
  int64_t T4Options = 0;
  int64_t T6Options = 0;
  const std::vector<uint8_t>* JPEGTables = nullptr;
  const TIETIFFOldJPEGHead* OldJPEG = nullptr;
};

// Decodes In (one stored chunk, bit order already normalised) into Out, at
// most Info.Rows * Info.RowBytes bytes. Returns false when the data is
// damaged; rows decoded before the damage stay in Out, so that a truncated
// picture keeps what it holds.
using TIETIFFChunkDecoder = bool (*)(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                                     std::vector<uint8_t>& Out);

// The most bytes InSize stored bytes of Info.Compression can decode to
// (before trimming to the chunk), or -1 for a scheme without a known bound.
// Each scheme's densest coding sets it: a PackBits run packet of two bytes
// gives 128, Deflate at most 1032 bytes a byte, an LZW code of w bits at
// most 2^w - 256 bytes (320 a bit at 12 bits), a fax row at least one bit,
// and a JPEG block of 64 samples at least one bit.
int64_t IETIFFMaxDecodedBytes(const TIETIFFChunkInfo& Info, int64_t InSize);

// Info.Rows * Info.RowBytes, capped by IETIFFMaxDecodedBytes: what a decoder
// sizes its output to, so that a small chunk claiming a huge size costs little.
int64_t IETIFFDecodedCap(const TIETIFFChunkInfo& Info, int64_t InSize);

// The decoder of a Compression value, or nullptr when this build has none.
// Uncompressed data (1) is read in place by the container and has none.
TIETIFFChunkDecoder IETIFFFindChunkDecoder(int32_t Compression);
