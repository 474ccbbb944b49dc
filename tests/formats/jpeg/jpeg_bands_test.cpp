// The banded decode of baseline pictures against the library's own decode of
// the whole file: every row the same, or the file left to the usual decode.
#include "formats/jpeg/jpegbands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/jpeg/jpegcodec.h"
#include "tests/formats/jpeg/jpeg_builder.h"

namespace {

using jpegtest::Decode;
using jpegtest::Decoded;
using jpegtest::Encode;
using jpegtest::EncodeSpec;

// Samples without a pattern: many long codes and large extra bits.
uint8_t Noise(int x, int y, int c) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return static_cast<uint8_t>((h >> 15) ^ ((x + y) * 3 + c * 50));
}

struct TBanded {
  TIEJPEGBandsResult Result = TIEJPEGBandsResult::NotTaken;
  Decoded Pixels;
};

// The banded decode into rows top to bottom, or bottom to top when Upward.
TBanded DecodeInBands(std::vector<uint8_t> Data, const Decoded& Like, bool Gray,
                      J_COLOR_SPACE Stored, unsigned Scale = 1, int32_t Method = iejdctISlow,
                      int32_t Bands = 4, bool Upward = false,
                      const std::function<bool(double)>& KeepGoing = [](double) { return true; }) {
  TBanded b;
  b.Pixels = Like;
  const int64_t row = int64_t{Like.Width} * Like.Components;
  TIEJPEGBandsOutput out;
  out.Row0 = b.Pixels.Pixels.data() + (Upward ? row * (Like.Height - 1) : 0);
  out.RowStep = Upward ? -row : row;
  out.Width = Like.Width;
  out.Height = Like.Height;
  out.Gray = Gray;
  out.ScaleDenominator = Scale;
  out.DCTMethod = Method;
  out.ColorSpace = Stored;
  std::fill(b.Pixels.Pixels.begin(), b.Pixels.Pixels.end(), 0x5A);
  b.Result = IEDecodeJPEGInBands(Data, out, Bands, KeepGoing);
  if (Upward) {  // back to top-down for the comparison
    std::vector<uint8_t> flipped(b.Pixels.Pixels.size());
    for (int y = 0; y < Like.Height; ++y)
      std::copy_n(b.Pixels.Pixels.begin() + row * (Like.Height - 1 - y), row,
                  flipped.begin() + row * y);
    b.Pixels.Pixels = flipped;
  }
  return b;
}

void ExpectSameRows(const Decoded& Want, const Decoded& Got) {
  ASSERT_EQ(Want.Pixels.size(), Got.Pixels.size());
  const size_t row = static_cast<size_t>(Want.Width) * Want.Components;
  for (int y = 0; y < Want.Height; ++y)
    ASSERT_TRUE(std::equal(Want.Pixels.begin() + row * y, Want.Pixels.begin() + row * (y + 1),
                           Got.Pixels.begin() + row * y))
        << "row " << y << " of " << Want.Height;
}

struct TBandCase {
  std::string Name;
  int Width, Height;
  J_COLOR_SPACE Stored;
  int HSamp, VSamp;
  int Quality;
  bool Optimize;
  bool Noisy;
  unsigned Scale;
  J_DCT_METHOD Method;
  int32_t Bands;
};

void PrintTo(const TBandCase& c, std::ostream* os) { *os << c.Name; }

class JpegBands : public ::testing::TestWithParam<TBandCase> {};

// Odd sizes leave partial MCUs at the right and the bottom; the overlap
// rows must give the chroma upsampling of the whole picture at every band
// edge, and every scale the library offers must keep its rows.
TEST_P(JpegBands, RowsAreTheLibrarysOwn) {
  const TBandCase& c = GetParam();
  EncodeSpec spec;
  spec.Width = c.Width;
  spec.Height = c.Height;
  spec.Stored = c.Stored;
  spec.HSamp = c.HSamp;
  spec.VSamp = c.VSamp;
  spec.Quality = c.Quality;
  spec.OptimizeCoding = c.Optimize;
  if (c.Noisy) spec.Samples = Noise;
  const std::vector<uint8_t> data = Encode(spec);
  ASSERT_FALSE(data.empty());
  const int32_t method = c.Method == JDCT_IFAST ? iejdctIFast
                         : c.Method == JDCT_FLOAT ? iejdctFloat
                                                  : iejdctISlow;
  // A gray file comes as gray or spread over three channels.
  for (bool gray : {false, true}) {
    if (gray && c.Stored != JCS_GRAYSCALE) continue;
    const Decoded want = Decode(data, gray ? JCS_GRAYSCALE : JCS_EXT_BGR, c.Method, c.Scale);
    ASSERT_TRUE(want.Ok);
    for (bool upward : {false, true}) {
      SCOPED_TRACE(std::string(upward ? "bottom-up rows" : "top-down rows") +
                   (gray ? ", gray" : ""));
      const TBanded got =
          DecodeInBands(data, want, gray, c.Stored, c.Scale, method, c.Bands, upward);
      ASSERT_EQ(got.Result, TIEJPEGBandsResult::Done);
      ExpectSameRows(want, got.Pixels);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegBands,
    ::testing::Values(
        TBandCase{"yuv420", 500, 400, JCS_YCbCr, 2, 2, 85, false, false, 1, JDCT_ISLOW, 4},
        TBandCase{"yuv420_noise_q98", 333, 517, JCS_YCbCr, 2, 2, 98, false, true, 1, JDCT_ISLOW, 8},
        TBandCase{"yuv420_optimized", 401, 397, JCS_YCbCr, 2, 2, 90, true, true, 1, JDCT_ISLOW, 3},
        TBandCase{"yuv420_half", 501, 397, JCS_YCbCr, 2, 2, 90, false, true, 2, JDCT_ISLOW, 4},
        TBandCase{"yuv420_quarter", 501, 397, JCS_YCbCr, 2, 2, 90, false, true, 4, JDCT_ISLOW, 4},
        TBandCase{"yuv420_eighth", 501, 397, JCS_YCbCr, 2, 2, 90, false, true, 8, JDCT_ISLOW, 4},
        TBandCase{"yuv422", 333, 260, JCS_YCbCr, 2, 1, 90, false, true, 1, JDCT_ISLOW, 4},
        TBandCase{"yuv440", 320, 250, JCS_YCbCr, 1, 2, 90, false, true, 1, JDCT_ISLOW, 4},
        TBandCase{"yuv444_q100", 300, 211, JCS_YCbCr, 1, 1, 100, false, true, 1, JDCT_ISLOW, 5},
        TBandCase{"yuv444_ifast", 300, 211, JCS_YCbCr, 1, 1, 75, false, false, 1, JDCT_IFAST, 4},
        TBandCase{"yuv420_float", 300, 211, JCS_YCbCr, 2, 2, 75, false, true, 1, JDCT_FLOAT, 4},
        TBandCase{"gray", 401, 300, JCS_GRAYSCALE, 1, 1, 90, false, true, 1, JDCT_ISLOW, 4},
        TBandCase{"gray_quarter", 401, 300, JCS_GRAYSCALE, 1, 1, 90, true, true, 4, JDCT_ISLOW, 4},
        TBandCase{"rgb", 256, 200, JCS_RGB, 1, 1, 90, false, true, 1, JDCT_ISLOW, 4}),
    [](const ::testing::TestParamInfo<TBandCase>& i) { return i.param.Name; });

std::vector<uint8_t> Photo(EncodeSpec Spec = {}) {
  Spec.Width = 320;
  Spec.Height = 400;
  Spec.Samples = Noise;
  return Encode(Spec);
}

size_t FindMarker(const std::vector<uint8_t>& Data, uint8_t Marker) {
  for (size_t i = 0; i + 1 < Data.size(); ++i)
    if (Data[i] == 0xFF && Data[i + 1] == Marker) return i;
  return Data.size();
}

// Files whose serial decode has something to say (or that are not one
// scan of Huffman codes without restarts) are left to it whole.
TEST(JpegBands, FilesTheLibraryWouldWarnAboutAreLeftToIt) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  EncodeSpec progressive;
  progressive.Progressive = true;
  files.emplace_back("progressive", Photo(progressive));
  EncodeSpec restarts;
  restarts.RestartRows = 2;
  files.emplace_back("restart markers", Photo(restarts));
  const std::vector<uint8_t> good = Photo();
  const size_t eoi = good.size() - 2;
  files.emplace_back("cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
  std::vector<uint8_t> junk = good;
  junk.insert(junk.begin() + static_cast<ptrdiff_t>(eoi), {0x12, 0x34, 0x56});
  files.emplace_back("bytes after the last MCU", junk);
  std::vector<uint8_t> lost = good;
  lost.erase(lost.begin() + static_cast<ptrdiff_t>(eoi));  // the last data byte
  files.emplace_back("last byte lost", lost);
  std::vector<uint8_t> bad = good;
  const size_t sos = FindMarker(bad, 0xDA);
  for (size_t i = sos + 200; i < sos + 260; ++i) bad[i] = 0xFE;  // a run of invalid codes
  files.emplace_back("invalid codes", bad);
  std::vector<uint8_t> marker = good;
  marker[eoi + 1] = 0xD0;  // a restart marker where the end should be
  files.emplace_back("another marker at the end", marker);
  EncodeSpec cmyk;
  cmyk.Stored = JCS_CMYK;
  files.emplace_back("four components", Photo(cmyk));
  std::vector<uint8_t> sampling = good;
  sampling[FindMarker(sampling, 0xC0) + 11] = 0x44;  // 18 blocks to an MCU
  files.emplace_back("more blocks to an MCU than the library takes", sampling);

  const Decoded like = Decode(good, JCS_EXT_BGR);
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DecodeInBands(data, like, false, JCS_YCbCr).Result, TIEJPEGBandsResult::NotTaken);
  }
}

// Damage that keeps every code valid (a changed extra bit) decodes the same
// in bands as serially, so it is taken.
TEST(JpegBands, DamageTheLibraryReadsSilentlyIsDecodedAsItReadsIt) {
  std::vector<uint8_t> data = Photo();
  const Decoded want0 = Decode(data, JCS_EXT_BGR);
  // Try bit flips until one keeps the data decodable without a word.
  const size_t sos = FindMarker(data, 0xDA);
  int compared = 0;
  for (size_t at = sos + 2000; at < data.size() - 100 && compared < 3; at += 997) {
    std::vector<uint8_t> d = data;
    if (d[at] == 0xFF || d[at - 1] == 0xFF || (d[at] ^ 1) == 0xFF) continue;
    d[at] ^= 1;
    const Decoded want = Decode(d, JCS_EXT_BGR);
    const TBanded got = DecodeInBands(d, want0, false, JCS_YCbCr);
    if (got.Result != TIEJPEGBandsResult::Done) continue;
    ExpectSameRows(want, got.Pixels);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST(JpegBands, KeepGoingStopsTheDecode) {
  EncodeSpec spec;
  spec.Width = 200;
  spec.Height = 1200;  // enough rows of MCUs for the pass to ask
  const std::vector<uint8_t> data = Encode(spec);
  const Decoded like = Decode(data, JCS_EXT_BGR);
  int asked = 0;
  const TBanded got = DecodeInBands(data, like, false, JCS_YCbCr, 1, iejdctISlow, 4, false,
                                    [&](double) { return ++asked < 2; });
  EXPECT_EQ(got.Result, TIEJPEGBandsResult::Stopped);
  EXPECT_EQ(asked, 2);
}

// Too short to cut into two bands, or asked for one: the usual decode is
// quicker.
TEST(JpegBands, APictureOfOneBandIsLeftAlone) {
  EncodeSpec spec;
  spec.Width = 400;
  spec.Height = 160;
  const std::vector<uint8_t> data = Encode(spec);
  const Decoded like = Decode(data, JCS_EXT_BGR);
  EXPECT_EQ(DecodeInBands(data, like, false, JCS_YCbCr).Result, TIEJPEGBandsResult::NotTaken);
  const std::vector<uint8_t> tall = Photo();
  const Decoded tallLike = Decode(tall, JCS_EXT_BGR);
  EXPECT_EQ(DecodeInBands(tall, tallLike, false, JCS_YCbCr, 1, iejdctISlow, 1).Result,
            TIEJPEGBandsResult::NotTaken);
}

}  // namespace
