// Allocation, storage locations, fall-backs, row order and row pointer rules.
#include "bitmap/rowlease.h"
#include "bitmap/tbitmap.h"
#include "tests/bitmap/bitmap_test_support.h"

namespace {

// The alignment is in bits and rowLen in bytes.
struct RowLenCase {
  TIEPixelFormat format;
  int32_t width;
  int32_t alignment;
  int64_t rowLen;
};

class RowLenTest : public BitmapTest, public ::testing::WithParamInterface<RowLenCase> {};

TEST_P(RowLenTest, MatchesFormulaAndAllocation) {
  const RowLenCase& c = GetParam();
  EXPECT_EQ(IEBitmapRowLen(c.width, IEBitsPerPixel(c.format), c.alignment), c.rowLen);
  // The widest cases test the formula only; allocating them would need gigabytes.
  if (c.width > 4096) return;
  TIEBitmap b;
  // Set before Allocate, which uses the alignment to lay out the rows.
  b.SetBitAlignment(c.alignment);
  ASSERT_TRUE(b.Allocate(c.width, 3, c.format));
  EXPECT_EQ(b.RowLen(), c.rowLen);
}

// The bits of a row are rounded up to the alignment and then divided by eight: 33 pixels of ie1g
// take 64 bits or 8 bytes, and three ie24RGB pixels take 72 bits, which are 9 bytes at alignment 8
// but 12 at alignment 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowLenTest,
    ::testing::Values(RowLenCase{ie1g, 1, 32, 4}, RowLenCase{ie1g, 33, 32, 8},
                      RowLenCase{ie24RGB, 3, 32, 12}, RowLenCase{ie24RGB, 4, 32, 12},
                      RowLenCase{ie48RGB, 1, 32, 8}, RowLenCase{ie8g, 5, 32, 8},
                      RowLenCase{ie32RGB, 3, 32, 12}, RowLenCase{ie16g, 3, 32, 8},
                      RowLenCase{ie24RGB, 3, 8, 9}, RowLenCase{ie1g, 9, 8, 2},
                      RowLenCase{ie8g, 3, 16, 4}, RowLenCase{ie8g, 1, 64, 8},
                      RowLenCase{ieCIELab, 5, 128, 16},
                      // 2^31 - 1 pixels of 48 bits: the bit count needs 64 bits.
                      RowLenCase{ie48RGB, 2147483647, 32, 12884901884LL},
                      RowLenCase{ie1g, 2147483647, 32, 268435456}));

// A request that has to fail, with the location asked for beforehand.
struct BadAllocation {
  int32_t w, h;
  TIEPixelFormat f;
  TIELocation location;
};

class AllocateFailureTest : public BitmapTest,
                            public ::testing::WithParamInterface<BadAllocation> {};

TEST_P(AllocateFailureTest, ReturnsFalseAndLeavesEmptyBitmap) {
  const BadAllocation& c = GetParam();
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(4, 4, ie8g, 9));  // an earlier image must not survive
  b.SetLocation(c.location);
  int changes = 0;
  // Attached after the first Allocate and SetLocation, so the one notification expected below
  // belongs to the failing call. A failure still notifies, because the earlier image is gone.
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  EXPECT_FALSE(b.Allocate(c.w, c.h, c.f));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(changes, 1);
}

// The overflow case multiplies rows of 12884901884 bytes by 2147483647, about 2.8e19, where a
// signed 64-bit number ends near 9.2e18.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocateFailureTest,
    ::testing::Values(BadAllocation{0, 10, ie24RGB, ieMemory},
                      BadAllocation{10, 0, ie24RGB, ieFile}, BadAllocation{-1, 10, ie8g, ieMemory},
                      BadAllocation{10, -5, ie8g, ieFile}, BadAllocation{10, 10, ieNull, ieMemory},
                      // RowLen x Height does not fit in 64 bits.
                      BadAllocation{2147483647, 2147483647, ie48RGB, ieMemory},
                      BadAllocation{2147483647, 2147483647, ie48RGB, ieTBitmap},
                      // Formats a TBitmap cannot hold.
                      BadAllocation{10, 10, ie48RGB, ieTBitmap},
                      BadAllocation{10, 10, ie32f, ieTBitmap},
                      BadAllocation{10, 10, ieCMYK, ieTBitmap},
                      BadAllocation{10, 10, ieCIELab, ieTBitmap}));

TEST_F(BitmapTest, HugeImageFailsCleanlyEverywhere) {
  // About 1.1 PB: no disk, no memory and no fragments can hold it.
  TIEBitmap b;
  EXPECT_FALSE(b.Allocate(1 << 30, 1 << 20, ie8g));
  EXPECT_TRUE(b.IsEmpty());
  // Each storage tried on the way must clean up after itself: no file name and no open file may be
  // left.
  EXPECT_TRUE(DirEntries().empty());
  EXPECT_TRUE(OpenFilesInDir().empty());
}

TEST_F(BitmapTest, NewBitmapDefaults) {
  TIEBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), ieNull);
  // ieFile is only the wish of a new bitmap. Small images still go to memory, as the allocation
  // tests show.
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.Origin(), ieboBOTTOMLEFT);
  EXPECT_EQ(b.MemoryAllocator(), iemaAuto);
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(b.Access(), iedRead | iedWrite);
  EXPECT_EQ(b.PaletteUsed(), 256);
  EXPECT_EQ(b.BitAlignment(), 32);
  EXPECT_EQ(b.DefaultDitherMethod(), ieThreshold);
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
}

// The threshold is taken when a bitmap is constructed. A setting of -1 derives it from physical
// memory: 11000 bytes give 10000, a little below the total, and an unknown total gives 32 MiB.
TEST_F(BitmapTest, DefaultMinFileSizeFollowsSettingAndMemory) {
  IEGlobalSettings().DefMinFileSize = 12345;
  EXPECT_EQ(TIEBitmap().MinFileSize(), 12345);
  IEGlobalSettings().DefMinFileSize = -1;
  platform::SetTotalPhysicalMemoryOverride(11000);
  EXPECT_EQ(TIEBitmap().MinFileSize(), 10000);
  platform::SetTotalPhysicalMemoryOverride(0);  // unknown
  EXPECT_EQ(TIEBitmap().MinFileSize(), 33554432);
}

TEST_F(BitmapTest, AllocateGivesGeometryAndPalette) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(5, 3, ie8p));
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.BitCount(), 8);
  EXPECT_EQ(b.ChannelCount(), 1);
  EXPECT_EQ(b.RowLen(), 8);
  EXPECT_EQ(b.PaletteLength(), 256);
  EXPECT_EQ(b.Location(), ieMemory);
  // Changing the format on the same object must also drop the palette that ie8p had brought.
  ASSERT_TRUE(b.Allocate(5, 3, ie24RGB));
  EXPECT_EQ(b.PaletteLength(), 0);
  EXPECT_EQ(b.ChannelCount(), 3);
}

// Without a fill (-1) and with opaque alpha (255), a request for the geometry already present
// keeps the storage, so the row pointer stays the same and the pattern survives. Callers must not
// take such an Allocate as a way to clear the image. It still notifies, hence two changes.
TEST_F(BitmapTest, SecondAllocateOfSameGeometryKeepsPixelsAndNotifies) {
  TIEBitmap b;
  int changes = 0;
  b.OnChanged = [&](TIEBitmap*) { ++changes; };
  ASSERT_TRUE(b.Allocate(6, 4, ie24RGB));
  PaintPattern(b);
  const uint8_t* first = b.GetScanline(0);
  ASSERT_TRUE(b.Allocate(6, 4, ie24RGB, -1, 255));
  EXPECT_EQ(b.GetScanline(0), first);
  EXPECT_TRUE(HasPattern(b, 6, 4));
  EXPECT_EQ(changes, 2);
  // A fill or a transparency asks for a fresh image.
  ASSERT_TRUE(b.Allocate(6, 4, ie24RGB, 0, 255));
  EXPECT_EQ(b.GetScanline(0)[0], 0);
}

// The constructor fills pixels and alpha, but a newly made bitmap does not count as modified.
TEST_F(BitmapTest, ConstructorAllocatesUnmodified) {
  TIEBitmap b(3, 2, ie8g, 17, 100);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.GetPixels_ie8(2, 1), 17);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(0, 0), 100);
  EXPECT_FALSE(b.Modified());
}

// White depends on the format: 255 in each byte of ie24RGB, but 1.0 in ie32f. The alpha becomes 0
// although 255 was passed.
TEST_F(BitmapTest, NoColorFillGivesWhiteAndTransparentAlpha) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(4, 2, ie24RGB, kIENoColorFill, 255));
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 1), CreateRGB(255, 255, 255));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(3, 1), 0);
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  TIEBitmap f;
  ASSERT_TRUE(f.Allocate(2, 2, ie32f, kIENoColorFill, 255));
  EXPECT_EQ(f.GetPixels_ie32f(1, 1), 1.0f);
}

// The last row lies at the lowest address, which is the one aligned to 64 bytes. Seven pixels need
// 21 bytes, padded to 24, so row 0 starts 4 * 24 = 96 bytes above row 4.
TEST_F(BitmapTest, MemoryRowsAreBottomUpAndAligned) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(7, 5, ie24RGB));
  ASSERT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.RowLen(), 24);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetScanline(4)) % 64, 0u);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(b.GetScanline(y), b.GetScanline(4) + (4 - y) * 24);
  // The arguments are row, column and count: column 3 starts at byte 3 * 3 = 9.
  EXPECT_EQ(b.GetSegment(2, 3, 1), b.GetScanline(2) + 9);
}

// Callers may read pixels they have not written, so every allocator has to deliver zeroed memory.
TEST_F(BitmapTest, NewMemoryPixelsAreZero) {
  for (TIEMemoryAllocator a : {iemaVCL, iemaSystem, iemaAuto}) {
    TIEBitmap b;
    b.SetMemoryAllocator(a);
    ASSERT_TRUE(b.Allocate(300, 40, ie8g));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 300; ++x) ASSERT_EQ(b.GetScanline(y)[x], 0) << a;
  }
}

TEST_F(BitmapTest, EachAllocatorServesLargeAndSmallImages) {
  for (TIEMemoryAllocator a : {iemaVCL, iemaSystem, iemaAuto}) {
    // With 600 rows the two widths give 9600 and 1228800 bytes, and 1 MiB is 1048576.
    for (int32_t w : {16, 2048}) {  // below and above the 1 MiB automatic threshold
      TIEBitmap b;
      b.SetMemoryAllocator(a);
      ASSERT_TRUE(b.Allocate(w, 600, ie8g));
      PaintPattern(b);
      EXPECT_TRUE(HasPattern(b, w, 600));
    }
  }
}

TEST_F(BitmapTest, FileStorageWhenLargerThanMinFileSize) {
  TIEBitmap b;
  // Ten ie8g pixels are padded to 12 bytes, and ten such rows make 120. The padding counts towards
  // the threshold, and only a size above it goes to a file, so 100 leads to a file and 120 does
  // not.
  b.SetMinFileSize(100);
  ASSERT_TRUE(b.Allocate(10, 10, ie8g));  // 120 bytes
  EXPECT_EQ(b.Location(), ieFile);
  PaintPattern(b);
  EXPECT_TRUE(HasPattern(b, 10, 10));

  TIEBitmap small;
  small.SetMinFileSize(120);
  ASSERT_TRUE(small.Allocate(10, 10, ie8g));  // exactly 120: stays in memory
  EXPECT_EQ(small.Location(), ieMemory);

  // The size decides also when memory was asked for.
  TIEBitmap m;
  m.SetLocation(ieMemory);
  m.SetMinFileSize(100);
  ASSERT_TRUE(m.Allocate(10, 10, ie8g));
  EXPECT_EQ(m.Location(), ieFile);
}

// The file loses its name right after it is created and lives on through its open descriptor, so
// the system frees the space when that closes, even after a crash. The open file still shows the
// IMG name, marked as deleted.
TEST_F(BitmapTest, FileStoreIsNamedAndUnlinkedAtOnce) {
  {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(10, 10, ie24RGB));
    ASSERT_EQ(b.Location(), ieFile);
    EXPECT_TRUE(DirEntries().empty()) << "the file must not outlive a crash";
    const std::vector<std::string> open = OpenFilesInDir();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(IsTempFileName(open[0], dir_, "IMG", " (deleted)")) << open[0];
  }
  // Leaving the scope destroyed the bitmap, which must have closed its file.
  EXPECT_TRUE(OpenFilesInDir().empty());
}

TEST_F(BitmapTest, FileRowsFollowPointerRules) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(16, 10, ie8g));
  ASSERT_EQ(b.Location(), ieFile);
  // A row written through GetScanline reaches the file when the next row is asked for.
  std::memset(b.GetScanline(5), 55, 16);
  // Asking for row 6 writes row 5 back, and the pointer to row 5 must not be used after this. A
  // row from GetScanline is good only until another row is asked for.
  uint8_t* six = b.GetScanline(6);
  std::memset(six, 66, 16);
  EXPECT_EQ(b.GetScanline(5)[15], 55);
  EXPECT_EQ(b.GetScanline(6)[0], 66);

  // Rows from GetRow stay usable together until FreeRow.
  uint8_t* r2 = b.GetRow(2);
  uint8_t* r3 = b.GetRow(3);
  EXPECT_NE(r2, r3);
  b.GetScanline(7);  // does not disturb held rows
  std::memset(r2, 22, 16);
  std::memset(r3, 33, 16);
  EXPECT_EQ(b.GetScanline(2), r2) << "a held row is what GetScanline returns for it";
  b.FreeRow(2);
  b.FreeRow(3);
  EXPECT_EQ(b.GetScanline(2)[3], 22);
  EXPECT_EQ(b.GetScanline(3)[3], 33);

  // A row held twice is freed with its second FreeRow.
  uint8_t* a = b.GetRow(4);
  EXPECT_EQ(b.GetRow(4), a);
  // This frees only one of the two holds, so the pointer stays usable and the write below must
  // still reach the file with the second FreeRow.
  b.FreeRow(4);
  a[0] = 44;
  b.FreeRow(4);
  EXPECT_EQ(b.GetScanline(4)[0], 44);
}

// A lease holds its row for as long as it lives and writes it back in its destructor, if it was
// opened for writing. Its access is given for each lease, apart from the access set on the bitmap.
TEST_F(BitmapTest, FileRowLeasesWriteBackWhenTheirScopeEnds) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(16, 10, ie8g, 1));
  ASSERT_EQ(b.Location(), ieFile);
  {
    // Two rows of one bitmap at once, as a copy inside a bitmap needs them.
    const TIERowLease src(b, 2, iedRead), dst(b, 8, iedWrite);
    EXPECT_EQ(src.Data()[0], 1);
    std::memcpy(dst.Data(), src.Data(), 16);
    dst.Data()[0] = 88;
  }
  // The change shows only because the leases ended with the scope above; with read access alone,
  // no later call could have written it.
  b.SetAccess(iedRead);
  EXPECT_EQ(b.GetScanline(8)[0], 88);
  EXPECT_EQ(b.GetScanline(8)[15], 1);

  // The live row of a reader is not what a writer's lease of that row writes
  // into: the writer's change must reach the file.
  b.GetScanline(4);
  { TIERowLease(b, 4, iedRead | iedWrite).Data()[0] = 44; }
  // Write access is back, but the stale copy of row 4 must not overwrite the 44. Asking for row 5
  // first gives up that live row, so the next line reads row 4 from the file again.
  b.SetAccess(iedRead | iedWrite);
  EXPECT_EQ(b.GetScanline(5)[0], 1);
  EXPECT_EQ(b.GetScanline(4)[0], 44);
}

// For a file, GetScanline hands out a copy of the row. The access decides whether that copy is
// first read from the file and whether it is later written back.
TEST_F(BitmapTest, FileAccessDecidesReadAndWriteBack) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(8, 4, ie8g, 9));
  b.SetAccess(iedRead);
  b.GetScanline(1)[0] = 1;  // read-only: dropped
  // Moving on to another row is the moment at which the change to row 1 would have been written.
  b.GetScanline(2);
  b.SetAccess(iedWrite);
  EXPECT_EQ(b.GetScanline(3)[0], 0) << "write-only rows are not read";
  // Row 3 is still the live row, so the write goes to the same copy and is stored when that row is
  // left.
  b.GetScanline(3)[1] = 7;
  b.SetAccess(iedRead | iedWrite);
  EXPECT_EQ(b.GetScanline(1)[0], 9);
  EXPECT_EQ(b.GetScanline(3)[1], 7);
}

TEST_F(BitmapTest, TopLeftMemoryKeepsItsRowsWhenMoved) {
  std::vector<uint8_t> mem(4 * 3);
  for (int i = 0; i < 12; ++i) mem[i] = static_cast<uint8_t>(i);
  TIEBitmap b;
  // With ieboTOPLEFT row 0 starts at the caller's first byte, and the rows go up in memory from
  // there.
  b.EncapsulateMemory(mem.data(), 4, 3, ie8g, true, ieboTOPLEFT);
  EXPECT_EQ(b.GetScanline(0), mem.data());
  EXPECT_EQ(b.GetScanline(2), mem.data() + 8);
  b.SetMinFileSize(0);
  b.SetLocation(ieFile);
  ASSERT_EQ(b.Location(), ieFile);
  // Row y began with the value y * 4, so its byte 1 must read 1, 5 and 9. Copying the block
  // without regard to the origin would turn the picture upside down.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(b.GetScanline(y)[1], y * 4 + 1);
}

TEST_F(BitmapTest, UnavailableDiskFallsBackToMemory) {
  // No file can be created in a folder that does not exist, so the attempt fails and memory takes
  // over, although the size asks for a file.
  IEGlobalSettings().TempPath = dir_ + "/missing";
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(10, 10, ie8g));
  EXPECT_EQ(b.Location(), ieMemory);
}

TEST_F(BitmapTest, FailingMemoryFallsBackToDisk) {
  // A largest block of 0 bytes makes every memory request fail, for fragments as well as for a
  // single block.
  IESetMaxBlockSizeForTesting(0);
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(10, 10, ie8g));
  EXPECT_EQ(b.Location(), ieFile);
  PaintPattern(b);
  EXPECT_TRUE(HasPattern(b, 10, 10));

  // With the move to disk switched off as well, Allocate has nothing left to try and must return
  // false.
  IEGlobalSettings().AutoLocateOnDisk = false;
  TIEBitmap c;
  EXPECT_FALSE(c.Allocate(10, 10, ie8g));
  EXPECT_TRUE(c.IsEmpty());
}

// The picture needs 10000 bytes and the machine is said to have 1000, so memory is not used even
// if the request might succeed.
TEST_F(BitmapTest, MemoryStorageStaysWithinPhysicalMemory) {
  platform::SetTotalPhysicalMemoryOverride(1000);
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(100, 100, ie8g));
  EXPECT_EQ(b.Location(), ieFile);
  IEGlobalSettings().AutoLocateOnDisk = false;
  TIEBitmap c;
  EXPECT_FALSE(c.Allocate(100, 100, ie8g));
}

TEST_F(BitmapTest, FragmentsWhenOneBlockFails) {
  // 1000 bytes are exactly ten rows of 100, so four fragments of ten rows each just fit.
  IESetMaxBlockSizeForTesting(1000);
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(100, 40, ie8g));  // 4000 bytes in one block is refused
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.FragmentsCount(), 4);
  EXPECT_EQ(b.RowsPerFragment(), 10);
  // Inside a fragment rows run top first.
  EXPECT_EQ(b.GetScanline(11), b.GetScanline(10) + 100);
  PaintPattern(b);
  EXPECT_TRUE(HasPattern(b, 100, 40));

  // Without fragments the next choice after a refused block is the disk.
  IEGlobalSettings().AutoFragmentBitmap = false;
  TIEBitmap c;
  ASSERT_TRUE(c.Allocate(100, 40, ie8g));
  EXPECT_EQ(c.FragmentsCount(), 0);
  EXPECT_EQ(c.Location(), ieFile);
}

TEST_F(BitmapTest, FragmentsDoubleWhileTheyStayLarge) {
  // 64 rows of 1.5 MiB: four fragments of 24 MiB are refused, eight of 12 MiB fit.
  IESetMaxBlockSizeForTesting(12 * 1048576);
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(1572864, 64, ie8g));
  EXPECT_EQ(b.FragmentsCount(), 8);
  EXPECT_EQ(b.RowsPerFragment(), 8);
  // Writing the last byte of each row reaches the end of each fragment, and the different values
  // would show two rows sharing memory.
  for (int y = 0; y < 64; ++y) b.GetScanline(y)[1572863] = static_cast<uint8_t>(y);
  for (int y = 0; y < 64; ++y) ASSERT_EQ(b.GetScanline(y)[1572863], y);

  // Eight fragments would be below 10 MiB: disk instead.
  IESetMaxBlockSizeForTesting(9 * 1048576);
  TIEBitmap c;
  ASSERT_TRUE(c.Allocate(1048576, 64, ie8g));
  EXPECT_EQ(c.FragmentsCount(), 0);
  EXPECT_EQ(c.Location(), ieFile);
}

// In TBitmap storage the bitmap has no rows of its own. GetScanline points into the TBitmap, top
// row first, unlike the bottom-up rows of its own memory.
TEST_F(BitmapTest, TBitmapRowsAreTheTBitmapsTopDownRows) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(5, 4, ie24RGB));
  TBitmap* t = b.VclBitmap();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->BitCount(), 24);
  EXPECT_EQ(t->Stride(), b.RowLen());
  EXPECT_EQ(t->Bits(), b.GetScanline(0));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(b.GetScanline(y), t->Bits() + y * t->Stride());
}

TEST_F(BitmapTest, TBitmapStorageHoldsOnlyItsFormats) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  // Allocate succeeds here but changes the format, so callers have to read PixelFormat afterwards
  // and not rely on what they asked for.
  ASSERT_TRUE(b.Allocate(3, 3, ie16g));
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.RowLen(), 4);
  EXPECT_EQ(b.VclBitmap()->BitCount(), 8);
  // An 8-bit TBitmap shows its bytes through a colour table, which must be a gray ramp for ie8g:
  // entry 200 is gray 200.
  EXPECT_EQ(b.VclBitmap()->GetColor(200), CreateRGB(200, 200, 200));
  for (TIEPixelFormat f : {ie1g, ie8p, ie8g, ie24RGB, ie32RGB}) {
    ASSERT_TRUE(b.Allocate(3, 3, f)) << IEPixelFormatName(f);
    EXPECT_EQ(b.PixelFormat(), f);
    EXPECT_EQ(b.Location(), ieTBitmap);
  }
}

// 100 x 100 pixels of three bytes are 30000 bytes, far above the 1000 available, while 10 x 10
// needs rows of 32 bytes, 320 in all.
TEST_F(BitmapTest, TBitmapStorageNeedsPhysicalMemory) {
  platform::SetTotalPhysicalMemoryOverride(1000);
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  EXPECT_FALSE(b.Allocate(100, 100, ie24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(b.Allocate(10, 10, ie24RGB));
  platform::SetTotalPhysicalMemoryOverride(0);  // unknown total: no limit
  EXPECT_TRUE(b.Allocate(100, 100, ie24RGB));
}

// TBitmap storage has no fall-back to disk or fragments. The location stays ieTBitmap, so a later
// Allocate tries the same storage again.
TEST_F(BitmapTest, FailingTBitmapMemoryFailsAllocate) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  IESetMaxBlockSizeForTesting(100);
  EXPECT_FALSE(b.Allocate(100, 100, ie24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Location(), ieTBitmap);
}

// A TBitmap owner gets its channel in memory. A file owner gets it in a file, even though this
// channel has only 16 bytes.
TEST_F(BitmapTest, AlphaChannelTakesOwnersLocationButNotTBitmap) {
  TIEBitmap t;
  t.SetLocation(ieTBitmap);
  ASSERT_TRUE(t.Allocate(4, 4, ie24RGB, -1, 10));
  EXPECT_EQ(t.AlphaChannelOpt()->Location(), ieMemory);
  TIEBitmap f;
  f.SetMinFileSize(0);
  ASSERT_TRUE(f.Allocate(4, 4, ie24RGB, -1, 10));
  ASSERT_EQ(f.Location(), ieFile);
  EXPECT_EQ(f.AlphaChannel()->Location(), ieFile);
  EXPECT_EQ(f.AlphaChannel()->GetPixels_ie8(3, 3), 10);
}

// --- location changes ----------------------------------------------------------

TEST_F(BitmapTest, LocationChangesKeepPixelsPaletteAndAlpha) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(9, 7, ie8p, -1, 200));
  PaintPattern(b);
  b.SetPalette(3, CreateRGB(1, 2, 3));
  // Marks the last pixel, so a channel that is lost and made anew with one value would be noticed.
  b.AlphaChannel()->SetPixels_ie8(8, 6, 17);
  ASSERT_EQ(b.Location(), ieFile);
  // The order takes the image from file to TBitmap, to memory, back to file, then to TBitmap and
  // straight to file, with the same checks after each step.
  for (TIELocation to : {ieTBitmap, ieMemory, ieFile, ieTBitmap, ieFile}) {
    // The size decides between memory and file, so the threshold follows the target.
    b.SetMinFileSize(to == ieFile ? 0 : int64_t{1} << 40);
    b.SetLocation(to);
    ASSERT_EQ(b.Location(), to);
    ASSERT_TRUE(b.IsSize(9, 7, ie8p)) << to;
    EXPECT_TRUE(HasPattern(b, 9, 7)) << to;
    EXPECT_EQ(b.GetPalette(3), CreateRGB(1, 2, 3)) << to;
    ASSERT_NE(b.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(8, 6), 17) << to;
    EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(0, 0), 200) << to;
  }
  // The loop left the image in a file, yet VclBitmap is expected to deliver a TBitmap that carries
  // the palette.
  EXPECT_EQ(b.VclBitmap()->GetColor(3), CreateRGB(1, 2, 3));
}

// A decoded picture is as large as pictures get: moving it from memory into
// the platform bitmap hands the block over rather than copying it, and the
// TBitmap then works on rows that run bottom-up.
TEST_F(BitmapTest, MemoryToTBitmapTakesOverTheRows) {
  for (TIEPixelFormat f : {ie1g, ie8p, ie8g, ie24RGB, ie32RGB}) {
    SCOPED_TRACE(IEPixelFormatName(f));
    TIEBitmap b;
    b.SetMinFileSize(int64_t{1} << 40);
    ASSERT_TRUE(b.Allocate(9, 7, f, -1, 200));
    ASSERT_EQ(b.Location(), ieMemory);
    PaintPattern(b);
    if (f == ie8p) b.SetPalette(3, CreateRGB(1, 2, 3));
    std::vector<uint8_t*> rows;
    for (int y = 0; y < 7; ++y) rows.push_back(b.GetScanline(y));

    b.SetLocation(ieTBitmap);
    ASSERT_EQ(b.Location(), ieTBitmap);
    TBitmap* t = b.VclBitmap();
    ASSERT_NE(t, nullptr);
    for (int y = 0; y < 7; ++y) {
      EXPECT_EQ(b.GetScanline(y), rows[y]) << y;
      EXPECT_EQ(t->ScanLine(y), rows[y]) << y;
    }
    EXPECT_TRUE(HasPattern(b, 9, 7));
    EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(0, 0), 200);
    if (f == ie8p) EXPECT_EQ(t->GetColor(3), CreateRGB(1, 2, 3));

    // The TBitmap's own relayouts read the adopted rows correctly.
    b.SetWidth(8);
    ASSERT_TRUE(b.IsSize(8, 7, f));
    EXPECT_TRUE(HasPattern(b, 8, 7));
    b.SetLocation(ieMemory);
    ASSERT_EQ(b.Location(), ieMemory);
    EXPECT_TRUE(HasPattern(b, 8, 7));
  }
}

// Sixteen bytes are below the default threshold, so the request for a file changes nothing and the
// pixels must come through it unharmed.
TEST_F(BitmapTest, LocationRequestIsDecidedBySize) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(4, 4, ie8g, 5));
  ASSERT_EQ(b.Location(), ieMemory);
  b.SetLocation(ieFile);  // small: falls back to where it is
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.GetPixels_ie8(3, 3), 5);
}

// A TBitmap cannot hold 48-bit pixels. Where Allocate would empty the bitmap, SetLocation keeps
// the image in memory, and VclBitmap returns null.
TEST_F(BitmapTest, LocationChangeThatCannotHappenKeepsTheImage) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(4, 4, ie48RGB));
  b.SetPixels_ie48RGB(1, 1, TRGB48{1, 2, 3});
  b.SetLocation(ieTBitmap);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.GetPixels_ie48RGB(1, 1), (TRGB48{1, 2, 3}));
  EXPECT_EQ(b.VclBitmap(), nullptr);
}

// Each 16-bit value is cut to its high byte without rounding: 0x80FF becomes 0x80, not 0x81.
TEST_F(BitmapTest, Gray16MovingToTBitmapKeepsHighBytes) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(3, 2, ie16g));
  b.SetPixels_ie16g(0, 0, 0x80FF);
  b.SetPixels_ie16g(2, 1, 0xFFFF);
  b.SetLocation(ieTBitmap);
  ASSERT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.GetPixels_ie8(0, 0), 0x80);
  EXPECT_EQ(b.GetPixels_ie8(2, 1), 0xFF);
}

// The location is taken at once, though there are no pixels yet. The TBitmap then exists as an
// object without an image, so a pointer to it obtained now remains good after Allocate.
TEST_F(BitmapTest, EmptyBitmapTakesLocationAsPreference) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  EXPECT_EQ(b.Location(), ieTBitmap);
  TBitmap* t = b.VclBitmap();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(b.PixelFormat(), ie24RGB) << "a TBitmap without format becomes 24-bit";
  EXPECT_TRUE(b.IsEmpty());
  ASSERT_TRUE(b.Allocate(2, 2, ie24RGB));
  EXPECT_EQ(b.VclBitmap(), t) << "the TBitmap object is reused";
}

// --- alignment -------------------------------------------------------------------

TEST_F(BitmapTest, BitAlignmentChangeKeepsPixels) {
  for (TIELocation loc : {ieMemory, ieFile, ieTBitmap}) {
    TIEBitmap b;
    b.SetMinFileSize(loc == ieFile ? 0 : int64_t{1} << 40);
    b.SetLocation(loc);
    ASSERT_TRUE(b.Allocate(5, 4, ie24RGB));
    PaintPattern(b);
    int changes = 0;
    b.OnChanged = [&](TIEBitmap*) { ++changes; };
    // At alignment 8 the 15 pixel bytes need no padding, where 32 had given 16. Every row must be
    // copied on its own, since the distance between rows changes.
    b.SetBitAlignment(8);
    EXPECT_EQ(b.BitAlignment(), 8);
    EXPECT_EQ(b.RowLen(), 15) << loc;
    EXPECT_TRUE(HasPattern(b, 5, 4)) << loc;
    b.SetBitAlignment(12);  // not a whole number of bytes: ignored
    EXPECT_EQ(b.BitAlignment(), 8);
    b.SetBitAlignment(64);
    EXPECT_EQ(b.RowLen(), 16) << loc;
    EXPECT_TRUE(HasPattern(b, 5, 4)) << loc;
    // The two accepted alignments notify once each; the ignored 12 does not.
    EXPECT_EQ(changes, 2);
  }
}

// --- encapsulation, switching, swapping --------------------------------------------

TEST_F(BitmapTest, EncapsulatedMemoryIsUsedNotFreed) {
  // Declared outside the inner scope, because the caller's memory must outlive the bitmap that
  // uses it. Six pixels are padded to 8 bytes for each of the three rows.
  std::vector<uint8_t> mem(8 * 3, 0);
  {
    TIEBitmap b;
    b.EncapsulateMemory(mem.data(), 6, 3, ie8g, true, ieboBOTTOMLEFT);
    EXPECT_TRUE(b.EncapsulatedFromMemory());
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_EQ(b.RowLen(), 8);
    // Bottom-left order puts row 0 last, at byte 16, so its pixel 5 is the mem[21] checked at the
    // end.
    EXPECT_EQ(b.GetScanline(0), mem.data() + 16);
    b.GetScanline(0)[5] = 42;
    // A new allocation of a different size takes storage of its own.
    ASSERT_TRUE(b.Allocate(2, 2, ie8g, 1));
    EXPECT_FALSE(b.EncapsulatedFromMemory());
  }
  EXPECT_EQ(mem[21], 42);
}

// The caller passes only pixels, so the bitmap has to provide the 256 palette entries itself.
TEST_F(BitmapTest, EncapsulatedMemoryOfPaletteFormatHasPalette) {
  std::vector<uint8_t> mem(4 * 2, 0);
  TIEBitmap b;
  b.EncapsulateMemory(mem.data(), 3, 2, ie8p, true);
  EXPECT_EQ(b.PaletteLength(), 256);
}

// The receiver loses its own image and takes over storage, palette, alpha channel and event
// handler, while the source is left empty. The handler counts one change in all, the one from
// b.Changed(), so the move itself does not call it.
TEST_F(BitmapTest, SwitchToMovesEverything) {
  TIEBitmap a;
  a.SetMinFileSize(0);
  ASSERT_TRUE(a.Allocate(5, 5, ie8p, -1, 77));
  PaintPattern(a);
  a.SetPalette(9, CreateRGB(9, 9, 9));
  int changes = 0;
  a.OnChanged = [&](TIEBitmap*) { ++changes; };
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(2, 2, ie24RGB));
  a.SwitchTo(b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.Location(), ieFile);
  ASSERT_TRUE(b.IsSize(5, 5, ie8p));
  EXPECT_TRUE(HasPattern(b, 5, 5));
  EXPECT_EQ(b.GetPalette(9), CreateRGB(9, 9, 9));
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(4, 4), 77);
  b.Changed();
  EXPECT_EQ(changes, 1) << "events go with the image";
}

// The two bitmaps differ in storage, format and alpha, so everything has to change sides, the
// missing alpha channel included.
TEST_F(BitmapTest, SwapExchangesImages) {
  TIEBitmap a(3, 3, ie8g, 1);
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(4, 2, ie24RGB, 0, 50));
  a.Swap(b);
  EXPECT_TRUE(a.IsSize(4, 2, ie24RGB));
  EXPECT_EQ(a.Location(), ieTBitmap);
  EXPECT_EQ(a.AlphaChannelOpt()->GetPixels_ie8(0, 0), 50);
  EXPECT_TRUE(b.IsSize(3, 3, ie8g));
  EXPECT_EQ(b.GetPixels_ie8(2, 2), 1);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
}

// The top-left order belongs to the caller's block. Once Allocate takes storage of its own, the
// rows are bottom-up again.
TEST_F(BitmapTest, TopLeftOriginGoesWithTheCallersMemory) {
  std::vector<uint8_t> mem(4 * 2, 0);
  TIEBitmap b;
  b.EncapsulateMemory(mem.data(), 4, 2, ie8g, true, ieboTOPLEFT);
  EXPECT_EQ(b.Origin(), ieboTOPLEFT);
  ASSERT_TRUE(b.Allocate(3, 3, ie8g));
  EXPECT_EQ(b.Origin(), ieboBOTTOMLEFT);
}

TEST_F(BitmapTest, ModifiedFlag) {
  TIEBitmap b(2, 2, ie8g);
  int changes = 0;
  b.OnChanged = [&](TIEBitmap* sender) {
    EXPECT_EQ(sender, &b);
    ++changes;
  };
  EXPECT_FALSE(b.Modified());
  // Setting the flag notifies, clearing it does not: the count stays at 1 below.
  b.SetModified(true);
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(changes, 1);
  b.SetModified(false);
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(changes, 1);
  b.SetPalette(0, CreateRGB(1, 1, 1));  // no palette in ie8g: nothing changes
  EXPECT_FALSE(b.Modified());
  b.Fill(3);
  EXPECT_TRUE(b.Modified());
}

// The argument of FreeImage says whether the alpha channel goes too. With false the channel
// outlives the image, whose format and palette are gone; Clear drops both and notifies once.
TEST_F(BitmapTest, FreeImageAndClearEmpty) {
  TIEBitmap b(3, 3, ie8p, 4, 10);
  b.FreeImage(false);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), ieNull);
  EXPECT_EQ(b.PaletteLength(), 0);
  EXPECT_NE(b.AlphaChannelOpt(), nullptr);
  b.FreeImage(true);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  TIEBitmap c(3, 3, ie8g, 0, 10);
  int changes = 0;
  c.OnChanged = [&](TIEBitmap*) { ++changes; };
  c.Clear();
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(changes, 1);
}

}  // namespace
