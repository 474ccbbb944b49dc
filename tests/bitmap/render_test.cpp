/*
 * Draws tiny images whose results can be worked out by hand and compares single destination
 * pixels. The cases go from the tables that map destination to source pixels, through refused and
 * empty draws, clipping and the change callback, to blending, pixel formats, row copying and the
 * shorter entry points. Each test builds its own bitmaps; the file-mapping failure switch is the
 * one setting outside them and has to be turned off again. A test that sets FreeTables to false to
 * inspect computed tables must free them itself, while arrays it passed in stay its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bitmap/filebuffer.h"
#include "bitmap/iebitmap.h"
#include "common/exception.h"
#include "tests/bitmap/render_support.h"

namespace {

using namespace rendertest;

// Copies the first n entries, so a failed comparison prints the whole table. The table must hold
// at least n entries.
std::vector<int32_t> Table(const int32_t* t, int n) { return std::vector<int32_t>(t, t + n); }

// The step is 2 / 4 = 0.5 source pixels, so destination columns 0 to 3 fall on 0, 0.5, 1 and 1.5,
// which truncate to 0, 0, 1, 1. Rows work the same way, and each source pixel becomes a 2 x 2
// block.
TEST(RenderTables, TwoByTwoIntoFourByFour) {
  auto src = MakeBitmap(2, 2, ie24RGB);
  SetRGB(*src, 0, 0, CreateRGB(10, 0, 0));
  SetRGB(*src, 1, 0, CreateRGB(20, 0, 0));
  SetRGB(*src, 0, 1, CreateRGB(30, 0, 0));
  SetRGB(*src, 1, 1, CreateRGB(40, 0, 0));
  auto dst = MakeRGB(4, 4, Gray(0));
  RenderArgs a = Whole(*src, 0, 0, 4, 4);
  // Keeps the computed tables alive after the call, so that they can be compared and then freed
  // below.
  a.FreeTables = false;
  Render(*src, *dst, a);
  ASSERT_NE(a.XLUT, nullptr);
  ASSERT_NE(a.YLUT, nullptr);
  EXPECT_EQ(Table(a.XLUT, 4), (std::vector<int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(Table(a.YLUT, 4), (std::vector<int32_t>{0, 0, 1, 1}));
  IEFreeLUT(a.XLUT);
  IEFreeLUT(a.YLUT);
  const uint8_t expected[4][4] = {
      {10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetRGB(*dst, x, y).r, expected[y][x]) << x << "," << y;
}

// The step is 3 / 2 = 1.5, so column 1 falls on 1.5 and truncates to 1. The third source column,
// value 30, is not sampled at all; rounding up would have picked it.
TEST(RenderTables, ThreeColumnsIntoTwo) {
  auto src = MakeBitmap(3, 1, ie8g);
  src->GetScanline(0)[0] = 10;
  src->GetScanline(0)[1] = 20;
  src->GetScanline(0)[2] = 30;
  auto dst = MakeRGB(2, 1, Gray(0));
  RenderArgs a = Whole(*src, 0, 0, 2, 1);
  a.FreeTables = false;
  Render(*src, *dst, a);
  EXPECT_EQ(Table(a.XLUT, 2), (std::vector<int32_t>{0, 1}));
  IEFreeLUT(a.XLUT);
  IEFreeLUT(a.YLUT);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(10));
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray(20));
}

TEST(RenderTables, NegativeDestinationMovesTheSourceByRoundedSteps) {
  // rx = 0.5: the source start moves by Round(-xDst * 0.5), ties to even.
  struct Case {
    int32_t xDst;
    std::vector<int32_t> firstColumns;
    // This is 16 + xDst, the part of the 16 columns that remains right of the bitmap's left edge:
    // 16 - 3 = 13 for the first case.
    int32_t paintedWidth;
  } cases[] = {
      {-3, {2, 2, 3, 3}, 13},  // Round(1.5) = 2
      {-5, {2, 2, 3, 3}, 11},  // Round(2.5) = 2, not 3
      {-1, {0, 0, 1, 1}, 15},  // Round(0.5) = 0
      {-4, {2, 2, 3, 3}, 12},
  };
  for (const Case& c : cases) {
    auto src = MakeBitmap(8, 1, ie8g);
    // Each value names its column as 10 * (column + 1), so a painted 30 can only come from source
    // column 2. None equals the background 1, which marks untouched pixels.
    for (int x = 0; x < 8; ++x) src->GetScanline(0)[x] = static_cast<uint8_t>(10 * (x + 1));
    auto dst = MakeRGB(20, 1, Gray(1));
    RenderArgs a = Whole(*src, c.xDst, 0, 16, 1);
    a.FreeTables = false;
    Render(*src, *dst, a);
    ASSERT_NE(a.XLUT, nullptr);
    EXPECT_EQ(Table(a.XLUT, 4), c.firstColumns) << "xDst " << c.xDst;
    IEFreeLUT(a.XLUT);
    IEFreeLUT(a.YLUT);
    EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(uint8_t(10 * (c.firstColumns[0] + 1))));
    // The two checks enclose the right edge: the last painted column must have changed and the one
    // after it must not.
    EXPECT_NE(GetRGB(*dst, c.paintedWidth - 1, 0), Gray(1)) << "xDst " << c.xDst;
    EXPECT_EQ(GetRGB(*dst, c.paintedWidth, 0), Gray(1)) << "xDst " << c.xDst;
  }
}

TEST(RenderTables, SourceOutsideThePictureMovesTheDestination) {
  // xSrc = -2 at 2x: Round(2 / 0.5) = 4 destination columns are skipped.
  auto src = MakeBitmap(4, 1, ie8g);
  for (int x = 0; x < 4; ++x) src->GetScanline(0)[x] = static_cast<uint8_t>(10 * (x + 1));
  auto dst = MakeRGB(12, 1, Gray(1));
  RenderArgs a;
  a.xDst = 0;
  a.dxDst = 12;
  a.dyDst = 1;
  a.xSrc = -2;
  // Six source columns over twelve destination columns give the step 0.5. Two of the six lie left
  // of the picture, so the four real ones fill destination columns 4 to 11, and column 11 shows
  // the last one, 40.
  a.dxSrc = 6;
  a.dySrc = 1;
  Render(*src, *dst, a);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(GetRGB(*dst, x, 0), Gray(1)) << x;
  EXPECT_EQ(GetRGB(*dst, 4, 0), Gray(10));
  EXPECT_EQ(GetRGB(*dst, 5, 0), Gray(10));
  EXPECT_EQ(GetRGB(*dst, 11, 0), Gray(40));
}

// Entry 0 belongs to the first painted column or row, not to the destination's origin. The
// rectangle includes its right and bottom edges, so columns 3 to 6 need four entries and rows 4 to
// 8 need five.
TEST(RenderTables, ComputedTablesStartAtThePaintedArea) {
  auto src = MakeBitmap(10, 10, ie8g);
  auto dst = MakeRGB(10, 10, Gray(0));
  TRect upd{3, 4, 6, 8};
  RenderArgs a = Whole(*src, 0, 0, 10, 10);
  a.UpdRect = &upd;
  a.FreeTables = false;
  Render(*src, *dst, a);
  EXPECT_EQ(Table(a.XLUT, 4), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(Table(a.YLUT, 5), (std::vector<int32_t>{4, 5, 6, 7, 8}));
  IEFreeLUT(a.XLUT);
  IEFreeLUT(a.YLUT);
}

TEST(RenderTables, CallersTablesDecideTheSourcePixel) {
  auto src = MakeBitmap(4, 4, ie8g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src->GetScanline(y)[x] = static_cast<uint8_t>(16 * y + x);
  auto dst = MakeRGB(6, 6, Gray(255));
  // Mirrored columns; the last two rows point past the source, so they are not painted.
  int32_t xt[4] = {3, 2, 1, 0};
  int32_t yt[4] = {1, 1, 4, 7};
  // The picture starts at (1, 1), so xt[0] and yt[0] serve destination column 1 and row 1.
  RenderArgs a = Whole(*src, 1, 1, 4, 4);
  a.XLUT = xt;
  a.YLUT = yt;
  a.FreeTables = false;
  Render(*src, *dst, a);
  EXPECT_EQ(a.XLUT, xt);  // a caller's table is neither replaced nor freed
  // Row 1 reads yt[0] = 1 and column 1 reads xt[0] = 3, so the source value is 16 * 1 + 3 = 19. At
  // (4, 2) the tables give row 1, column 0, hence 16.
  EXPECT_EQ(GetRGB(*dst, 1, 1), Gray(16 + 3));
  EXPECT_EQ(GetRGB(*dst, 4, 2), Gray(16 + 0));
  // Destination rows 3 and 4 read yt[2] = 4 and yt[3] = 7, both beyond the last source row 3, so
  // the background 255 stays.
  EXPECT_EQ(GetRGB(*dst, 2, 3), Gray(255));
  EXPECT_EQ(GetRGB(*dst, 2, 4), Gray(255));
}

TEST(RenderTables, OneToOneCopiesRowsWithoutConsultingTables) {
  auto src = MakeBitmap(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) SetRGB(*src, x, y, CreateRGB(uint8_t(x), uint8_t(y), 9));
  auto dst = MakeRGB(8, 8, Gray(255));
  // All-zero tables would paint source pixel (0, 0) everywhere, so the varied picture expected
  // below proves that they were not used. FreeTables keeps its default true although these are
  // stack arrays: the renderer may free only tables it made itself.
  int32_t xt[5] = {0, 0, 0, 0, 0};
  int32_t yt[3] = {0, 0, 0};
  RenderArgs a = Whole(*src, 2, 1, 5, 3);
  a.XLUT = xt;
  a.YLUT = yt;
  Render(*src, *dst, a);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(GetRGB(*dst, x + 2, y + 1), CreateRGB(uint8_t(x), uint8_t(y), 9));
  // Any other source format goes through the tables even at 1:1.
  auto gray = MakeBitmap(5, 3, ie8g);
  for (int x = 0; x < 5; ++x) gray->GetScanline(0)[x] = static_cast<uint8_t>(x + 50);
  RenderArgs g = Whole(*gray, 0, 0, 5, 3);
  g.XLUT = xt;
  g.YLUT = yt;
  Render(*gray, *dst, g);
  // The tables lead to source (0, 0), value 50. A direct copy would have given the zero of source
  // row 2 instead.
  EXPECT_EQ(GetRGB(*dst, 4, 2), Gray(50));
}

TEST(RenderFailures, DestinationMustBe24RGB) {
  auto src = MakeBitmap(2, 2, ie24RGB);
  auto dst = MakeBitmap(4, 4, ie8g);
  RenderArgs a = Whole(*src, 0, 0, 4, 4);
  try {
    Render(*src, *dst, a);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Dest bitmap must be ie24RGB");
  }
  // Empty rectangles are tested first: nothing to draw, nothing raised.
  RenderArgs empty = Whole(*src, 0, 0, 0, 4);
  EXPECT_NO_THROW(Render(*src, *dst, empty));
}

TEST(RenderFailures, NothingToPaintLeavesTheDestinationAlone) {
  auto src = MakeRGB(4, 4, Gray(200));
  auto dst = MakeRGB(10, 10, Gray(7));
  int changed = 0;
  // The callback must stay silent too: a draw that paints nothing may not announce a change.
  dst->OnChanged = [&](TIEBitmap*) { ++changed; };
  const TRect outside{6, 6, 9, 9};
  const TRect leftOfBitmap{-5, 2, -1, 5};
  const TRect aboveBitmap{2, -6, 5, -2};
  struct Case {
    const char* what;
    RenderArgs args;
  } cases[] = {
      {"update rectangle outside", Whole(*src, 2, 2, 3, 3)},
      {"update rectangle left of the bitmap", Whole(*src, 0, 0, 5, 5)},
      {"update rectangle above the bitmap", Whole(*src, 0, 0, 5, 5)},
      {"destination right of the bitmap", Whole(*src, 10, 0, 4, 4)},
      {"destination below the bitmap", Whole(*src, 0, 10, 4, 4)},
      {"destination entirely left", Whole(*src, -8, 0, 4, 4)},
      {"source entirely right", Whole(*src, 0, 0, 4, 4)},
      {"zero source width", Whole(*src, 0, 0, 4, 4)},
  };
  // The fields that Whole does not set are filled in by position, so these indexes must follow any
  // reordering of the cases. The rectangles are passed by address and have to live until the loop
  // ends.
  cases[0].args.UpdRect = &outside;
  cases[1].args.UpdRect = &leftOfBitmap;
  cases[2].args.UpdRect = &aboveBitmap;
  // The source is 4 pixels wide, so starting at column 4 leaves no column to read.
  cases[6].args.xSrc = 4;
  cases[7].args.dxSrc = 0;
  for (Case& c : cases) {
    Render(*src, *dst, c.args);
    EXPECT_EQ(changed, 0) << c.what;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(GetRGB(*dst, x, y), Gray(7)) << c.what;
  }
}

TEST(RenderFailures, AFileRowThatCannotBeMappedStillReportsTheChange) {
  // The 1:1 block copy and the scaled road alike: the failure stays inside
  // the renderer, and the destination hears of what was drawn before it.
  struct Case {
    const char* road;
    int32_t dxDst, dyDst;
  } cases[] = {{"one to one", 4, 4}, {"scaled", 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    TIEBitmap src;
    // A minimum file size of 0 puts even this small image into a file, which the Location check
    // confirms; an image in memory would not meet the mapping failure.
    src.SetMinFileSize(0);
    ASSERT_TRUE(src.Allocate(4, 4, ie24RGB));
    ASSERT_EQ(src.Location(), ieFile);
    for (int32_t y = 0; y < 4; ++y) SetRGB(src, 0, y, CreateRGB(9, 9, 9));
    auto dst = MakeRGB(10, 10, Gray(7));
    int changed = 0;
    dst->OnChanged = [&](TIEBitmap*) { ++changed; };
    // Set only after the source is allocated and written, because those steps need its rows as
    // well. It must be off again before the next pass allocates its own source; EXPECT_NO_THROW
    // catches an exception, so the reset below is reached either way.
    IESetFileMapFailureForTesting(true);
    RenderArgs a = Whole(src, 0, 0, c.dxDst, c.dyDst);
    EXPECT_NO_THROW(Render(src, *dst, a));
    IESetFileMapFailureForTesting(false);
    EXPECT_EQ(changed, 1);
  }
}

// The painted area is the overlap of three rectangles: the destination at 2 to 9, the update
// rectangle and the bitmap itself. That leaves columns 3 to 5 and rows 4 to 9, since the bottom of
// 20 is cut to the last row.
TEST(RenderArea, UpdateRectangleLimitsThePaintAndChangedIsCalledOnce) {
  auto src = MakeRGB(4, 4, Gray(200));
  auto dst = MakeRGB(10, 10, Gray(7));
  int changed = 0;
  dst->OnChanged = [&](TIEBitmap*) { ++changed; };
  const TRect upd{3, 4, 5, 20};  // right and bottom inclusive; bottom beyond the picture
  RenderArgs a = Whole(*src, 2, 2, 8, 8);
  a.UpdRect = &upd;
  Render(*src, *dst, a);
  EXPECT_EQ(changed, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 3 && x <= 5 && y >= 4;
      EXPECT_EQ(GetRGB(*dst, x, y), Gray(inside ? 200 : 7)) << x << "," << y;
    }
}

// Blending adds (weight * (source - destination)) >> 8, and 255 * 255 = 65025 shifted by 8 is 254.
// The divisor is 256, so even the highest weight falls one short of white.
TEST(RenderBlend, WhiteOverBlackWithWeight255Gives254) {
  auto src = MakeRGB(2, 1, Gray(255));
  TIEBitmap* alpha = src->AlphaChannel();
  alpha->GetScanline(0)[0] = 255;
  alpha->GetScanline(0)[1] = 0;
  // The bytes were written directly, so the flag is cleared by hand; a channel marked full is not
  // blended, and the 0 in the second pixel would be ignored.
  alpha->SetFull(false);
  auto dst = MakeRGB(2, 1, Gray(0));
  RenderArgs a = Whole(*src, 0, 0, 2, 1);
  Render(*src, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(254));
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray(0));
  // Without EnableAlpha the picture is opaque.
  a.EnableAlpha = false;
  Render(*src, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray(255));
}

// The result is 255 rather than the 254 that blending with weight 255 gives, which shows that a
// full channel takes the opaque path.
TEST(RenderBlend, AFullAlphaChannelDoesNotBlend) {
  auto src = MakeRGB(2, 1, Gray(255));
  src->AlphaChannel()->Fill(255);
  ASSERT_TRUE(src->AlphaChannelOpt()->Full());
  auto dst = MakeRGB(2, 1, Gray(0));
  RenderArgs a = Whole(*src, 0, 0, 2, 1);
  Render(*src, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(255));
}

// The source has no alpha here, so one weight holds for the whole image. For 0.5 the inner product
// 127.5 truncates to 127 and the outer 63.5 to 63; white over black then gives 16065 >> 8 = 62.
TEST(RenderBlend, ConstantWeightFromTransparencyAndOpacity) {
  struct Case {
    int32_t transparency;
    double opacity;
    uint8_t src, dst, expected;
  } cases[] = {
      // Opacity enters twice: E = Trunc(0.5 * Trunc(255 * 0.5)) = 63.
      {255, 0.5, 255, 0, (63 * 255) >> 8},
      {255, 0.5, 200, 100, 100 + ((63 * 100) >> 8)},
      {128, 1.0, 255, 0, (128 * 255) >> 8},
      // Toward a darker source the step rounds toward minus infinity.
      {128, 1.0, 0, 255, 255 - 128},
      {0, 1.0, 255, 0, 0},
      {255, 0.0, 255, 17, 17},
  };
  for (const Case& c : cases) {
    auto src = MakeRGB(1, 1, Gray(c.src));
    auto dst = MakeRGB(1, 1, Gray(c.dst));
    RenderArgs a = Whole(*src, 0, 0, 1, 1);
    a.Transparency = c.transparency;
    a.Opacity = c.opacity;
    Render(*src, *dst, a);
    EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(c.expected)) << c.transparency << " " << c.opacity;
  }
}

// With an alpha channel the weight is worked out for each pixel as the smaller of Transparency and
// alpha, times Opacity, truncated. Opacity enters once here, unlike in the constant weight: the
// first pixel gets 50, not 25.
TEST(RenderBlend, AlphaWeightIsLimitedByTransparencyAndScaledByOpacity) {
  auto src = MakeRGB(3, 1, Gray(255));
  uint8_t* a = src->AlphaChannel()->GetScanline(0);
  a[0] = 200;
  a[1] = 50;
  a[2] = 0;
  src->AlphaChannel()->SetFull(false);
  auto dst = MakeRGB(3, 1, Gray(0));
  RenderArgs r = Whole(*src, 0, 0, 3, 1);
  r.Transparency = 100;
  r.Opacity = 0.5;
  Render(*src, *dst, r);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray((50 * 255) >> 8));  // Trunc(0.5 * min(100, 200))
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray((25 * 255) >> 8));  // Trunc(0.5 * min(100, 50))
  EXPECT_EQ(GetRGB(*dst, 2, 0), Gray(0));
}

TEST(RenderBlend, FourthByteUnderRGBA) {
  auto src = MakeBitmap(2, 1, ie32RGB);
  uint8_t* p = src->GetScanline(0);
  // Both pixels are white and differ only in the fourth byte, so any difference in the result
  // comes from alpha.
  const uint8_t px[8] = {255, 255, 255, 255, 255, 255, 255, 0};
  std::memcpy(p, px, 8);
  src->SetAlphaLocation(iaRGBA);
  ASSERT_EQ(src->AlphaLocation(), iaRGBA);
  auto dst = MakeRGB(2, 1, Gray(0));
  RenderArgs a = Whole(*src, 0, 0, 2, 1);
  Render(*src, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(254));
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray(0));
  // Under iaAlphaChannel, with no alpha channel, the fourth byte is not alpha.
  auto plain = MakeBitmap(2, 1, ie32RGB);
  std::memcpy(plain->GetScanline(0), px, 8);
  ASSERT_EQ(plain->AlphaLocation(), iaAlphaChannel);
  Render(*plain, *dst, a);
  // The second pixel was still black after the first draw, so 255 proves that it was painted in
  // spite of its fourth byte being 0.
  EXPECT_EQ(GetRGB(*dst, 1, 0), Gray(255));
}

// Two alpha columns are stretched over four image columns: columns 0 and 1 take the 0, columns 2
// and 3 the 255. The single alpha row serves both image rows, so row 1 is checked.
TEST(RenderBlend, AlphaChannelOfAnotherSizeIsScaledToTheImage) {
  auto src = MakeRGB(4, 2, Gray(255));
  TIEBitmap* small = src->AlphaChannel();
  small->SetWidth(2);
  small->SetHeight(1);
  ASSERT_EQ(small->Width(), 2);
  small->GetScanline(0)[0] = 0;
  small->GetScanline(0)[1] = 255;
  small->SetFull(false);
  auto dst = MakeRGB(4, 2, Gray(0));
  RenderArgs a = Whole(*src, 0, 0, 4, 2);
  Render(*src, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 1, 1), Gray(0));
  EXPECT_EQ(GetRGB(*dst, 2, 1), Gray(254));
}

// One source format: how its pixels are written and what they look like.
struct FormatCase {
  TIEPixelFormat format;
  std::function<void(TIEBitmap&)> fill;  // three pixels in row 0
  TRGB expected[3];
};

// The fill functions outlive this call inside the returned vector, so they capture put and put16
// by value; a reference would dangle. Both helpers copy raw bytes into row 0 without a length
// check, and put16 stores the words in the machine's byte order.
std::vector<FormatCase> FormatCases() {
  auto put = [](TIEBitmap& b, std::initializer_list<uint8_t> bytes) {
    std::memcpy(b.GetScanline(0), std::data(bytes), bytes.size());
  };
  auto put16 = [](TIEBitmap& b, std::initializer_list<uint16_t> words) {
    std::memcpy(b.GetScanline(0), std::data(words), 2 * words.size());
  };
  return {
      {ie24RGB,
       [=](TIEBitmap& b) {
         put(b, {30, 20, 10, 100, 150, 200, 0, 0, 255});
       },
       {CreateRGB(10, 20, 30), CreateRGB(200, 150, 100), CreateRGB(255, 0, 0)}},
      {ie32RGB,
       [=](TIEBitmap& b) {
         // The fourth bytes 7, 0 and 99 must have no effect, since the bitmap keeps its default
         // alpha location.
         put(b, {30, 20, 10, 7, 100, 150, 200, 0, 0, 0, 255, 99});
       },
       {CreateRGB(10, 20, 30), CreateRGB(200, 150, 100), CreateRGB(255, 0, 0)}},
      {ie1g, [=](TIEBitmap& b) { put(b, {0xA0}); }, {Gray(255), Gray(0), Gray(255)}},
      {ie8g,
       [=](TIEBitmap& b) {
         put(b, {77, 200, 0});
       },
       {Gray(77), Gray(200), Gray(0)}},
      {ie8p,
       [=](TIEBitmap& b) {
         put(b, {3, 250, 0});
         b.SetPalette(3, CreateRGB(1, 2, 3));
         b.SetPalette(250, CreateRGB(250, 128, 7));
         b.SetPalette(0, CreateRGB(9, 9, 9));
       },
       {CreateRGB(1, 2, 3), CreateRGB(250, 128, 7), Gray(9)}},
      {ie16g,
       [=](TIEBitmap& b) {
         // Only the high byte counts, with no rounding: 0x80FF gives 0x80, not 0x81.
         put16(b, {0x80FF, 0x1234, 0xFFFF});
       },
       {Gray(0x80), Gray(0x12), Gray(255)}},
      {ie32f,
       [=](TIEBitmap& b) {
         // The range 0 to 1 maps to 0 to 255 with truncation, so 0.5 gives 127. Values outside it
         // are clamped: 1.5 to 255 and -0.25 to 0.
         const float v[3] = {0.5f, 1.5f, -0.25f};
         std::memcpy(b.GetScanline(0), v, sizeof v);
       },
       {Gray(127), Gray(255), Gray(0)}},
      {ieCMYK,
       [=](TIEBitmap& b) {
         // Here 255 means no ink, and the fourth byte scales the other three: 200 * 128 / 255 is
         // about 100. A fourth byte of 0 gives black whatever the rest holds.
         put(b, {255, 128, 0, 255, 200, 100, 50, 128, 255, 255, 255, 0});
       },
       {CreateRGB(255, 128, 0), CreateRGB(100, 50, 25), Gray(0)}},
      {ieCIELab,
       [=](TIEBitmap& b) {
         // The first byte is lightness on a scale of 255, and zeros in the other two give a
         // neutral gray. The last pixel, lightness 135 * 100 / 255 = 52.9 with 80 and 67, lies
         // close to pure sRGB red.
         put(b, {255, 0, 0, 128, 0, 0, 135, 80, 67});
       },
       {Gray(255), Gray(119), CreateRGB(254, 0, 0)}},
      {ie48RGB,
       [=](TIEBitmap& b) {
         // The words run red, green, blue, the reverse of the byte order in ie24RGB, and again
         // only the high byte survives, so 0x00FF becomes 0.
         put16(b, {0x1234, 0x5678, 0x9ABC, 0xFFFF, 0, 0x00FF, 0x8000, 0x8000, 0x8000});
       },
       {CreateRGB(0x12, 0x56, 0x9A), CreateRGB(255, 0, 0), Gray(128)}},
  };
}

TEST(RenderFormats, OpaqueRenderers) {
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(IEPixelFormatName(c.format));
    auto src = MakeBitmap(3, 1, c.format);
    c.fill(*src);
    // Each source pixel doubled: the repeated columns and rows come through too.
    auto dst = MakeRGB(6, 2, Gray(33));
    RenderArgs a = Whole(*src, 0, 0, 6, 2);
    Render(*src, *dst, a);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(GetRGB(*dst, x, y), c.expected[x / 2]) << x << "," << y;
  }
}

TEST(RenderFormats, BlendingRenderers) {
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(IEPixelFormatName(c.format));
    auto src = MakeBitmap(3, 1, c.format);
    c.fill(*src);
    // Three different components, so that swapped channels in the destination would show.
    auto dst = MakeRGB(3, 1, CreateRGB(100, 50, 200));
    RenderArgs a = Whole(*src, 0, 0, 3, 1);
    a.Transparency = 192;
    Render(*src, *dst, a);
    for (int x = 0; x < 3; ++x) {
      // This repeats the renderer's arithmetic, including the shift of a negative product: from 50
      // to 20 it is 192 * -30 = -5760, which gives -23 and the result 27.
      auto mix = [](int d, int s) { return uint8_t(d + ((192 * (s - d)) >> 8)); };
      const TRGB e = c.expected[x];
      EXPECT_EQ(GetRGB(*dst, x, 0), CreateRGB(mix(100, e.r), mix(50, e.g), mix(200, e.b))) << x;
    }
  }
}

// Eleven pixels cross into a second byte, of which only the top three bits are used, so both the
// bit order and the step to the next byte are tested.
TEST(RenderFormats, OneBitSourceAtEveryBitPosition) {
  auto src = MakeBitmap(11, 1, ie1g);
  src->GetScanline(0)[0] = 0x5A;  // 0101 1010
  src->GetScanline(0)[1] = 0xC0;  // 110
  auto dst = MakeRGB(11, 1, Gray(33));
  RenderArgs a = Whole(*src, 0, 0, 11, 1);
  Render(*src, *dst, a);
  const int bits[11] = {0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0};
  for (int x = 0; x < 11; ++x) EXPECT_EQ(GetRGB(*dst, x, 0), Gray(bits[x] ? 255 : 0)) << x;
}

// With 12 bytes to a row there is no padding, so fetching a pixel as four bytes would run past the
// end of the second row. Destination column 7 falls on source column 3 and needs that last pixel;
// column 8 lies outside the drawing and must stay black.
TEST(RenderFormats, LastColumnOfAnUnpaddedRow) {
  // Four ie24RGB pixels fill a row exactly; the last one must be read alone.
  auto src = MakeBitmap(4, 2, ie24RGB);
  ASSERT_EQ(src->RowLen(), 12);
  for (int x = 0; x < 4; ++x) {
    SetRGB(*src, x, 0, CreateRGB(uint8_t(10 + x), 1, 2));
    SetRGB(*src, x, 1, CreateRGB(uint8_t(20 + x), 3, 4));
  }
  auto dst = MakeRGB(9, 2, Gray(0));
  RenderArgs a = Whole(*src, 0, 0, 8, 2);
  Render(*src, *dst, a);
  EXPECT_EQ(GetRGB(*dst, 7, 0), CreateRGB(13, 1, 2));
  EXPECT_EQ(GetRGB(*dst, 7, 1), CreateRGB(23, 3, 4));
  EXPECT_EQ(GetRGB(*dst, 8, 0), Gray(0));
}

TEST(RenderSolidBackground, RepeatedRowsCopyTheWholeRowAbove) {
  auto src = MakeRGB(1, 2, Gray(200));
  SetRGB(*src, 0, 1, Gray(100));
  auto makeDst = [] {
    auto d = MakeRGB(4, 4, Gray(0));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) SetRGB(*d, x, y, Gray(uint8_t(10 * y + x)));
    return d;
  };
  // The promise of a uniform background lets row 1 be row 0 copied, background too.
  auto solid = makeDst();
  // Two source rows over four destination rows give the row table 0, 0, 1, 1, so rows 1 and 3 are
  // the repeated ones. The picture covers only columns 1 and 2.
  RenderArgs a = Whole(*src, 1, 0, 2, 4);
  a.SolidBackground = true;
  Render(*src, *solid, a);
  EXPECT_EQ(GetRGB(*solid, 0, 1), Gray(0));
  EXPECT_EQ(GetRGB(*solid, 3, 1), Gray(3));
  EXPECT_EQ(GetRGB(*solid, 1, 1), Gray(200));
  // Row 3 is a copy of row 2, so its background is 20 where 30 stood before.
  EXPECT_EQ(GetRGB(*solid, 0, 3), Gray(20));
  EXPECT_EQ(GetRGB(*solid, 2, 3), Gray(100));
  // Without it only the painted columns change.
  auto plain = makeDst();
  a.SolidBackground = false;
  Render(*src, *plain, a);
  EXPECT_EQ(GetRGB(*plain, 0, 1), Gray(10));
  EXPECT_EQ(GetRGB(*plain, 3, 1), Gray(13));
  EXPECT_EQ(GetRGB(*plain, 1, 1), Gray(200));
  EXPECT_EQ(GetRGB(*plain, 2, 3), Gray(100));
  // Formats without the row copy leave the background alone even with the promise.
  auto gray = MakeBitmap(1, 2, ie8g);
  gray->GetScanline(0)[0] = 200;
  auto g = makeDst();
  RenderArgs b = Whole(*gray, 1, 0, 2, 4);
  b.SolidBackground = true;
  Render(*gray, *g, b);
  EXPECT_EQ(GetRGB(*g, 0, 1), Gray(10));
  EXPECT_EQ(GetRGB(*g, 1, 1), Gray(200));
}

TEST(RenderEntryPoints, DrawAndEx) {
  auto src = MakeRGB(2, 2, Gray(255));
  // Only this alpha pixel is written; the 254 expected beside it relies on the rest of the new
  // channel being 255.
  src->AlphaChannel()->GetScanline(0)[0] = 0;
  src->AlphaChannel()->SetFull(false);
  auto dst = MakeRGB(5, 5, Gray(0));
  src->DrawToTIEBitmap(dst.get(), 3, 3);
  EXPECT_EQ(GetRGB(*dst, 3, 3), Gray(0));  // alpha is on: transparent pixel
  EXPECT_EQ(GetRGB(*dst, 4, 3), Gray(254));
  EXPECT_EQ(GetRGB(*dst, 2, 3), Gray(0));
  // The argument false turns alpha off, so the transparent pixel is now drawn as plain white. At
  // double width and single height the picture covers columns 0 to 3 and rows 0 and 1.
  src->RenderToTIEBitmapEx(dst.get(), 0, 0, 4, 2, 0, 0, 2, 2, false, 255, rfNone, ielNormal, 1.0);
  EXPECT_EQ(GetRGB(*dst, 0, 0), Gray(255));
  EXPECT_EQ(GetRGB(*dst, 3, 1), Gray(255));
  EXPECT_EQ(GetRGB(*dst, 0, 2), Gray(0));
}

TEST(RenderEntryPoints, SourceAccessIsReadOnlyDuringTheCall) {
  auto src = MakeRGB(2, 2, Gray(255));
  auto dst = MakeRGB(2, 2, Gray(0));
  TIEDataAccess during = 0;
  // The callback runs before the draw returns, so it can see the narrowed access, which is
  // restored by the time the call ends.
  dst->OnChanged = [&](TIEBitmap*) { during = src->Access(); };
  src->DrawToTIEBitmap(dst.get(), 0, 0);
  EXPECT_EQ(during, iedRead);
  EXPECT_EQ(src->Access(), iedRead | iedWrite);
}

}  // namespace
