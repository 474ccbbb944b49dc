#pragma once
// TIEMsbBitReader: plain bytes read as a bit string, most significant bit of
// each byte first, as the fax codes and TIFF's LZW codes are packed. Codes are
// peeked and skipped from a 64-bit window, so a code costs a shift rather than
// a call per bit. Past the end of the data the bits read as zero; Left() says
// how many real ones remain, for a decoder that must not invent a code.
#include <cstddef>
#include <cstdint>

class TIEMsbBitReader {
 public:
  TIEMsbBitReader(const uint8_t* In, size_t Size)
      : fIn(In), fSize(Size), fTotal(static_cast<uint64_t>(Size) * 8) {}

  // The next K bits (1 to 32) in the low bits, without using them.
  uint32_t Peek(int K) {
    if (fBits < K) Refill();
    return static_cast<uint32_t>(fBuf >> (64 - K));
  }
  void Skip(int K) {
    if (fBits < K) Refill();
    fBuf <<= K;
    fBits -= K;
    fUsed += static_cast<uint64_t>(K);
  }
  bool Ended() const { return fUsed >= fTotal; }
  uint64_t Used() const { return fUsed; }
  uint64_t Left() const { return fUsed >= fTotal ? 0 : fTotal - fUsed; }

 private:
  // Tops the window up to at least 56 bits: eight bytes at once where the
  // data allow, byte by byte (zeros past the end) near it.
  void Refill() {
    if (fP + 8 <= fSize) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | fIn[fP + i];
      fBuf |= v >> fBits;
      fP += static_cast<size_t>((63 - fBits) >> 3);
      fBits |= 56;
      return;
    }
    while (fBits <= 56) {
      const uint64_t b = fP < fSize ? fIn[fP] : 0;
      ++fP;
      fBuf |= b << (56 - fBits);
      fBits += 8;
    }
  }

  const uint8_t* fIn;
  size_t fSize, fP = 0;
  uint64_t fBuf = 0;
  int fBits = 0;
  uint64_t fUsed = 0, fTotal;
};
