/*
 * Maps a compression value to its decoder through a fixed table, and bounds how large a decoded
 * chunk can get. The PackBits, LZW and Deflate decoders size their output by the cap, which takes
 * the smaller of the chunk's declared size and the scheme's bound.
 */
#include "formats/tiff/tiffcodecs.h"

#include "formats/tiff/tiffdecompress.h"
#include "formats/tiff/tiffoldjpeg.h"

#include <algorithm>

#include "common/checkedmath.h"

namespace {

struct CodecRow {
  int32_t Compression;
  TIETIFFChunkDecoder Decode;
};

// One row per compression scheme this build decodes.
constexpr CodecRow kCodecs[] = {
    {2, IETIFFDecodeCCITT},        {3, IETIFFDecodeCCITT},    {4, IETIFFDecodeCCITT},
    {5, IETIFFDecodeLZW},          {6, IETIFFDecodeOldJPEG},  {7, IETIFFDecodeJPEG},
    {8, IETIFFDecodeDeflate},
    {32773, IETIFFDecodePackBits}, {32946, IETIFFDecodeDeflate},
};

}  // namespace

TIETIFFChunkDecoder IETIFFFindChunkDecoder(int32_t Compression) {
  for (const CodecRow& c : kCodecs)
    if (c.Decode && c.Compression == Compression) return c.Decode;
  return nullptr;
}

int64_t IETIFFMaxDecodedBytes(const TIETIFFChunkInfo& Info, int64_t InSize) {
  if (InSize < 0) return -1;
  int64_t out = -1;
  bool ok = true;
  switch (Info.Compression) {
    case 1:
      return InSize;
    case 32773:
      // The added packet covers an odd last byte: 5 bytes count as 3 packets, so 384 bytes.
      ok = iesize::Mul(InSize / 2 + 1, 128, out);
      break;
    case 8:
    case 32946:
      ok = iesize::Mul(InSize + 1, 1032, out);
      break;
    case 5:
      ok = iesize::Mul(InSize + 2, 8 * 320, out);
      break;
    case 2:
    case 3:
    case 4:
      // At least 1 byte a row, so an unset RowBytes does not turn the bound into 0.
      ok = iesize::Mul3(InSize + 1, 8, std::max<int64_t>(Info.RowBytes, 1), out);
      break;
    case 6:
    case 7:
      ok = Info.BitsPerSample == 8 &&
           iesize::Mul3(InSize + 1, 8 * 64, std::max<int32_t>(Info.SamplesPerPixel, 1), out);
      break;
    default:
      return -1;
  }
  return ok ? out : -1;
}

int64_t IETIFFDecodedCap(const TIETIFFChunkInfo& Info, int64_t InSize) {
  const int64_t whole = (Info.Rows > 0 && Info.RowBytes > 0) ? Info.Rows * Info.RowBytes : 0;
  const int64_t bound = IETIFFMaxDecodedBytes(Info, InSize);
  // A negative bound means none is known, so the declared size stands uncapped.
  return bound < 0 ? whole : std::min(whole, bound);
}
