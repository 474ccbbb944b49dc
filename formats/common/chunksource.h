#pragma once
// TIEChunkSource: sequential reads of compressed data through a buffer, for
// decoders that consume a few bytes at a time (run-length packets). It never
// reads past Limit bytes from where it starts, so a decoder bounded by it
// cannot run into whatever follows its data (a palette, a footer, the next
// page of a multi-page file).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/common/bytereader.h"

class TIEChunkSource {
 public:
  TIEChunkSource(TIEByteReader& Reader, int64_t Limit, size_t BufferSize = 256 * 1024)
      : fReader(Reader), fLeft(std::max<int64_t>(Limit, 0)), fBuffer(BufferSize) {}

  // Makes at least Count bytes (at most the buffer size) available unless the
  // data ends first; returns how many are available.
  size_t Ensure(size_t Count) {
    if (fLen - fPos >= Count) return fLen - fPos;
    const size_t kept = fLen - fPos;
    if (kept) std::memmove(fBuffer.data(), fBuffer.data() + fPos, kept);
    fPos = 0;
    fLen = kept;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(fBuffer.size() - kept), fLeft);
    if (want > 0) {
      const int64_t got = fReader.ReadUpTo(fBuffer.data() + kept, want);
      fLeft = got < want ? 0 : fLeft - got;  // a short read means the stream ended
      fLen += static_cast<size_t>(std::max<int64_t>(got, 0));
    }
    return fLen - fPos;
  }
  const uint8_t* Data() const { return fBuffer.data() + fPos; }
  void Consume(size_t Count) { fPos += Count; }
  size_t Available() const { return fLen - fPos; }

  // Up to Count bytes into Out; fewer only where the data ends.
  size_t Read(uint8_t* Out, size_t Count) {
    size_t done = 0;
    while (done < Count) {
      if (Available() == 0) {
        // Large reads skip the buffer.
        if (Count - done >= fBuffer.size()) {
          const int64_t want = std::min<int64_t>(static_cast<int64_t>(Count - done), fLeft);
          const int64_t got = want > 0 ? fReader.ReadUpTo(Out + done, want) : 0;
          fLeft = got < want ? 0 : fLeft - got;
          done += static_cast<size_t>(std::max<int64_t>(got, 0));
          if (got < want || want == 0) break;
          continue;
        }
        if (Ensure(1) == 0) break;
      }
      const size_t n = std::min(Available(), Count - done);
      std::memcpy(Out + done, Data(), n);
      Consume(n);
      done += n;
    }
    return done;
  }

 private:
  TIEByteReader& fReader;
  int64_t fLeft;  // bytes of the stream not yet buffered
  std::vector<uint8_t> fBuffer;
  size_t fPos = 0;
  size_t fLen = 0;
};
