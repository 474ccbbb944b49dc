// Fill and FillRect in every pixel format and every storage.
#include <cmath>

#include "tests/bitmap/bitmap_test_support.h"

namespace {

// One expected result of Fill. The pixel bytes repeat along a row, so byte i of a row must equal
// pixel[i % n] with n the length of the vector.
struct FillCase {
  const char* name;
  TIEPixelFormat format;
  // A double holds a whole 32-bit colour value as exactly as a fractional ie32f intensity, so one
  // field serves every format.
  double value;
  std::vector<uint8_t> pixel;  // bytes of every pixel (ie1g: of every byte)
  bool full;
};

class FillTest : public BitmapTest,
                 public ::testing::WithParamInterface<std::tuple<FillCase, TIELocation>> {};

TEST_P(FillTest, WritesEveryPixelAndSetsFull) {
  const auto& [c, location] = GetParam();
  // The CMYK cases hold the plain formulas; Fill through the CMYK profile is
  // tested with the conversions.
  IEGlobalSettings().UseCMYKProfile = false;
  TIEBitmap b;
  b.SetLocation(location);
  // The size decides between memory and file, so without a threshold of 0 this 5 x 3 bitmap would
  // stay in memory and the file rows would go untested.
  if (location == ieFile) b.SetMinFileSize(0);
  if (!b.Allocate(5, 3, c.format, 0x13)) {
    // A TBitmap holds only its own formats.
    ASSERT_EQ(location, ieTBitmap);
    return;
  }
  // After that change a pixel has one byte instead of two, so the table's two-byte pattern no
  // longer applies.
  if (b.PixelFormat() != c.format) return;  // ie16g kept as ie8g by a TBitmap
  int changes = 0;
  // Attached only now because Allocate notifies too; the count below is for Fill alone.
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.Fill(c.value);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Full(), c.full);
  const size_t n = c.pixel.size();
  // For ie1g the whole row is compared, padding included. For the other formats only the pixels
  // are: five ie24RGB pixels give 15 bytes of a 16-byte row.
  const int64_t pixelBytes = c.format == ie1g ? b.RowLen() : int64_t{5} * static_cast<int64_t>(n);
  for (int32_t y = 0; y < 3; ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < pixelBytes; ++i)
      ASSERT_EQ(row[i], c.pixel[i % n]) << c.name << " byte " << i << " row " << y;
    // Rows built from one pixel pattern leave the padding zero.
    if (c.format != ie1g && c.format != ie8g && c.format != ie8p) {
      // With ie24RGB this checks byte 15 alone. Rows of 32-bit pixels fill their 20 bytes exactly,
      // so the loop has nothing to do.
      for (int64_t i = pixelBytes; i < b.RowLen(); ++i) ASSERT_EQ(row[i], 0) << c.name;
    }
  }
}

// Copies the float's own bytes with memcpy, so the expectation follows the machine's byte order
// just as the stored row does.
std::vector<uint8_t> FloatBytes(float f) {
  std::vector<uint8_t> v(4);
  std::memcpy(v.data(), &f, 4);
  return v;
}

// The byte orders differ by format. RGBColor(1, 2, 3) is stored blue first as 3, 2, 1 in ie24RGB,
// while ie48RGB stores red first and doubles each byte, so 2 becomes 0x0202. Integer gray formats
// keep the low bits: 0x1207 leaves 7 in ie8g, and 0x12345 leaves 0x2345, stored low byte first, in
// ie16g. Full is expected only for white or 1.0 in the gray, bit, float and ie24RGB cases.
const FillCase kFillCases[] = {
    {"1g_on", ie1g, 1, {255}, true},
    {"1g_off", ie1g, 0, {0}, false},
    {"8g_white", ie8g, 255, {255}, true},
    {"8g_low_byte", ie8g, 0x1207, {7}, false},
    {"8p_index", ie8p, 3, {3}, false},
    {"16g_white", ie16g, 65535, {255, 255}, true},
    {"16g_low_word", ie16g, 0x12345, {0x45, 0x23}, false},
    {"24_white", ie24RGB, clWhite, {255, 255, 255}, true},
    {"24_colour", ie24RGB, RGBColor(1, 2, 3), {3, 2, 1}, false},
    {"24_button_face", ie24RGB, static_cast<double>(clBtnFace), {240, 240, 240}, false},
    {"32f_one", ie32f, 1.0, FloatBytes(1.0f), true},
    {"32f_half", ie32f, 0.5, FloatBytes(0.5f), false},
    {"cmyk_black", ieCMYK, clBlack, {255, 255, 255, 0}, false},
    {"cmyk_orange", ieCMYK, RGBColor(255, 128, 0), {255, 128, 0, 255}, false},
    {"48_colour", ie48RGB, RGBColor(1, 2, 255), {1, 1, 2, 2, 255, 255}, false},
    {"lab_black", ieCIELab, clBlack, {0, 0, 0}, false},
    {"32_alpha_from_high_byte", ie32RGB, 0x40112233, {0x11, 0x22, 0x33, 0x40}, false},
};

// Indexes the array with the location, so the strings must stay in the order of the enum values.
// The name has to be unique and made of letters, digits and underscores for googletest to accept
// it.
std::string FillCaseName(const ::testing::TestParamInfo<FillTest::ParamType>& info) {
  const char* const where[] = {"memory", "file", "tbitmap"};
  return std::string(std::get<0>(info.param).name) + "_" + where[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Formats, FillTest,
                         ::testing::Combine(::testing::ValuesIn(kFillCases),
                                            ::testing::Values(ieMemory, ieFile, ieTBitmap)),
                         FillCaseName);

TEST_F(BitmapTest, FillValuesOutOfRangeSaturate) {
  TIEBitmap b(2, 2, ie8g);
  b.Fill(1e300);  // Trunc saturates to 2^31 - 1, whose low byte is 255
  EXPECT_EQ(b.GetPixels_ie8(1, 1), 255);
  // NaN has no integer value and is expected to count as 0. The pixel held 255 before, so reading
  // 0 also proves that this Fill wrote.
  b.Fill(std::nan(""));
  EXPECT_EQ(b.GetPixels_ie8(1, 1), 0);
}

// With no pixels to write, Fill must neither fail nor create storage, yet OnChanged still runs
// once.
TEST_F(BitmapTest, FillOfEmptyBitmapOnlyNotifies) {
  TIEBitmap b;
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.Fill(5);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(BitmapTest, FillRectIsInclusiveAndClipped) {
  TIEBitmap b(6, 4, ie24RGB, 0);
  // The corners are sorted to x 4..10 and y -3..2, then cut to the bitmap, which leaves columns
  // 4..5 and rows 0..2, both ends included.
  b.FillRect(4, 2, 10, -3, RGBColor(9, 8, 7));  // corners in any order, clipped
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const TRGB want = (x >= 4 && y <= 2) ? CreateRGB(9, 8, 7) : CreateRGB(0, 0, 0);
      EXPECT_EQ(b.GetPixels_ie24RGB(x, y), want) << x << "," << y;
    }
}

TEST_F(BitmapTest, FillRectOnBitsAndFullFlag) {
  TIEBitmap b(12, 2, ie1g, 0);
  // Bits 3 to 9 cover the end of one byte and the start of the next, so both partial bytes must
  // keep their other bits.
  b.FillRect(3, 1, 9, 1, 1);
  for (int x = 0; x < 12; ++x) {
    EXPECT_FALSE(b.GetPixels_ie1g(x, 0));
    EXPECT_EQ(b.GetPixels_ie1g(x, 1), x >= 3 && x <= 9) << x;
  }
  TIEBitmap a(4, 4, ie8g, 255);
  ASSERT_TRUE(a.Full());
  // Writing the full value into a full bitmap keeps the flag; one lower value, as in the next
  // call, must clear it.
  a.FillRect(0, 0, 1, 1, 255);
  EXPECT_TRUE(a.Full());
  a.FillRect(0, 0, 1, 1, 128);
  EXPECT_FALSE(a.Full());
}

TEST_F(BitmapTest, PixelAccessorsRoundTripAndClearFull) {
  TIEBitmap g(3, 3, ie8g, 255);
  ASSERT_TRUE(g.Full());
  g.SetPixels_ie8(1, 1, 255);
  EXPECT_TRUE(g.Full());
  g.SetPixels_ie8(1, 1, 254);
  EXPECT_FALSE(g.Full());
  // Nine pixels put x = 8 into the second byte of the row, so clearing it must leave x = 7, the
  // last bit of the first byte, set.
  TIEBitmap m(9, 2, ie1g, 1);
  ASSERT_TRUE(m.Full());
  m.SetPixels_ie1g(8, 1, false);
  EXPECT_FALSE(m.GetPixels_ie1g(8, 1));
  EXPECT_TRUE(m.GetPixels_ie1g(7, 1));
  EXPECT_FALSE(m.Full());

  TIEBitmap c(2, 2, ieCMYK);
  c.SetPixels_ieCMYK(1, 0, TCMYK{1, 2, 3, 4});
  EXPECT_EQ(c.GetPixels_ieCMYK(1, 0), (TCMYK{1, 2, 3, 4}));
  TIEBitmap l(2, 2, ieCIELab);
  l.SetPixels_ieCIELab(1, 1, TCIELab{50, -3, 4});
  EXPECT_EQ(l.GetPixels_ieCIELab(1, 1), (TCIELab{50, -3, 4}));
  TIEBitmap w(2, 2, ie16g);
  w.SetPixels_ie16g(1, 1, 0xABCD);
  // Pixel 1 of a 16-bit row starts at byte 2, where the low byte 0xCD of 0xABCD is expected.
  EXPECT_EQ(w.GetScanline(1)[2], 0xCD) << "little-endian words";
  EXPECT_EQ(w.GetPixels_ie16g(1, 1), 0xABCD);
  TIEBitmap r(2, 2, ie48RGB);
  // The returned pointer leads into the row itself, so a write through it is seen by the next read
  // without any setter.
  r.GetPPixels_ie48RGB(1, 0)->g = 7;
  EXPECT_EQ(r.GetPixels_ie48RGB(1, 0).g, 7);
  TIEBitmap q(2, 2, ie32RGB);
  q.SetPixels_ie32RGB(0, 1, TRGBA{1, 2, 3, 4});
  EXPECT_EQ(q.GetPPixels_ie32RGB(0, 1)->a, 4);
  TIEBitmap f(2, 2, ie32f);
  f.SetPixels_ie32f(1, 1, 0.25f);
  EXPECT_EQ(f.GetPixels_ie32f(1, 1), 0.25f);
}

}  // namespace
