/*
 * Loads JPEG XL pictures through TGlideIO, by path or from a memory stream, and checks pixels,
 * parameters and error texts. The animation test computes its expected frames in code and needs no
 * corpus; the other tests take a corpus picture and skip without it. Bad input is literal bytes, a
 * cut or altered copy of a good picture, or a small stored file. ReadFile supplies the bytes for
 * those copies, and LoadFromStream is told the format since a stream has no file name.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "load/glideio.h"
#include "support/core/corpus.h"
#include "support/core/rgba_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// tests/data/jxl/good/anim3.jxl: 8 x 8, lossless, looping for ever, frames of
// 100, 200 and 300 ms: red; red with a green 4 x 4 square at (2, 2); blue.
std::string Anim(int Frame) {
  // The number after "::" picks the frame, counted from 0: "anim3.jxl::2" is the blue one.
  std::string name = GS_TEST_DATA_DIR;
  name += "/jxl/good/anim3.jxl::";
  name += std::to_string(Frame);
  return name;
}

void ExpectFrame(TGlideIO& Io, int Frame) {
  SCOPED_TRACE(::testing::Message() << "frame " << Frame);
  TRgbaImage want{8, 8, {}};
  // Pixels are appended row by row, so y has to be the outer loop. The square covers 2 to 5 in
  // both directions.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool square = Frame == 1 && x >= 2 && x < 6 && y >= 2 && y < 6;
      const Bytes px = Frame == 2 ? Bytes{0, 0, 255, 255}
                       : square   ? Bytes{0, 255, 0, 255}
                                  : Bytes{255, 0, 0, 255};
      want.Pixels.insert(want.Pixels.end(), px.begin(), px.end());
    }
  EXPECT_EQ(CompareRgba(ToRgba(*Io.IEBitmap()), want), "");
}

TEST(JxlReader, AnimationFramesWithTheirDelaysInAnyOrder) {
  TGlideIO io;
  // One TGlideIO serves all the loads, so each request meets the state left by the one before:
  // steps forward, a repeat (2, 2), a jump back (2, 0), a skip (0, 2) and a step back (2, 1).
  for (int frame : {0, 1, 2, 2, 0, 2, 1}) {
    ASSERT_TRUE(io.LoadFromFile(Anim(frame), false)) << io.LastError();
    EXPECT_EQ(io.Params().ImageCount(), 3);
    EXPECT_EQ(io.Params().AnimationFrameCount, 3);
    EXPECT_EQ(io.Params().AnimationDelays, std::vector<int32_t>({100, 200, 300}));
    EXPECT_EQ(io.Params().AnimationPlays, 0);
    EXPECT_EQ(io.Params().ImageDelayTime(), 100 * (frame + 1));
    // Also the frames a kept decoder gives carry the picture's profile.
    EXPECT_TRUE(io.Params().InputICCProfile);
    ExpectFrame(io, frame);
  }
  // Frames count from 0, so 3 is the first index past the end.
  EXPECT_FALSE(io.LoadFromFile(Anim(3), false));
  EXPECT_EQ(io.LastError(), "the JPEG XL file has fewer frames than asked for");
}

TEST(JxlReader, SixteenBitSamplesKeepSixteenBitsWhenAsked) {
  GS_SKIP_WITHOUT_CORPUS("jxl");
  const std::string file = (CorpusDir() / "jxl/kimageformats/read/jxl/testcard_gray16.jxl").string();
  TGlideIO wide, narrow;
  // Has to be set before the load, which picks the pixel format.
  wide.Params().NativePixelFormat = true;
  ASSERT_TRUE(wide.LoadFromFile(file, false)) << wide.LastError();
  ASSERT_TRUE(narrow.LoadFromFile(file, false)) << narrow.LastError();
  EXPECT_EQ(wide.IEBitmap()->PixelFormat(), ie16g);
  EXPECT_EQ(narrow.IEBitmap()->PixelFormat(), ie8g);
  EXPECT_EQ(wide.Params().BitsPerSample, 16);
  EXPECT_EQ(CompareRgba(ToRgba(*narrow.IEBitmap()), ToRgba(*wide.IEBitmap()), 1), "");
}

// A code stream whose size header claims 60000 x 60000 and whose metadata is
// all default: 40 bytes.
Bytes HugeHeader() {
  std::string path = GS_TEST_DATA_DIR;
  path += "/jxl/malformed/huge_header.jxl";
  return ReadFile(path);
}

TEST(JxlReader, BadFilesFailWithTheirReason) {
  GS_SKIP_WITHOUT_CORPUS("jxl");
  const Bytes good =
      ReadFile((CorpusDir() / "jxl/kimageformats/read/jxl/rgb_lossless_noprof.jxl").string());
  // Also stops the test if the picture could not be read, before the cases below are cut from it.
  ASSERT_GT(good.size(), 1000u);
  Bytes damaged = good;
  // XOR with a nonzero value changes each byte it touches. The first 200 bytes and the length stay
  // as they were, so the expected reason is damage, not a wrong signature or truncation.
  for (size_t i = 200; i < damaged.size(); i += 7) damaged[i] ^= 0xA5;
  const struct {
    const char* Name;
    Bytes File;
    const char* Reason;
  } cases[] = {
      {"not JPEG XL", Bytes(40, 'x'), "not a JPEG XL file"},
      {"signature only", Bytes{0xFF, 0x0A}, "the file is truncated"},
      {"cut short", Bytes(good.begin(), good.begin() + good.size() / 2), "the file is truncated"},
      {"damaged", damaged, "the JPEG XL file is damaged"},
      {"huge picture", HugeHeader(), "the picture is larger than this viewer allows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGlideIO io;
    TIEMemoryStream s(c.File);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(io.LoadFromStream(s, ioJXL));
    EXPECT_EQ(io.LastError(), c.Reason);
    // 60000 x 60000 is 3.6 billion pixels; the limit catches a reader that starts decoding them
    // before refusing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(JxlReader, TruncatedFileKeepsTheRowsDelivered) {
  GS_SKIP_WITHOUT_CORPUS("jxl");
  const std::string file = (CorpusDir() / "jxl/kimageformats/read/jxl/rgb_lossless_noprof.jxl").string();
  const Bytes good = ReadFile(file);
  TGlideIO whole, cut;
  ASSERT_TRUE(whole.LoadFromFile(file, false));
  TIEMemoryStream s(Bytes(good.begin(), good.begin() + good.size() * 3 / 4));
  EXPECT_FALSE(cut.LoadFromStream(s, ioJXL));
  // The failed load must still leave a bitmap of full height. Only row 0 is compared, as Width * 3
  // bytes, which takes 24-bit pixels for granted.
  ASSERT_EQ(cut.IEBitmap()->Height(), whole.IEBitmap()->Height());
  // The first rows arrived; the last did not.
  EXPECT_EQ(0, std::memcmp(cut.IEBitmap()->GetScanline(0), whole.IEBitmap()->GetScanline(0),
                           static_cast<size_t>(whole.IEBitmap()->Width()) * 3));
}

}  // namespace
