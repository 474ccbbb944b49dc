// Pixel format conversion: the pairs of the matrix on known values, in place
// and by copy and in every storage; dithering, levels, alpha, the pairs that
// go through ie24RGB, and the per-pixel and whole-image colour operations.
#include <cmath>
#include <limits>
#include <optional>

#include "bitmap/tbitmap.h"
#include "tests/bitmap/convert_support.h"

namespace {

using namespace converttest;

// The ie8p sources of the table hold (10, 20, 30) at index 3.
constexpr TRGB kPaletteColour = CreateRGB(10, 20, 30);

// Holds the pixel bytes in storage order, so an ie24RGB entry reads blue, green, red and {255, 0,
// 0} is pure blue.
struct PairCase {
  const char* name;
  TIEPixelFormat from;
  std::vector<uint8_t> src;  // one pixel (ie1g: one byte)
  TIEPixelFormat to;
  std::vector<uint8_t> want;
  std::optional<TRGB> wantPalette = std::nullopt;  // ie8p targets: the entry of the index
};

// The table is built on the first call and then shared by reference. Integer results are
// truncated: blue to ie8g is 8 * 255 / 100 = 20.4, stored as 20, and {50, 100, 200} to ie16g is
// first widened by 257 and gives 30184650 / 1000 = 30184.
const std::vector<PairCase>& PairCases() {
  static const std::vector<PairCase> cases = {
      // Gray weights 21, 71, 8 and the 16-bit weights 212, 713, 75.
      {"white_to_8g", ie24RGB, {255, 255, 255}, ie8g, {255}},
      {"blue_to_8g", ie24RGB, {255, 0, 0}, ie8g, {20}},
      {"red_to_8g", ie24RGB, {0, 0, 255}, ie8g, {53}},
      {"rgb_to_16g", ie24RGB, {50, 100, 200}, ie16g, Word(30184)},
      {"16g_max_to_8g", ie16g, Word(0xFFFF), ie8g, {255}},
      {"16g_high_byte_to_8g", ie16g, Word(0x80FF), ie8g, {128}},
      {"rgb_to_32f",
       ie24RGB,
       {30, 20, 10},
       ie32f,
       FloatBytes(static_cast<float>((0.2126 * 10 + 0.7152 * 20 + 0.0722 * 30) / 255))},
      {"rgb_to_48", ie24RGB, {3, 2, 1}, ie48RGB, Words(257, 514, 771)},
      {"rgb_to_32", ie24RGB, {3, 2, 1}, ie32RGB, {3, 2, 1, 255}},
      // CMYK and Lab with the plain formulas.
      {"black_to_cmyk", ie24RGB, {0, 0, 0}, ieCMYK, {255, 255, 255, 0}},
      {"orange_to_cmyk", ie24RGB, {0, 128, 255}, ieCMYK, {255, 128, 0, 255}},
      {"cmyk_to_rgb", ieCMYK, {200, 100, 50, 128}, ie24RGB, {25, 50, 100}},
      {"cmyk_to_32", ieCMYK, {200, 100, 50, 128}, ie32RGB, {25, 50, 100, 255}},
      {"red_to_lab", ie24RGB, {0, 0, 255}, ieCIELab, {135, 80, 67}},
      {"white_to_lab", ie24RGB, {255, 255, 255}, ieCIELab, {254, 0, 0}},
      {"lab_to_rgb", ieCIELab, {128, static_cast<uint8_t>(-20), 30}, ie24RGB, {67, 128, 102}},
      {"lab_white_to_32", ieCIELab, {255, 0, 0}, ie32RGB, {255, 255, 255, 255}},
      // Palette sources.
      {"8p_to_rgb", ie8p, {3}, ie24RGB, {30, 20, 10}},
      {"8p_to_8g", ie8p, {3}, ie8g, {18}},
      {"8p_to_16g", ie8p, {3}, ie16g, Word(4787)},
      {"8p_to_32f", ie8p, {3}, ie32f, FloatBytes(static_cast<float>(18.596 / 255))},
      {"8p_to_48", ie8p, {3}, ie48RGB, Words(2570, 5140, 7710)},
      {"8p_to_32", ie8p, {3}, ie32RGB, {30, 20, 10, 255}},
      // ie1g.
      {"1g_to_8g", ie1g, {0x80}, ie8g, {255}},
      {"1g_to_16g", ie1g, {0x80}, ie16g, Word(65535)},
      {"1g_to_rgb", ie1g, {0x80}, ie24RGB, {255, 255, 255}},
      {"1g_black_to_rgb", ie1g, {0x00}, ie24RGB, {0, 0, 0}},
      {"1g_to_32f", ie1g, {0x80}, ie32f, FloatBytes(1.0f)},
      {"1g_to_48", ie1g, {0x80}, ie48RGB, Words(65535, 65535, 65535)},
      {"1g_to_32", ie1g, {0x80}, ie32RGB, {255, 255, 255, 255}},
      {"1g_to_8p", ie1g, {0x80}, ie8p, {1}, CreateRGB(255, 255, 255)},
      {"1g_to_cmyk", ie1g, {0x80}, ieCMYK, {255, 255, 255, 255}},
      // Gray sources.
      {"8g_to_16g", ie8g, {100}, ie16g, Word(25700)},
      {"8g_to_rgb", ie8g, {100}, ie24RGB, {100, 100, 100}},
      {"8g_to_32f", ie8g, {100}, ie32f, FloatBytes(static_cast<float>(100 / 255.0))},
      {"8g_to_48", ie8g, {100}, ie48RGB, Words(25700, 25700, 25700)},
      {"8g_to_32", ie8g, {100}, ie32RGB, {100, 100, 100, 255}},
      {"8g_to_8p", ie8g, {100}, ie8p, {100}, CreateRGB(100, 100, 100)},
      {"8g_to_lab", ie8g, {255}, ieCIELab, {254, 0, 0}},
      {"16g_to_rgb", ie16g, Word(0x1234), ie24RGB, {0x12, 0x12, 0x12}},
      {"16g_to_32f", ie16g, Word(0x1234), ie32f, FloatBytes(static_cast<float>(0x1234 / 65535.0))},
      {"16g_to_48", ie16g, Word(0x1234), ie48RGB, Words(0x1234, 0x1234, 0x1234)},
      {"16g_to_32", ie16g, Word(0x1234), ie32RGB, {0x12, 0x12, 0x12, 255}},
      {"16g_to_8p", ie16g, Word(0x1234), ie8p, {0x12}, CreateRGB(0x12, 0x12, 0x12)},
      // Floats, including values outside 0..1 (limited) and not a number.
      {"32f_to_8g", ie32f, FloatBytes(0.5f), ie8g, {127}},
      {"32f_to_16g", ie32f, FloatBytes(0.5f), ie16g, Word(32767)},
      {"32f_to_rgb", ie32f, FloatBytes(0.5f), ie24RGB, {127, 127, 127}},
      {"32f_to_48", ie32f, FloatBytes(0.5f), ie48RGB, Words(32767, 32767, 32767)},
      {"32f_to_32", ie32f, FloatBytes(0.5f), ie32RGB, {127, 127, 127, 255}},
      {"32f_to_8p", ie32f, FloatBytes(0.5f), ie8p, {127}, CreateRGB(127, 127, 127)},
      {"32f_above_one", ie32f, FloatBytes(1.5f), ie8g, {255}},
      {"32f_below_zero", ie32f, FloatBytes(-0.5f), ie16g, Word(0)},
      {"32f_nan", ie32f, FloatBytes(std::numeric_limits<float>::quiet_NaN()), ie24RGB, {0, 0, 0}},
      {"32f_huge", ie32f, FloatBytes(1e30f), ie48RGB, Words(65535, 65535, 65535)},
      // ie48RGB: the high bytes, or the 16-bit weights.
      {"48_to_8g", ie48RGB, Words(0x1280, 0x3480, 0x5680), ie8g, {47}},
      {"48_to_16g", ie48RGB, Words(0x1280, 0x3480, 0x5680), ie16g, Word(12247)},
      {"48_to_rgb", ie48RGB, Words(0x1280, 0x3480, 0x5680), ie24RGB, {0x56, 0x34, 0x12}},
      {"48_to_32", ie48RGB, Words(0x1280, 0x3480, 0x5680), ie32RGB, {0x56, 0x34, 0x12, 255}},
      {"48_to_32f", ie48RGB, Words(0x1280, 0x3480, 0x5680), ie32f,
       FloatBytes(static_cast<float>(
           (0.2126 * 0x1280 / 256 + 0.7152 * 0x3480 / 256 + 0.0722 * 0x5680 / 256) / 255))},
      // Through ie24RGB.
      {"32_to_8g", ie32RGB, {255, 0, 0, 9}, ie8g, {20}},
      {"32_to_rgb", ie32RGB, {1, 2, 3, 77}, ie24RGB, {1, 2, 3}},
      {"cmyk_to_8g", ieCMYK, {255, 255, 255, 255}, ie8g, {255}},
      {"lab_to_16g", ieCIELab, {255, 0, 0}, ie16g, Word(65535)},
      {"48_to_cmyk", ie48RGB, Words(0, 0, 0), ieCMYK, {255, 255, 255, 0}},
      {"8p_to_cmyk", ie8p, {3}, ieCMYK, {85, 170, 255, 30}},
      {"32f_to_lab", ie32f, FloatBytes(1.0f), ieCIELab, {254, 0, 0}},
  };
  return cases;
}

// A 1 x 1 bitmap of Format in Location holding Bytes.
void MakePixel(TIEBitmap& b, TIELocation Location, TIEPixelFormat Format,
               const std::vector<uint8_t>& Bytes) {
  // The location must be set before Allocate. A failing ASSERT_TRUE here leaves this helper only,
  // so the calling test carries on. For ie8p just entry 3 is given a colour, which is why the
  // table's palette sources use index 3.
  PlaceIn(b, Location);
  ASSERT_TRUE(b.Allocate(1, 1, Format));
  std::memcpy(b.GetScanline(0), Bytes.data(), Bytes.size());
  if (Format == ie8p) b.SetPalette(3, kPaletteColour);
}

class ConvertTest : public BitmapTest {
 protected:
  void SetUp() override {
    // The base set-up runs first so that nothing in it can undo the flag set below.
    BitmapTest::SetUp();
    IEGlobalSettings().UseCMYKProfile = false;  // the plain formulas unless a test says so
  }
};

TEST_F(ConvertTest, EveryPairInPlaceAndByCopyInMemoryAndFile) {
  for (const PairCase& c : PairCases())
    for (TIELocation loc : {ieMemory, ieFile})
      for (bool inPlace : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " " + StorageName(loc) +
                     (inPlace ? " in place" : " by copy"));
        // A fresh source is made for each combination, since both routes can change it:
        // SetPixelFormat directly, and CopyAndConvertFormat for pairs that go through ie24RGB.
        TIEBitmap s;
        MakePixel(s, loc, c.from, c.src);
        TIEBitmap copy;
        TIEBitmap* out = &s;
        if (inPlace) {
          s.SetPixelFormat(c.to);
        } else {
          // The copy shares the source's storage here; mixed storages occur in the random
          // reference test.
          PlaceIn(copy, loc);
          ASSERT_TRUE(copy.Allocate(1, 1, c.to));
          copy.CopyAndConvertFormat(&s);
          out = &copy;
        }
        ASSERT_EQ(out->PixelFormat(), c.to);
        EXPECT_EQ(out->Location(), loc);
        EXPECT_EQ(RowBytes(*out, 0), c.want);
        // The index is read from the converted pixel and then looked up, so this checks the entry
        // that the pixel really uses.
        if (c.wantPalette) {
          EXPECT_EQ(out->GetPalette(out->GetScanline(0)[0]), *c.wantPalette);
        }
      }
}

TEST_F(ConvertTest, GrayWeightsAreReadAtEachConversion) {
  // The weights change after the fixture is set up and must still take effect: pure red becomes 30
  // * 255 / 100 = 76 rather than the 53 of the default weights.
  IEGlobalSettings().RedToGrayCoef = 30;
  IEGlobalSettings().GreenToGrayCoef = 59;
  IEGlobalSettings().BlueToGrayCoef = 11;
  TIEBitmap b(1, 1, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, CreateRGB(255, 0, 0));
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(b.GetPixels_ie8(0, 0), 76);
  // gray16 keeps its fixed weights.
  TIEBitmap w(1, 1, ie24RGB);
  w.SetPixels_ie24RGB(0, 0, CreateRGB(255, 0, 0));
  w.SetPixelFormat(ie16g);
  // Red is widened to 65535 before weighing, so the expected value is 13893. The changed
  // coefficients play no part in it.
  EXPECT_EQ(w.GetPixels_ie16g(0, 0), 212 * 65535 / 1000);
}

TEST_F(ConvertTest, RowsConvertWholeAndInOrder) {
  // Odd widths, padding and several rows: every pixel lands where it was.
  TIEBitmap b(13, 5, ie24RGB);
  // Thirteen pixels take 39 bytes, which is not a multiple of four. The largest values, 12 * 19 =
  // 228 and 4 * 50 = 200, fit in a byte, so each pixel has its own colour and a shifted row or
  // column would show.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x)
      b.SetPixels_ie24RGB(x, y, CreateRGB(uint8_t(x * 19), uint8_t(y * 50), 7));
  // The round trip loses nothing: a byte is multiplied by 257 on the way to ie48RGB, and its high
  // byte is the original value again.
  b.SetPixelFormat(ie48RGB);
  b.SetPixelFormat(ie32RGB);
  b.SetPixelFormat(ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x)
      EXPECT_EQ(b.GetPixels_ie24RGB(x, y), CreateRGB(uint8_t(x * 19), uint8_t(y * 50), 7))
          << x << "," << y;
}

// --- to ie1g -----------------------------------------------------------------------

// The ordered matrix as the conversion defines it, [x mod 8][y mod 8].
constexpr int kMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

TEST_F(ConvertTest, OrderedDitherFollowsTheMatrix) {
  struct Case {
    int gray;
    // The count equals gray >> 2, because the cells hold 0 to 63 once each and the comparison is
    // strict. Gray 128 gives 32 and beats cells 0 to 31; gray 4 gives 1 and beats only the cell
    // holding 0.
    int whiteCells;  // per 8 x 8 block
  } cases[] = {{128, 32}, {0, 0}, {255, 63}, {4, 1}};
  for (const Case& c : cases) {
    // A 16 x 16 image covers four whole blocks, hence the factor 4 in the final count. It also
    // shows that the pattern repeats in both directions.
    TIEBitmap b(16, 16, ie8g, c.gray);
    b.SetDefaultDitherMethod(ieOrdered);
    b.SetPixelFormat(ie1g);
    ASSERT_EQ(b.PixelFormat(), ie1g);
    int white = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool want = (c.gray >> 2) > kMatrix[x % 8][y % 8];
        EXPECT_EQ(b.GetPixels_ie1g(x, y), want) << c.gray << " at " << x << "," << y;
        white += b.GetPixels_ie1g(x, y);
      }
    EXPECT_EQ(white, 4 * c.whiteCells) << c.gray;
  }
  // Gray 255: the one black cell is the one holding 63.
  TIEBitmap w(8, 8, ie8g, 255);
  w.SetDefaultDitherMethod(ieOrdered);
  w.SetPixelFormat(ie1g);
  // kMatrix[7][0] holds 63, and the first index is x.
  EXPECT_FALSE(w.GetPixels_ie1g(7, 0));
}

TEST_F(ConvertTest, OrderedDitherOf16BitGrayUsesTheTopSixBits) {
  TIEBitmap b(8, 8, ie16g, 0x7FFF);  // shr 10 = 31
  b.SetDefaultDitherMethod(ieOrdered);
  b.SetPixelFormat(ie1g);
  int white = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) white += b.GetPixels_ie1g(x, y);
  // The shifted value 31 beats the cells 0 to 30, and the 8 x 8 image covers each cell exactly
  // once.
  EXPECT_EQ(white, 31);
}

TEST_F(ConvertTest, ThresholdIsTheImageAverage) {
  TIEBitmap b(6, 4, ie8g, 0);
  // The corners are inclusive, so this fills rows 2 and 3 across the full width. The average is
  // then 100: the rows of 200 turn white and the rows of 0 stay black.
  b.FillRect(0, 2, 5, 3, 200);  // the lower half
  // The test relies on the default method, so it is confirmed before converting.
  ASSERT_EQ(b.DefaultDitherMethod(), ieThreshold);
  b.SetPixelFormat(ie1g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixels_ie1g(x, y), y >= 2) << x << "," << y;

  // A colour image: the threshold is gray8 of the average colour, each pixel's
  // gray8 against it. Average (100, 50, 0) gives 56; gray8 (200, 100, 0) = 113
  // is white, gray8 of black is not.
  TIEBitmap c(2, 1, ie24RGB, 0);
  c.SetPixels_ie24RGB(1, 0, CreateRGB(200, 100, 0));
  c.SetPixelFormat(ie1g);
  EXPECT_FALSE(c.GetPixels_ie1g(0, 0));
  EXPECT_TRUE(c.GetPixels_ie1g(1, 0));
  // Pixels at the threshold are white.
  TIEBitmap u(3, 3, ie8g, 77);
  // The average of a flat image is its own gray, and the default weights add up to 100, so the
  // threshold is 77 again. The comparison must therefore include equality.
  u.SetPixelFormat(ie1g);
  EXPECT_TRUE(u.GetPixels_ie1g(2, 2));
}

TEST_F(ConvertTest, ErrorDiffusionKeepsTheAverageGray) {
  struct Case {
    int gray;
    // The expected share is close to gray / 255: 0.502 for 128, 0.251 for 64 and 0.784 for 200.
    // The margins allow for error that is lost at the image edges. Grays 0 and 255 produce no
    // error at all, so their shares are exact.
    double lo, hi;  // share of white pixels
  } cases[] = {{0, 0, 0}, {255, 1, 1}, {128, 0.48, 0.52}, {64, 0.23, 0.27}, {200, 0.76, 0.81}};
  for (const Case& c : cases) {
    TIEBitmap b(64, 64, ie8g, c.gray);
    b.SetDefaultDitherMethod(ieDithering);
    b.SetPixelFormat(ie1g);
    int white = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) white += b.GetPixels_ie1g(x, y);
    const double share = white / 4096.0;
    EXPECT_GE(share, c.lo) << c.gray;
    EXPECT_LE(share, c.hi) << c.gray;
  }
  // Unlike a threshold, a left-to-right ramp keeps its gradient: the share of
  // white grows from column band to column band.
  TIEBitmap r(64, 32, ie8g);
  // The ramp runs from 0 to 252, so the gray stays within a byte.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) r.SetPixels_ie8(x, y, uint8_t(x * 4));
  r.SetDefaultDitherMethod(ieDithering);
  r.SetPixelFormat(ie1g);
  // Starting at -1 lets the darkest band pass even with no white pixel. From there on, each band
  // of 16 columns must have strictly more white than the one before.
  int previous = -1;
  for (int band = 0; band < 4; ++band) {
    int white = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = band * 16; x < band * 16 + 16; ++x) white += r.GetPixels_ie1g(x, y);
    EXPECT_GT(white, previous) << band;
    previous = white;
  }
}

TEST_F(ConvertTest, RGB48ThresholdGoesThroughRGBButOrderedDoesNot) {
  TIEBitmap t(2, 1, ie48RGB);
  t.SetPixels_ie48RGB(1, 0, TRGB48{65535, 65535, 65535});
  t.SetPixels_ie48RGB(0, 0, TRGB48{0, 0, 0});
  TIEBitmap bits(2, 1, ie1g);
  // The target keeps the default threshold method, so this pair takes the route through ie24RGB
  // and the source itself is left in that format.
  bits.CopyAndConvertFormat(&t);
  EXPECT_EQ(t.PixelFormat(), ie24RGB);
  EXPECT_FALSE(bits.GetPixels_ie1g(0, 0));
  EXPECT_TRUE(bits.GetPixels_ie1g(1, 0));

  TIEBitmap o(2, 1, ie48RGB);
  o.SetPixels_ie48RGB(1, 0, TRGB48{65535, 65535, 65535});
  TIEBitmap obits(2, 1, ie1g);
  // The method is set on the target, since a conversion by copy follows the target's settings.
  // With ieOrdered the pair is direct and the source keeps its format.
  obits.SetDefaultDitherMethod(ieOrdered);
  obits.CopyAndConvertFormat(&o);
  EXPECT_EQ(o.PixelFormat(), ie48RGB);
  EXPECT_TRUE(obits.GetPixels_ie1g(1, 0));
}

// --- levels, alpha, the via rule, misuse ----------------------------------------

TEST_F(ConvertTest, LevelsWhenLeavingGray) {
  // The pixels sit at the black value, at the white value and halfway between. The limits give 0
  // and 255, and the middle gives floor(0.5 * 255 + 0.5) = 128.
  TIEBitmap g(3, 1, ie8g);
  g.SetPixels_ie8(0, 0, 50);
  g.SetPixels_ie8(1, 0, 150);
  g.SetPixels_ie8(2, 0, 100);
  g.SetBlackValue(50);
  g.SetWhiteValue(150);
  g.SetPixelFormat(ie24RGB);
  EXPECT_EQ(g.GetPixels_ie24RGB(0, 0), CreateRGB(0, 0, 0));
  EXPECT_EQ(g.GetPixels_ie24RGB(1, 0), CreateRGB(255, 255, 255));
  EXPECT_EQ(g.GetPixels_ie24RGB(2, 0), CreateRGB(128, 128, 128));
  // Levels that were applied are cleared, so the bitmap does not carry them into its next
  // conversion.
  EXPECT_EQ(g.BlackValue(), 0);
  EXPECT_EQ(g.WhiteValue(), 0);

  // 16-bit gray compares in its own units; by copy the target's values count.
  TIEBitmap s(2, 1, ie16g);
  // This is exactly the middle of 12850 and 38550, so it becomes 128. Compared as its high byte,
  // 100, it would lie far below the black value and turn black.
  s.SetPixels_ie16g(0, 0, 25700);
  s.SetPixels_ie16g(1, 0, 12850);
  TIEBitmap t(2, 1, ie24RGB);
  t.SetBlackValue(12850);
  t.SetWhiteValue(38550);
  t.CopyAndConvertFormat(&s);
  EXPECT_EQ(t.GetPixels_ie24RGB(0, 0), CreateRGB(128, 128, 128));
  EXPECT_EQ(t.GetPixels_ie24RGB(1, 0), CreateRGB(0, 0, 0));
  EXPECT_EQ(t.BlackValue(), 0);

  // Equal values mean no levels, and only ie24RGB targets take them.
  TIEBitmap e(1, 1, ie8g, 100);
  e.SetBlackValue(30);
  e.SetWhiteValue(30);
  e.SetPixelFormat(ie24RGB);
  EXPECT_EQ(e.GetPixels_ie24RGB(0, 0), CreateRGB(100, 100, 100));
  // Since no levels were applied, the values that were set remain.
  EXPECT_EQ(e.BlackValue(), 30);
}

TEST_F(ConvertTest, FourthByteAlphaMovesToTheChannel) {
  TIEBitmap b(2, 1, ie32RGB);
  b.SetPixels_ie32RGB(0, 0, TRGBA{1, 2, 3, 40});
  b.SetPixels_ie32RGB(1, 0, TRGBA{4, 5, 6, 255});
  // This marks the fourth byte as alpha. The conversion to ie24RGB drops that byte from the pixel,
  // so its values have to turn up in a separate channel.
  b.SetAlphaLocation(iaRGBA);
  b.SetPixelFormat(ie24RGB);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{1, 2, 3}));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(0, 0), 40);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(1, 0), 255);

  // By copy, an ie32RGB target keeps the alpha in the fourth byte.
  TIEBitmap s(1, 1, ie32RGB);
  // The same source serves both copies below. This works because neither pair goes through ie24RGB
  // in a way that the first copy could trigger: both formats are ie32RGB there, and the alpha
  // stays in the fourth byte.
  s.SetPixels_ie32RGB(0, 0, TRGBA{7, 8, 9, 10});
  s.SetAlphaLocation(iaRGBA);
  TIEBitmap t(1, 1, ie32RGB);
  t.CopyAndConvertFormat(&s);
  EXPECT_EQ(t.AlphaLocation(), iaRGBA);
  EXPECT_EQ(t.GetAlpha(0, 0), 10);
  // Any other target gets it in its channel.
  TIEBitmap g(1, 1, ie8g);
  g.CopyAndConvertFormat(&s);
  ASSERT_NE(g.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(g.AlphaChannelOpt()->GetPixels_ie8(0, 0), 10);
}

TEST_F(ConvertTest, AlphaChannelIsCopiedIntoTheTarget) {
  for (TIELocation loc : {ieMemory, ieFile}) {
    TIEBitmap s;
    PlaceIn(s, loc);
    // An ieCMYK source bound for ie8g goes through ie24RGB, so the alpha has to survive the
    // source's own conversion as well as the copy.
    ASSERT_TRUE(s.Allocate(3, 2, ieCMYK, -1, 255));
    // One value that differs from the rest shows that positions are kept, not just a uniform fill.
    s.AlphaChannel()->SetPixels_ie8(2, 1, 33);
    TIEBitmap t;
    PlaceIn(t, loc);
    ASSERT_TRUE(t.Allocate(3, 2, ie8g));
    t.CopyAndConvertFormat(&s);
    ASSERT_NE(t.AlphaChannelOpt(), nullptr) << StorageName(loc);
    EXPECT_EQ(t.AlphaChannelOpt()->GetPixels_ie8(2, 1), 33);
    EXPECT_EQ(t.AlphaChannelOpt()->GetPixels_ie8(0, 0), 255);
    // The target must have a channel object of its own; sharing the source's would tie the two
    // bitmaps together.
    EXPECT_NE(t.AlphaChannelOpt(), s.AlphaChannelOpt());
  }
}

TEST_F(ConvertTest, ViaRGBConvertsTheSourceItself) {
  TIEBitmap s(2, 2, ieCMYK);
  // Full colour components at k = 128 give 128 * 255 / 255 = 128 in each channel, a gray that the
  // ie8g weights leave unchanged.
  s.SetPixels_ieCMYK(1, 1, TCMYK{255, 255, 255, 128});
  TIEBitmap t(2, 2, ie8g);
  t.CopyAndConvertFormat(&s);
  // Callers that still need the source in its old format have to keep a copy of it before such a
  // conversion.
  EXPECT_EQ(s.PixelFormat(), ie24RGB);
  EXPECT_EQ(s.GetPixels_ie24RGB(1, 1), CreateRGB(128, 128, 128));
  EXPECT_EQ(t.GetPixels_ie8(1, 1), 128);
  // Pairs with a rule of their own leave the source as it was.
  TIEBitmap l(1, 1, ieCIELab);
  TIEBitmap r(1, 1, ie24RGB);
  r.CopyAndConvertFormat(&l);
  EXPECT_EQ(l.PixelFormat(), ieCIELab);
}

TEST_F(ConvertTest, MismatchedOrEmptyBitmapsConvertNothing) {
  // The two sizes have the same number of pixels, so width and height must be compared separately
  // for the mismatch to be noticed.
  TIEBitmap s(3, 2, ie8g, 9);
  TIEBitmap t(2, 3, ie24RGB, 0);
  int changes = 0;
  t.OnChanged = [&](TIEBitmap*) { ++changes; };
  t.CopyAndConvertFormat(&s);
  EXPECT_EQ(t.GetPixels_ie24RGB(1, 1), CreateRGB(0, 0, 0));
  EXPECT_EQ(changes, 0);
  // A null source and the target itself must both return without a notification.
  t.CopyAndConvertFormat(nullptr);
  t.CopyAndConvertFormat(&t);
  EXPECT_EQ(changes, 0);

  TIEBitmap c(3, 2, ieCMYK);
  // The pair check matters here: the source must not be turned into ie24RGB on behalf of a target
  // that has dimensions but no format.
  TIEBitmap n;
  n.SetWidth(3);
  n.SetHeight(2);
  n.CopyAndConvertFormat(&c);  // an ieNull target
  EXPECT_EQ(c.PixelFormat(), ieCMYK);
}

TEST_F(ConvertTest, InPlaceConversionNotifiesOnce) {
  // The handler is attached after construction, so the count covers just the format change, even
  // though it replaces the pixel storage.
  TIEBitmap b(4, 4, ieCMYK);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.SetPixelFormat(ie24RGB);
  EXPECT_EQ(changes, 1);
}

// --- TBitmap storage ----------------------------------------------------------------

TEST_F(ConvertTest, TBitmapStorageConvertsThroughItsOwnBitmap) {
  struct Case {
    TIEPixelFormat from, to;
    // Bits per pixel expected of the underlying bitmap after the conversion.
    int depth;
  } cases[] = {{ie1g, ie8g, 8},        {ie1g, ie24RGB, 24}, {ie8p, ie24RGB, 24},
               {ie24RGB, ie1g, 1},     {ie24RGB, ie8g, 8},  {ie24RGB, ie32RGB, 32},
               {ie32RGB, ie24RGB, 24}, {ie24RGB, ie8p, 8},  {ie32RGB, ie8g, 8},
               {ie8g, ie1g, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(IEPixelFormatName(c.from)) + " to " + IEPixelFormatName(c.to));
    // The same picture in memory storage is the reference.
    TIEBitmap ref(9, 3, ie24RGB);
    // Nine columns make an ie1g row spill into a second byte. The picture has four colours: one in
    // every third column, and one per row elsewhere, with red 0, 120 or 240.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x)
        ref.SetPixels_ie24RGB(
            x, y, x % 3 == 0 ? CreateRGB(200, 30, 10) : CreateRGB(uint8_t(y * 120), 0, 9));
    // The reference takes on the source format before Assign, so both bitmaps start from the same
    // pixels and palette. After that each is converted on its own.
    ref.SetPixelFormat(c.from);
    TIEBitmap t;
    t.SetLocation(ieTBitmap);
    t.Assign(&ref);
    ASSERT_EQ(t.PixelFormat(), c.from);
    ref.SetPixelFormat(c.to);
    t.SetPixelFormat(c.to);
    ASSERT_EQ(t.PixelFormat(), c.to);
    // Neither Assign nor the conversion may move the bitmap out of TBitmap storage.
    EXPECT_EQ(t.Location(), ieTBitmap);
    EXPECT_EQ(t.VclBitmap()->BitCount(), c.depth);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(RowBytes(t, y), RowBytes(ref, y)) << y;
    // The picture has four colours, so four entries are compared, both through TIEBitmap and in
    // the underlying bitmap's colour table.
    if (c.to == ie8p)
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t.GetPalette(i), ref.GetPalette(i));
        EXPECT_EQ(t.VclBitmap()->GetColor(i), ref.GetPalette(i));
      }
  }
}

TEST_F(ConvertTest, CopyIntoATBitmapTargetUpdatesItsColourTable) {
  TIEBitmap s(3, 1, ie24RGB);
  s.SetPixels_ie24RGB(0, 0, CreateRGB(1, 2, 3));
  s.SetPixels_ie24RGB(1, 0, CreateRGB(4, 5, 6));
  s.SetPixels_ie24RGB(2, 0, CreateRGB(4, 5, 6));
  TIEBitmap t;
  t.SetLocation(ieTBitmap);
  ASSERT_TRUE(t.Allocate(3, 1, ie8p));
  // The palette built during the copy has to reach the underlying bitmap too, which the GetColor
  // checks confirm. Entries follow first appearance, and the third pixel reuses index 1 because
  // its colour was already seen.
  t.CopyAndConvertFormat(&s);
  EXPECT_EQ(t.VclBitmap()->GetColor(0), CreateRGB(1, 2, 3));
  EXPECT_EQ(t.VclBitmap()->GetColor(1), CreateRGB(4, 5, 6));
  EXPECT_EQ(t.GetScanline(0)[2], 1);
}

// --- per-pixel access and whole-image operations --------------------------------

TEST_F(ConvertTest, GetPixelsAndSetPixelsInEveryFormat) {
  struct Case {
    // Reading back shows what each format loses. In ie16g, (200, 100, 50) is stored as 30184,
    // whose high byte is 117; in ie8g, pure blue keeps only its weighted gray of 20.
    TIEPixelFormat format;
    TRGB set;   // written with SetPixels
    TRGB want;  // read back with GetPixels
  } cases[] = {
      {ie1g, CreateRGB(200, 200, 200), CreateRGB(255, 255, 255)},
      {ie1g, CreateRGB(100, 100, 100), CreateRGB(0, 0, 0)},
      {ie8p, CreateRGB(12, 19, 33), CreateRGB(10, 20, 30)},  // the nearest entry
      {ie8g, CreateRGB(0, 0, 255), CreateRGB(20, 20, 20)},
      {ie16g, CreateRGB(200, 100, 50), CreateRGB(117, 117, 117)},
      {ie24RGB, CreateRGB(1, 2, 3), CreateRGB(1, 2, 3)},
      {ie32f, CreateRGB(255, 255, 255), CreateRGB(255, 255, 255)},
      {ieCMYK, CreateRGB(255, 128, 0), CreateRGB(255, 128, 0)},
      {ie48RGB, CreateRGB(7, 8, 9), CreateRGB(7, 8, 9)},
      {ieCIELab, CreateRGB(255, 255, 255), CreateRGB(254, 254, 254)},  // l = Trunc(254.99...)
      {ie32RGB, CreateRGB(7, 8, 9), CreateRGB(7, 8, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(IEPixelFormatName(c.format));
    TIEBitmap b(2, 2, c.format, 0);
    // Two entries give the search a real choice. The colour (12, 19, 33) is off by just 2, 1 and 3
    // from entry 3.
    if (c.format == ie8p) {
      b.SetPalette(3, kPaletteColour);
      b.SetPalette(4, CreateRGB(200, 200, 200));
    }
    b.SetPixels(1, 1, c.set);
    EXPECT_EQ(b.GetPixels(1, 1), c.want);
  }
  TIEBitmap f(1, 1, ie32f);
  // 0.5 * 255 is 127.5, and the fraction is dropped.
  f.SetPixels_ie32f(0, 0, 0.5f);
  EXPECT_EQ(f.GetPixels(0, 0), CreateRGB(127, 127, 127));
  TIEBitmap a(1, 1, ie32RGB);
  a.SetPixels_ie32RGB(0, 0, TRGBA{0, 0, 0, 66});
  a.SetPixels(0, 0, CreateRGB(1, 2, 3));
  EXPECT_EQ(a.GetPixels_ie32RGB(0, 0).a, 66);  // SetPixels leaves the alpha byte
  // A bitmap without pixels reads as black instead of failing.
  EXPECT_EQ(TIEBitmap().GetPixels(0, 0), CreateRGB(0, 0, 0));
}

TEST_F(ConvertTest, IsGrayScaleWithTolerance) {
  TIEBitmap b(3, 2, ie24RGB, RGBColor(90, 90, 90));
  EXPECT_TRUE(b.IsGrayScale(0));
  b.SetPixels_ie24RGB(2, 1, CreateRGB(92, 90, 89));  // r - b = 3, b - g = -1
  // The tolerance is inclusive: a difference of 3 fails at 2 and passes at 3. A single deviating
  // pixel decides for the whole image.
  EXPECT_FALSE(b.IsGrayScale(2));
  EXPECT_TRUE(b.IsGrayScale(3));

  TIEBitmap w(1, 1, ie48RGB);
  // Equal high bytes are not equal values: the tolerance is in 16-bit units.
  w.SetPixels_ie48RGB(0, 0, TRGB48{0x1000, 0x10FF, 0x1080});  // r - b = -128, b - g = -127
  EXPECT_FALSE(w.IsGrayScale(0));
  EXPECT_FALSE(w.IsGrayScale(127));
  // Red and green are 255 apart here, yet 128 is enough, so the check rests on the two differences
  // that involve blue.
  EXPECT_TRUE(w.IsGrayScale(128));
  TIEBitmap p(1, 1, ie8p);
  EXPECT_TRUE(p.IsGrayScale(0));
  // For ie8p the palette decides, not the pixels: no pixel was set to index 200, yet its colour
  // makes the result false.
  p.SetPalette(200, CreateRGB(1, 0, 0));
  EXPECT_FALSE(p.IsGrayScale(0));
  p.SetPaletteUsed(16);  // entries past the meaningful ones do not count
  EXPECT_TRUE(p.IsGrayScale(0));
  EXPECT_TRUE(TIEBitmap(2, 2, ieCMYK, 0).IsGrayScale(0));  // other formats count as gray
}

TEST_F(ConvertTest, ConvertToGrayKeepsTheFormat) {
  TIEBitmap b(2, 1, ie32RGB);
  // The third value is red, and 21 * 255 / 100 gives 53. The fourth byte is alpha and must come
  // through unchanged.
  b.SetPixels_ie32RGB(1, 0, TRGBA{0, 0, 255, 44});
  b.ConvertToGray();
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(b.GetPixels_ie32RGB(1, 0), (TRGBA{53, 53, 53, 44}));

  TIEBitmap p(1, 1, ie8p);
  // Palette images are made gray through their entries, and the pixel indices can stay as they
  // are: (10, 20, 30) becomes 18.
  p.SetPalette(3, kPaletteColour);
  p.ConvertToGray();
  EXPECT_EQ(p.GetPalette(3), CreateRGB(18, 18, 18));

  TIEBitmap l(1, 1, ieCIELab);
  // Lab needs no weights: lightness is kept and the two colour components become zero.
  l.SetPixels_ieCIELab(0, 0, TCIELab{100, -30, 40});
  l.ConvertToGray();
  EXPECT_EQ(l.GetPixels_ieCIELab(0, 0), (TCIELab{100, 0, 0}));

  TIEBitmap k(1, 1, ieCMYK);
  // A gray result has three equal channels, so each is 255 relative to the largest, and the gray
  // value itself ends up in k.
  k.SetPixels_ieCMYK(0, 0, TCMYK{255, 128, 0, 255});  // (255, 128, 0)
  k.ConvertToGray();                                  // gray8 = 144
  EXPECT_EQ(k.GetPixels_ieCMYK(0, 0), (TCMYK{255, 255, 255, 144}));

  TIEBitmap w(1, 1, ie48RGB);
  // These are 200, 100 and 50 times 257. The fixed 16-bit weights apply, giving 30184650 / 1000 =
  // 30184 in each channel.
  w.SetPixels_ie48RGB(0, 0, TRGB48{51400, 25700, 12850});
  w.ConvertToGray();
  EXPECT_EQ(w.GetPixels_ie48RGB(0, 0), (TRGB48{30184, 30184, 30184}));
}

TEST_F(ConvertTest, FillOfCMYKAndLabUsesTheConversions) {
  // The fill colour is given as RGB and has to be converted once to the pixel format. The expected
  // bytes match the red_to_lab entry of the pair table.
  TIEBitmap l(2, 2, ieCIELab);
  l.Fill(RGBColor(255, 0, 0));
  EXPECT_EQ(l.GetPixels_ieCIELab(1, 1), (TCIELab{135, 80, 67}));
  TIEBitmap k(2, 2, ieCMYK);
  // With inclusive corners this rectangle covers exactly one pixel. The largest channel is 255, so
  // the components equal the RGB values and k is 255.
  k.FillRect(0, 0, 0, 0, RGBColor(255, 128, 0));
  EXPECT_EQ(k.GetPixels_ieCMYK(0, 0), (TCMYK{255, 128, 0, 255}));
}

}  // namespace
