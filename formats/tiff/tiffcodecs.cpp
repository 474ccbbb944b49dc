/*
 * Finds the function that decodes a TIFF compression value by scanning a constant table, where 2,
 * 3 and 4 share one decoder and 8 and 32946 another; a value without a row gives nullptr.
 */
#include "formats/tiff/tiffcodecs.h"

#include "formats/tiff/tiffdecompress.h"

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
