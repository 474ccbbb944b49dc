// Our TBitmap and the pixel buffer's TBitmap storage: encapsulation, the
// reading of an outside-changed TBitmap, copies to and from it.
#include "bitmap/tbitmap.h"

#include "tests/bitmap/bitmap_test_support.h"

namespace {

// Entry i is gray level i, so a pixel's index is also its brightness. The 8-bit reading tests
// start from this table and spoil it in different ways.
std::vector<TRGB> GrayRamp() {
  std::vector<TRGB> t(256);
  for (int i = 0; i < 256; ++i) t[i] = CreateRGB(uint8_t(i), uint8_t(i), uint8_t(i));
  return t;
}

TEST(TBitmap, AllocateGivesZeroedContiguousTopDownRows) {
  TBitmap t;
  EXPECT_TRUE(t.Empty());
  ASSERT_TRUE(t.Allocate(5, 3, 24));
  // Five pixels of three bytes take 15 bytes, and rows are padded to a multiple of four by
  // default, which gives 16. The zero check below covers the padding byte too.
  EXPECT_EQ(t.Stride(), 16);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(t.ScanLine(y), t.Bits() + y * 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.ScanLine(y)[i], 0);
  }
  // The fourth argument is the row alignment in bits: at 8 the five-byte row gets no padding,
  // while 32 would give 8 bytes. An alignment of 12 is refused further down.
  ASSERT_TRUE(t.Allocate(5, 3, 8, 8));
  EXPECT_EQ(t.Stride(), 5);
  EXPECT_EQ(t.ColorTableSize(), 256);
  EXPECT_EQ(t.GetColor(77), CreateRGB(77, 77, 77));
  ASSERT_TRUE(t.Allocate(9, 1, 1));
  EXPECT_EQ(t.ColorTableSize(), 2);
  EXPECT_EQ(t.GetColor(1), CreateRGB(255, 255, 255));
  EXPECT_FALSE(t.Allocate(2, 2, 16)) << "not a depth of ours";
  EXPECT_FALSE(t.Allocate(2, 2, 24, 12));
}

TEST(TBitmap, FailedAllocationLeavesEmptyBitmap) {
  TBitmap t;
  ASSERT_TRUE(t.Allocate(4, 4, 32));
  // The limit makes the next request, 100 x 100 x 4 = 40000 bytes, fail without using up memory.
  // It is lifted again before the checks, so that later allocations don't run under it. The 4 x 4
  // picture must be gone after the failure, not left half valid.
  IESetMaxBlockSizeForTesting(10);
  EXPECT_FALSE(t.Allocate(100, 100, 32));
  IESetMaxBlockSizeForTesting(-1);
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(t.Bits(), nullptr);
  EXPECT_FALSE(t.Allocate(2147483647, 2147483647, 32)) << "size beyond 64 bits";
}

TEST(TBitmap, SetSizeKeepsOverlapAndZeroesTheRest) {
  TBitmap t;
  ASSERT_TRUE(t.Allocate(3, 2, 24));
  // Three 24-bit pixels fill bytes 0 to 8 of a 12-byte row. Byte 8 is therefore the last content
  // byte and byte 9 the first padding byte. After widening to six pixels byte 9 belongs to pixel
  // 3, so a copy of whole old rows would show 0xEE as colour.
  t.ScanLine(1)[8] = 5;
  t.ScanLine(1)[9] = 0xEE;  // padding
  const uint64_t g = t.Generation();
  ASSERT_TRUE(t.SetSize(6, 3));
  EXPECT_NE(t.Generation(), g);
  EXPECT_EQ(t.ScanLine(1)[8], 5);
  EXPECT_EQ(t.ScanLine(1)[9], 0) << "old padding is not content";
  EXPECT_EQ(t.ScanLine(2)[0], 0);

  TBitmap m;
  ASSERT_TRUE(m.Allocate(10, 1, 1));
  // Shrinking to three pixels keeps only the top three bits, 1110 0000 = 0xE0. The other bits of
  // that byte must be cleared at some point before pixels 3 to 15 become visible again, or they
  // would come back as white.
  m.ScanLine(0)[0] = 0xFF;
  m.ScanLine(0)[1] = 0xFF;
  ASSERT_TRUE(m.SetSize(3, 1));
  ASSERT_TRUE(m.SetSize(16, 1));
  EXPECT_EQ(m.ScanLine(0)[0], 0xE0) << "bits beyond the kept width are cleared";
  EXPECT_EQ(m.ScanLine(0)[1], 0);
  EXPECT_FALSE(m.SetSize(-1, 1));
}

TEST(TBitmap, BitDepthChanges) {
  TBitmap t;
  ASSERT_TRUE(t.Allocate(2, 1, 8, 32));
  // Entry 3 is a real colour while entry 200 keeps its default gray, so the step to 24 bits shows
  // whether pixels go through the colour table or are copied as indices.
  t.SetColor(3, CreateRGB(10, 20, 30));
  t.ScanLine(0)[0] = 3;
  t.ScanLine(0)[1] = 200;
  ASSERT_TRUE(t.SetBitCount(24));
  EXPECT_EQ(t.ScanLine(0)[0], 30);  // blue
  EXPECT_EQ(t.ScanLine(0)[2], 10);  // red
  EXPECT_EQ(t.ScanLine(0)[3], 200);
  // Pixel 1 starts at byte 3 with 24 bits and at byte 4 with 32, which is why the value 200 is
  // looked for at a different index after each change.
  ASSERT_TRUE(t.SetBitCount(32));
  EXPECT_EQ(t.ScanLine(0)[3], 255) << "opaque fourth byte";
  EXPECT_EQ(t.ScanLine(0)[4], 200);
  ASSERT_TRUE(t.SetBitCount(24));
  EXPECT_EQ(t.ScanLine(0)[3], 200);
  // Going down to 8 bits replaces the custom table with the gray ramp. Level 20 has the smallest
  // squared distance to (10, 20, 30): 100 + 0 + 100 = 200, against 203 for level 19.
  ASSERT_TRUE(t.SetBitCount(8));
  EXPECT_EQ(t.GetColor(20), CreateRGB(20, 20, 20));
  EXPECT_EQ(t.ScanLine(0)[0], 20) << "nearest gray of (10, 20, 30)";
  EXPECT_EQ(t.ScanLine(0)[1], 200);
  // Gray 20 becomes a 0 bit and gray 200 a 1 bit. Pixel 1 is the second highest bit of the byte,
  // hence 0x40; going back to 8 bits yields just 0 and 255.
  ASSERT_TRUE(t.SetBitCount(1));
  EXPECT_EQ(t.ScanLine(0)[0], 0x40) << "dark pixel black, light pixel white";
  ASSERT_TRUE(t.SetBitCount(8));
  EXPECT_EQ(t.ScanLine(0)[0], 0);
  EXPECT_EQ(t.ScanLine(0)[1], 255);
  EXPECT_FALSE(t.SetBitCount(4));
}

TEST(TBitmap, WithoutFormatOnlyRecordsSize) {
  TBitmap t;
  // A size without a depth succeeds but allocates nothing. The later SetBitCount has to use the
  // remembered size: 4 pixels of 4 bytes give the stride of 16.
  ASSERT_TRUE(t.SetSize(4, 2));
  EXPECT_EQ(t.Width(), 4);
  EXPECT_EQ(t.Bits(), nullptr);
  ASSERT_TRUE(t.SetBitCount(32));
  EXPECT_NE(t.Bits(), nullptr);
  EXPECT_EQ(t.Stride(), 16);
}

TEST_F(BitmapTest, EightBitTBitmapReadsGrayOnlyWithIdentityRamp) {
  TBitmap t;
  ASSERT_TRUE(t.Allocate(4, 2, 8));
  std::vector<TRGB> table = GrayRamp();
  struct Case {
    const char* name;
    std::vector<TRGB> table;
    TIEPixelFormat want;
  } cases[] = {
      {"identity ramp", table, ie8g},
      {"short ramp", std::vector<TRGB>(table.begin(), table.begin() + 16), ie8g},
      {"one entry off",
       [&] {
         auto t2 = table;
         // One blue value that is off by one is enough to make the table a palette, so the
         // comparison with the ramp has to be exact over the entries.
         t2[128] = CreateRGB(128, 128, 129);
         return t2;
       }(),
       ie8p},
      {"inverted ramp",
       [&] {
         auto t2 = table;
         std::reverse(t2.begin(), t2.end());
         return t2;
       }(),
       ie8p},
      {"all black", std::vector<TRGB>(256, CreateRGB(0, 0, 0)), ie8p},
  };
  for (const Case& c : cases) {
    // The same TBitmap serves each case in turn, while the wrapper b is new in each round, so the
    // format is worked out afresh from the table just set.
    t.SetColorTable(c.table.data(), static_cast<int32_t>(c.table.size()));
    TIEBitmap b;
    b.EncapsulateTBitmap(&t, true);
    EXPECT_EQ(b.PixelFormat(), c.want) << c.name;
    if (c.want == ie8p) {
      EXPECT_EQ(b.PaletteLength(), 256) << c.name;
      EXPECT_EQ(b.GetPalette(200), c.table[200]) << c.name;
    }
  }
}

TEST_F(BitmapTest, AlphaChannelInTBitmapAlwaysReadsGray) {
  TIEBitmap b(3, 3, ie24RGB);
  TIEBitmap* a = b.AlphaChannel();
  a->SetLocation(ieTBitmap);
  ASSERT_EQ(a->Location(), ieTBitmap);
  // A table entry that is not gray would turn an ordinary 8-bit TBitmap into ie8p. An alpha
  // channel holds plain coverage values, so its format must not depend on the colour table.
  a->VclBitmap()->SetColor(5, CreateRGB(1, 2, 3));
  EXPECT_EQ(a->PixelFormat(), ie8g);
}

TEST_F(BitmapTest, EncapsulatedTBitmapIsFollowedAndNotFreed) {
  // Declared outside the block so that it outlives b; the checks after the block would read freed
  // memory if b deleted a TBitmap it only wraps.
  auto t = std::make_unique<TBitmap>();
  ASSERT_TRUE(t->Allocate(4, 3, 24));
  t->ScanLine(2)[0] = 99;
  {
    TIEBitmap b;
    int changes = 0;
    b.OnChanged = [&](TIEBitmap*) { ++changes; };
    b.EncapsulateTBitmap(t.get(), true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(b.EncapsulatedFromTBitmap());
    EXPECT_EQ(b.Location(), ieTBitmap);
    ASSERT_TRUE(b.IsSize(4, 3, ie24RGB));
    EXPECT_EQ(b.GetScanline(2)[0], 99);
    EXPECT_EQ(b.GetScanline(0), t->Bits());

    // Outside code changes the TBitmap: the bitmap follows.
    ASSERT_TRUE(t->SetSize(6, 5));
    ASSERT_TRUE(t->SetBitCount(32));
    // No update call stands between the outside change and this check, so the query itself has to
    // notice that the TBitmap is different now.
    EXPECT_TRUE(b.IsSize(6, 5, ie32RGB));
    EXPECT_EQ(b.RowLen(), 24);
    EXPECT_EQ(b.GetScanline(4), t->ScanLine(4));

    // Allocate keeps using the caller's TBitmap.
    ASSERT_TRUE(b.Allocate(2, 2, ie8g, 7));
    EXPECT_EQ(t->BitCount(), 8);
    EXPECT_EQ(t->Width(), 2);
    // Allocation through the wrapper also fills the caller's pixels, here with the gray value 7
    // passed to Allocate.
    EXPECT_EQ(t->ScanLine(1)[1], 7);
    EXPECT_EQ(b.VclBitmap(), t.get());
    // FreeImage empties it but keeps the link.
    b.FreeImage(true);
    EXPECT_TRUE(t->Empty());
    EXPECT_TRUE(b.EncapsulatedFromTBitmap());
    ASSERT_TRUE(b.Allocate(3, 1, ie24RGB, RGBColor(1, 2, 3)));
    // Pixels are stored blue, green, red, so byte 2 holds the red value 1 of RGBColor(1, 2, 3).
    EXPECT_EQ(t->ScanLine(0)[2], 1);
  }
  EXPECT_EQ(t->Width(), 3) << "destroying the wrapper leaves the TBitmap alone";
  EXPECT_EQ(t->ScanLine(0)[8], 1);
}

TEST_F(BitmapTest, OwnTBitmapBecomesCallersByEncapsulation) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieTBitmap);
  ASSERT_TRUE(b->Allocate(3, 3, ie24RGB, RGBColor(4, 5, 6)));
  // For a moment both the unique_ptr and b count as owners. Encapsulating its own TBitmap makes b
  // give up ownership, and without that call the object would be freed twice.
  std::unique_ptr<TBitmap> t(b->VclBitmap());
  b->EncapsulateTBitmap(t.get(), false);
  EXPECT_TRUE(b->EncapsulatedFromTBitmap());
  EXPECT_EQ(b->GetPixels_ie24RGB(2, 2), CreateRGB(4, 5, 6));
  b.reset();  // must not free t, which the unique_ptr frees
  EXPECT_EQ(t->Width(), 3);
}

TEST_F(BitmapTest, OutsideResizeReallocatesMismatchedAlphaOpaque) {
  TBitmap t;
  ASSERT_TRUE(t.Allocate(3, 3, 24));
  TIEBitmap b;
  b.EncapsulateTBitmap(&t, true);
  // Zeros are written first so that the 255 checked after the resize cannot be old content. The 3
  // x 3 alpha no longer fits the 5 x 5 picture and has to be replaced by an opaque one.
  b.AlphaChannel()->Fill(0);
  ASSERT_TRUE(t.SetSize(5, 5));
  b.UpdateFromTBitmap();
  ASSERT_TRUE(b.AlphaChannelOpt()->IsSize(5, 5, ie8g));
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(4, 4), 255);
}

TEST_F(BitmapTest, PaletteWritesReachTheTBitmap) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(2, 2, ie8p));
  b.SetPalette(1, CreateRGB(10, 0, 0));
  EXPECT_EQ(b.VclBitmap()->GetColor(1), CreateRGB(10, 0, 0));
  // Outside writes to the colour table come back as the palette.
  b.VclBitmap()->SetColor(2, CreateRGB(0, 20, 0));
  EXPECT_EQ(b.GetPalette(2), CreateRGB(0, 20, 0));
  // Palette survives size changes in TBitmap storage.
  b.SetWidth(5);
  // The width change rebuilds the storage, and the colour table has to be carried over with it.
  EXPECT_EQ(b.GetPalette(1), CreateRGB(10, 0, 0));
}

TEST_F(BitmapTest, PaletteBufferWritesSurviveRewrapping) {
  auto t = std::make_unique<TBitmap>();
  TIEBitmap b;
  b.EncapsulateTBitmap(t.get(), true);
  ASSERT_TRUE(b.Allocate(2, 2, ie8p));
  // A write through this pointer gives b no call in which to pass the colour on. Wrapping the same
  // TBitmap again must therefore store the palette in t before reading the table back, or the
  // colour would be lost.
  b.PaletteBuffer()[5] = CreateRGB(50, 60, 70);  // as a reader may
  b.EncapsulateTBitmap(t.get(), false);          // as the view does on each update
  EXPECT_EQ(b.GetPalette(5), CreateRGB(50, 60, 70));
  EXPECT_EQ(t->GetColor(5), CreateRGB(50, 60, 70));
  b.UpdateFromTBitmap();
  EXPECT_EQ(b.GetPalette(5), CreateRGB(50, 60, 70));
}

TEST_F(BitmapTest, GrayAllocationInTBitmapGetsRamp) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(2, 2, ie8g, 100));
  TBitmap* t = b.VclBitmap();
  ASSERT_EQ(t->ColorTableSize(), 256);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(t->GetColor(i), CreateRGB(uint8_t(i), uint8_t(i), uint8_t(i)));
  b.SetWidth(7);
  // If the resize dropped or altered the ramp, the 8-bit data would read as ie8p instead.
  EXPECT_EQ(b.PixelFormat(), ie8g) << "the ramp survives resizing";
}

TEST_F(BitmapTest, CopyFromAndToTBitmap) {
  TBitmap src;
  ASSERT_TRUE(src.Allocate(3, 2, 8));
  std::vector<TRGB> table(256, CreateRGB(0, 0, 0));
  table[4] = CreateRGB(1, 2, 3);
  src.SetColorTable(table.data(), 256);
  src.ScanLine(1)[2] = 4;
  TIEBitmap b;
  // A minimum of 0 sends even this tiny picture to file storage, so the copy is tested against a
  // location other than memory.
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.CopyFromTBitmap(&src));
  EXPECT_EQ(b.Location(), ieFile);
  ASSERT_TRUE(b.IsSize(3, 2, ie8p));
  EXPECT_EQ(b.GetPixels_ie8(2, 1), 4);
  EXPECT_EQ(b.GetPalette(4), CreateRGB(1, 2, 3));

  TBitmap out;
  ASSERT_TRUE(b.CopyToTBitmap(&out));
  EXPECT_EQ(out.BitCount(), 8);
  EXPECT_EQ(out.ScanLine(1)[2], 4);
  EXPECT_EQ(out.GetColor(4), CreateRGB(1, 2, 3));

  TIEBitmap g(2, 2, ie8g, 9);
  ASSERT_TRUE(g.CopyToTBitmap(&out));
  EXPECT_EQ(out.GetColor(9), CreateRGB(9, 9, 9));
  TIEBitmap r(2, 2, ie32RGB);
  r.SetPixels_ie32RGB(1, 1, TRGBA{1, 2, 3, 4});
  ASSERT_TRUE(r.CopyToTBitmap(&out));
  EXPECT_EQ(out.BitCount(), 32);
  // Byte 7 is the fourth byte of pixel 1 (4 + 3), so the alpha value 4 survives the copy.
  EXPECT_EQ(out.ScanLine(1)[7], 4);

  // A TBitmap has no depth for 48-bit colour or 16-bit gray, and the copy must fail rather than
  // convert silently.
  EXPECT_FALSE(TIEBitmap(2, 2, ie48RGB).CopyToTBitmap(&out));
  EXPECT_FALSE(TIEBitmap(2, 2, ie16g).CopyToTBitmap(&out));
  TBitmap empty;
  EXPECT_FALSE(b.CopyFromTBitmap(&empty));
  EXPECT_TRUE(b.IsSize(3, 2, ie8p)) << "nothing to copy leaves the image";
}

}  // namespace
