// JPEG 2000 files and code streams open through the loader: gray, colour,
// alpha and 16-bit samples, and damaged or lying files fail cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/jp2/jp2reader.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGood = fs::path(GS_TEST_DATA_DIR) / "jp2" / "good";

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixtures are 40 x 30 gradients written losslessly: red to blue from top
// to bottom for colour, white to black for gray.
TEST(Jp2Reader, FilesOpenInTheirFormat) {
  struct Case {
    const char* File;
    TIEPixelFormat Native;
    TIEPixelFormat Shown;
    bool Alpha;
    TRGB Top;
  } cases[] = {
      {"rgb8.jp2", ie24RGB, ie24RGB, false, CreateRGB(255, 0, 0)},
      {"gray8.j2k", ie8g, ie8g, false, CreateRGB(255, 255, 255)},
      {"rgba8.jp2", ie24RGB, ie24RGB, true, CreateRGB(255, 0, 0)},
      {"gray16.jp2", ie16g, ie8g, false, CreateRGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    for (bool native : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.File << (native ? " native" : ""));
      TGlideIO io;
      io.Params().NativePixelFormat = native;
      ASSERT_TRUE(io.LoadFromFile((kGood / c.File).string(), true)) << io.LastError();
      TIEBitmap& b = *io.IEBitmap();
      EXPECT_EQ(b.Width(), 40);
      EXPECT_EQ(b.Height(), 30);
      EXPECT_EQ(b.PixelFormat(), native ? c.Native : c.Shown);
      EXPECT_EQ(b.HasAlphaChannel(), c.Alpha);
      if (c.Alpha) {
        EXPECT_NEAR(b.GetAlpha(5, 5), 128, 1);
      }
      EXPECT_EQ(b.GetPixels(0, 0), c.Top);
      const TRGB bottom = b.GetPixels(39, 29);
      EXPECT_LT(bottom.r, 10);
      EXPECT_EQ(io.Params().Width, 40);
    }
  }
}

TEST(Jp2Reader, DamagedFilesFailWithAReason) {
  const std::vector<uint8_t> good = ReadFile(kGood / "rgb8.jp2");
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
  } cases[] = {
      {"empty", {}},
      {"not JPEG 2000", {'h', 'e', 'l', 'l', 'o'}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
      {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
  };
  for (const Case& c : cases) {
    TIEMemoryStream s(c.Data.data(), static_cast<int64_t>(c.Data.size()));
    TIEBitmap b;
    TIOParams p;
    bool aborted = false;
    std::string reason;
    TProgressRec pr;
    pr.Aborting = &aborted;
    pr.Reason = &reason;
    IELoadJPEG2000(s, b, p, pr);
    EXPECT_TRUE(aborted) << c.Name;
    EXPECT_FALSE(reason.empty()) << c.Name;
  }
}

// A code stream whose size marker claims 60000 x 60000 pixels in a few bytes
// is refused before the decoder allocates anything.
TEST(Jp2Reader, AHugeClaimIsRefusedFromTheHeader) {
  std::vector<uint8_t> j2k = ReadFile(kGood / "gray8.j2k");
  ASSERT_GT(j2k.size(), 50u);
  // SIZ follows SOC: FF4F FF51 Lsiz(2) Rsiz(2) Xsiz(4) Ysiz(4) XOsiz(4) YOsiz(4)
  // XTsiz(4) YTsiz(4): one tile of the whole size.
  ASSERT_EQ(j2k[2], 0xFF);
  ASSERT_EQ(j2k[3], 0x51);
  for (int i : {8, 12, 24, 28}) {
    j2k[i] = 0x00, j2k[i + 1] = 0x00, j2k[i + 2] = 0xEA, j2k[i + 3] = 0x60;
  }
  TIEJ2KImage img;
  std::string reason;
  EXPECT_FALSE(IEDecodeJPEG2000(j2k.data(), j2k.size(), img, reason));
  EXPECT_EQ(reason, "the picture is larger than this viewer allows");
}

}  // namespace
