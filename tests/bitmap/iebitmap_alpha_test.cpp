// The alpha channel: creation, validation, merging, hand-over, Full.
#include "tests/bitmap/bitmap_test_support.h"

namespace {

// AlphaChannelOpt only looks and may return null, whereas AlphaChannel creates the channel when it
// is absent. Later calls return the same object, so a pointer to it stays good as long as the
// channel is not replaced or removed.
TEST_F(BitmapTest, AlphaChannelIsCreatedOpaqueOnFirstRead) {
  TIEBitmap b(4, 3, ie24RGB);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_FALSE(b.HasAlphaChannel());
  TIEBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b.AlphaChannelOpt(), a);
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_TRUE(a->IsSize(4, 3, ie8g));
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(a->GetPixels_ie8(3, 2), 255);
  EXPECT_EQ(b.AlphaChannel(), a);
  EXPECT_EQ(a->AlphaChannel(), nullptr) << "an alpha channel has no alpha channel";
}

TEST_F(BitmapTest, AllocateWithAlphaBelowOpaque) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(3, 3, ie24RGB, -1, 40));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(2, 2), 40);
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  // Allocating again drops the channel with value 40, and an alpha of 255 creates no new one
  // because opaque is what a missing channel means.
  ASSERT_TRUE(b.Allocate(3, 3, ie24RGB, 0, 255));
  EXPECT_FALSE(b.HasAlphaChannel()) << "a new image starts without alpha";
}

// Passing true does more than ask: a channel found to be fully opaque is freed, so pointers
// obtained earlier from AlphaChannel dangle afterwards.
TEST_F(BitmapTest, HasAlphaChannelValidateFreesOpaqueChannel) {
  TIEBitmap b(4, 4, ie24RGB);
  b.AlphaChannel();
  EXPECT_TRUE(b.HasAlphaChannel(false));
  EXPECT_FALSE(b.HasAlphaChannel(true));
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);

  // The channel was just freed, so this call makes a new opaque one. A single pixel at 254 is
  // enough to keep it.
  b.AlphaChannel()->SetPixels_ie8(3, 3, 254);
  EXPECT_TRUE(b.HasAlphaChannel(true));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
}

TEST_F(BitmapTest, SyncFullLooksOnlyAtPixelBytes) {
  TIEBitmap a(5, 2, ie8g, 255);  // rows of 8 bytes, 3 of padding
  a.GetScanline(1)[6] = 0;       // padding
  // The flag is set wrong on purpose, so SyncFull can return true only by looking at the pixels.
  // Row bytes 0 to 4 are pixels and 5 to 7 are padding, hence index 6 is ignored and index 4
  // counts.
  a.SetFull(false);
  EXPECT_TRUE(a.SyncFull());
  a.GetScanline(1)[4] = 200;
  EXPECT_FALSE(a.SyncFull());
  EXPECT_FALSE(a.Full());
}

// One channel value c is laid over bg with the given alpha, and want is the expected result.
struct BlendCase {
  uint8_t c, alpha, bg, want;
};

class MergeTest : public BitmapTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(MergeTest, BlendsOverBackground) {
  const BlendCase& k = GetParam();
  TIEBitmap b(2, 1, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, CreateRGB(k.c, k.c, k.c));
  // Only red carries the tested value here, so the second pixel shows that red is blended the same
  // way when its neighbours differ.
  b.SetPixels_ie24RGB(1, 0, CreateRGB(k.c, 0, 255));
  b.AlphaChannel()->SetPixels_ie8(0, 0, k.alpha);
  b.AlphaChannel()->SetPixels_ie8(1, 0, k.alpha);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  b.RemoveAlphaChannel(true, RGBColor(k.bg, k.bg, k.bg));
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  // For c 10, alpha 64 and bg 200 the step is -190 * 64 / 256 = -47.5, which floors to -48 and
  // gives 152. Truncating toward zero would give 153. Dividing by 256 also means that alpha 255
  // does not quite reach c: 255 over 0 gives 254.
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), CreateRGB(k.want, k.want, k.want));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0).r, k.want);
  EXPECT_EQ(changes, 1);
}

// bg + floor((c - bg) * a / 256)
INSTANTIATE_TEST_SUITE_P(Numbers, MergeTest,
                         ::testing::Values(BlendCase{200, 128, 100, 150}, BlendCase{0, 0, 255, 255},
                                           BlendCase{0, 255, 255, 0}, BlendCase{255, 255, 0, 254},
                                           BlendCase{10, 64, 200, 152},
                                           BlendCase{77, 255, 77, 77}));

TEST_F(BitmapTest, MergeChannelsAreBlendedSeparately) {
  TIEBitmap b(1, 1, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, CreateRGB(200, 0, 100));
  b.AlphaChannel()->SetPixels_ie8(0, 0, 128);
  b.RemoveAlphaChannel(true, RGBColor(100, 255, 100));
  // Red is 100 + 50 = 150. Green is 255 + floor(-127.5) = 127. Blue equals its background and
  // stays 100.
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), CreateRGB(150, 127, 100));
}

TEST_F(BitmapTest, RemoveAlphaWithoutBlendOutsideRGB) {
  TIEBitmap g(2, 2, ie8g, 100);
  g.AlphaChannel()->Fill(0);
  // Merging is requested, but a grey image is not blended: its channel is dropped and the value
  // 100 stays, even with alpha 0 over white.
  g.RemoveAlphaChannel(true, clWhite);
  EXPECT_EQ(g.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(g.GetPixels_ie8(1, 1), 100);

  TIEBitmap n(2, 2, ie24RGB, 0);
  int changes = 0;
  n.OnChanged = [&](TIEBitmap*) { ++changes; };
  n.RemoveAlphaChannel(true, clWhite);  // nothing to remove
  EXPECT_EQ(changes, 0);
  n.AlphaChannel()->Fill(0);
  // With alpha 0 a blend would turn the pixels white, so black proves that false skips it. The
  // removal itself still raises one notification, while creating and filling the channel raised
  // none on the image.
  n.RemoveAlphaChannel(false, clWhite);
  EXPECT_EQ(n.GetPixels_ie24RGB(0, 0), CreateRGB(0, 0, 0));
  EXPECT_EQ(changes, 1);
}

TEST_F(BitmapTest, ReplaceAndDetachHandOverOwnership) {
  TIEBitmap b(3, 3, ie24RGB);
  auto mine = std::make_unique<TIEBitmap>(3, 3, ie8g, 9);
  mine->AlphaChannel();  // an alpha channel never has one of its own
  // The raw pointer is kept to show that the very same object is handed over and back, without a
  // copy.
  TIEBitmap* raw = mine.get();
  b.ReplaceAlphaChannel(std::move(mine));
  EXPECT_EQ(b.AlphaChannelOpt(), raw);
  EXPECT_TRUE(raw->IsAlpha());
  EXPECT_EQ(raw->AlphaChannelOpt(), nullptr);

  std::unique_ptr<TIEBitmap> back = b.DetachAlphaChannel(false);
  EXPECT_EQ(back.get(), raw);
  // Detaching clears the alpha role, and the caller now owns an ordinary bitmap.
  EXPECT_FALSE(back->IsAlpha());
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.DetachAlphaChannel(false), nullptr);
  // With true, a missing channel is created opaque and handed out at once, so the image itself
  // still ends up without one.
  std::unique_ptr<TIEBitmap> made = b.DetachAlphaChannel(true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetPixels_ie8(2, 2), 255);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);

  b.AlphaChannel();
  b.ReplaceAlphaChannel(nullptr);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
}

TEST_F(BitmapTest, AlphaAccessorsWithAndWithoutChannel) {
  TIEBitmap b(3, 3, ie24RGB);
  // Reading a missing channel yields 255 without creating it, whereas SetAlpha has to create it to
  // store the value.
  EXPECT_EQ(b.GetAlpha(1, 1), 255);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  b.SetAlpha(1, 1, 30);
  EXPECT_EQ(b.GetAlpha(1, 1), 30);
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
}

TEST_F(BitmapTest, AlphaLocationReadsAsChannelOutsideRGBA32) {
  TIEBitmap b(2, 2, ie24RGB);
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
}

}  // namespace
