// Size changes: Width and Height setters and both Resize forms.
#include "common/exception.h"
#include "tests/bitmap/bitmap_test_support.h"

namespace {

// Runs each size change in every storage, since a change has to rebuild the rows and leave the
// bitmap where it was.
class SizeChangeTest : public BitmapTest, public ::testing::WithParamInterface<TIELocation> {
 protected:
  // A 7 x 5 ie24RGB picture with a pattern and a marked alpha channel in the
  // location under test.
  void Make(TIEBitmap& b) {
    // A threshold of 0 sends even this small picture to a file; 2^40 bytes keeps it out of one,
    // because the size outweighs the requested location.
    b.SetMinFileSize(GetParam() == ieFile ? 0 : int64_t{1} << 40);
    b.SetLocation(GetParam());
    ASSERT_TRUE(b.Allocate(7, 5, ie24RGB, -1, 255));
    PaintPattern(b);
    // The mark at (1, 1) differs from the opaque 255 around it, which lets the tests follow where
    // the alpha channel's content goes.
    b.AlphaChannel()->SetPixels_ie8(1, 1, 11);
  }
};

// The alpha mark at (1, 1) lies inside the smallest size reached, 3 x 2, so it must survive all
// four steps. Those steps are widths 12 and 3 and heights 9 and 2; setting the current width is
// not counted, hence four notifications.
TEST_P(SizeChangeTest, WideningAndNarrowingKeepTheTopLeft) {
  TIEBitmap b;
  Make(b);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.SetWidth(7);
  EXPECT_EQ(changes, 0) << "the current width changes nothing";
  b.SetWidth(12);
  ASSERT_TRUE(b.IsSize(12, 5, ie24RGB));
  EXPECT_EQ(b.RowLen(), 36);
  EXPECT_TRUE(HasPattern(b, 7, 5));
  EXPECT_EQ(b.AlphaChannelOpt()->Width(), 12);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(1, 1), 11);
  b.SetWidth(3);
  EXPECT_TRUE(HasPattern(b, 3, 5));
  b.SetHeight(9);
  ASSERT_TRUE(b.IsSize(3, 9, ie24RGB));
  EXPECT_TRUE(HasPattern(b, 3, 5));
  EXPECT_EQ(b.AlphaChannelOpt()->Height(), 9);
  b.SetHeight(2);
  EXPECT_TRUE(HasPattern(b, 3, 2));
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(1, 1), 11);
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(b.Location(), GetParam());
}

// The pattern check takes its horizontal offset in bytes: four columns of three bytes are the 12
// passed to it.
TEST_P(SizeChangeTest, ResizePlacesOldContentAndFills) {
  TIEBitmap b;
  Make(b);
  b.Resize(11, 8, RGBColor(9, 9, 9), 0, iehRight, ievCenter);
  ASSERT_TRUE(b.IsSize(11, 8, ie24RGB));
  // Right: x offset 4; centre: y offset (8 - 5) div 2 = 1.
  EXPECT_TRUE(HasPattern(b, 7, 5, 0, 0, 12, 1));
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 1), CreateRGB(9, 9, 9));
  EXPECT_EQ(b.GetPixels_ie24RGB(10, 7), CreateRGB(9, 9, 9));
  TIEBitmap* a = b.AlphaChannelOpt();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsSize(11, 8, ie8g));
  // The alpha channel moves by the same offsets as the picture: the mark goes from (1, 1) to (1 +
  // 4, 1 + 1). Pixel (4, 1) is the old corner with its 255, and (0, 0) is new area with the fill
  // alpha 0.
  EXPECT_EQ(a->GetPixels_ie8(5, 2), 11);
  EXPECT_EQ(a->GetPixels_ie8(4, 1), 255);
  EXPECT_EQ(a->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(b.Location(), GetParam());
}

TEST_P(SizeChangeTest, ResizeByMarginsCropsWithNegativeMargins) {
  TIEBitmap b;
  Make(b);
  // The margins are left, top, right and bottom. The width becomes 7 - 2 + 1 = 6 and the height 5
  // + 1 - 1 = 5.
  b.Resize(-2, 1, 1, -1, RGBColor(0, 0, 0), 255);
  ASSERT_TRUE(b.IsSize(6, 5, ie24RGB));
  // Old columns 2..6 at 0..4, old rows 0..3 at 1..4.
  EXPECT_TRUE(HasPattern(b, 5, 4, 6, 0, 0, 1));
  // Column 5 is the added right margin and row 0 the added top margin, so both show the fill
  // colour.
  EXPECT_EQ(b.GetPixels_ie24RGB(5, 2), CreateRGB(0, 0, 0));
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), CreateRGB(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Storages, SizeChangeTest, ::testing::Values(ieMemory, ieFile, ieTBitmap));

TEST_F(BitmapTest, NegativeSizesRaise) {
  TIEBitmap b(4, 4, ie8g);
  EXPECT_THROW(b.Resize(-1, 4, 0, 255, iehLeft, ievTop), EIEException);
  // Margins can produce a negative size too: 4 - 3 - 2 = -1.
  EXPECT_THROW(b.Resize(-3, 0, -2, 0, 0, 255), EIEException);
  EXPECT_THROW(b.SetWidth(-1), EIEException);
  try {
    b.Resize(1, -4, 0, 255, iehLeft, ievTop);
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Invalid size");
  }
  // The exceptions must come before anything is changed, so the image still has its old size.
  EXPECT_TRUE(b.IsSize(4, 4, ie8g));
}

TEST_F(BitmapTest, ResizeOfPaletteAndBitImages) {
  TIEBitmap p(3, 3, ie8p, 1);
  p.SetPalette(2, CreateRGB(7, 7, 7));
  // For ie8p the fill is a palette index, not a colour: the two new columns hold index 2, and the
  // palette goes along unchanged.
  p.Resize(0, 0, 2, 0, 2, 255);
  ASSERT_TRUE(p.IsSize(5, 3, ie8p));
  EXPECT_EQ(p.GetPixels_ie8(0, 0), 1);
  EXPECT_EQ(p.GetPixels_ie8(4, 0), 2);
  EXPECT_EQ(p.GetPalette(2), CreateRGB(7, 7, 7));
  EXPECT_EQ(p.AlphaChannelOpt(), nullptr) << "no alpha asked for";

  TIEBitmap m(10, 2, ie1g, 0);
  m.SetPixels_ie1g(0, 0, true);
  m.SetPixels_ie1g(9, 1, true);
  // A shift that is no multiple of eight cannot copy whole bytes: bit 0 moves to 3 and bit 9 to
  // 12.
  m.Resize(3, 0, 0, 0, 0, 255);  // a shift by three bits
  ASSERT_TRUE(m.IsSize(13, 2, ie1g));
  for (int x = 0; x < 13; ++x) {
    EXPECT_EQ(m.GetPixels_ie1g(x, 0), x == 3) << x;
    EXPECT_EQ(m.GetPixels_ie1g(x, 1), x == 12) << x;
  }
}

// A fill alpha below 255 creates the missing channel. The old pixels get 255, as they were opaque
// without one.
TEST_F(BitmapTest, ResizeGivesAlphaWhenFillIsTransparent) {
  TIEBitmap b(2, 2, ie24RGB, 0);
  b.Resize(4, 2, 0, 100, iehLeft, ievTop);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(1, 1), 255);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(2, 1), 100);
}

// kIENoColorFill gives white pixels with alpha 0 and overrides the 255 passed as fill alpha.
TEST_F(BitmapTest, ResizeOntoNoColourMakesOnlyTheNewAreaTransparent) {
  TIEBitmap b(2, 2, ie24RGB, 0);
  b.Resize(3, 2, kIENoColorFill, 255, iehLeft, ievTop);
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), CreateRGB(255, 255, 255));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(1, 1), 255);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(2, 1), 0);
}

// The picture and its alpha channel both change size, but the caller hears of it once, and not at
// all when the size stays the same.
TEST_F(BitmapTest, ResizeNotifiesOnce) {
  TIEBitmap b(3, 3, ie24RGB, 0, 10);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.Resize(5, 5, 0, 255, iehCenter, ievCenter);
  EXPECT_EQ(changes, 1);
  b.Resize(5, 5, 0, 255, iehCenter, ievCenter);
  EXPECT_EQ(changes, 1);
}

// Without a pixel format no row length can be computed, so the size waits and the bitmap stays
// empty.
TEST_F(BitmapTest, SizeWithoutFormatIsOnlyRecorded) {
  TIEBitmap b;
  b.SetWidth(10);
  b.SetHeight(4);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 4);
  EXPECT_EQ(b.PixelFormat(), ieNull);
  EXPECT_TRUE(b.IsEmpty());
}

// No block may be allocated and the disk is ruled out, so the new size has no place to go. Unlike
// a negative size this does not throw, and the old image is lost.
TEST_F(BitmapTest, SizeChangeThatCannotBeStoredEmpties) {
  TIEBitmap b(4, 4, ie8g, 1);
  IESetMaxBlockSizeForTesting(0);
  IEGlobalSettings().AutoLocateOnDisk = false;
  b.SetWidth(8);
  EXPECT_TRUE(b.IsEmpty());
}

}  // namespace
