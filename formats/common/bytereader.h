#pragma once
// TIEByteReader: the bounds-checked reader that every format reader uses over
// its stream. Each read either delivers all the bytes asked for or fails,
// leaving its output untouched; nothing is ever padded with zeroes. After a
// failure Failed() stays true, so a reader may chain several reads and test once.
#include <cstdint>
#include <vector>

#include "io/stream.h"

class TIEByteReader {
 public:
  explicit TIEByteReader(TIEStream& Stream) : fStream(Stream) {}

  int64_t Position() const { return fStream.Position(); }
  int64_t Size() const { return fStream.Size(); }
  int64_t Remaining() const {
    const int64_t r = fStream.Size() - fStream.Position();
    return r > 0 ? r : 0;
  }
  bool Failed() const { return fFailed; }

  // Exactly Count bytes, or false.
  bool Read(void* Buffer, int64_t Count);
  // Up to Count bytes; returns how many were read. For data whose tail may be
  // missing (a truncated image keeps what it has); a short result is not a failure.
  int64_t ReadUpTo(void* Buffer, int64_t Count);
  // Up to Count bytes into Out (resized to what was read), never more than the
  // stream holds, so a size field cannot make it allocate beyond the file.
  int64_t ReadUpTo(std::vector<uint8_t>& Out, int64_t Count);
  bool Seek(int64_t Position);
  bool Skip(int64_t Count);

  bool U8(uint8_t& v);
  bool U16LE(uint16_t& v);
  bool U32LE(uint32_t& v);
  bool I32LE(int32_t& v);
  bool U16BE(uint16_t& v);
  bool U32BE(uint32_t& v);

 private:
  bool Fail() {
    fFailed = true;
    return false;
  }
  TIEStream& fStream;
  bool fFailed = false;
};

// Little- and big-endian loads from a byte array the caller has bounds-checked.
inline uint16_t IELoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t IELoadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t IELoadI32LE(const uint8_t* p) { return static_cast<int32_t>(IELoadU32LE(p)); }
