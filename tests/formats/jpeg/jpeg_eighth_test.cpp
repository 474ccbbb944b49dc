// A progressive JPEG at an eighth of its size from its DC scans alone, against
// the JPEG library's own decode at scale 1/8 of the same file.
#include "formats/jpeg/jpegeighth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/jpeg/jpegreader.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/jpeg/jpeg_builder.h"

namespace {

// Encodes progressive JPEGs in memory and checks that IEDecodeJPEGEighth gives the same size,
// channel count and samples as the library's decode with a scale denominator of 8, within a
// tolerance set per case. TCase rows feed the parameterised test, and their tolerance also picks
// the input picture. A second test holds inputs the decoder must refuse with a reason. The last
// one goes through IELoadJPEG, once with the whole file and once with a shortened one.
struct TCase {
  const char* Name;
  J_COLOR_SPACE Stored;
  int HSamp, VSamp;  // of the first component
  int RestartRows;
  int Width, Height;
  // Chroma at half the size both ways: the library draws it through a 2 x 2
  // inverse DCT, this between the DC terms; a photo's colour varies slowly.
  int Tolerance;
};

// Colour that changes smoothly under brightness with texture, as in photos.
uint8_t PhotoSample(int x, int y, int c) {
  const int texture = ((x ^ y) & 15) * 3;
  // The clamp matters at the far corner of the 121 x 83 cases: at x = 109, y = 82 the third
  // component is 120 + 95 + 45 = 260, which would wrap to 4 without it.
  const int base[] = {80 + x, 60 + y, 120 + (x + y) / 2};
  return static_cast<uint8_t>(std::clamp(base[c] + texture, 0, 255));
}

class JpegEighth : public testing::TestWithParam<TCase> {};

TEST_P(JpegEighth, MatchesTheLibrarysEighthScaleDecode) {
  const TCase c = GetParam();
  jpegtest::EncodeSpec spec;
  spec.Width = c.Width;
  spec.Height = c.Height;
  spec.Stored = c.Stored;
  spec.HSamp = c.HSamp;
  spec.VSamp = c.VSamp;
  spec.RestartRows = c.RestartRows;
  spec.Progressive = true;
  // Cases held to an exact match keep the builder's harsher default pattern; only those with a
  // tolerance need slowly varying colour.
  if (c.Tolerance > 0) spec.Samples = PhotoSample;
  const std::vector<uint8_t> file = jpegtest::Encode(spec);
  ASSERT_FALSE(file.empty());
  const bool gray = c.Stored == JCS_GRAYSCALE;
  for (const bool bgr : {true, false}) {
    // A colour file is compared in three channels only, while a gray one is checked both as gray
    // and spread over three.
    if (!gray && !bgr) continue;
    SCOPED_TRACE(bgr ? "three channels" : "gray");
    // The library rounds scaled sizes up, so 67 x 45 becomes 9 x 6 and the partial blocks at the
    // right and bottom edges still yield a pixel.
    const jpegtest::Decoded ref =
        jpegtest::Decode(file, bgr ? JCS_EXT_BGR : JCS_GRAYSCALE, JDCT_ISLOW, 8);
    ASSERT_TRUE(ref.Ok);
    TIEJPEGEighth got;
    std::string reason;
    ASSERT_TRUE(IEDecodeJPEGEighth(file.data(), file.size(), c.Stored == JCS_YCbCr, bgr,
                                   int64_t{1} << 30, got, reason))
        << reason;
    ASSERT_EQ(got.Width, ref.Width);
    ASSERT_EQ(got.Height, ref.Height);
    ASSERT_EQ(got.Channels, ref.Components);
    // Must hold before the loop below, which indexes both buffers by the reference's size.
    ASSERT_EQ(got.Pixels.size(), ref.Pixels.size());
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < ref.Pixels.size(); ++i) {
      const int diff = std::abs(int(got.Pixels[i]) - int(ref.Pixels[i]));
      worst = std::max(worst, diff);
      sum += diff;
    }
    EXPECT_LE(worst, c.Tolerance);
    // The mean bound catches a slight shift over the whole picture that would pass the per-sample
    // limit.
    EXPECT_LE(sum / double(ref.Pixels.size()), c.Tolerance == 0 ? 0.0 : 2.0);
  }
}

// Most sizes are not whole MCUs: 121 x 83 at 2 x 2 sampling takes 8 x 6 MCUs of 16 pixels, and a
// restart every 2 rows puts markers inside the scan.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegEighth,
    testing::Values(TCase{"gray", JCS_GRAYSCALE, 1, 1, 0, 67, 45, 0},
                    TCase{"ycc444", JCS_YCbCr, 1, 1, 0, 70, 50, 0},
                    TCase{"ycc444_restarts", JCS_YCbCr, 1, 1, 1, 130, 41, 0},
                    TCase{"rgb", JCS_RGB, 1, 1, 0, 33, 64, 0},
                    TCase{"ycc422", JCS_YCbCr, 2, 1, 0, 96, 40, 0},
                    TCase{"ycc420", JCS_YCbCr, 2, 2, 0, 121, 83, 8},
                    TCase{"ycc420_restarts", JCS_YCbCr, 2, 2, 2, 121, 83, 8}),
    [](const testing::TestParamInfo<TCase>& i) { return std::string(i.param.Name); });

TEST(JpegEighthRefuses, FilesItDoesNotCoverGoToTheLibrary) {
  jpegtest::EncodeSpec spec;
  spec.Width = 64;
  spec.Height = 48;
  const std::vector<uint8_t> baseline = jpegtest::Encode(spec);
  spec.Progressive = true;
  const std::vector<uint8_t> progressive = jpegtest::Encode(spec);
  std::vector<uint8_t> truncated(progressive.begin(), progressive.begin() + progressive.size() / 2);
  // The limit of 10 is well below what 64 x 48 needs: its brightness alone is 8 x 6 = 48 blocks.
  struct {
    const char* Name;
    const std::vector<uint8_t>& File;
    int64_t MaxBlocks;
  } cases[] = {{"baseline", baseline, int64_t{1} << 30},
               {"truncated", truncated, int64_t{1} << 30},
               {"too many blocks", progressive, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEJPEGEighth out;
    std::string reason;
    EXPECT_FALSE(IEDecodeJPEGEighth(c.File.data(), c.File.size(), true, true, c.MaxBlocks, out,
                                    reason));
    EXPECT_FALSE(reason.empty());
  }
}

// Through the reader as the window asks for a large progressive photo at fit:
// the same pixels as the library's eighth-scale decode, and a truncated file
// still reported as one.
TEST(JpegReaderEighth, AProgressivePictureAtAnEighthComesFromItsDCScans) {
  jpegtest::EncodeSpec spec;
  spec.Width = 160;
  spec.Height = 96;
  spec.Stored = JCS_YCbCr;
  // Full-size chroma allows the exact row comparison at the end.
  spec.HSamp = spec.VSamp = 1;
  spec.Progressive = true;
  const std::vector<uint8_t> file = jpegtest::Encode(spec);
  const jpegtest::Decoded ref = jpegtest::Decode(file, JCS_EXT_BGR, JDCT_ISLOW, 8);
  ASSERT_TRUE(ref.Ok);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "truncated" : "whole");
    std::vector<uint8_t> bytes = file;
    if (cut) bytes.resize(bytes.size() * 3 / 4);
    TIEMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    TIEBitmap bitmap;
    TIOParams params;
    params.JPEG_Scale = ioJPEG_EIGHTH;
    bool aborting = false;
    std::string why;
    TProgressRec progress;
    progress.Aborting = &aborting;
    progress.Reason = &why;
    IELoadJPEG(stream, bitmap, params, progress);
    ASSERT_EQ(bitmap.Width(), ref.Width);
    ASSERT_EQ(bitmap.Height(), ref.Height);
    EXPECT_EQ(params.JPEG_Scale_Used, 8);
    // A shortened file must still give a bitmap of the right size along with the abort and its
    // reason, but its pixels are not compared.
    if (cut) {
      EXPECT_TRUE(aborting);
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_FALSE(aborting) << why;
    // Rows are fetched one at a time, so the test assumes nothing about padding between the
    // bitmap's scanlines.
    for (int y = 0; y < ref.Height; ++y)
      ASSERT_EQ(0, std::memcmp(bitmap.GetScanline(y), ref.Pixels.data() + size_t(y) * ref.Width * 3,
                               size_t(ref.Width) * 3))
          << "row " << y;
  }
}

}  // namespace
