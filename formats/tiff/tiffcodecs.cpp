#include "formats/tiff/tiffcodecs.h"

namespace {

struct CodecRow {
  int32_t Compression;
  TIETIFFChunkDecoder Decode;
};

// One row per compression scheme this build decodes.
constexpr CodecRow kCodecs[] = {
    {0, nullptr},
};

}  // namespace

TIETIFFChunkDecoder IETIFFFindChunkDecoder(int32_t Compression) {
  for (const CodecRow& c : kCodecs)
    if (c.Decode && c.Compression == Compression) return c.Decode;
  return nullptr;
}
