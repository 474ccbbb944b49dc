/*
 * Feeds BMP files built in memory to ReadBMPImage and checks the pixels, parameters, alpha mask
 * and abort state that come back. Decode wraps one read with fresh outputs, while tests that need
 * a buffer with earlier content prepare a Decoded and call the reader themselves. Two tables drive
 * parameterised tests: good files with their expected pixels, and malformed ones with the expected
 * abort flag. The last test changes the global settings and puts them back before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/bmp/bmpreader.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/bmp/bmp_builder.h"

using namespace bmptest;

namespace {

// Holds the outputs of one read. The reader writes Aborted and Reason through pointers in the
// progress record, so a Decoded has to stay alive and in place during the call. Mask stays empty
// unless the reader finds usable alpha.
struct Decoded {
  bool Aborted = false;
  std::string Reason;
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TIEMask> Mask;
};

std::unique_ptr<Decoded> Decode(const Bytes& file, bool native = false, bool paramsOnly = false,
                                bool headerless = false) {
  auto d = std::make_unique<Decoded>();
  d->Params->NativePixelFormat = native;
  TIEMemoryStream stream(file);
  TProgressRec progress;
  // The progress record is local, but it points into *d, so the flag and the reason outlast this
  // function.
  progress.Aborting = &d->Aborted;
  progress.Reason = &d->Reason;
  ReadBMPImage(stream, *d->Bitmap, 0, false, d->Mask, headerless, paramsOnly, progress, *d->Params);
  return d;
}

// 0xRRGGBB of an ie24RGB pixel (row 0 = top).
uint32_t Rgb(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + x * 3;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

std::vector<uint32_t> AllRgb(TIEBitmap& b) {
  std::vector<uint32_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) v.push_back(Rgb(b, x, y));
  return v;
}

// Colour table entries are stored blue, green, red: 0xFF0000 becomes {0, 0, 255}.
std::array<uint8_t, 3> Bgr(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb >> 16)};
}

std::vector<std::array<uint8_t, 3>> Palette(std::initializer_list<uint32_t> rgb) {
  std::vector<std::array<uint8_t, 3>> p;
  for (uint32_t c : rgb) p.push_back(Bgr(c));
  return p;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF,
                   kBlack = 0x000000;

// --- good files decoded to 24-bit RGB --------------------------------------------------

struct RgbCase {
  const char* Name;
  BmpSpec Spec;
  int Width, Height;
  std::vector<uint32_t> Pixels;  // top row first
};

BmpSpec Spec(int w, int h, uint16_t bits, Bytes pixels) {
  BmpSpec s;
  s.Width = w;
  s.Height = h;
  s.BitCount = bits;
  s.Pixels = std::move(pixels);
  return s;
}

// The spec is copied into the list by each push_back. That lets a block change s afterwards and
// push it again as the next case without touching the earlier one; fields that are not reassigned
// carry over.
std::vector<RgbCase> RgbCases() {
  std::vector<RgbCase> c;
  {
    // 3 x 2, 24 bits: 9 bytes a row plus 3 of padding; the second stored row is the top.
    BmpSpec s =
        Spec(3, 2, 24,
             Rows(3, 24, {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 255, 255, 0, 0, 0, 1, 2, 3}}));
    c.push_back({"rgb24_bottom_up", s, 3, 2, {kWhite, kBlack, 0x030201, kRed, kGreen, kBlue}});
    // The stored rows stay the same and only the sign of the height changes, so the expected rows
    // swap places.
    s.Height = -2;
    c.push_back({"rgb24_top_down", s, 3, 2, {kRed, kGreen, kBlue, kWhite, kBlack, 0x030201}});
  }
  {
    BmpSpec s = Spec(2, 1, 1, Rows(2, 1, {{0x40}}));
    // The byte 0x40 is 0100 0000: pixel 0 has index 0, red, and pixel 1 has index 1, blue.
    s.Palette = Palette({kRed, kBlue});
    c.push_back({"pal1_colour_pair", s, 2, 1, {kRed, kBlue}});
  }
  {
    BmpSpec s = Spec(3, 1, 4, Rows(3, 4, {{0x12, 0x00}}));
    // The high half of a byte is the left pixel: 0x12 gives indices 1 and 2, and the third pixel
    // takes the high half of 0x00.
    s.Palette = Palette({kBlack, kRed, kGreen, kBlue});
    s.ColorsUsed = 4;
    c.push_back({"pal4", s, 3, 1, {kRed, kGreen, kBlack}});
  }
  {
    BmpSpec s = Spec(3, 1, 8, Rows(3, 8, {{2, 1, 0}}));
    s.Palette = Palette({kWhite, kGreen, kBlue});
    s.ColorsUsed = 3;
    c.push_back({"pal8", s, 3, 1, {kBlue, kGreen, kWhite}});
    s.HeaderSize = 12;  // OS/2: 16-bit sizes, 256 three-byte entries
    // The core header has no count of colours, so the table must have its full 256 entries for the
    // pixels to start where the reader expects them.
    s.Palette.resize(256, {0, 0, 0});
    s.Height = 2;
    s.Pixels = Rows(3, 8, {{2, 1, 0}, {1, 1, 2}});
    c.push_back({"pal8_os2_core_header", s, 3, 2, {kGreen, kGreen, kBlue, kBlue, kGreen, kWhite}});
  }
  {
    // 5-5-5 by default: each field lands in the top bits of its byte.
    BmpSpec s = Spec(3, 1, 16, Rows(3, 16, {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}}));
    // The bytes 00 7C form 0x7C00, a red field of 31. Shifted into the top of a byte it is 31 << 3
    // = 0xF8, and the low bits stay zero.
    c.push_back({"rgb16_555", s, 3, 1, {0xF80000, 0x00F800, 0x0000F8}});
    s.Compression = 3;
    // Green has six bits here, so its largest value is 63 << 2 = 0xFC, against 0xF8 for the
    // five-bit fields.
    s.Masks = {0xF800, 0x07E0, 0x001F};
    s.Pixels = Rows(3, 16, {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}});
    c.push_back({"rgb16_565_bitfields", s, 3, 1, {0xF80000, 0x00FC00, 0x0000F8}});
    s.HeaderSize = 52;  // the same three masks, inside the header
    c.push_back({"rgb16_565_52_byte_header", s, 3, 1, {0xF80000, 0x00FC00, 0x0000F8}});
  }
  {
    BmpSpec s = Spec(2, 1, 32, Rows(2, 32, {{1, 2, 3, 0, 4, 5, 6, 0}}));
    c.push_back({"rgb32", s, 2, 1, {0x030201, 0x060504}});
    // 10-10-10 fields in a 40-byte header: scaled down to 8 bits.
    s.Compression = 3;
    s.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    s.Pixels = Rows(2, 32, {{0xFF, 0xFF, 0xFF, 0x3F, 0x04, 0x20, 0x00, 0x01}});
    // The second pixel is 0x01002004, with fields red 16, green 8 and blue 4. Dropping two bits
    // from each gives 4, 2 and 1, so 0x040201. The first has all thirty bits set and is white.
    c.push_back({"rgb32_10_10_10", s, 2, 1, {kWhite, 0x040201}});
    s.HeaderSize = 52;
    c.push_back({"rgb32_10_10_10_52_byte_header", s, 2, 1, {kWhite, 0x040201}});
  }
  {
    // RLE8: an encoded run, an absolute run with padding whose last pixel
    // passes the row's end and is dropped, end of line, delta, end.
    BmpSpec s = Spec(4, 3, 8, {2, 1, 0, 3, 2, 2, 1, 0, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1});
    // In numbers: 2, 1 is two reds; 0, 3 starts three literal indices 2, 2, 1 and a pad byte, of
    // which the last passes column 3. After the line end, the delta 1, 1 moves to column 1 of the
    // next row up, where 1, 3 puts one blue pixel. Pixels that no code reaches come out black.
    s.Compression = 1;
    s.Palette = Palette({kBlack, kRed, kGreen, kBlue});
    s.ColorsUsed = 4;
    c.push_back({"rle8",
                 s,
                 4,
                 3,
                 {kBlack, kBlue, kBlack, kBlack,   //
                  kBlack, kBlack, kBlack, kBlack,  //
                  kRed, kRed, kGreen, kGreen}});
  }
  {
    // RLE4: encoded run alternating nibbles; absolute run of 3 (2 bytes, no pad).
    BmpSpec s = Spec(5, 2, 4, {3, 0x12, 0, 3, 0x31, 0x20, 0, 0, 0, 1});
    // The run 3, 0x12 gives indices 1, 2, 1. The absolute run holds 3, 1, 2 in the halves of 0x31
    // and 0x20, but only columns 3 and 4 are left, so the final 2 is dropped. The upper row gets
    // no codes and stays black.
    s.Compression = 2;
    s.Palette = Palette({kBlack, kRed, kGreen, kBlue});
    s.ColorsUsed = 4;
    c.push_back({"rle4",
                 s,
                 5,
                 2,
                 {kBlack, kBlack, kBlack, kBlack, kBlack,  //
                  kRed, kGreen, kRed, kBlue, kRed}});
  }
  {
    // The example of three pixels of index 5 and the end of the bitmap.
    BmpSpec s = Spec(4, 1, 8, {3, 5, 0, 0, 0, 1});
    // The fourth pixel is never written by the data and must be black, not undefined.
    s.Compression = 1;
    s.Palette = Palette({kBlack, 0, 0, 0, 0, kGreen});
    s.ColorsUsed = 6;
    c.push_back({"rle8_run_then_end", s, 4, 1, {kGreen, kGreen, kGreen, kBlack}});
  }
  return c;
}

void PrintTo(const RgbCase& c, std::ostream* os) { *os << c.Name; }

class BmpRgbDecode : public ::testing::TestWithParam<RgbCase> {};

TEST_P(BmpRgbDecode, PixelsMatch) {
  const RgbCase& c = GetParam();
  auto d = Decode(BuildBmp(c.Spec));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie24RGB);
  ASSERT_EQ(d->Bitmap->Width(), c.Width);
  ASSERT_EQ(d->Bitmap->Height(), c.Height);
  EXPECT_EQ(AllRgb(*d->Bitmap), c.Pixels);
  // None of these cases has varying alpha, and the 32-bit ones have zero or no alpha, so no mask
  // may appear.
  EXPECT_FALSE(d->Mask);
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpRgbDecode, ::testing::ValuesIn(RgbCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- parameters -------------------------------------------------------------------------

TEST(BmpReader, ParametersOfA24BitFile) {
  // The empty rows are padded with zeros to full length, so the file is complete although its
  // content does not matter.
  auto d = Decode(BuildBmp(Spec(3, 2, 24, Rows(3, 24, {{}, {}}))));
  ASSERT_FALSE(d->Aborted);
  const TIOParams& p = *d->Params;
  EXPECT_EQ(p.Width, 3);
  EXPECT_EQ(p.Height, 2);
  EXPECT_EQ(p.OriginalWidth, 3);
  EXPECT_EQ(p.OriginalHeight, 2);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
  EXPECT_EQ(p.BMP_Compression, ioBMP_UNCOMPRESSED);
  EXPECT_EQ(p.ImageCount(), 1);
  // 2835 pixels per metre times 0.0254 metres per inch is 72.009, which is reported as 72.
  EXPECT_EQ(p.DpiX(), 72);  // 2835 pixels per metre
  EXPECT_EQ(p.ColorMapCount(), 0);
}

TEST(BmpReader, ResolutionZeroGivesTheDefault) {
  BmpSpec s = Spec(1, 1, 24, Rows(1, 24, {{}}));
  // Zero means the file states no resolution, and passing it on would give a picture without a
  // usable scale.
  s.PelsPerMeter = 0;
  auto d = Decode(BuildBmp(s));
  EXPECT_EQ(d->Params->DpiX(), IEGlobalSettings().DefaultDPIX);
  EXPECT_EQ(d->Params->DpiY(), IEGlobalSettings().DefaultDPIY);
}

TEST(BmpReader, VersionFollowsTheHeaderSize) {
  const struct {
    uint32_t size;
    TIOBMPVersion version;
  } cases[] = {{12, ioBMP_BMOS2V1}, {16, ioBMP_BM},  {40, ioBMP_BM3}, {56, ioBMP_V3},
               {64, ioBMP_BMOS2V2}, {108, ioBMP_V4}, {124, ioBMP_V5}, {150, ioBMP_BM}};
  for (const auto& c : cases) {
    BmpSpec s = Spec(2, 1, 24, Rows(2, 24, {{9, 8, 7, 6, 5, 4}}));
    // The picture is the same for each size, so a wrong pixel points at the header layout or the
    // start of the data. For 16 the builder still writes 40 bytes but declares 16; the data offset
    // skips them all. For 150 it pads with zeros.
    s.HeaderSize = c.size;
    auto d = Decode(BuildBmp(s));
    ASSERT_FALSE(d->Aborted) << c.size << " " << d->Reason;
    EXPECT_EQ(d->Params->BMP_Version, c.version) << c.size;
    // A short header (16 bytes) reads as the 40-byte layout with zeroes past its end.
    EXPECT_EQ(Rgb(*d->Bitmap, 1, 0), 0x040506u) << c.size;
  }
}

TEST(BmpReader, ColourTableSize) {
  const struct {
    uint32_t used;
    int expected;
  } cases[] = {{0, 256}, {300, 256}, {4, 4}};
  for (const auto& c : cases) {
    BmpSpec s = Spec(1, 1, 8, Rows(1, 8, {{0}}));
    s.ColorsUsed = c.used;
    // The file gets exactly as many entries as the reader should use. A count of 0 means the full
    // 2^8 = 256 entries, and 300 is cut down to that number, since an 8-bit index cannot reach
    // further.
    s.Palette.assign(c.expected, {1, 2, 3});
    auto d = Decode(BuildBmp(s));
    EXPECT_EQ(d->Params->ColorMapCount(), c.expected) << c.used;
    EXPECT_EQ(d->Params->BitsPerSample, 8);
    EXPECT_EQ(d->Params->SamplesPerPixel, 1);
  }
}

TEST(BmpReader, ParamsOnlyLeavesTheBufferAlone) {
  Decoded d;
  // A picture of another size and format is put in first, so that any allocation during a
  // parameters-only read would show.
  ASSERT_TRUE(d.Bitmap->Allocate(7, 7, ie8g, 0));
  TIEMemoryStream stream(BuildBmp(Spec(3, 2, 24, Rows(3, 24, {{}, {}}))));
  TProgressRec progress;
  progress.Aborting = &d.Aborted;
  ReadBMPImage(stream, *d.Bitmap, 0, false, d.Mask, false, true, progress, *d.Params);
  EXPECT_FALSE(d.Aborted);
  EXPECT_EQ(d.Params->Width, 3);
  EXPECT_EQ(d.Params->SamplesPerPixel, 3);
  EXPECT_EQ(d.Bitmap->Width(), 7);
}

TEST(BmpReader, HeaderlessReadStartsAtTheInfoHeader) {
  Bytes file = BuildBmp(Spec(2, 1, 24, Rows(2, 24, {{1, 2, 3, 4, 5, 6}})));
  // Cutting off 14 bytes removes the file header and with it the data offset. The reader then has
  // to derive the start of the pixels from the info header alone.
  auto d = Decode(Bytes(file.begin() + 14, file.end()), false, false, true);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(AllRgb(*d->Bitmap), (std::vector<uint32_t>{0x030201, 0x060504}));
}

// --- 1 bit ------------------------------------------------------------------------------

TEST(BmpReader, OneBitPalettesKeepOrInvertTheBits) {
  // Stored bits 0101 0000: with a (white, black) table the zeros are white.
  BmpSpec s = Spec(4, 1, 1, Rows(4, 1, {{0x50}}));
  s.Palette = Palette({kWhite, kBlack});
  auto d = Decode(BuildBmp(s));
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie1g);
  // Index 0 is white here, and ie1g shows a set bit as white, so the bits are inverted: 0101
  // becomes 1010. The mask 0xF0 keeps the four real pixels and ignores the rest of the byte.
  EXPECT_EQ(d->Bitmap->GetScanline(0)[0] & 0xF0, 0xA0);
  s.Palette = Palette({kBlack, kWhite});
  d = Decode(BuildBmp(s));
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie1g);
  EXPECT_EQ(d->Bitmap->GetScanline(0)[0] & 0xF0, 0x50);
  // Native keeps a colour pair as bits.
  s.Palette = Palette({kRed, kBlue});
  // Without the native flag the same two colours are decoded to ie24RGB, as the pal1_colour_pair
  // case expects.
  d = Decode(BuildBmp(s), true);
  EXPECT_EQ(d->Bitmap->PixelFormat(), ie1g);
}

// --- native formats -----------------------------------------------------------------------

TEST(BmpReader, NativeKeepsPaletteIndices) {
  BmpSpec s = Spec(3, 1, 4, Rows(3, 4, {{0x12, 0x30}}));
  s.Palette = Palette({kBlack, kRed, kGreen, kBlue});
  s.ColorsUsed = 4;
  auto d = Decode(BuildBmp(s), true);
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie8p);
  // The count follows the bit depth, 2^4 = 16, and not the four colours the file declares. The
  // 8-bit RLE file below gives 256 in the same way.
  EXPECT_EQ(d->Bitmap->PaletteUsed(), 16);
  const uint8_t* row = d->Bitmap->GetScanline(0);
  // The packed halves 1, 2 and 3 are spread to one byte per pixel, with the index values
  // unchanged.
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[1], 2);
  EXPECT_EQ(row[2], 3);
  // TRGB lists blue first, so {255, 0, 0} is the blue of entry 3, while CreateRGB takes red first.
  EXPECT_EQ(d->Bitmap->GetPalette(3), (TRGB{255, 0, 0}));

  BmpSpec rle = Spec(4, 1, 8, {4, 2, 0, 1});
  rle.Compression = 1;
  rle.Palette = Palette({kBlack, kRed, kGreen});
  rle.ColorsUsed = 3;
  d = Decode(BuildBmp(rle), true);
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie8p);
  EXPECT_EQ(d->Bitmap->PaletteUsed(), 256);
  EXPECT_EQ(d->Bitmap->GetScanline(0)[3], 2);
}

TEST(BmpReader, NativePaletteReplacesThePreviousPicturesColours) {
  Decoded d;
  d.Params->NativePixelFormat = true;
  ASSERT_TRUE(d.Bitmap->Allocate(2, 1, ie8p));
  // All 256 entries start out red, so any entry the reader forgets to reset is easy to tell from
  // black.
  for (int i = 0; i < 256; ++i) d.Bitmap->SetPalette(i, TRGB{0, 0, 255});
  BmpSpec s = Spec(2, 1, 8, Rows(2, 8, {{0, 9}}));
  s.Palette = Palette({kGreen});
  // The file defines only entry 0, yet its second pixel uses index 9. That entry must come out
  // black and not keep the red of the previous picture.
  s.ColorsUsed = 1;
  TIEMemoryStream stream(BuildBmp(s));
  TProgressRec progress;
  progress.Aborting = &d.Aborted;
  ReadBMPImage(stream, *d.Bitmap, 0, false, d.Mask, false, false, progress, *d.Params);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(d.Bitmap->GetPalette(0), (TRGB{0, 255, 0}));
  EXPECT_EQ(d.Bitmap->GetPalette(9), (TRGB{0, 0, 0}));
}

TEST(BmpReader, Native32BitKeepsAlphaInThePixels) {
  BmpSpec s = Spec(1, 1, 32, Rows(1, 32, {{1, 2, 3, 0x80}}));
  auto d = Decode(BuildBmp(s), true);
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie32RGB);
  const uint8_t* p = d->Bitmap->GetScanline(0);
  EXPECT_EQ(p[0], 1);
  // In native mode the alpha stays in the fourth byte of the pixel, and no separate mask is made
  // from it.
  EXPECT_EQ(p[3], 0x80);
  EXPECT_FALSE(d->Mask);
}

TEST(BmpReader, Native16BitGrayNeedsFullWidthMasks) {
  BmpSpec s = Spec(1, 1, 16, Rows(1, 16, {{0x34, 0x12}}));
  s.Compression = 3;
  // Three masks with all bits set mark the 16-bit value as one gray sample. The stored bytes 34 12
  // are 0x1234: native keeps both bytes, while the 24-bit result repeats the high byte 0x12 in
  // each channel.
  s.Masks = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  auto d = Decode(BuildBmp(s), true);
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie16g);
  EXPECT_EQ(d->Bitmap->GetScanline(0)[1], 0x12);
  d = Decode(BuildBmp(s), false);
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie24RGB);
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x121212u);
}

// --- alpha --------------------------------------------------------------------------------

TEST(BmpReader, AlphaMaskOnlyWhenAlphaVaries) {
  BmpSpec s = Spec(2, 1, 32, Rows(2, 32, {{1, 2, 3, 0, 4, 5, 6, 0}}));
  // Many programs leave the fourth byte at zero. Using that as a mask would make the whole picture
  // transparent, so a constant 0 counts as no alpha; a constant 255 would add nothing.
  EXPECT_FALSE(Decode(BuildBmp(s))->Mask) << "all alpha 0";
  s.Pixels = Rows(2, 32, {{1, 2, 3, 255, 4, 5, 6, 255}});
  EXPECT_FALSE(Decode(BuildBmp(s))->Mask) << "all alpha 255";
  s.Pixels = Rows(2, 32, {{1, 2, 3, 0x40, 4, 5, 6, 255}});
  auto d = Decode(BuildBmp(s));
  ASSERT_TRUE(d->Mask);
  EXPECT_EQ(d->Mask->GetPixel(0, 0), 0x40);
  EXPECT_EQ(d->Mask->GetPixel(1, 0), 255);
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x030201u);
}

TEST(BmpReader, AlphaFromAV5HeaderMaskButNeverFromA40ByteBitfieldHeader) {
  BmpSpec s = Spec(2, 1, 32, Rows(2, 32, {{0x10, 2, 3, 4, 0x20, 5, 6, 7}}));
  s.Compression = 3;
  s.HeaderSize = 124;
  // The order is red, green, blue, alpha, and the builder writes all four inside the header
  // because its size is at least 56.
  s.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  auto d = Decode(BuildBmp(s));
  ASSERT_TRUE(d->Mask);
  EXPECT_EQ(d->Mask->GetPixel(1, 0), 7);
  // Alpha in the low byte, as some writers store it.
  s.Masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
  d = Decode(BuildBmp(s));
  ASSERT_TRUE(d->Mask);
  EXPECT_EQ(d->Mask->GetPixel(0, 0), 0x10);
  // The stored bytes 0x10, 2, 3, 4 are now alpha, blue, green, red, so the colour is 0x040302.
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x040302u);
  // The 40-byte layout reads three masks and no alpha.
  s.HeaderSize = 40;
  s.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  d = Decode(BuildBmp(s));
  EXPECT_FALSE(d->Mask);
  // With no alpha mask in the header the fourth byte has no meaning, so even the native format is
  // 24-bit instead of ie32RGB.
  EXPECT_EQ(Decode(BuildBmp(s), true)->Bitmap->PixelFormat(), ie24RGB);
}

// --- malformed files ------------------------------------------------------------------------

struct BadCase {
  const char* Name;
  Bytes File;
  bool Aborts;
};

// Meant for cutting only: keep must not exceed the size, since resize would otherwise append
// zeros.
Bytes Truncate(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

std::vector<BadCase> BadCases() {
  std::vector<BadCase> c;
  // Complete file of 14 + 40 + 4 x 12 = 102 bytes, from which the damaged copies below are made.
  const Bytes good = BuildBmp(Spec(3, 4, 24, Rows(3, 24, {{}, {}, {}, {}})));
  Bytes notBM = good;
  notBM[0] = 'X';
  c.push_back({"not_bm", notBM, true});
  c.push_back({"only_file_header", Truncate(good, 14), true});
  // Thirty bytes leave 16 of the 40 header bytes that the header itself declares.
  c.push_back({"cut_in_info_header", Truncate(good, 30), true});
  Bytes bigHeader = good;
  // Bytes 14 and 15 are the low half of the info header's size, which now claims 65535 bytes in a
  // file of 102.
  bigHeader[14] = 0xFF;
  bigHeader[15] = 0xFF;
  c.push_back({"header_larger_than_file", bigHeader, true});
  c.push_back({"bit_count_33", BuildBmp(Spec(1, 1, 33, {0, 0, 0, 0})), true});
  c.push_back({"bit_count_2", BuildBmp(Spec(4, 1, 2, {0, 0, 0, 0})), true});
  {
    BmpSpec s = Spec(4, 1, 0, {0xFF, 0xD8, 0xFF, 0xE0});
    s.Compression = 4;  // an embedded JPEG
    c.push_back({"embedded_jpeg", BuildBmp(s), true});
    // RLE8 needs 8-bit and RLE4 needs 4-bit pixels. These two files pair a valid compression with
    // the wrong depth and must be refused rather than unpacked.
    BmpSpec r = Spec(8, 1, 1, {1, 0xFF, 0, 1});
    r.Compression = 1;
    c.push_back({"rle_on_one_bit", BuildBmp(r), true});
    BmpSpec r4 = Spec(8, 1, 8, {1, 0x11, 0, 1});
    r4.Compression = 2;
    c.push_back({"rle4_on_eight_bit", BuildBmp(r4), true});
  }
  c.push_back({"negative_width", BuildBmp(Spec(-3, 1, 24, Rows(3, 24, {{}}))), true});
  // The lowest 32-bit integer has no positive counterpart, so a top-down height of this value
  // cannot simply be negated.
  c.push_back({"height_int_min",
               BuildBmp(Spec(1, std::numeric_limits<int32_t>::min(), 24, Rows(1, 24, {{}}))),
               true});
  // The header promises 60000 rows of 180000 bytes, about 10.8 GB, while the file holds four bytes
  // of pixels. It has to be refused before memory is requested.
  c.push_back({"huge_claim_tiny_file", BuildBmp(Spec(60000, 60000, 24, Rows(1, 24, {{}}))), true});
  // A picture without pixels is not an error: the read ends without an abort and decodes nothing.
  c.push_back({"zero_width", BuildBmp(Spec(0, 5, 24, {})), false});
  c.push_back({"zero_height", BuildBmp(Spec(5, 0, 24, {})), false});
  // Of the 48 pixel bytes 28 remain, which is two full rows and 4 bytes of the third.
  c.push_back({"truncated_rows", Truncate(good, good.size() - 20), true});
  {
    BmpSpec s = Spec(4, 2, 8, {});
    s.Compression = 1;
    s.Palette = Palette({kRed, kGreen});
    s.ColorsUsed = 2;
    // Both runs are cut at the row's four columns. The data stops after a complete code without an
    // end marker, and that does not count as an abort.
    s.Pixels = {200, 1, 0, 0, 100, 0};  // runs past the row and past the buffer
    c.push_back({"rle8_run_past_row", BuildBmp(s), false});
    // The delta moves 255 columns and 255 rows in a 4 x 2 picture, so the run that follows has
    // nowhere to go and must be dropped without a write.
    s.Pixels = {0, 2, 255, 255, 5, 1};  // delta past the last row
    c.push_back({"rle8_delta_past_buffer", BuildBmp(s), false});
    // The code announces 200 literal bytes and three follow. Unlike an overlong run, which needs
    // no further input, this is missing data and aborts.
    s.Pixels = {0, 200, 1, 1, 1};  // absolute run longer than the data
    c.push_back({"rle8_absolute_past_data", BuildBmp(s), true});
    // The pixel data is still the short absolute run from above; only the declared length changes,
    // and it must not be taken as the size of a buffer to read.
    s.ImageSize = 0xFFFFFFF0;  // RLE length far beyond the file
    c.push_back({"rle8_length_beyond_file", BuildBmp(s), true});
  }
  {
    // The first run is merely clipped, though index 2 has no colour in the one-entry table. The
    // abort comes from the absolute run, where 250 pixels would need 125 bytes and two are left.
    BmpSpec s = Spec(4, 2, 4, {200, 0x12, 0, 250, 0x11, 0x22});
    s.Compression = 2;
    s.Palette = Palette({kRed});
    s.ColorsUsed = 1;
    c.push_back({"rle4_runs_past_row_and_index_beyond_map", BuildBmp(s), true});
  }
  {
    BmpSpec s = Spec(2, 1, 24, Rows(2, 24, {{1, 2, 3, 4, 5, 6}}));
    // The pixels are present in the file, but the header sends the reader to byte 5000, far past
    // its end.
    s.DataOffsetOverride = 5000;
    c.push_back({"data_offset_beyond_file", BuildBmp(s), true});
  }
  {
    BmpSpec s = Spec(2, 1, 16, Rows(2, 16, {{0xFF, 0xFF, 0xFF, 0xFF}}));
    s.Compression = 3;
    s.Masks = {0x1, 0x80000000, 0};  // odd masks: shifts out of range
    // Red is a single bit at the bottom, green a single bit at the top and blue has no bits at
    // all. The shifts derived from such masks must stay in range; the colours are not checked,
    // just that decoding completes.
    c.push_back({"rgb16_strange_masks", BuildBmp(s), false});
    BmpSpec t = Spec(2, 1, 32, Rows(2, 32, {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}}));
    t.Compression = 3;
    t.HeaderSize = 56;
    // Masks with gaps and masks that overlap are accepted as well, and the last entry says there
    // is no alpha.
    t.Masks = {0xF0F0F0F0, 0x80000001, 0xFFFFFFFF, 0};
    c.push_back({"rgb32_strange_masks", BuildBmp(t), false});
  }
  {
    BmpSpec s = Spec(3, 1, 8, Rows(3, 8, {{0, 1, 250}}));
    s.Palette = Palette({kRed, kGreen});
    s.ColorsUsed = 2;
    c.push_back({"index_beyond_colour_map", BuildBmp(s), false});
  }
  {
    BmpSpec s = Spec(2, 1, 8, {});
    s.ColorsUsed = 200;
    // The header declares 200 entries, 800 bytes, but a single one is stored.
    s.Palette = Palette({kRed});  // the table is cut off by the end of the file
    c.push_back({"colour_table_cut_short", BuildBmp(s), true});
  }
  return c;
}

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.Name; }

class BmpMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(BmpMalformed, FailsCleanlyOrShowsWhatItHas) {
  const BadCase& c = GetParam();
  auto d = Decode(c.File);
  // A tolerated file has to finish without the flag, so the comparison works in both directions.
  EXPECT_EQ(d->Aborted, c.Aborts) << d->Reason;
  if (c.Aborts) {
    EXPECT_FALSE(d->Reason.empty());
  }
  // The native path takes other row converters and the same bounds.
  auto n = Decode(c.File, true);
  EXPECT_EQ(n->Aborted, c.Aborts);
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpMalformed, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BmpReader, AbortsBeforeAllocatingOnAForeignFile) {
  Decoded d;
  ASSERT_TRUE(d.Bitmap->Allocate(5, 5, ie24RGB, 0));
  // The data is longer than the 14-byte file header, so the refusal comes from the first two bytes
  // and not from a lack of input.
  TIEMemoryStream stream(Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  TProgressRec progress;
  progress.Aborting = &d.Aborted;
  progress.Reason = &d.Reason;
  ReadBMPImage(stream, *d.Bitmap, 0, false, d.Mask, false, false, progress, *d.Params);
  EXPECT_TRUE(d.Aborted);
  EXPECT_EQ(d.Reason, "not a BMP file");
  // The earlier 5 x 5 picture is still there, which shows that the signature is checked before the
  // bitmap is touched.
  EXPECT_EQ(d.Bitmap->Width(), 5);
}

TEST(BmpReader, ZeroSizeKeepsThePreviousImage) {
  Decoded d;
  ASSERT_TRUE(d.Bitmap->Allocate(5, 5, ie24RGB, 0));
  TIEMemoryStream stream(BuildBmp(Spec(0, 5, 24, {})));
  TProgressRec progress;
  progress.Aborting = &d.Aborted;
  ReadBMPImage(stream, *d.Bitmap, 0, false, d.Mask, false, false, progress, *d.Params);
  EXPECT_FALSE(d.Aborted);
  // The parameters report the zero width from the file, while the bitmap keeps its earlier
  // picture; a caller cannot take one size for the other here.
  EXPECT_EQ(d.Params->Width, 0);
  EXPECT_EQ(d.Bitmap->Width(), 5);
}

TEST(BmpReader, TruncatedDataKeepsTheRowsItHolds) {
  // 2 x 3, bottom-up; the file ends inside the second stored row.
  Bytes file = BuildBmp(
      Spec(2, 3, 24, Rows(2, 24, {{1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 4}, {5, 5, 5, 6, 6, 6}})));
  // Each stored row is 6 bytes plus 2 of padding. Removing one row and 5 bytes leaves 11: the
  // first stored row and the first pixel of the second. The abort flag is set, but what was read
  // stays in the bitmap, with the rest black.
  file.resize(file.size() - 8 - 5);
  auto d = Decode(file);
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, "the file is truncated");
  EXPECT_EQ(AllRgb(*d->Bitmap), (std::vector<uint32_t>{0, 0,         // not in the file
                                                       0x030303, 0,  // cut off mid-row
                                                       0x010101, 0x020202}));
}

// RLE8 as a common encoder writes it: each stored row padded with index 0 to a
// multiple of four pixels, then cut into encoded runs only (no absolute runs),
// so the padding becomes a run that passes the row's end.
Bytes RunsOnlyRle8(const std::vector<Bytes>& StoredRows) {
  Bytes out;
  for (Bytes row : StoredRows) {
    // Five pixels grow to eight: {1, 2, 2, 2, 1} becomes 1, 2, 2, 2, 1, 0, 0, 0 and is coded as
    // the runs 1x1, 3x2, 1x1 and 3x0.
    row.resize((row.size() + 3) / 4 * 4, 0);
    for (size_t i = 0; i < row.size();) {
      // Counts the equal neighbours that form one run. The limit of 255 is the most a count byte
      // can hold; a longer stretch continues in a further run.
      size_t n = 1;
      while (i + n < row.size() && n < 255 && row[i + n] == row[i]) ++n;
      out.push_back(static_cast<uint8_t>(n));
      out.push_back(row[i]);
      i += n;
    }
    // Each row ends with the line code, even the last one, which the end code then follows
    // directly.
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

TEST(BmpReader, RlePixelsPastTheRowEndAreDropped) {
  struct Case {
    const char* name;
    int32_t width, height;
    uint16_t bitCount;
    Bytes data;
    std::vector<uint32_t> pixels;  // top row first
  } cases[] = {
      // Five pixels a row, three of padding: the last column keeps its colour.
      {"rle8 with its padding as a run",
       5,
       2,
       8,
       RunsOnlyRle8({{1, 2, 2, 2, 1}, {2, 2, 2, 2, 2}}),
       {kGreen, kGreen, kGreen, kGreen, kGreen, kRed, kGreen, kGreen, kGreen, kRed}},
      {"rle8 run longer than the row", 3, 1, 8, {5, 1, 0, 1}, {kRed, kRed, kRed}},
      // The next run starts past the row end too.
      {"rle4", 3, 1, 4, {5, 0x11, 2, 0x22, 0, 1}, {kRed, kRed, kRed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec s = Spec(c.width, c.height, c.bitCount, c.data);
    // Compression 1 is RLE8 and 2 is RLE4, so it has to match the bit depth of the case.
    s.Compression = c.bitCount == 8 ? 1 : 2;
    s.Palette = Palette({kBlack, kRed, kGreen});
    s.ColorsUsed = 3;
    auto d = Decode(BuildBmp(s));
    ASSERT_FALSE(d->Aborted) << d->Reason;
    // Clamping surplus pixels to the last column would overwrite it with padding, giving black, or
    // with the next run's green. Wrapping them would spoil the following row. Both would show up
    // here.
    EXPECT_EQ(AllRgb(*d->Bitmap), c.pixels);
  }
}

TEST(BmpReader, ColourIndexBeyondTheMapIsBlack) {
  BmpSpec s = Spec(3, 1, 8, Rows(3, 8, {{0, 1, 250}}));
  s.Palette = Palette({kRed, kGreen});
  s.ColorsUsed = 2;
  // Index 250 lies past the two stored colours, so it must not pick up whatever lies behind the
  // table.
  EXPECT_EQ(AllRgb(*Decode(BuildBmp(s))->Bitmap), (std::vector<uint32_t>{kRed, kGreen, kBlack}));
}

TEST(BmpReader, AllocationBoundFollowsWhatTheFileCanFill) {
  TIEGlobalSettings& g = IEGlobalSettings();
  // The settings are shared by the whole process, so a copy is kept and restored at the end. The
  // checks in between use EXPECT, which does not leave the function on a failure.
  const TIEGlobalSettings saved = g;
  g.PlausibleImageBytes = 1 << 16;
  // 256 x 256 x 3 = 192 KiB of picture: a file with a quarter of the rows is
  // accepted, one with a few bytes of data is not.
  std::vector<Bytes> rows(64, Bytes(256 * 3, 7));
  // The limit is 64 KiB and the picture needs 256 x 768 = 196608 bytes. The file holds 64 of the
  // 256 rows, 49152 bytes, which is enough data to make the claimed size believable.
  auto d = Decode(BuildBmp(Spec(256, 256, 24, Rows(256, 24, rows))));
  EXPECT_EQ(d->Reason, "the file is truncated");  // allocated, then ran out of rows
  d = Decode(BuildBmp(Spec(256, 256, 24, Bytes(100, 7))));
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, "the picture is larger than this viewer allows");
  // Below the plausible size, truncation is no obstacle.
  g.PlausibleImageBytes = 1 << 20;
  // With the limit at 1 MiB the same 100-byte file passes the size check, and the reader only
  // fails once the rows run out.
  EXPECT_EQ(Decode(BuildBmp(Spec(256, 256, 24, Bytes(100, 7))))->Reason, "the file is truncated");
  g = saved;
}

}  // namespace
