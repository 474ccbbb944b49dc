// The operations that may convert pixels: the PixelFormat setter, AlphaLocation
// in both directions and SyncAlphaChannel.
#include "bitmap/tbitmap.h"
#include "tests/bitmap/bitmap_test_support.h"

namespace {

// Setting the format a bitmap already has must not convert or notify.
TEST_F(BitmapTest, SettingTheCurrentFormatChangesNothing) {
  TIEBitmap b(3, 3, ie24RGB, 0);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.SetPixelFormat(ie24RGB);
  EXPECT_EQ(changes, 0);
}

TEST_F(BitmapTest, FormatOfAnEmptyBitmapIsRecorded) {
  TIEBitmap b;
  b.SetWidth(4);
  b.SetHeight(2);
  b.SetPixelFormat(ie8g);  // the size was waiting for a format
  ASSERT_TRUE(b.IsSize(4, 2, ie8g));
  EXPECT_FALSE(b.IsEmpty());
  // Writes the last byte of the last row, which is only possible if setting the format really
  // allocated the waiting size.
  b.GetScanline(1)[3] = 1;

  // With TBitmap storage the recorded format also reaches the TBitmap, whose bit count must agree
  // with it.
  TIEBitmap t;
  t.SetLocation(ieTBitmap);
  t.SetPixelFormat(ie8p);
  EXPECT_EQ(t.VclBitmap()->BitCount(), 8);
  EXPECT_EQ(t.PixelFormat(), ie8p);
}

TEST_F(BitmapTest, RGBToRGBAKeepsPixelsAndAlphaChannel) {
  for (TIELocation loc : {ieMemory, ieFile, ieTBitmap}) {
    TIEBitmap b;
    b.SetMinFileSize(loc == ieFile ? 0 : int64_t{1} << 40);
    b.SetLocation(loc);
    ASSERT_TRUE(b.Allocate(3, 2, ie24RGB, RGBColor(10, 20, 30), 99));
    b.SetPixelFormat(ie32RGB);
    ASSERT_TRUE(b.IsSize(3, 2, ie32RGB)) << loc;
    EXPECT_EQ(b.Location(), loc);
    // The bytes stand blue first, so RGBColor(10, 20, 30) reads 30, 20, 10. The new fourth byte is
    // 255, not 99: the transparency stays in the separate alpha channel.
    EXPECT_EQ(b.GetPixels_ie32RGB(2, 1), (TRGBA{30, 20, 10, 255})) << loc;
    ASSERT_NE(b.AlphaChannelOpt(), nullptr) << loc;
    EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(2, 1), 99) << loc;
  }
}

TEST_F(BitmapTest, CallersTBitmapIsConvertedInPlace) {
  TBitmap t;
  ASSERT_TRUE(t.Allocate(2, 2, 24));
  // Byte 3 is the first byte of the second pixel at 24 bits. At 32 bits that pixel starts at byte
  // 4, where the 7 is looked for below.
  t.ScanLine(1)[3] = 7;
  TIEBitmap b;
  b.EncapsulateTBitmap(&t, true);
  b.SetPixelFormat(ie32RGB);
  // The caller keeps a pointer to this object, so the conversion must change it and not put
  // another in its place.
  EXPECT_EQ(b.VclBitmap(), &t);
  EXPECT_EQ(t.BitCount(), 32);
  EXPECT_EQ(t.ScanLine(1)[4], 7);
  b.SetPixelFormat(ie48RGB);  // not a TBitmap format: unchanged
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
}

// Transparency lives either in the alpha channel or in the fourth byte, and AlphaLocation tells
// which one counts. Pixel 0 was never marked and moves over as 255, pixel 1 as 40. SetAlpha then
// has to write the fourth byte, because that is where GetAlpha reads.
TEST_F(BitmapTest, AlphaMovesIntoTheFourthByteAndBack) {
  TIEBitmap b(2, 1, ie32RGB, 0);
  b.AlphaChannel()->SetPixels_ie8(1, 0, 40);
  b.SetAlphaLocation(iaRGBA);
  EXPECT_EQ(b.AlphaLocation(), iaRGBA);
  EXPECT_EQ(b.GetPixels_ie32RGB(0, 0).a, 255);
  EXPECT_EQ(b.GetPixels_ie32RGB(1, 0).a, 40);
  EXPECT_EQ(b.GetAlpha(1, 0), 40);
  b.SetAlpha(0, 0, 0);
  EXPECT_EQ(b.GetPixels_ie32RGB(0, 0).a, 0);

  TIEBitmap* a = b.AlphaChannel();  // reading the channel brings the bytes back
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(a->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(a->GetPixels_ie8(1, 0), 40);
  EXPECT_FALSE(a->Full());
}

// With no channel to copy from, the fourth bytes are taken as they are and not overwritten with
// 255. Going back builds the channel from them.
TEST_F(BitmapTest, RGBAWithoutChannelKeepsItsFourthBytes) {
  TIEBitmap b(1, 1, ie32RGB);
  b.SetPixels_ie32RGB(0, 0, TRGBA{1, 2, 3, 77});
  b.SetAlphaLocation(iaRGBA);
  b.SetAlphaLocation(iaAlphaChannel);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(0, 0), 77);
}

// Only ie32RGB has a fourth byte, so asking for iaRGBA converts an ie24RGB image and puts its
// channel value 33 into the new byte.
TEST_F(BitmapTest, RGBALocationConvertsOtherFormats) {
  TIEBitmap b(2, 2, ie24RGB, RGBColor(5, 6, 7), 33);
  b.SetAlphaLocation(iaRGBA);
  ASSERT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(b.AlphaLocation(), iaRGBA);
  EXPECT_EQ(b.GetPixels_ie32RGB(1, 1), (TRGBA{7, 6, 5, 33}));
}

// ie24RGB has no room for the fourth byte, so its 9 must be copied to the alpha channel before the
// pixels are converted.
TEST_F(BitmapTest, LeavingRGBAFirstSavesTheFourthByte) {
  TIEBitmap b(2, 1, ie32RGB);
  b.SetPixels_ie32RGB(1, 0, TRGBA{1, 2, 3, 9});
  b.SetAlphaLocation(iaRGBA);
  b.SetPixelFormat(ie24RGB);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{1, 2, 3}));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(1, 0), 9);
}

// An alpha channel has no transparency of its own, so the request is ignored.
TEST_F(BitmapTest, AlphaChannelIgnoresAlphaLocation) {
  TIEBitmap b(2, 2, ie32RGB);
  TIEBitmap* a = b.AlphaChannel();
  a->SetAlphaLocation(iaRGBA);
  EXPECT_EQ(a->AlphaLocation(), iaAlphaChannel);
}

// The channel is stretched, not cropped: its two columns cover two image columns each and its
// single row covers both rows. So (1, 1) reads 10 and (2, 0) reads 255.
TEST_F(BitmapTest, SyncAlphaChannelBringsChannelToImageSize) {
  TIEBitmap b(4, 2, ie24RGB);
  auto a = std::make_unique<TIEBitmap>(2, 1, ie8g);
  a->SetPixels_ie8(0, 0, 10);
  a->SetPixels_ie8(1, 0, 255);
  b.ReplaceAlphaChannel(std::move(a));
  b.SyncAlphaChannel(false, false);
  TIEBitmap* s = b.AlphaChannelOpt();
  ASSERT_TRUE(s->IsSize(4, 2, ie8g));
  EXPECT_EQ(s->GetPixels_ie8(1, 1), 10);
  EXPECT_EQ(s->GetPixels_ie8(2, 0), 255);
  EXPECT_FALSE(s->Full());

  TIEBitmap n(2, 2, ie24RGB);
  // The second argument true leaves a missing channel missing; with false an opaque one is
  // created.
  n.SyncAlphaChannel(false, true);
  EXPECT_EQ(n.AlphaChannelOpt(), nullptr);
  n.SyncAlphaChannel(false, false);
  ASSERT_NE(n.AlphaChannelOpt(), nullptr);
  EXPECT_TRUE(n.AlphaChannelOpt()->Full());
}

// A one-bit mask becomes ie8g with its bits spread to 0 and 255, not 0 and 1, so a set bit stays
// fully opaque.
TEST_F(BitmapTest, SyncAlphaChannelMakesChannelGray) {
  TIEBitmap b(8, 1, ie24RGB);
  auto mask = std::make_unique<TIEBitmap>(8, 1, ie1g, 0);
  mask->SetPixels_ie1g(3, 0, true);
  b.ReplaceAlphaChannel(std::move(mask));
  b.SyncAlphaChannel();
  ASSERT_EQ(b.AlphaChannelOpt()->PixelFormat(), ie8g);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(3, 0), 255);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(4, 0), 0);
}

}  // namespace
