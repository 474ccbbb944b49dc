// The temporary-file store: naming, removal, mapping rules, failures.
#include "bitmap/filebuffer.h"

#include "tests/bitmap/bitmap_test_support.h"

namespace {

using FileBufferTest = BitmapTest;

// The directory lists no entry while one file in it is still open, so the store lives on through
// its open handle after its name is gone. FileName still reports the name used at creation, and
// DeAllocate closes the handle, which leaves nothing behind.
TEST_F(FileBufferTest, FileIsCreatedInTempPathAndRemovedAtOnce) {
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.IsAllocated());
  ASSERT_TRUE(fb.AllocateFile(1000, "IMG", true));
  EXPECT_TRUE(fb.IsAllocated());
  EXPECT_EQ(fb.Size(), 1000);
  EXPECT_TRUE(IsTempFileName(fb.FileName(), dir_, "IMG")) << fb.FileName();
  EXPECT_TRUE(DirEntries().empty());
  EXPECT_EQ(OpenFilesInDir().size(), 1u);
  fb.DeAllocate();
  EXPECT_FALSE(fb.IsAllocated());
  EXPECT_TRUE(OpenFilesInDir().empty());
}

TEST_F(FileBufferTest, DefaultDescriptorAndSystemDirectory) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(10));
  // With no descriptor given, the name falls back to "ietemp" between "/~" and "-".
  EXPECT_NE(fb.FileName().find("/~ietemp-"), std::string::npos);
  IEGlobalSettings().TempPath.clear();
  TIEFileBuffer sys;
  ASSERT_TRUE(sys.AllocateFile(10, "IMG"));
  // A search with rfind limited to position 0 can match only at the start, so this tests that the
  // system path is a prefix.
  EXPECT_EQ(sys.FileName().rfind(platform::SystemTempPath(), 0), 0u) << sys.FileName();
}

TEST_F(FileBufferTest, NewStoreReadsZero) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(64, "IMG"));
  uint8_t* p = fb.Map(10, 20, iedRead);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(p[i], 0);
  fb.UnMap(p);
}

TEST_F(FileBufferTest, AccessDecidesReadingAndWritingBack) {
  // The third argument must not change what a caller sees, so the same steps run with both of its
  // values.
  for (bool disk : {true, false}) {
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile(32, "IMG", disk));
    uint8_t* w = fb.Map(4, 4, iedWrite);
    std::memset(w, 7, 4);
    EXPECT_EQ(fb.MappedCount(), 1);
    fb.UnMap(w);
    EXPECT_EQ(fb.MappedCount(), 0);

    uint8_t* r = fb.Map(4, 4, iedRead);
    EXPECT_EQ(r[3], 7);
    r[3] = 1;  // read-only: not written back
    fb.UnMap(r);
    uint8_t check[4];
    // The copy starts at offset 4, where the mapped regions began, so check[3] is the same byte as
    // r[3]. It still holds 7 because the region was mapped without iedWrite.
    ASSERT_TRUE(fb.CopyTo(check, 4, 4));
    EXPECT_EQ(check[3], 7) << disk;

    // UnMapAll writes back whatever may be written.
    uint8_t* a = fb.Map(0, 2, iedRead | iedWrite);
    // Offset 30 with 2 bytes ends exactly at the store's size of 32, so b[1] is the byte at offset
    // 31 that is read back below.
    uint8_t* b = fb.Map(30, 2, iedWrite);
    a[0] = 3;
    b[1] = 4;
    fb.UnMapAll();
    ASSERT_TRUE(fb.CopyTo(check, 0, 1));
    EXPECT_EQ(check[0], 3);
    ASSERT_TRUE(fb.CopyTo(check, 31, 1));
    EXPECT_EQ(check[0], 4);
  }
}

TEST_F(FileBufferTest, RegionsOutsideTheStoreAreRefused) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(16, "IMG"));
  // 10 + 7 = 17 is one byte past the store of 16, and the request is refused whole instead of
  // being shortened.
  EXPECT_EQ(fb.Map(10, 7, iedRead), nullptr);
  EXPECT_EQ(fb.Map(-1, 2, iedRead), nullptr);
  uint8_t buf[8] = {};
  EXPECT_FALSE(fb.CopyTo(buf, 12, 8));
  // 9 + 8 = 17 is refused, while 8 + 8 = 16 on the next line just fits.
  EXPECT_FALSE(fb.CopyFrom(9, buf, 8));
  EXPECT_TRUE(fb.CopyFrom(8, buf, 8));
  fb.UnMap(buf);  // not one of ours: ignored
  TIEFileBuffer none;
  EXPECT_EQ(none.Map(0, 1, iedRead), nullptr);
}

TEST_F(FileBufferTest, FailuresReturnFalse) {
  IEGlobalSettings().TempPath = dir_ + "/does-not-exist";
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.AllocateFile(10, "IMG"));
  EXPECT_FALSE(fb.IsAllocated());
  // The valid path is put back so that the failures below come from the size alone.
  IEGlobalSettings().TempPath = dir_;
  EXPECT_FALSE(fb.AllocateFile(-1, "IMG"));
  // More than any disk holds.
  EXPECT_FALSE(fb.AllocateFile(int64_t{1} << 60, "IMG"));
  EXPECT_TRUE(OpenFilesInDir().empty());
  EXPECT_TRUE(DirEntries().empty());
}

TEST_F(FileBufferTest, ReallocatingDropsThePreviousFile) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(10, "IMG"));
  uint8_t* p = fb.Map(0, 10, iedWrite);
  p[0] = 1;
  ASSERT_TRUE(fb.AllocateFile(20, "IMG"));  // the mapped region goes with the old file
  EXPECT_EQ(fb.MappedCount(), 0);
  EXPECT_EQ(OpenFilesInDir().size(), 1u);
  // Starting from 9 shows that the read really took place, since the new file must deliver 0 and
  // not the 1 written through the old mapping.
  uint8_t v = 9;
  ASSERT_TRUE(fb.CopyTo(&v, 0, 1));
  EXPECT_EQ(v, 0);
}

TEST_F(FileBufferTest, CopyFileToCopiesContent) {
  TIEFileBuffer a, b;
  ASSERT_TRUE(a.AllocateFile(3 << 20, "IMG"));
  ASSERT_TRUE(b.AllocateFile(3 << 20, "IMG"));
  const uint8_t mark[2] = {5, 6};
  // The mark sits in the last two bytes of 3 MiB, so a copy that stops early or loses its final
  // part is caught.
  ASSERT_TRUE(a.CopyFrom((3 << 20) - 2, mark, 2));
  ASSERT_TRUE(a.CopyFileTo(b, 3 << 20));
  uint8_t got[2];
  ASSERT_TRUE(b.CopyTo(got, (3 << 20) - 2, 2));
  EXPECT_EQ(got[1], 6);
  TIEFileBuffer small;
  ASSERT_TRUE(small.AllocateFile(4, "IMG"));
  // Asking for 8 bytes into a store of 4 fails.
  EXPECT_FALSE(a.CopyFileTo(small, 8));
}

}  // namespace
