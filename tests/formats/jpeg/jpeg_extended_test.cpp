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
#include "formats/jpeg/losslessjpeg.h"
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

// The 12-bit file against the 16-bit picture it was made from, which the PNG
// reader gives in 8 bits: lossy, so close rather than equal, and far from what
// any scrambled decode would give.
TEST(JpegExtended, TwelveBitFileIsCloseToItsSource) {
  GS_SKIP_WITHOUT_CORPUS("jpeg");
  const fs::path dir = CorpusDir() / "jpeg/libjpeg-turbo";
  TGlideIO jpeg, png;
  jpeg.Params().NativePixelFormat = true;
  ASSERT_TRUE(jpeg.LoadFromFile((dir / "monkey12.jpg").string(), false)) << jpeg.LastError();
  ASSERT_TRUE(png.LoadFromFile((dir / "monkey16.png").string(), false)) << png.LastError();
  TIEBitmap& a = *jpeg.IEBitmap();
  TIEBitmap& b = *png.IEBitmap();
  ASSERT_EQ(a.PixelFormat(), ie48RGB);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  EXPECT_EQ(jpeg.Params().BitsPerSample, 12);
  double sq = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TRGB48 p = a.GetPixels_ie48RGB(x, y);
      const TRGB q = b.GetPixels_ie24RGB(x, y);
      for (double d : {p.r / 257.0 - q.r, p.g / 257.0 - q.g, p.b / 257.0 - q.b}) sq += d * d;
    }
  const double rms = std::sqrt(sq / (3.0 * a.Width() * a.Height()));
  EXPECT_LT(rms, 255 * 0.02);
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

// A lossless 8-bit gray stream, first predictor, every category coded in 4
// bits; with RestartRows, a restart marker after every that many rows.
std::vector<uint8_t> EncodeLossless(const std::vector<uint8_t>& Pixels, int W, int H, int RestartRows) {
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xC4, 0, 28, 0x00};
  for (int len = 1; len <= 16; ++len) out.push_back(len == 4 ? 9 : 0);
  for (uint8_t v = 0; v <= 8; ++v) out.push_back(v);
  out.insert(out.end(), {0xFF, 0xC3, 0, 11, 8, uint8_t(H >> 8), uint8_t(H), uint8_t(W >> 8), uint8_t(W), 1, 1, 0x11, 0});
  const int interval = RestartRows * W;
  if (RestartRows) out.insert(out.end(), {0xFF, 0xDD, 0, 4, uint8_t(interval >> 8), uint8_t(interval)});
  out.insert(out.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 0, 0});
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++bits == 8) {
        out.push_back(uint8_t(acc));
        if (uint8_t(acc) == 0xFF) out.push_back(0);
        acc = bits = 0;
      }
    }
  };
  auto flush = [&] {
    while (bits) put(1, 1);
  };
  int marker = 0;
  for (int y = 0; y < H; ++y) {
    const bool firstRow = RestartRows ? y % RestartRows == 0 : y == 0;
    if (RestartRows && y > 0 && firstRow) {
      flush();
      out.insert(out.end(), {0xFF, uint8_t(0xD0 + marker++ % 8)});
    }
    for (int x = 0; x < W; ++x) {
      const int v = Pixels[size_t(y) * W + x];
      const int pred = x == 0 && firstRow ? 128 : firstRow ? Pixels[size_t(y) * W + x - 1]
                       : x == 0            ? Pixels[size_t(y - 1) * W]
                                           : Pixels[size_t(y) * W + x - 1];
      const int diff = v - pred;
      int s = 0;
      while ((1 << s) <= std::abs(diff)) ++s;
      put(uint32_t(s), 4);
      if (s) put(uint32_t(diff > 0 ? diff : diff + (1 << s) - 1), s);
    }
  }
  flush();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(JpegExtended, LosslessRestartIntervalsAndTruncation) {
  const int w = 7, h = 6;
  std::vector<uint8_t> pixels;
  for (int i = 0; i < w * h; ++i) pixels.push_back(uint8_t((i * 37) ^ (i / 3)));
  pixels[3] = 0xFF, pixels[4] = 0xFF;  // stuffed bytes in the coded data
  for (int restart : {0, 1, 2}) {
    SCOPED_TRACE(restart);
    const std::vector<uint8_t> jpg = EncodeLossless(pixels, w, h, restart);
    TIELosslessJPEG img;
    int32_t rows = 0;
    std::string why;
    ASSERT_TRUE(IEDecodeLosslessJPEG(jpg.data(), jpg.size(), w * h, img, rows, why)) << why;
    ASSERT_EQ(img.Samples.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(img.Samples[i], pixels[i]) << i;
    // Cut in the middle of the coded data: the rows before stay, and it fails.
    const std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() * 3 / 4));
    TIELosslessJPEG part;
    EXPECT_FALSE(IEDecodeLosslessJPEG(cut.data(), cut.size(), w * h, part, rows, why));
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, h);
    for (size_t i = 0; i < size_t(rows) * w; ++i) ASSERT_EQ(part.Samples[i], pixels[i]) << i;
  }
}

}  // namespace
