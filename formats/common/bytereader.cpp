/*
 * Exact reads check the count against the bytes left before touching the stream, and every refusal
 * or short read goes through Fail(). The fixed-width integer methods load into a local array and
 * assign their output only once Read succeeds. ReadUpTo clamps instead, without setting the flag.
 */
#include "formats/common/bytereader.h"

#include <algorithm>

bool TIEByteReader::Read(void* Buffer, int64_t Count) {
  if (Count < 0 || Count > Remaining()) return Fail();
  if (Count == 0) return true;
  const int64_t start = fStream.Position();
  if (fStream.Read(Buffer, Count) != Count) {
    // Rewinds so that a short read does not leave the position partway through the item.
    fStream.Seek(start);
    return Fail();
  }
  return true;
}

int64_t TIEByteReader::ReadUpTo(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  return fStream.Read(Buffer, std::min(Count, Remaining()));
}

int64_t TIEByteReader::ReadUpTo(std::vector<uint8_t>& Out, int64_t Count) {
  // With 10 bytes left, a Count of 50 allocates 10; a negative Count gives an empty vector.
  Out.resize(static_cast<size_t>(std::clamp<int64_t>(Count, 0, Remaining())));
  const int64_t got = Out.empty() ? 0 : fStream.Read(Out.data(), static_cast<int64_t>(Out.size()));
  Out.resize(static_cast<size_t>(got));
  return got;
}

bool TIEByteReader::Seek(int64_t Position) { return fStream.Seek(Position) || Fail(); }

bool TIEByteReader::Skip(int64_t Count) {
  if (Count < 0 || Count > Remaining()) return Fail();
  // The check above bounds Count, so this sum cannot pass the stream's end.
  return Seek(fStream.Position() + Count);
}

bool TIEByteReader::U8(uint8_t& v) { return Read(&v, 1); }

bool TIEByteReader::U16LE(uint16_t& v) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  v = IELoadU16LE(b);
  return true;
}

bool TIEByteReader::U32LE(uint32_t& v) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  v = IELoadU32LE(b);
  return true;
}

bool TIEByteReader::I32LE(int32_t& v) {
  uint32_t u;
  if (!U32LE(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool TIEByteReader::U16BE(uint16_t& v) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  v = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

bool TIEByteReader::U32BE(uint32_t& v) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  // Widening first matters: b[0] of 0x80 or more, shifted by 24, would not fit a signed int.
  v = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
      (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return true;
}
