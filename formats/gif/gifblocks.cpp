#include "formats/gif/gifblocks.h"

#include "formats/common/bytereader.h"

// Block by block: a chain is walked by its length bytes, so skipping a
// block costs a seek, and a small block never drags a large read behind it
// (the stream's own read-ahead makes the length bytes cheap).
bool IEReadGIFSubBlocks(TIEByteReader& Reader, std::vector<uint8_t>* Out, int64_t* Payload) {
  int64_t total = 0;
  for (;;) {
    uint8_t len;
    if (!Reader.U8(len)) break;
    if (len == 0) {
      if (Payload) *Payload = total;
      return true;
    }
    if (Out) {
      const size_t at = Out->size();
      Out->resize(at + len);
      const int64_t got = Reader.ReadUpTo(Out->data() + at, len);
      Out->resize(at + static_cast<size_t>(got));
      total += got;
      if (got < len) break;
    } else {
      if (Reader.Remaining() < len) {
        total += Reader.Remaining();
        break;
      }
      Reader.Skip(len);
      total += len;
    }
  }
  if (Payload) *Payload = total;
  return false;
}
