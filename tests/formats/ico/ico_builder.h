#pragma once
// Icon and cursor files built from a description, for the reader's tests.
#include <cstdint>
#include <vector>

namespace icotest {

using Bytes = std::vector<uint8_t>;

struct IconImage {
  int32_t Width = 0, Height = 0;
  int BitCount = 0;
  std::vector<uint32_t> Palette;  // 0xRRGGBB; padded with black to 2^BitCount
  // Top row first, without padding: palette indices packed as the bit count
  // says, or blue, green, red (and alpha) bytes.
  std::vector<Bytes> ColorRows;
  std::vector<Bytes> AndRows;  // top row first, without padding; empty: no mask stored
  // Directory fields; -1 takes the natural value.
  int EntryWidth = -1, EntryHeight = -1, EntryColors = 0, EntryReserved = 0;
  int EntryWord4 = 1, EntryWord6 = -1;  // planes and bit count, or the hot spot
  int HeaderBitCount = -1;
  Bytes Raw;  // when set, the entry's data as it stands (a PNG stream)
};

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Rows padded to 32 bits, bottom row first.
inline Bytes StoredRows(const std::vector<Bytes>& Rows, int64_t RowBytes) {
  Bytes out;
  for (auto it = Rows.rbegin(); it != Rows.rend(); ++it) {
    Bytes r = *it;
    r.resize(static_cast<size_t>(RowBytes), 0);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

inline Bytes EntryData(const IconImage& im) {
  if (!im.Raw.empty()) return im.Raw;
  Bytes d;
  Put32(d, 40);
  Put32(d, static_cast<uint32_t>(im.Width));
  Put32(d, static_cast<uint32_t>(im.Height * 2));
  Put16(d, 1);
  Put16(d, static_cast<uint32_t>(im.HeaderBitCount >= 0 ? im.HeaderBitCount : im.BitCount));
  for (int i = 0; i < 6; ++i) Put32(d, 0);
  if (im.BitCount <= 8) {
    for (int i = 0; i < (1 << im.BitCount); ++i) {
      const uint32_t c = i < static_cast<int>(im.Palette.size()) ? im.Palette[i] : 0;
      Put32(d, c & 0xFFFFFF);  // blue, green, red, 0
    }
  }
  const Bytes colour = StoredRows(im.ColorRows, (int64_t{im.Width} * im.BitCount + 31) / 32 * 4);
  d.insert(d.end(), colour.begin(), colour.end());
  const Bytes mask = StoredRows(im.AndRows, (int64_t{im.Width} + 31) / 32 * 4);
  d.insert(d.end(), mask.begin(), mask.end());
  return d;
}

// Type 1: icon, 2: cursor.
inline Bytes BuildIcon(const std::vector<IconImage>& Images, uint16_t Type = 1) {
  Bytes f;
  Put16(f, 0);
  Put16(f, Type);
  Put16(f, static_cast<uint32_t>(Images.size()));
  std::vector<Bytes> data;
  uint32_t offset = static_cast<uint32_t>(6 + 16 * Images.size());
  for (const IconImage& im : Images) {
    data.push_back(EntryData(im));
    f.push_back(static_cast<uint8_t>(im.EntryWidth >= 0 ? im.EntryWidth : im.Width));
    f.push_back(static_cast<uint8_t>(im.EntryHeight >= 0 ? im.EntryHeight : im.Height));
    f.push_back(static_cast<uint8_t>(im.EntryColors));
    f.push_back(static_cast<uint8_t>(im.EntryReserved));
    Put16(f, static_cast<uint32_t>(im.EntryWord4));
    Put16(f, static_cast<uint32_t>(im.EntryWord6 >= 0 ? im.EntryWord6 : im.BitCount));
    Put32(f, static_cast<uint32_t>(data.back().size()));
    Put32(f, offset);
    offset += static_cast<uint32_t>(data.back().size());
  }
  for (const Bytes& d : data) f.insert(f.end(), d.begin(), d.end());
  return f;
}

}  // namespace icotest
