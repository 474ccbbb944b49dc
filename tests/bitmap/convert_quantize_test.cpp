// Conversion of ie24RGB to ie8p: the gray ramp, the colours in order of
// appearance, and the two quantisers with the settings that choose them.
#include <cstdlib>

#include "bitmap/quantize.h"
#include "tests/bitmap/convert_support.h"

namespace {

using namespace converttest;

// Red across, green down, blue along the diagonal: a colour for every pixel,
// none of them gray.
void PaintGradient(TIEBitmap& b) {
  const int w = b.Width(), h = b.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixels_ie24RGB(x, y,
                          CreateRGB(uint8_t(x * 256 / w), uint8_t(y * 256 / h),
                                    uint8_t(x * 128 / w + y * 128 / h)));
}

// Mean over the pixels of the summed absolute channel differences between the
// original and its palette colour.
double MeanError(TIEBitmap& original, TIEBitmap& indexed) {
  double sum = 0;
  for (int y = 0; y < original.Height(); ++y)
    for (int x = 0; x < original.Width(); ++x) {
      const TRGB a = original.GetPixels_ie24RGB(x, y);
      const TRGB b = indexed.GetPalette(indexed.GetPixels_ie8(x, y));
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  return sum / (original.Width() * original.Height());
}

// The ie8p conversion of Source by copy, with N colours.
std::unique_ptr<TIEBitmap> Quantized(TIEBitmap& Source, int32_t N,
                                     TIELocation Location = ieMemory) {
  auto t = std::make_unique<TIEBitmap>();
  PlaceIn(*t, Location);
  EXPECT_TRUE(t->Allocate(Source.Width(), Source.Height(), ie8p));
  t->SetPaletteUsed(N);
  t->CopyAndConvertFormat(&Source);
  return t;
}

using QuantizeTest = BitmapTest;

TEST_F(QuantizeTest, FewColoursKeepTheirOrderOfAppearance) {
  for (TIELocation loc : {ieMemory, ieFile}) {
    TIEBitmap b;
    PlaceIn(b, loc);
    ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
    const TRGB a = CreateRGB(200, 10, 10), c = CreateRGB(10, 200, 10), d = CreateRGB(10, 10, 200);
    const TRGB pixels[2][3] = {{c, a, c}, {d, a, c}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) b.SetPixels_ie24RGB(x, y, pixels[y][x]);
    b.SetPixelFormat(ie8p);
    ASSERT_EQ(b.PixelFormat(), ie8p) << StorageName(loc);
    EXPECT_EQ(b.GetPalette(0), c);
    EXPECT_EQ(b.GetPalette(1), a);
    EXPECT_EQ(b.GetPalette(2), d);
    EXPECT_EQ(b.GetPalette(3), CreateRGB(0, 0, 0));
    EXPECT_EQ(RowBytes(b, 0), (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(RowBytes(b, 1), (std::vector<uint8_t>{2, 1, 0}));
  }
  // Exactly N colours still fit.
  TIEBitmap two(2, 1, ie24RGB);
  two.SetPixels_ie24RGB(0, 0, CreateRGB(1, 2, 3));
  two.SetPixels_ie24RGB(1, 0, CreateRGB(3, 2, 1));
  auto t = Quantized(two, 2);
  EXPECT_EQ(t->GetPalette(1), CreateRGB(3, 2, 1));
}

TEST_F(QuantizeTest, GrayImagesGetTheGrayRamp) {
  TIEBitmap b(16, 16, ie24RGB);
  for (int i = 0; i < 256; ++i)
    b.SetPixels_ie24RGB(i % 16, i / 16,
                        CreateRGB(uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)));
  auto t = Quantized(b, 256);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(t->GetPalette(i), CreateRGB(uint8_t(i), uint8_t(i), uint8_t(i)));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t->GetPixels_ie8(i % 16, i / 16), 255 - i);

  // Four grays: Trunc(i * 255 / 3 + 0.5) and index Trunc(R * 4 / 256).
  auto four = Quantized(b, 4);
  EXPECT_EQ(four->GetPalette(1), CreateRGB(85, 85, 85));
  EXPECT_EQ(four->GetPalette(3), CreateRGB(255, 255, 255));
  EXPECT_EQ(four->GetPixels_ie8(0, 0), 3);    // 255
  EXPECT_EQ(four->GetPixels_ie8(0, 8), 1);    // 127
  EXPECT_EQ(four->GetPixels_ie8(15, 15), 0);  // 0
}

TEST_F(QuantizeTest, HistogramBoxesOfARedRamp) {
  // 256 reds into 16 colours: 32 cells of 8 reds each, cut into 16 boxes of
  // two cells; each box's colour is its mean cell (2k + 0.5) times 8.
  IEGlobalSettings().ColorReductionAlgorithm = 1;
  TIEBitmap b(256, 1, ie24RGB);
  for (int x = 0; x < 256; ++x) b.SetPixels_ie24RGB(x, 0, CreateRGB(uint8_t(x), 0, 0));
  auto t = Quantized(b, 16);
  std::vector<int> reds;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(t->GetPalette(i).g, 0);
    EXPECT_EQ(t->GetPalette(i).b, 0);
    reds.push_back(t->GetPalette(i).r);
  }
  std::sort(reds.begin(), reds.end());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(reds[k], 16 * k + 4);
  for (int x = 0; x < 256; ++x)
    EXPECT_EQ(t->GetPalette(t->GetPixels_ie8(x, 0)).r, 16 * (x / 16) + 4) << x;
}

TEST_F(QuantizeTest, AlgorithmSettingChoosesTheQuantiser) {
  TIEBitmap b(64, 64, ie24RGB);
  PaintGradient(b);
  auto run = [&](int algorithm, int n) {
    IEGlobalSettings().ColorReductionAlgorithm = algorithm;
    return Quantized(b, n);
  };
  auto palettes = [](TIEBitmap& x, TIEBitmap& y, int n) {
    for (int i = 0; i < n; ++i)
      if (x.GetPalette(i) != y.GetPalette(i)) return false;
    return true;
  };
  auto histogram16 = run(1, 16), network16 = run(0, 16), auto16 = run(-1, 16);
  EXPECT_TRUE(palettes(*auto16, *histogram16, 16));  // fewer than 128 colours
  EXPECT_FALSE(palettes(*auto16, *network16, 16));
  auto histogram200 = run(1, 200), network200 = run(0, 200), auto200 = run(-1, 200);
  EXPECT_TRUE(palettes(*auto200, *network200, 200));  // 128 and more
  EXPECT_FALSE(palettes(*auto200, *histogram200, 200));
}

TEST_F(QuantizeTest, BothQuantisersStayCloseToTheImage) {
  TIEBitmap b(64, 64, ie24RGB);
  PaintGradient(b);
  struct Case {
    int algorithm, colors;
    double maxError;
  } cases[] = {{0, 256, 20}, {1, 256, 14}, {0, 32, 40}, {1, 32, 40}};
  for (const Case& c : cases) {
    IEGlobalSettings().ColorReductionAlgorithm = c.algorithm;
    for (TIELocation loc : {ieMemory, ieFile}) {
      auto t = Quantized(b, c.colors, loc);
      EXPECT_LT(MeanError(b, *t), c.maxError)
          << c.algorithm << " " << c.colors << " " << StorageName(loc);
      // Only the first N entries are used.
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_LT(t->GetPixels_ie8(x, y), c.colors);
    }
  }
}

TEST_F(QuantizeTest, NetworkSamplingFactorComesFromTheQualitySetting) {
  IEGlobalSettings().ColorReductionAlgorithm = 0;
  TIEBitmap b(128, 128, ie24RGB);
  PaintGradient(b);
  IEGlobalSettings().ColorReductionQuality = 1;
  auto fine = Quantized(b, 64);
  IEGlobalSettings().ColorReductionQuality = 30;
  auto coarse = Quantized(b, 64);
  bool differ = false;
  for (int i = 0; i < 64; ++i) differ = differ || fine->GetPalette(i) != coarse->GetPalette(i);
  EXPECT_TRUE(differ);
  EXPECT_LT(MeanError(b, *fine), 30);
  EXPECT_LT(MeanError(b, *coarse), 30);
}

TEST_F(QuantizeTest, NetworkMapsToTheNearestEntry) {
  // The search through the green-sorted network finds the same entry as a
  // search through all of them (sum of absolute differences).
  std::vector<TRGB> pixels;
  for (int i = 0; i < 5000; ++i)
    pixels.push_back(CreateRGB(uint8_t(i * 37), uint8_t(i * 11 + (i >> 5)), uint8_t(i * 101)));
  TIENeuQuant q(40, 3);
  q.Learn(pixels.data(), pixels.size());
  for (int i = 0; i < 4096; ++i) {
    const TRGB c = CreateRGB(uint8_t(i * 13), uint8_t(i * 7), uint8_t(i >> 4));
    int best = 1 << 30;
    for (int k = 0; k < q.Colors(); ++k) {
      const TRGB p = q.Color(k);
      best = std::min(best, std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b));
    }
    const TRGB got = q.Color(q.Map(c));
    EXPECT_EQ(std::abs(got.r - c.r) + std::abs(got.g - c.g) + std::abs(got.b - c.b), best) << i;
  }
}

TEST_F(QuantizeTest, TinyImagesTrainOnEveryPixel) {
  // Fewer pixels than the network's prime steps.
  IEGlobalSettings().ColorReductionAlgorithm = 0;
  TIEBitmap b(7, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x)
      b.SetPixels_ie24RGB(x, y, CreateRGB(uint8_t(x * 40), uint8_t(y * 100), 77));
  auto t = Quantized(b, 4);
  EXPECT_LT(MeanError(b, *t), 120);
}

}  // namespace
