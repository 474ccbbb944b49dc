// Large renders are split into bands drawn on several threads; a render whose
// source lives in file storage stays on one thread. The two must agree to the
// byte, at zooms that shrink, copy and enlarge, with and without blending.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "render_support.h"

using namespace rendertest;

namespace {

struct BandCase {
  const char* name;
  TIEPixelFormat format;
  bool alpha;
  int32_t dxSrc, dySrc;  // shown source part, drawn into 900 x 700
};

std::unique_ptr<TIEBitmap> RandomPicture(TIEPixelFormat pf, bool alpha, bool onDisk) {
  auto b = std::make_unique<TIEBitmap>();
  if (onDisk) b->SetMinFileSize(0);  // any size goes to a temporary file
  EXPECT_TRUE(b->Allocate(1200, 900, pf));
  std::mt19937 rng(7);
  std::vector<uint8_t> row(static_cast<size_t>(b->RowLen()));
  for (int32_t y = 0; y < b->Height(); ++y) {
    for (auto& v : row) v = static_cast<uint8_t>(rng());
    std::memcpy(b->GetScanline(y), row.data(), row.size());
  }
  if (pf == ie8p)
    for (int32_t i = 0; i < 256; ++i)
      b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  if (alpha) {
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < a->Height(); ++y)
      for (int32_t x = 0; x < a->Width(); ++x) a->GetScanline(y)[x] = uint8_t(x + 3 * y);
    a->SyncFull();
  }
  return b;
}

class RenderBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(RenderBands, MatchTheSingleThreadedRender) {
  const BandCase& c = GetParam();
  auto inMemory = RandomPicture(c.format, c.alpha, false);
  auto onDisk = RandomPicture(c.format, c.alpha, true);
  ASSERT_EQ(inMemory->Location(), ieMemory);
  ASSERT_EQ(onDisk->Location(), ieFile);

  auto a = MakeRGB(900, 700, Gray(40));
  auto b = MakeRGB(900, 700, Gray(40));
  RenderArgs args;
  args.dxDst = 900;
  args.dyDst = 700;
  args.xSrc = 10;
  args.ySrc = 5;
  args.dxSrc = c.dxSrc;
  args.dySrc = c.dySrc;
  args.SolidBackground = true;
  Render(*inMemory, *a, args);
  Render(*onDisk, *b, args);
  for (int32_t y = 0; y < 700; ++y)
    ASSERT_EQ(0, std::memcmp(a->GetScanline(y), b->GetScanline(y), 900 * 3)) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Zooms, RenderBands,
                         ::testing::Values(BandCase{"rgb_shrink", ie24RGB, false, 1150, 880},
                                           BandCase{"rgb_copy", ie24RGB, false, 900, 700},
                                           BandCase{"rgb_enlarge", ie24RGB, false, 230, 170},
                                           BandCase{"palette_enlarge", ie8p, false, 300, 233},
                                           BandCase{"rgba_blend_copy", ie32RGB, true, 900, 700},
                                           BandCase{"rgba_blend_enlarge", ie32RGB, true, 225, 175},
                                           BandCase{"gray_shrink", ie8g, false, 1180, 890}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
