/*
 * Turns a plain description of a picture into the bytes of a BMP file. A test fills a BmpSpec,
 * with pixel data packed by Rows or written by hand as RLE codes, and BuildBmp joins file header,
 * info header, colour table and pixels in that order. Fields are written as given and not checked
 * against each other, so the same path makes good and malformed files.
 */
#pragma once
// Builds small BMP files in memory for the reader tests.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bmptest {

using Bytes = std::vector<uint8_t>;

struct BmpSpec {
  int32_t Width = 1;
  int32_t Height = 1;  // negative: top-down
  uint16_t BitCount = 24;
  uint32_t Compression = 0;
  uint32_t HeaderSize = 40;  // 12: OS/2 core header
  uint32_t ColorsUsed = 0;
  uint32_t ImageSize = 0;
  int32_t PelsPerMeter = 2835;
  // Masks inside a 56/108/124-byte header, or written after a 40-byte header.
  std::vector<uint32_t> Masks;
  std::vector<std::array<uint8_t, 3>> Palette;  // blue, green, red
  Bytes Pixels;                                 // stored rows or RLE data
  int64_t DataOffsetOverride = -1;
};

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

inline Bytes BuildBmp(const BmpSpec& s) {
  Bytes info;
  if (s.HeaderSize == 12) {
    Put32(info, 12);
    // The core header stores sizes in 16 bits. It has no fields for compression or colours used,
    // so those values of the spec are ignored here.
    Put16(info, static_cast<uint16_t>(s.Width));
    Put16(info, static_cast<uint16_t>(s.Height));
    Put16(info, 1);
    Put16(info, s.BitCount);
  } else {
    Put32(info, s.HeaderSize);
    Put32(info, static_cast<uint32_t>(s.Width));
    Put32(info, static_cast<uint32_t>(s.Height));
    Put16(info, 1);
    Put16(info, s.BitCount);
    Put32(info, s.Compression);
    Put32(info, s.ImageSize);
    Put32(info, static_cast<uint32_t>(s.PelsPerMeter));
    Put32(info, static_cast<uint32_t>(s.PelsPerMeter));
    Put32(info, s.ColorsUsed);
    Put32(info, 0);
    if (s.HeaderSize >= 56) {
      for (size_t i = 0; i < 4; ++i) Put32(info, i < s.Masks.size() ? s.Masks[i] : 0);
    } else {
      // With a size of 52 the masks fill bytes 40 to 51 of the header. With 40 they follow it, and
      // info.size() still counts them when the data offset is worked out.
      for (uint32_t m : s.Masks) Put32(info, m);
    }
    while (info.size() < s.HeaderSize) info.push_back(0);
  }
  Bytes pal;
  for (const auto& e : s.Palette) {
    pal.insert(pal.end(), e.begin(), e.end());
    if (s.HeaderSize != 12) pal.push_back(0);
  }
  const uint32_t offset = static_cast<uint32_t>(
      s.DataOffsetOverride >= 0 ? s.DataOffsetOverride : 14 + info.size() + pal.size());
  Bytes out = {'B', 'M'};
  Put32(out, static_cast<uint32_t>(14 + info.size() + pal.size() + s.Pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), pal.begin(), pal.end());
  out.insert(out.end(), s.Pixels.begin(), s.Pixels.end());
  return out;
}

// Stored rows (first stored first), each padded to 32 bits.
inline Bytes Rows(int32_t Width, int BitCount, const std::vector<Bytes>& RowsData) {
  // Three 24-bit pixels are 72 bits: (72 + 31) / 32 = 3 words, so 12 bytes. An empty row becomes a
  // row of zeros.
  const size_t rowLen = ((static_cast<size_t>(Width) * BitCount + 31) / 32) * 4;
  Bytes out;
  for (Bytes r : RowsData) {
    r.resize(rowLen, 0);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace bmptest
