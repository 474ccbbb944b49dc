// The resampling filters: kernel values, what every filter must keep (a flat
// picture, a thin line), the exact results the filters are defined by on
// small cases, the filtered road of the renderer, and the in-place resize.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bitmap/resample.h"
#include "common/platform.h"
#include "common/settings.h"
#include "render_support.h"

namespace {

using namespace rendertest;

TEST(ResampleKernel, ValuesAtKnownPoints) {
  const struct {
    TResampleFilter f;
    double x, value;
  } cases[] = {
      {rfTriangle, 0, 1},          {rfTriangle, 0.25, 0.75},    {rfTriangle, -1, 0},
      {rfHermite, 0.5, 0.5},       {rfHermite, 1, 0},           {rfBell, 0, 0.75},
      {rfBell, 1, 0.125},          {rfBell, 1.5, 0},            {rfBSpline, 0, 2.0 / 3},
      {rfBSpline, 1, 1.0 / 6},     {rfBSpline, -2, 0},          {rfLanczos3, 0, 1},
      {rfLanczos3, 1, 0},          {rfLanczos3, 0.5, 0.6079271}, {rfLanczos3, 3, 0},
      {rfMitchell, 0, 8.0 / 9},    {rfMitchell, 1, 1.0 / 18},   {rfMitchell, 1.5, -0.0347222},
      {rfNearest, 0.5, 1},         {rfNearest, -0.5, 0},        {rfLinear, -1, 0},
      {rfLinear, -0.5, 0.5},       {rfLinear, 1, 0},            {rfFastLinear, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(IEFilterKernel(c.f, c.x), c.value, 1e-6) << "filter " << c.f << " at " << c.x;
  const double support[] = {0, 1, 1, 1.5, 2, 3, 2, 1, 1, 0};
  for (int f = 0; f < 10; ++f) EXPECT_EQ(IEFilterSupport(TResampleFilter(f)), support[f]) << f;
}

// A picture of one colour stays that colour under every filter, made smaller
// and larger, in each format the resamplers take.
TEST(Resample, AFlatPictureStaysFlatUnderEveryFilter) {
  for (TIEPixelFormat pf : {ie24RGB, ie8g, ie16g, ie32RGB, ie48RGB, ie8p, ie1g, ieCMYK})
    for (int f = rfTriangle; f <= rfWICCubicHQ; ++f)
      for (auto [w, h] : {std::pair{5, 4}, std::pair{40, 29}}) {
        // The projections give black and white only; the thin line test has them.
        if (f == rfProjectBW || f == rfProjectWB) continue;
        TIEBitmap b(17, 11, pf);
        if (pf == ie8p) b.SetPalette(0, TRGB{30, 160, 90});
        b.Fill(pf == ie1g ? 1 : 0);
        if (pf != ie1g && pf != ie8p) b.Fill(pf == ie16g || pf == ie48RGB ? 40000 : 157);
        const TRGB want = b.GetPixels(3, 3);
        b.Resample(w, h, TResampleFilter(f));
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const TRGB got = b.GetPixels(x, y);
            ASSERT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 &&
                        std::abs(got.b - want.b) <= 1)
                << IEPixelFormatName(pf) << " filter " << f << " to " << w << "x" << h << " at "
                << x << "," << y << ": " << got << " for " << want;
          }
      }
}

// A black line one pixel wide on white, four times smaller: smoothing keeps it
// as gray where nearest pixels may drop it; the projections keep it black
// (black wins) or let it vanish (white wins).
TEST(Resample, AThinLineSurvivesAFourfoldReduction) {
  enum Expect { Gray, Black, Gone };
  const struct {
    TIEPixelFormat pf;
    TResampleFilter f;
    Expect e;
  } cases[] = {
      {ie24RGB, rfBilinear, Gray}, {ie24RGB, rfBicubic, Gray},    {ie24RGB, rfFastLinear, Gray},
      {ie24RGB, rfTriangle, Gray}, {ie24RGB, rfLanczos3, Gray},   {ie24RGB, rfMitchell, Gray},
      {ie8g, rfBilinear, Gray},    {ie8g, rfFastLinear, Gray},    {ie1g, rfFastLinear, Gray},
      {ie1g, rfBilinear, Gray},    {ie24RGB, rfProjectBW, Black}, {ie1g, rfProjectBW, Black},
      {ie24RGB, rfProjectWB, Gone}, {ie1g, rfProjectWB, Gone},
  };
  for (const auto& c : cases) {
    TIEBitmap b(64, 48, c.pf);
    b.Fill(c.pf == ie1g ? 1 : (c.pf == ie8g ? 255 : 0xFFFFFF));
    for (int32_t y = 0; y < 48; ++y) b.SetPixels(21, y, TRGB{0, 0, 0});
    b.Resample(16, 12, c.f);
    int32_t darkest = 255;
    for (int32_t x = 0; x < 16; ++x) darkest = std::min<int32_t>(darkest, b.GetPixels(x, 6).g);
    SCOPED_TRACE(testing::Message() << IEPixelFormatName(c.pf) << " filter " << c.f);
    if (c.e == Gray) {
      EXPECT_GT(darkest, 40);
      EXPECT_LT(darkest, 230);
      for (int32_t y = 0; y < 12; ++y) EXPECT_LT(b.GetPixels(5, y).g, 230) << "row " << y;
    } else {
      EXPECT_EQ(darkest, c.e == Black ? 0 : 255);
    }
  }
}

// The filters' definitions on cases small enough to work out by hand.
TEST(Resample, SmallCasesGiveTheDefinedValues) {
  // Enlarging 0, 255 to four pixels: each segment is sampled at its end.
  auto row = MakeBitmap(2, 1, ie8g);
  row->GetScanline(0)[1] = 255;
  TIEBitmap four(4, 1, ie8g);
  IEResampleEx(*row, four, nullptr, nullptr, rfBilinear);
  EXPECT_EQ(std::vector<uint8_t>(four.GetScanline(0), four.GetScanline(0) + 4),
            (std::vector<uint8_t>{128, 255, 255, 255}));

  // The kernel resampler maps the end pixels onto the end pixels.
  auto two = MakeRGB(2, 1, Gray(10));
  SetRGB(*two, 1, 0, Gray(250));
  TIEBitmap wide(4, 1, ie24RGB);
  IEResampleEx(*two, wide, nullptr, nullptr, rfTriangle);
  EXPECT_EQ(GetRGB(wide, 0, 0), Gray(10));
  EXPECT_EQ(GetRGB(wide, 3, 0), Gray(250));

  // An opaque red pixel next to a transparent black one: with the alpha, the
  // red does not fade into the invisible black.
  auto rb = MakeRGB(2, 1, TRGB{0, 0, 255});
  SetRGB(*rb, 1, 0, TRGB{0, 0, 0});
  auto alpha = MakeBitmap(2, 1, ie8g);
  alpha->GetScanline(0)[0] = 255;
  const TRGB red{0, 0, 255}, black{0, 0, 0}, halfRed{0, 0, 128};
  for (bool withAlpha : {true, false}) {
    TIEBitmap out(4, 2, ie24RGB);
    IEResampleEx(*rb, out, withAlpha ? alpha.get() : nullptr, nullptr, rfBilinear);
    for (int32_t y = 0; y < 2; ++y) {
      EXPECT_EQ(GetRGB(out, 0, y), withAlpha ? red : halfRed);
      EXPECT_EQ(GetRGB(out, 1, y), withAlpha ? red : black);
      EXPECT_EQ(GetRGB(out, 2, y), black);
      EXPECT_EQ(GetRGB(out, 3, y), black);
    }
  }

  // Fast linear copies at equal sizes; a 1-bit window of which half is set is 127.
  auto src = MakeRGB(3, 2, TRGB{1, 2, 3});
  TIEBitmap same(3, 2, ie24RGB);
  IEResampleEx(*src, same, nullptr, nullptr, rfFastLinear);
  EXPECT_EQ(GetRGB(same, 2, 1), (TRGB{1, 2, 3}));
  TIEBitmap bits(2, 2, ie1g, 0);
  bits.SetPixels_ie1g(0, 0, true);
  bits.SetPixels_ie1g(1, 1, true);
  TIEBitmap grayOut(1, 1, ie24RGB);
  IEResample1BitEx(bits, grayOut, rfFastLinear);
  EXPECT_EQ(GetRGB(grayOut, 0, 0), Gray(127));

  // One source pixel fills the destination under every filter.
  for (int f = rfTriangle; f <= rfWICCubicHQ; ++f) {
    if (f == rfProjectBW || f == rfProjectWB) continue;
    auto one = MakeRGB(1, 1, TRGB{9, 99, 199});
    TIEBitmap out(5, 3, ie24RGB);
    IEResampleEx(*one, out, nullptr, nullptr, TResampleFilter(f));
    EXPECT_EQ(GetRGB(out, 4, 2), (TRGB{9, 99, 199})) << "filter " << f;
  }
}

TEST(Resample, ThreadCountFollowsTheSettingsAndTheSourceSize) {
  TIEGlobalSettings& g = IEGlobalSettings();
  const TIEGlobalSettings saved = g;
  TIEBitmap small(255, 255, ie24RGB), large(256, 256, ie24RGB);
  EXPECT_EQ(IEResampleThreadCount(small), 1);
  EXPECT_EQ(IEResampleThreadCount(large), std::min(4, platform::CoreCount()));
  g.ImageProcMaxThreads = 2;
  EXPECT_EQ(IEResampleThreadCount(large), std::min(2, platform::CoreCount()));
  // One live row at a time: a picture in file storage is read by one thread.
  large.SetLocation(ieFile);
  if (large.Location() == ieFile) {
    EXPECT_EQ(IEResampleThreadCount(large), 1);
  }
  g = saved;
}

// --- the filtered road of the renderer ---------------------------------------

std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = MakeBitmap(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < 3 * w; ++x) b->GetScanline(y)[x] = uint8_t(rng());
  return b;
}

TEST(RenderFiltered, AtEqualSizesAFilterChangesNothing) {
  auto src = Noise(37, 23, 1);
  for (TResampleFilter f : {rfBilinear, rfLanczos3, rfFastLinear, rfProjectBW}) {
    auto plain = MakeRGB(50, 40, Gray(7)), filtered = MakeRGB(50, 40, Gray(7));
    RenderArgs a = Whole(*src, -3, 5, 37, 23);
    Render(*src, *plain, a);
    a.Filter = f;
    Render(*src, *filtered, a);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 50; ++x)
        ASSERT_EQ(GetRGB(*filtered, x, y), GetRGB(*plain, x, y)) << f << " at " << x << "," << y;
  }
}

// Painting a filtered picture in pieces gives the pixels of one full paint,
// whatever the pieces.
TEST(RenderFiltered, UpdateRectanglesGiveTheFullRendersPixels) {
  for (TResampleFilter f : {rfBilinear, rfFastLinear, rfLanczos3, rfBicubic}) {
    auto src = Noise(211, 157, f);
    auto full = MakeRGB(120, 90, Gray(3)), pieces = MakeRGB(120, 90, Gray(3));
    RenderArgs a;
    a.xDst = 4, a.yDst = -6, a.dxDst = 110, a.dyDst = 80;
    a.xSrc = 10, a.ySrc = 5, a.dxSrc = 190, a.dySrc = 140;
    a.Filter = f;
    a.SolidBackground = true;
    Render(*src, *full, a);
    for (int32_t top = 0; top < 90; top += 17)
      for (int32_t left = 0; left < 120; left += 29) {
        const TRect upd{left, top, left + 28, top + 16};
        RenderArgs p = a;
        p.UpdRect = &upd;
        Render(*src, *pieces, p);
      }
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < 120; ++x)
        ASSERT_EQ(GetRGB(*pieces, x, y), GetRGB(*full, x, y)) << f << " at " << x << "," << y;
  }
}

// The drawn pixels are the resampled visible part of the source, drawn 1:1.
TEST(RenderFiltered, DrawsTheResampledSourceRectangle) {
  auto src = Noise(90, 70, 5);
  TIEBitmap part;
  part.AssignRect(src.get(), TRect{10, 20, 70, 60});
  TIEBitmap want(30, 20, ie24RGB);
  IEResampleEx(part, want, nullptr, nullptr, rfBilinear);
  auto dst = MakeRGB(40, 30, Gray(0));
  RenderArgs a;
  a.xDst = 5, a.yDst = 4, a.dxDst = 30, a.dyDst = 20;
  a.xSrc = 10, a.ySrc = 20, a.dxSrc = 60, a.dySrc = 40;
  a.Filter = rfBilinear;
  Render(*src, *dst, a);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x)
      ASSERT_EQ(GetRGB(*dst, x + 5, y + 4), GetRGB(want, x, y)) << x << "," << y;
  EXPECT_EQ(GetRGB(*dst, 4, 4), Gray(0));
}

TEST(RenderFiltered, AnRGBAPictureIsScaledWithItsAlphaWhateverTheFilter) {
  auto src = Noise(40, 30, 9);
  src->SetPixelFormat(ie32RGB);
  src->SetAlphaLocation(iaRGBA);
  auto viaKernel = MakeRGB(20, 15, Gray(50)), viaArea = MakeRGB(20, 15, Gray(50));
  RenderArgs a = Whole(*src, 0, 0, 20, 15);
  a.Filter = rfLanczos3;
  Render(*src, *viaKernel, a);
  a.Filter = rfWICFant;
  Render(*src, *viaArea, a);
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(GetRGB(*viaKernel, x, y), GetRGB(*viaArea, x, y));
}

// The alpha channel is resampled with the picture and blends the result.
TEST(RenderFiltered, TheAlphaChannelIsResampledAlongside) {
  auto src = MakeRGB(40, 40, TRGB{0, 0, 255});
  TIEBitmap* alpha = src->AlphaChannel();
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) alpha->GetScanline(y)[x] = x < 20 ? 255 : 0;
  alpha->SyncFull();
  auto dst = MakeRGB(10, 10, Gray(255));
  RenderArgs a = Whole(*src, 0, 0, 10, 10);
  a.Filter = rfBilinear;
  Render(*src, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 2, 5), (TRGB{0, 0, 255}));
  EXPECT_EQ(GetRGB(*dst, 8, 5), Gray(255));
}

// A page of black and white made smaller shows the share of ink as gray.
TEST(RenderFiltered, ABlackAndWhitePictureMadeSmallerTurnsGray) {
  TIEBitmap page(40, 40, ie1g, 1);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; x += 2) page.SetPixels_ie1g(x, y, false);
  auto dst = MakeRGB(10, 10, Gray(9));
  RenderArgs a = Whole(page, 0, 0, 10, 10);
  a.Filter = rfBilinear;
  Render(page, *dst, a);
  // Every other column is black; a window takes in a neighbour's edge columns.
  for (int32_t x = 1; x < 9; ++x) {
    EXPECT_GT(GetRGB(*dst, x, 5).g, 90) << x;
    EXPECT_LT(GetRGB(*dst, x, 5).g, 160) << x;
  }
  a.Filter = rfProjectBW;
  Render(page, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 5, 5), Gray(0));
}

// Rows of a picture in file storage are read one at a time and copied; the
// result is the one the picture gives in memory.
TEST(Resample, APictureInFileStorageGivesTheSameResult) {
  for (TResampleFilter f : {rfBilinear, rfBicubic, rfFastLinear, rfLanczos3}) {
    auto mem = Noise(61, 47, 11);
    TIEBitmap file;
    file.SetMinFileSize(100);
    ASSERT_TRUE(file.Allocate(61, 47, ie24RGB));
    ASSERT_EQ(file.Location(), ieFile);
    for (int32_t y = 0; y < 47; ++y) std::memcpy(file.GetScanline(y), mem->GetScanline(y), 3 * 61);
    for (auto [w, h] : {std::pair{23, 19}, std::pair{130, 90}}) {
      TIEBitmap a(w, h, ie24RGB), b(w, h, ie24RGB);
      IEResampleEx(*mem, a, nullptr, nullptr, f);
      IEResampleEx(file, b, nullptr, nullptr, f);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(GetRGB(b, x, y), GetRGB(a, x, y)) << f << " at " << x << "," << y;
    }
  }
}

// --- Resample in place ---------------------------------------------------------

TEST(Resample, SizeRules) {
  const struct {
    int32_t nw, nh;
    bool aspect, shrinkOnly;
    int32_t w, h;
  } cases[] = {
      {50, 20, false, false, 50, 20},   {-1, 30, false, false, 60, 30},
      {40, -1, false, false, 40, 20},   {0, 30, false, false, 80, 30},
      {-50, -20, false, false, 50, 20}, {20, 20, true, false, 20, 10},
      {100, 10, true, false, 20, 10},   {100, 10, false, true, 80, 40},
      {40, 20, false, true, 40, 20},    {80, 40, false, false, 80, 40},
      {-1, -1, false, false, 1, 1},     {1, 0, false, false, 1, 40},
  };
  for (const auto& c : cases) {
    TIEBitmap b(80, 40, ie24RGB, 0);
    b.Resample(c.nw, c.nh, rfFastLinear, c.aspect, c.shrinkOnly);
    EXPECT_EQ(b.Width(), c.w) << c.nw << "x" << c.nh;
    EXPECT_EQ(b.Height(), c.h) << c.nw << "x" << c.nh;
  }
  TIEBitmap b(80, 40, ie24RGB, 0);
  b.Resample(0.25, rfBilinear);
  EXPECT_EQ(b.Width(), 20);
  EXPECT_EQ(b.Height(), 10);
  b.Resample(0.0, rfBilinear);
  EXPECT_EQ(b.Width(), 20);
}

TEST(Resample, KeepsPaletteAlphaAndNotifies) {
  TIEBitmap b(8, 8, ie8p, 0);
  b.SetPalette(3, TRGB{1, 2, 3});
  b.Fill(3);
  b.AlphaChannel()->Fill(100);
  b.AlphaChannel()->SyncFull();
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.Resample(4, 4, rfNone);
  EXPECT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.GetPalette(3), (TRGB{1, 2, 3}));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->Width(), 4);
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(3)[3], 100);
  EXPECT_GE(changes, 1);
  b.Resample(16, 12, rfBilinear);
  EXPECT_EQ(b.PixelFormat(), ie24RGB) << "a filtered palette picture becomes true colour";
  EXPECT_EQ(b.GetPixels(15, 11), (TRGB{1, 2, 3}));
  EXPECT_EQ(b.AlphaChannelOpt()->Width(), 16);
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(11)[15], 100);
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  ASSERT_TRUE(b.OnChanged);
}

TEST(Resample, RGBAPixelsKeepTheirAlphaUnderEveryFilter) {
  for (TResampleFilter f : {rfNone, rfLanczos3, rfFastLinear, rfBilinear}) {
    TIEBitmap b(12, 8, ie32RGB, 0);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 12; ++x) b.SetPixels_ie32RGB(x, y, TRGBA{10, 20, 30, 77});
    b.SetAlphaLocation(iaRGBA);
    b.Resample(6, 4, f);
    ASSERT_EQ(b.PixelFormat(), ie32RGB) << f;
    EXPECT_EQ(b.AlphaLocation(), iaRGBA) << f;
    EXPECT_EQ(b.GetPixels_ie32RGB(5, 3).a, 77) << f;
  }
}

TEST(Resample, AlphaFitSmoothsWithAntiAlias) {
  for (bool anti : {false, true}) {
    TIEBitmap b(8, 1, ie24RGB, 0);
    auto a = std::make_unique<TIEBitmap>(2, 1, ie8g, 0);
    a->GetScanline(0)[1] = 255;
    b.ReplaceAlphaChannel(std::move(a));
    b.SyncAlphaChannel(anti);
    ASSERT_EQ(b.AlphaChannelOpt()->Width(), 8);
    bool between = false;
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t v = b.AlphaChannelOpt()->GetScanline(0)[x];
      between = between || (v != 0 && v != 255);
    }
    EXPECT_EQ(between, anti);
  }
}

TEST(StretchRectTo, CopiesInTheSourceFormatAndWritesTheAlpha) {
  TIEBitmap src(4, 2, ie8g, 0);
  for (int32_t x = 0; x < 4; ++x) src.GetScanline(0)[x] = src.GetScanline(1)[x] = uint8_t(10 * x);
  TIEBitmap dst(10, 4, ie8g, 255);
  src.StretchRectTo(&dst, 1, 0, 8, 4, 0, 0, 4, 2, rfNone, 200, 0.5);
  EXPECT_EQ(dst.GetScanline(0)[1], 0);
  EXPECT_EQ(dst.GetScanline(3)[8], 30);
  EXPECT_EQ(dst.GetScanline(2)[0], 255) << "outside the rectangle nothing changes";
  EXPECT_EQ(dst.AlphaChannelOpt()->GetScanline(1)[4], 100);
  EXPECT_EQ(dst.AlphaChannelOpt()->GetScanline(1)[0], 255);

  // With a filter: the rectangle resampled to the destination size, then copied.
  TIEBitmap big(40, 20, ie24RGB, 0), want(10, 5, ie24RGB), out(12, 6, ie24RGB, 0);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) big.SetPixels_ie24RGB(x, y, Gray(uint8_t(x * 6)));
  IEResampleEx(big, want, nullptr, nullptr, rfBilinear);
  big.StretchRectTo(&out, 2, 1, 10, 5, 0, 0, 40, 20, rfBilinear);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(GetRGB(out, x + 2, 3), GetRGB(want, x, 2)) << x;
}

// A white square on transparent black, reduced so that every destination
// pixel of its edge straddles it: colour weighed by alpha stays white wherever
// anything of the square shows, for every filter; averaged apart from alpha,
// the transparent black made the edge gray.
TEST(Resample, TransparentColourDoesNotBleedIntoEdges) {
  for (TResampleFilter f : {rfBilinear, rfBicubic, rfLanczos3, rfTriangle}) {
    SCOPED_TRACE(f);
    TIEBitmap b(16, 16, ie24RGB, 0);
    TIEBitmap* a = b.AlphaChannel();
    a->Fill(0);
    for (int32_t y = 3; y < 13; ++y)
      for (int32_t x = 3; x < 13; ++x) {
        b.SetPixels_ie24RGB(x, y, TRGB{255, 255, 255});
        a->GetScanline(y)[x] = 255;
      }
    a->SyncFull();
    b.Resample(8, 8, f);
    ASSERT_EQ(b.Width(), 8);
    ASSERT_TRUE(b.HasAlphaChannel());
    int seen = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        if (b.AlphaChannel()->GetScanline(y)[x] > 8) {
          ++seen;
          EXPECT_GE(b.GetPixels(x, y).g, 250) << x << "," << y;
        }
    EXPECT_GT(seen, 16);
  }
}

}  // namespace
