// Huffman tables as the JPEG library accepts them: no more codes than their
// lengths hold and no code of all ones.
#include "formats/jpeg/jpeghuffman.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

struct TTableCase {
  std::vector<uint8_t> Counts;  // codes of 1, 2, ... bits
  bool Accepted;
};

TEST(JpegHuffman, TablesAreCheckedAsTheLibraryChecksThem) {
  const TTableCase cases[] = {
      {{0, 3}, true},                   // 00 01 10
      {{1, 1}, true},                   // 0 10
      {{2}, false},                     // 0 1: the second is all ones
      {{1, 2}, false},                  // 0 10 11
      {{0, 0, 0, 16}, false},           // more 4-bit codes than 4 bits hold
      {{3}, false},                     // more than one bit holds, past the lookup's end
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, true}};
  for (const TTableCase& c : cases) {
    std::array<uint8_t, 16> counts{};
    int total = 0;
    for (size_t i = 0; i < c.Counts.size(); ++i) total += counts[i] = c.Counts[i];
    std::vector<uint8_t> values(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) values[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    iejpeg::THuffman t;
    EXPECT_EQ(t.Build(counts.data(), values.data(), total), c.Accepted) << testing::PrintToString(c.Counts);
    EXPECT_EQ(t.Present, c.Accepted);
  }
}

TEST(JpegHuffman, CodesDecodeToTheirValues) {
  // Lengths 2, 2, 3, 10 and 16: the first four through the lookup of 9 bits
  // or the code ranges, the last at the longest length there is.
  std::array<uint8_t, 16> counts{};
  counts[1] = 2;
  counts[2] = 1;
  counts[9] = 1;
  counts[15] = 1;
  const uint8_t values[] = {7, 9, 11, 13, 15};
  iejpeg::THuffman t;
  ASSERT_TRUE(t.Build(counts.data(), values, 5));
  struct Code {
    uint32_t Bits;
    int Length;
    int Value;
  };
  // 00, 01, 100, then 101 and 1010000001 each shifted to their length.
  for (const Code& c : {Code{0b00, 2, 7}, Code{0b01, 2, 9}, Code{0b100, 3, 11},
                        Code{0b1010000000, 10, 13}, Code{0b1010000001000000, 16, 15}}) {
    int length = 0;
    EXPECT_EQ(t.Decode(uint64_t{c.Bits} << (64 - c.Length), length), c.Value);
    EXPECT_EQ(length, c.Length);
  }
  int length = 0;
  EXPECT_EQ(t.Decode(~uint64_t{0}, length), -1);  // all ones is no code
}

}  // namespace
