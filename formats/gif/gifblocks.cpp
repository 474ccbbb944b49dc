#include "formats/gif/gifblocks.h"

#include <algorithm>

#include "formats/common/bytereader.h"

bool IEReadGIFSubBlocks(TIEByteReader& Reader, std::vector<uint8_t>* Out) {
  // Large images come in tens of thousands of 255-byte blocks: reading the
  // stream in big chunks and splitting them here costs one read per chunk
  // instead of two per block.
  constexpr int64_t kChunk = 64 * 1024;
  uint8_t chunk[kChunk];
  int64_t need = 0;  // bytes of the current block still to come
  for (;;) {
    const int64_t chunkStart = Reader.Position();
    const int64_t got = Reader.ReadUpTo(chunk, kChunk);
    if (got <= 0) return false;
    int64_t i = 0;
    while (i < got) {
      if (need == 0) {
        need = chunk[i++];
        if (need == 0) return Reader.Seek(chunkStart + i);
        continue;
      }
      const int64_t n = std::min(need, got - i);
      if (Out) Out->insert(Out->end(), chunk + i, chunk + i + n);
      i += n;
      need -= n;
    }
  }
}
