// Standalone JPEG files beyond the JPEG library: 12-bit DCT and lossless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/jpeg/jpeg12.h"
#include "io/ioparams.h"
#include "load/glideio.h"
#include "support/core/corpus.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 12-bit file against the 16-bit picture it was made from: lossy, so
// close rather than equal, and far from what any scrambled decode would give.
TEST(JpegExtended, TwelveBitFileIsCloseToItsSource) {
  GS_SKIP_WITHOUT_CORPUS("jpeg");
  const fs::path dir = CorpusDir() / "jpeg/libjpeg-turbo";
  TGlideIO jpeg, png;
  jpeg.Params().NativePixelFormat = png.Params().NativePixelFormat = true;
  ASSERT_TRUE(jpeg.LoadFromFile((dir / "monkey12.jpg").string(), false)) << jpeg.LastError();
  ASSERT_TRUE(png.LoadFromFile((dir / "monkey16.png").string(), false)) << png.LastError();
  TIEBitmap& a = *jpeg.IEBitmap();
  TIEBitmap& b = *png.IEBitmap();
  ASSERT_EQ(a.PixelFormat(), ie48RGB);
  ASSERT_EQ(b.PixelFormat(), ie48RGB);
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  EXPECT_EQ(jpeg.Params().BitsPerSample, 12);
  double sq = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TRGB48 p = a.GetPixels_ie48RGB(x, y), q = b.GetPixels_ie48RGB(x, y);
      for (double d : {double(p.r) - q.r, double(p.g) - q.g, double(p.b) - q.b}) sq += d * d;
    }
  const double rms = std::sqrt(sq / (3.0 * a.Width() * a.Height()));
  EXPECT_LT(rms, 65535 * 0.02);
}

// The lossless fixtures' JPEG streams saved as files of their own: each
// predictor gives exactly the original's samples.
TEST(JpegExtended, LosslessFilesEqualTheirOriginals) {
  const fs::path good = fs::path(GS_TEST_DATA_DIR) / "dicom/good";
  gstest::TTestFolder folder("gs_lossless_");
  const struct {
    const char* Fixture;
    const char* Original;
    int Components;
  } cases[] = {
      {"gray12_sv1.dcm", "gray12.dcm", 1}, {"gray12_sv4.dcm", "gray12.dcm", 1},
      {"gray12_sv7.dcm", "gray12.dcm", 1}, {"rgb8_sv1.dcm", "rgb8.dcm", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const std::vector<uint8_t> dcm = ReadAll(good / c.Fixture);
    size_t from = 0;
    while (from + 3 < dcm.size() && !(dcm[from] == 0xFF && dcm[from + 1] == 0xD8 && dcm[from + 2] == 0xFF)) ++from;
    size_t to = dcm.size();
    while (to > from + 2 && !(dcm[to - 2] == 0xFF && dcm[to - 1] == 0xD9)) --to;
    ASSERT_LT(from + 3, to);
    const fs::path jpg = folder.Dir() / (std::string(c.Fixture) + ".jpg");
    std::ofstream(jpg, std::ios::binary)
        .write(reinterpret_cast<const char*>(dcm.data() + from), static_cast<std::streamsize>(to - from));
    TGlideIO io;
    io.Params().NativePixelFormat = true;
    ASSERT_TRUE(io.LoadFromFile(jpg.string(), false)) << io.LastError();
    TIEBitmap& b = *io.IEBitmap();
    ASSERT_EQ(b.PixelFormat(), c.Components == 1 ? ie16g : ie48RGB);
    // The original's native samples: its explicit little-endian pixel data.
    const std::vector<uint8_t> orig = ReadAll(good / c.Original);
    const size_t samples = static_cast<size_t>(b.Width()) * b.Height() * c.Components;
    const int precision = io.Params().BitsPerSample;
    const size_t bytes = precision > 8 ? 2 : 1;
    const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
    const auto at = std::search(orig.begin(), orig.end(), tag, tag + 4);
    ASSERT_NE(at, orig.end());
    const size_t value = static_cast<size_t>(at - orig.begin()) + 12;
    ASSERT_GE(orig.size(), value + samples * bytes);
    const uint8_t* px = orig.data() + value;
    const double scale = 65535.0 / ((1 << precision) - 1);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        for (int k = 0; k < c.Components; ++k) {
          const size_t i = (static_cast<size_t>(y) * b.Width() + x) * c.Components + k;
          const int v = bytes == 2 ? px[2 * i] | (px[2 * i + 1] << 8) : px[i];
          const uint16_t* row = reinterpret_cast<const uint16_t*>(b.GetScanline(y));
          // ie48RGB holds red, green, blue, as the samples come.
          ASSERT_EQ(row[x * c.Components + k], static_cast<uint16_t>(std::lround(v * scale)))
              << x << "," << y << " component " << k;
        }
  }
}

TEST(JpegExtended, FrameHeaderScan) {
  // SOI, an APP0 of 4 bytes, SOF3 of 12 bits 2 x 3 gray.
  const uint8_t lossless[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC3, 0, 11, 12, 0, 3, 0, 2, 1, 1, 0x11, 0};
  TIEJPEGFrameHeader fh;
  ASSERT_TRUE(IEFindJPEGFrameHeader(lossless, sizeof(lossless), fh));
  EXPECT_TRUE(fh.Lossless());
  EXPECT_EQ(fh.Precision, 12);
  EXPECT_EQ(fh.Width, 2);
  EXPECT_EQ(fh.Height, 3);
  // A segment length running past the data: no header.
  const uint8_t cut[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0, 0, 0};
  EXPECT_FALSE(IEFindJPEGFrameHeader(cut, sizeof(cut), fh));
  // A 12-bit stream whose header lies about its size fails without writing past its buffer.
  std::vector<uint8_t> bad(lossless, lossless + sizeof(lossless));
  bad[9] = 0xC1;  // a 12-bit DCT frame of 2 x 3 with room for 6 samples only...
  bad[15] = 0x40;  // ...claiming 64 columns
  TIEJPEG12Image img;
  std::string why;
  EXPECT_FALSE(IEDecodeJPEG12(bad.data(), bad.size(), 6, false, img, why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
