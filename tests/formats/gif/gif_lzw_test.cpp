// The LZW decoder on its own: round trips through the test encoder in every
// code size and table regime, and what it does with codes that cannot be right.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/gif/giflzw.h"
#include "io/stream.h"
#include "tests/formats/gif/gif_builder.h"

using gif_test::Bytes;
using gif_test::EncodeLzw;
using gif_test::LzwOptions;

namespace {

// Checks the LZW decoder in two ways: known pixels are coded by the test encoder and decoded
// again, and short hand-packed code lists stand in for broken input. Generated pixels come from a
// seeded std::mt19937, whose sequence the C++ standard fixes, so a failure repeats on another
// platform. Several output buffers start out as 0xEE, which shows where the decoder stopped
// writing. The later tests go through DecodeGIFLZW, which reads from a stream, and also check
// where it leaves the stream position.
Bytes Noise(size_t n, int Colours, uint32_t Seed) {
  std::mt19937 rng(Seed);
  Bytes b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng() % static_cast<uint32_t>(Colours));
  return b;
}

// Codes of 3 bits (code size 2 while the table is under 8 entries).
Bytes Pack3(const std::vector<int>& Codes) {
  Bytes data;
  uint32_t bits = 0;
  int n = 0;
  for (int c : Codes) {
    // Codes are packed from the lowest bit up, as GIF stores them. {4, 2, 7, 1} makes 4 + 16 + 448
    // = 468 after three codes, so 0xD4 goes out, one bit stays behind, and the last byte becomes
    // 0x03.
    bits |= static_cast<uint32_t>(c) << n;
    n += 3;
    while (n >= 8) {
      data.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      n -= 8;
    }
  }
  // The unused high bits of the last byte are zero, so a final code read one bit wider than it was
  // written keeps its value.
  if (n > 0) data.push_back(static_cast<uint8_t>(bits));
  return data;
}

// Long runs grow long strings, so the table fills with deep chains.
Bytes Runs(size_t n, int Colours) {
  Bytes b(n);
  // Each run is 37 pixels long: with 4 colours, pixels 0 to 36 are 0, 37 to 73 are 1, and pixel
  // 148 starts again at 0.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i / 37) % static_cast<size_t>(Colours));
  return b;
}

// Pixels is both the encoder's input and the expected output. Name becomes the test's suffix, so
// it must be unique and made of letters, digits or underscores.
struct RoundTrip {
  const char* Name;
  int MinCodeSize;
  Bytes Pixels;
  LzwOptions Options;
};

class LzwRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LzwRoundTrip, DecodesWhatTheEncoderWrote) {
  const RoundTrip& c = GetParam();
  const Bytes data = EncodeLzw(c.Pixels, c.MinCodeSize, c.Options);
  Bytes out(c.Pixels.size(), 0xEE);
  const TIELZWStatus s = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()), c.MinCodeSize,
                                     out.data(), static_cast<int64_t>(out.size()));
  // The noEndCode case must report completion too, so a full output has to count as an end even
  // when no end code follows.
  EXPECT_EQ(s.Result, ielzwComplete);
  EXPECT_EQ(s.Written, static_cast<int64_t>(out.size()));
  EXPECT_EQ(out, c.Pixels);
}

// The encoder stops adding entries at 4096 and goes on with 12-bit codes; the decoder must keep
// its full table as well, or the two drift apart.
LzwOptions Frozen() {
  LzwOptions o;
  o.FreezeWhenFull = true;
  return o;
}
LzwOptions NoLeadingClear() {
  LzwOptions o;
  o.LeadingClear = false;
  return o;
}
LzwOptions NoEndCode() {
  LzwOptions o;
  o.EndCode = false;
  return o;
}

// In longChains one colour yields strings of 1, 2, 3, ... pixels: 446 of them cover 99681 pixels
// and a last one covers the other 319, so the decoder has to unwind chains hundreds of entries
// deep.
INSTANTIATE_TEST_SUITE_P(
    Cases, LzwRoundTrip,
    ::testing::Values(RoundTrip{"size2", 2, Noise(5000, 4, 1), {}},
                      RoundTrip{"size3", 3, Noise(5000, 8, 2), {}},
                      RoundTrip{"size5", 5, Noise(7000, 32, 3), {}},
                      RoundTrip{"size8", 8, Noise(40000, 256, 4), {}},
                      // A 9-bit minimum is what 8-bit TIFF-like data can use too.
                      RoundTrip{"size9", 9, Noise(3000, 256, 5), {}},
                      // The table fills (4096 entries) and is cleared again...
                      RoundTrip{"clearWhenFull", 8, Noise(60000, 256, 6), {}},
                      // ...or stays frozen until the end.
                      RoundTrip{"deferredClear", 8, Noise(60000, 256, 7), Frozen()},
                      RoundTrip{"deferredClearRuns", 2, Runs(200000, 4), Frozen()},
                      RoundTrip{"longChains", 2, Bytes(100000, 1), {}},
                      RoundTrip{"noLeadingClear", 4, Noise(3000, 16, 8), NoLeadingClear()},
                      RoundTrip{"noEndCode", 3, Noise(1000, 8, 9), NoEndCode()},
                      RoundTrip{"onePixel", 2, Bytes{3}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LzwDecoder, CodeBeyondTheTableStopsWithTheBytesBeforeIt) {
  // Size 2: clear 4, end 5, first free code 6; after one literal, 7 is one
  // beyond it.
  const Bytes data = Pack3({4, 2, 7, 1});
  Bytes out(16, 0xEE);
  const TIELZWStatus s = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()), 2, out.data(),
                                     static_cast<int64_t>(out.size()));
  // Code 6 would still be legal here, as the string just being built; 7 has no meaning yet. Only
  // the literal 2 may reach the output, and the 0xEE after it must survive.
  EXPECT_EQ(s.Result, ielzwBadCode);
  ASSERT_EQ(s.Written, 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), (Bytes{2, 0xEE}));
}

TEST(LzwDecoder, AFirstCodeThatIsNotAClearReadsAsIfOneCameBefore) {
  // Code 6 also creates entry 7, which uses up the 3-bit range. A decoder that reads on takes the
  // end code as 4 bits, and the zero padding keeps it 5.
  const Bytes data = Pack3({1, 2, 6, 5});  // 6 = "1 2", made by the codes before it
  Bytes out(4, 0xEE);
  const TIELZWStatus s = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()), 2, out.data(), 4);
  EXPECT_EQ(s.Result, ielzwComplete);
  EXPECT_EQ(out, (Bytes{1, 2, 1, 2}));
}

TEST(LzwDecoder, StringsPastTheEndOfTheOutputAreCut) {
  const Bytes pixels(5000, 2);
  const Bytes data = EncodeLzw(pixels, 2);
  Bytes out(1001, 0xEE);
  // The strings are 1, 2, 3, ... pixels long: 44 of them make 990, so the 45th has room for 10 of
  // its 45 pixels. The buffer has one byte more than the decoder is told about, to catch a write
  // past the limit.
  const TIELZWStatus s = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()), 2, out.data(), 1000);
  EXPECT_EQ(s.Result, ielzwComplete);
  EXPECT_EQ(s.Written, 1000);
  EXPECT_EQ(out[999], 2);
  EXPECT_EQ(out[1000], 0xEE);
}

TEST(LzwDecoder, ShortDataSaysHowFarItGot) {
  const Bytes pixels = Noise(100, 4, 11);
  Bytes data = EncodeLzw(pixels, 2);
  data.resize(data.size() / 2);
  Bytes out(100, 0xEE);
  const TIELZWStatus s = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()), 2, out.data(), 100);
  EXPECT_EQ(s.Result, ielzwShort);
  ASSERT_GT(s.Written, 0);
  ASSERT_LT(s.Written, 100);
  // Noise has no repeats to hide behind, so a matching prefix shows that Written counts correctly
  // decoded pixels.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + s.Written),
            Bytes(pixels.begin(), pixels.begin() + s.Written));
}

TEST(LzwDecoder, CodeSizesOutsideTwoToElevenAreRejected) {
  const Bytes data = {0xFF, 0xFF};
  Bytes out(4);
  // Codes start one bit wider than the code size, and 12 bits is the widest GIF code, so 11 is the
  // last usable size and 12 the first one too large.
  for (int size : {0, 1, 12, 70}) {
    EXPECT_EQ(IEDecodeLZW(data.data(), 2, size, out.data(), 4).Result, ielzwBadCodeSize) << size;
  }
}

TEST(LzwDecoder, InterlacedRowOrderCoversEveryRowOnce) {
  for (int h = 1; h <= 20; ++h) {
    std::vector<int> seen(static_cast<size_t>(h), 0);
    for (int i = 0; i < h; ++i) {
      const int y = IEGIFInterlacedRow(i, h);
      ASSERT_GE(y, 0);
      ASSERT_LT(y, h);
      ++seen[static_cast<size_t>(y)];
    }
    EXPECT_EQ(seen, std::vector<int>(static_cast<size_t>(h), 1)) << "height " << h;
  }
  // For 20 rows the passes store 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18, then the odd rows;
  // stored rows 1, 3, 5 and 10 are therefore 8, 4, 2 and 1.
  EXPECT_EQ(IEGIFInterlacedRow(1, 20), 8);
  EXPECT_EQ(IEGIFInterlacedRow(3, 20), 4);
  EXPECT_EQ(IEGIFInterlacedRow(5, 20), 2);
  EXPECT_EQ(IEGIFInterlacedRow(10, 20), 1);
}

// The stream entry: GIF sub-blocks or, in raw mode, the rest of the stream as
// 8-bit codes (the LZW strips of old TIFF writers).
TEST(DecodeGIFLZW, ReadsSubBlocksAndLeavesTheStreamAfterThem) {
  const int w = 7, h = 5;
  const Bytes pixels = Noise(w * h, 4, 12);
  Bytes file = {2};
  // The five rows are stored as 0, 4, 2, 1, 3, and the decoder has to put them back in order.
  gif_test::PutSubBlocks(file, EncodeLzw(gif_test::InterlaceRows(pixels, w, h), 2));
  file.push_back(0x3B);
  TIEMemoryStream stream(file);
  Bytes out(w * h);
  const TIELZWStatus s = DecodeGIFLZW(stream, h, w, true, out.data(), false);
  EXPECT_EQ(s.Result, ielzwComplete);
  EXPECT_EQ(out, pixels);
  // The position must be on the 0x3B: the block terminator is consumed, the byte after it is not.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(file.size()) - 1);
}

TEST(DecodeGIFLZW, RawModeTakesTheWholeStream) {
  const Bytes pixels = Noise(3 * 300, 256, 13);
  // There is no code size byte and no sub-block length here; the stream starts directly with the
  // codes.
  TIEMemoryStream stream(EncodeLzw(pixels, 8));
  Bytes out(pixels.size());
  EXPECT_EQ(DecodeGIFLZW(stream, 3, 300, false, out.data(), true).Result, ielzwComplete);
  EXPECT_EQ(out, pixels);
}

TEST(DecodeGIFLZW, FailurePutsTheStreamBack) {
  Bytes file = {0, 0, 12, 2, 0xFF, 0xFF, 0};  // two bytes before, then code size 12
  TIEMemoryStream stream(file);
  // Starting at 2 tells a return to the caller's position from a plain rewind to 0.
  stream.Seek(2);
  Bytes out(4);
  EXPECT_EQ(DecodeGIFLZW(stream, 2, 2, false, out.data(), false).Result, ielzwBadCodeSize);
  EXPECT_EQ(stream.Position(), 2);
  Bytes bad = {2};
  gif_test::PutSubBlocks(bad, Pack3({4, 1, 7}));  // 7: two beyond the first free code
  TIEMemoryStream badStream(bad);
  EXPECT_EQ(DecodeGIFLZW(badStream, 2, 2, false, out.data(), false).Result, ielzwBadCode);
  EXPECT_EQ(badStream.Position(), 0);
}

}  // namespace
