#pragma once
// A Huffman table of a JPEG file (its DHT segment) made ready for decoding:
// the codes of up to 9 bits by a lookup of their first 9 bits, the longer
// ones by the canonical code ranges of each length (ITU-T T.81 annex C).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace iejpeg {

struct THuffman {
  bool Present = false;
  int32_t MaxCode[18] = {};
  int32_t ValPtr[17] = {};
  int32_t MinCode[17] = {};
  uint8_t Values[256] = {};
  // The codes of up to 9 bits, by their first 9 bits: length << 8 | value.
  uint16_t Fast[512] = {};

  // Bits: the 16 counts of codes by length; Vals: Count values. False for a
  // table with more codes than its lengths hold, or a code of all ones.
  bool Build(const uint8_t* Bits, const uint8_t* Vals, int Count) {
    Present = false;
    if (Count < 0 || Count > 256) return false;
    std::memcpy(Values, Vals, static_cast<size_t>(Count));
    std::fill(std::begin(Fast), std::end(Fast), uint16_t{0});
    int32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
      const int n = Bits[l - 1];
      ValPtr[l] = k;
      MinCode[l] = code;
      for (int i = 0; i < n; ++i, ++code, ++k) {
        if (code >= (1 << l)) return false;  // more codes than the length holds
        if (l <= 9)
          for (int32_t f = code << (9 - l); f < (code + 1) << (9 - l); ++f)
            Fast[f] = static_cast<uint16_t>(l << 8 | Values[k]);
      }
      MaxCode[l] = n ? code - 1 : -1;
      // No code may be all ones, as the JPEG library holds.
      if (n && code >= (1 << l)) return false;
      code <<= 1;
    }
    MaxCode[17] = INT32_MAX;
    Present = true;
    return true;
  }

  // The value of the code at the top of Peek (its first 16 bits are the next
  // of the data) and its length in Length; -1 for no code of this table.
  int Decode(uint64_t Peek, int& Length) const {
    const uint16_t f = Fast[Peek >> 55];
    if (f) {
      Length = f >> 8;
      return f & 0xFF;
    }
    for (int l = 10; l <= 16; ++l) {
      const int32_t code = static_cast<int32_t>(Peek >> (64 - l));
      if (MaxCode[l] >= 0 && code <= MaxCode[l]) {
        Length = l;
        return Values[ValPtr[l] + code - MinCode[l]];
      }
    }
    return -1;
  }
};

}  // namespace iejpeg
