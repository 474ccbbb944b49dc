// Copying between bitmaps and storages: AssignEx, AssignImage, AssignRect,
// CopyRectTo, CopyFromMemory and the palette copy.
#include "bitmap/colorprofile.h"
#include "bitmap/tbitmap.h"
#include "tests/bitmap/bitmap_test_support.h"

namespace {

// The storage kinds of the source and the destination of one copy.
struct AssignCase {
  TIELocation from, to;
};

class AssignTest : public BitmapTest, public ::testing::WithParamInterface<AssignCase> {};

// Must run before Allocate, so that the image is created in the wanted storage. A threshold of 0
// lets even these tiny images go to a file, while 2^40 is far above their size.
void Place(TIEBitmap& b, TIELocation loc) {
  b.SetMinFileSize(loc == ieFile ? 0 : int64_t{1} << 40);
  b.SetLocation(loc);
}

TEST_P(AssignTest, CopiesPixelsPaletteAlphaAndSettings) {
  const AssignCase& c = GetParam();
  TIEBitmap src;
  Place(src, c.from);
  ASSERT_TRUE(src.Allocate(7, 5, ie8p, -1, 120));
  PaintPattern(src);
  src.SetPalette(4, CreateRGB(4, 5, 6));
  src.SetPaletteUsed(16);
  src.AlphaChannel()->SetPixels_ie8(6, 4, 3);
  src.SetDefaultDitherMethod(ieOrdered);
  src.SetContrast(12);
  src.SetBlackValue(2);
  src.SetWhiteValue(200);
  auto profile = std::make_unique<TIEICC>();
  profile->Raw = {1, 2, 3};
  src.SetColorProfile(std::move(profile));

  TIEBitmap dst;
  Place(dst, c.to);
  // The destination starts with another size, format and alpha, so anything left over from it
  // would show up in the checks below.
  ASSERT_TRUE(dst.Allocate(2, 2, ie24RGB, 0, 7));
  int changes = 0;
  dst.OnChanged = [&](TIEBitmap*) { ++changes; };
  dst.Assign(&src);
  // Pixels, palette, alpha and settings all change, yet the listener hears of it once.
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(dst.IsSize(7, 5, ie8p));
  // The storage kind belongs to the destination and is not taken from the source.
  EXPECT_EQ(dst.Location(), c.to);
  EXPECT_TRUE(HasPattern(dst, 7, 5));
  EXPECT_EQ(dst.GetPalette(4), CreateRGB(4, 5, 6));
  EXPECT_EQ(dst.PaletteUsed(), 16);
  ASSERT_NE(dst.AlphaChannelOpt(), nullptr);
  // The channel is copied, not shared, since each bitmap owns its own.
  EXPECT_NE(dst.AlphaChannelOpt(), src.AlphaChannelOpt());
  EXPECT_EQ(dst.AlphaChannelOpt()->GetPixels_ie8(6, 4), 3);
  // The 120 comes from the source's Allocate and the 3 above from its one changed pixel. The
  // destination's own 7 is gone.
  EXPECT_EQ(dst.AlphaChannelOpt()->GetPixels_ie8(0, 0), 120);
  EXPECT_EQ(dst.DefaultDitherMethod(), ieOrdered);
  EXPECT_EQ(dst.Contrast(), 12);
  EXPECT_EQ(dst.BlackValue(), 2);
  EXPECT_EQ(dst.WhiteValue(), 200);
  ASSERT_NE(dst.ColorProfile(), nullptr);
  EXPECT_EQ(dst.ColorProfile()->Raw, (std::vector<uint8_t>{1, 2, 3}));
  // The source is untouched and still usable.
  EXPECT_TRUE(HasPattern(src, 7, 5));
  EXPECT_EQ(src.Access(), iedRead | iedWrite);
  EXPECT_EQ(dst.Access(), iedRead | iedWrite);
}

INSTANTIATE_TEST_SUITE_P(
    Storages, AssignTest,
    ::testing::Values(AssignCase{ieMemory, ieMemory}, AssignCase{ieMemory, ieFile},
                      AssignCase{ieFile, ieFile}, AssignCase{ieFile, ieMemory},
                      AssignCase{ieMemory, ieTBitmap}, AssignCase{ieTBitmap, ieMemory},
                      AssignCase{ieFile, ieTBitmap}, AssignCase{ieTBitmap, ieFile}));

TEST_F(BitmapTest, AssignFileToFileSeesRowsNotYetWrittenBack) {
  TIEBitmap src;
  src.SetMinFileSize(0);
  ASSERT_TRUE(src.Allocate(8, 4, ie8g, 0));
  // Both writes sit in row buffers and may not have reached the file yet. A copy that goes
  // straight from file to file has to write them back first, or it would deliver 0 for both
  // pixels.
  src.GetScanline(1)[0] = 11;  // still the live row
  src.GetRow(2)[0] = 22;       // held
  TIEBitmap dst;
  dst.SetMinFileSize(0);
  dst.Assign(&src);
  ASSERT_EQ(dst.Location(), ieFile);
  EXPECT_EQ(dst.GetPixels_ie8(0, 1), 11);
  EXPECT_EQ(dst.GetPixels_ie8(0, 2), 22);
  // Balances the GetRow above, which holds the row until it is freed.
  src.FreeRow(2);
}

TEST_F(BitmapTest, AssignFromEmptySource) {
  TIEBitmap empty;
  TIEBitmap mem(3, 3, ie24RGB, 0, 50);
  // A destination in memory takes over the emptiness and loses its alpha channel as well.
  mem.Assign(&empty);
  EXPECT_TRUE(mem.IsEmpty());
  EXPECT_EQ(mem.AlphaChannelOpt(), nullptr);

  // A TBitmap destination is left as it is, without a notification.
  TIEBitmap tb;
  tb.SetLocation(ieTBitmap);
  ASSERT_TRUE(tb.Allocate(3, 3, ie24RGB, RGBColor(1, 2, 3), 50));
  int changes = 0;
  tb.OnChanged = [&](TIEBitmap*) { ++changes; };
  tb.Assign(&empty);
  EXPECT_TRUE(tb.IsSize(3, 3, ie24RGB));
  EXPECT_EQ(tb.GetPixels_ie24RGB(2, 2), CreateRGB(1, 2, 3));
  ASSERT_NE(tb.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(changes, 0);
}

TEST_F(BitmapTest, AssignWithoutSourceAlphaDropsDestinationAlpha) {
  TIEBitmap src(2, 2, ie24RGB, 0);
  TIEBitmap dst(2, 2, ie24RGB, 0, 9);
  // The destination's alpha of 9 must not survive, because a source without a channel counts as
  // opaque.
  dst.Assign(&src);
  EXPECT_EQ(dst.AlphaChannelOpt(), nullptr);
}

TEST_F(BitmapTest, AssignNullOrSelfDoesNothing) {
  TIEBitmap b(2, 2, ie8g, 5);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.Assign(nullptr);
  b.Assign(&b);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(b.GetPixels_ie8(1, 1), 5);
}

TEST_F(BitmapTest, AssignFromOwnAlphaChannel) {
  TIEBitmap b(3, 2, ie24RGB, 0, 77);
  // The source is owned by the destination, and the assignment drops that very channel. The pixels
  // must therefore be taken before the channel is freed. The image becomes plain ie8g with the old
  // alpha value 77 and does not inherit the alpha role.
  b.Assign(b.AlphaChannelOpt());
  EXPECT_TRUE(b.IsSize(3, 2, ie8g));
  EXPECT_EQ(b.GetPixels_ie8(2, 1), 77);
  EXPECT_FALSE(b.IsAlpha());
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
}

TEST_F(BitmapTest, AssignIntoAlphaChannelKeepsItsRole) {
  TIEBitmap mask(3, 3, ie8g, 10);
  TIEBitmap b(3, 3, ie24RGB);
  TIEBitmap* a = b.AlphaChannel();
  // Only the content is replaced: the object stays the alpha channel of b, and the role is not
  // overwritten by that of the plain mask.
  a->Assign(&mask);
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_EQ(a->GetPixels_ie8(2, 2), 10);
  EXPECT_EQ(a->AlphaChannelOpt(), nullptr);
}

TEST_F(BitmapTest, AssignOfUnholdableFormatIntoTBitmapEmpties) {
  TIEBitmap src(2, 2, ie48RGB);
  TIEBitmap dst;
  dst.SetLocation(ieTBitmap);
  ASSERT_TRUE(dst.Allocate(3, 3, ie24RGB));
  // A TBitmap cannot hold ie48RGB, so the old 3 by 3 image is dropped instead of being kept or
  // converted, and the storage kind stays.
  dst.Assign(&src);
  EXPECT_TRUE(dst.IsEmpty());
  EXPECT_EQ(dst.Location(), ieTBitmap);
}

TEST_F(BitmapTest, AssignTakesTopLeftOrigin) {
  std::vector<uint8_t> mem(4 * 3);
  for (int i = 0; i < 12; ++i) mem[i] = static_cast<uint8_t>(i);
  TIEBitmap src;
  src.EncapsulateMemory(mem.data(), 4, 3, ie8g, true, ieboTOPLEFT);
  TIEBitmap dst;
  dst.Assign(&src);
  // The destination gets pixels of its own and does not go on pointing at the caller's buffer.
  EXPECT_FALSE(dst.EncapsulatedFromMemory());
  // The last column reads 3, 7 and 11 from top to bottom, so the rows have not been flipped
  // although the source is stored top row first.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(dst.GetPixels_ie8(3, y), y * 4 + 3);
}

TEST_F(BitmapTest, AssignImageKeepsFittingAlphaOnly) {
  TIEBitmap src(3, 3, ie8g, 4, 10);
  TIEBitmap dst(3, 3, ie24RGB, 0, 20);
  // Unlike Assign, this leaves the source's alpha behind. The destination's channel of 3 by 3
  // still fits the new image and stays, while the 5 by 5 image below no longer matches it and
  // drops it.
  dst.AssignImage(&src);
  EXPECT_TRUE(dst.IsSize(3, 3, ie8g));
  EXPECT_EQ(dst.GetPixels_ie8(1, 1), 4);
  ASSERT_NE(dst.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(dst.AlphaChannelOpt()->GetPixels_ie8(1, 1), 20) << "not the source's alpha";
  TIEBitmap big(5, 5, ie8g, 1);
  dst.AssignImage(&big);
  EXPECT_EQ(dst.AlphaChannelOpt(), nullptr);
}

TEST_F(BitmapTest, AssignRectCopiesClippedRectangleWithAlpha) {
  TIEBitmap src(10, 8, ie24RGB, -1, 255);
  PaintPattern(src);
  src.AlphaChannel()->SetPixels_ie8(3, 2, 9);
  TIEBitmap dst;
  // The right edge falls from 20 to 10, which leaves 10 - 3 = 7 columns and 5 - 2 = 3 rows. The
  // pattern counts bytes, so its column offset is 3 pixels * 3 bytes = 9.
  dst.AssignRect(&src, TRect{3, 2, 20, 5});  // right edge clipped to 10
  ASSERT_TRUE(dst.IsSize(7, 3, ie24RGB));
  EXPECT_TRUE(HasPattern(dst, 7, 3, 9, 2));
  ASSERT_NE(dst.AlphaChannelOpt(), nullptr);
  // The alpha is cut with the same rectangle, so source pixel (3, 2) lands at (0, 0).
  EXPECT_EQ(dst.AlphaChannelOpt()->GetPixels_ie8(0, 0), 9);
  EXPECT_EQ(dst.AlphaChannelOpt()->GetPixels_ie8(1, 0), 255);

  // Left equals right, so the width is 0 and the destination becomes empty. The next call then
  // uses that empty bitmap as its own source.
  dst.AssignRect(&src, TRect{4, 4, 4, 9});
  EXPECT_TRUE(dst.IsEmpty());
  dst.AssignRect(&dst, TRect{0, 0, 1, 1});
  EXPECT_TRUE(dst.IsEmpty());
}

TEST_F(BitmapTest, AssignRectOfItself) {
  TIEBitmap b(6, 6, ie8g);
  PaintPattern(b);
  // Source and destination are the same object, so the rectangle has to be saved before the bitmap
  // is resized to 3 by 3.
  b.AssignRect(&b, TRect{2, 1, 5, 4});
  ASSERT_TRUE(b.IsSize(3, 3, ie8g));
  EXPECT_TRUE(HasPattern(b, 3, 3, 2, 1));
}

TEST_F(BitmapTest, AssignRectOfBits) {
  TIEBitmap src(20, 2, ie1g, 0);
  src.SetPixels_ie1g(5, 1, true);
  src.SetPixels_ie1g(13, 1, true);
  TIEBitmap dst;
  // The cut begins at bit 5, inside a byte, so bits must be shifted instead of copied by bytes.
  // Source bits 5 and 13 arrive at 0 and 8, and the latter lies in the second byte of the row.
  dst.AssignRect(&src, TRect{5, 0, 14, 2});
  ASSERT_TRUE(dst.IsSize(9, 2, ie1g));
  for (int x = 0; x < 9; ++x) EXPECT_EQ(dst.GetPixels_ie1g(x, 1), x == 0 || x == 8) << x;
}

TEST_F(BitmapTest, CopyRectToClipsAgainstBoth) {
  TIEBitmap src(5, 5, ie8g);
  PaintPattern(src);
  TIEBitmap dst(4, 4, ie8g, 0);
  // Dropping source column -1 moves the target column from 2 to 3 as well, so the remaining
  // columns keep their alignment. Of the 10 by 10 request only column 3 in rows 1 to 3 fits the
  // target.
  src.CopyRectTo(&dst, -1, 0, 2, 1, 10, 10);  // column -1 does not exist: starts at 0 -> 3
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t want = (x >= 3 && y >= 1) ? Pattern(x - 3, y - 1) : 0;
      EXPECT_EQ(dst.GetPixels_ie8(x, y), want) << x << "," << y;
    }
  TIEBitmap other(4, 4, ie24RGB, 0);
  src.CopyRectTo(&other, 0, 0, 0, 0, 4, 4);  // formats differ: nothing
  EXPECT_EQ(other.GetPixels_ie24RGB(0, 0), CreateRGB(0, 0, 0));
}

TEST_F(BitmapTest, CopyRectToOverlappingSelf) {
  TIEBitmap b(6, 6, ie24RGB);
  PaintPattern(b);
  // Source rows 0 to 3 overlap target rows 2 to 5. Copying from the top down would overwrite rows
  // 2 and 3 before they are read, so the result must match the pattern as it was before the copy.
  b.CopyRectTo(&b, 0, 0, 1, 2, 5, 4);
  for (int y = 2; y < 6; ++y)
    for (int x = 1; x < 6; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(b.GetScanline(y)[x * 3 + c], Pattern((x - 1) * 3 + c, y - 2)) << x << "," << y;
}

TEST_F(BitmapTest, CopyFromMemoryHonoursOrigin) {
  const uint8_t px[2 * 4] = {1, 2, 0, 0, 3, 4, 0, 0};  // two rows of two pixels, stride 4
  TIEBitmap b;
  b.CopyFromMemory(px, 2, 2, ie8g, ieboTOPLEFT, 4);
  EXPECT_EQ(b.GetPixels_ie8(1, 0), 2);
  EXPECT_EQ(b.GetPixels_ie8(0, 1), 3);
  // Stride 0 means it is worked out: two bytes padded to 4. The first row in memory is now the
  // bottom one, so y = 0 reads 3, 4 and y = 1 reads 1, 2.
  b.CopyFromMemory(px, 2, 2, ie8g, ieboBOTTOMLEFT, 0);  // stride from the alignment
  EXPECT_EQ(b.GetPixels_ie8(1, 0), 4);
  EXPECT_EQ(b.GetPixels_ie8(0, 1), 1);
  // A TBitmap stores 16-bit grey as ie8g and keeps the high byte, so 0x1234 becomes 0x12 and
  // 0xABCD becomes 0xAB.
  b.SetLocation(ieTBitmap);
  const uint16_t gray16[2] = {0x1234, 0xABCD};
  b.CopyFromMemory(gray16, 2, 1, ie16g, ieboTOPLEFT, 4);
  ASSERT_TRUE(b.IsSize(2, 1, ie8g));
  EXPECT_EQ(b.GetPixels_ie8(0, 0), 0x12);
  EXPECT_EQ(b.GetPixels_ie8(1, 0), 0xAB);
}

TEST_F(BitmapTest, PaletteReadsAndWrites) {
  TIEBitmap b(2, 2, ie8p);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.SetPalette(255, CreateRGB(1, 1, 1));
  // Indexes outside 0 to 255 are ignored and raise no notification, which is why only one change
  // is counted. Reading such an index gives black.
  b.SetPalette(256, CreateRGB(9, 9, 9));
  b.SetPalette(-1, CreateRGB(9, 9, 9));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.PaletteLength(), 256);
  EXPECT_EQ(b.GetPalette(255), CreateRGB(1, 1, 1));
  EXPECT_EQ(b.GetPalette(256), CreateRGB(0, 0, 0));
  EXPECT_FALSE(b.IsPaletteNull());
  // Having room for 256 entries is not enough: the palette counts as null until some entry is set.
  EXPECT_TRUE(TIEBitmap(2, 2, ie8p).IsPaletteNull());
}

TEST_F(BitmapTest, CopyPaletteToFromPaletteLessSource) {
  TIEBitmap rgb(2, 2, ie24RGB);
  TIEBitmap gray(2, 2, ie8g);
  gray.SetPaletteUsed(7);
  TIEBitmap pal(2, 2, ie8p);
  pal.SetPalette(1, CreateRGB(5, 5, 5));
  pal.SetPaletteUsed(2);

  // The entries go to an ie8g image too, and its used count of 7 is replaced by the source's 2.
  pal.CopyPaletteTo(gray);
  EXPECT_EQ(gray.PaletteLength(), 256);
  EXPECT_EQ(gray.PaletteUsed(), 2);
  // A source without a palette clears the entries and resets the used count to 256, so no stale 2
  // remains.
  rgb.CopyPaletteTo(gray);
  EXPECT_EQ(gray.PaletteLength(), 0);
  EXPECT_EQ(gray.PaletteUsed(), 256);
  // An ie8p image keeps entries for all its indexes.
  rgb.CopyPaletteTo(pal);
  EXPECT_EQ(pal.PaletteLength(), 256);
  EXPECT_EQ(pal.PaletteUsed(), 256);
}

}  // namespace
