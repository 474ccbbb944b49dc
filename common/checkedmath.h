#pragma once
// Size arithmetic for readers. Every product or sum derived from a file's
// header goes through these, so a hostile header cannot wrap a size around
// and make a buffer smaller than the loop that fills it.
#include <cstdint>

namespace iesize {

// a * b and a + b in 64 bits; false (and Out untouched) on overflow.
inline bool Mul(int64_t a, int64_t b, int64_t& Out) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return false;
  Out = r;
  return true;
}
inline bool Add(int64_t a, int64_t b, int64_t& Out) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return false;
  Out = r;
  return true;
}
// a * b * c.
inline bool Mul3(int64_t a, int64_t b, int64_t c, int64_t& Out) {
  int64_t ab;
  return Mul(a, b, ab) && Mul(ab, c, Out);
}

// Bytes of one row of Width pixels of BitsPerPixel, padded to AlignBits (8, 16,
// 32, ...). False for negative inputs, a zero or non-byte alignment, or overflow.
inline bool RowBytes(int64_t Width, int64_t BitsPerPixel, int64_t AlignBits, int64_t& Out) {
  if (Width < 0 || BitsPerPixel < 0 || AlignBits <= 0 || AlignBits % 8 != 0) return false;
  int64_t bits, padded;
  if (!Mul(Width, BitsPerPixel, bits) || !Add(bits, AlignBits - 1, padded)) return false;
  Out = padded / AlignBits * (AlignBits / 8);
  return true;
}

// RowBytes * Height: the bytes of a whole stored image.
inline bool ImageBytes(int64_t Width, int64_t Height, int64_t BitsPerPixel, int64_t AlignBits,
                       int64_t& Out) {
  int64_t row;
  return Height >= 0 && RowBytes(Width, BitsPerPixel, AlignBits, row) && Mul(row, Height, Out);
}

// True when [Offset, Offset + Length) lies inside [0, Size).
inline bool RangeWithin(int64_t Offset, int64_t Length, int64_t Size) {
  int64_t end;
  return Offset >= 0 && Length >= 0 && Size >= 0 && Add(Offset, Length, end) && end <= Size;
}

}  // namespace iesize
