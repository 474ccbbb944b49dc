/*
 * Exercises the file and memory streams and the selection mask. The stream cases compare reads
 * with known bytes and probe short reads, seeks at the very end and failed opens. The mask cases
 * check row padding, the bounds of the selected area and one-bit storage.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "io/iemask.h"
#include "io/stream.h"

namespace fs = std::filesystem;

namespace {

TEST(FileStream, ReadsAndSeeksAcrossItsWindow) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const fs::path p = fs::temp_directory_path() / ("gs_stream_" + std::to_string(::getpid()));
  std::vector<uint8_t> data(200000);
  // The byte counter wraps, so offset i holds i modulo 256: 65535 holds 255 and 65537 holds 1.
  std::iota(data.begin(), data.end(), 0);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  {
    TIEFileStream s(p.string());
    EXPECT_EQ(s.Size(), 200000);
    uint8_t b[3];
    ASSERT_EQ(s.Read(b, 3), 3);
    EXPECT_EQ(b[2], 2);
    ASSERT_TRUE(s.Seek(65535));
    ASSERT_EQ(s.Read(b, 3), 3);  // straddles the read-ahead window
    EXPECT_EQ(b[0], data[65535]);
    EXPECT_EQ(b[2], data[65537]);
    std::vector<uint8_t> big(150000);
    ASSERT_TRUE(s.Seek(10));
    EXPECT_EQ(s.Read(big.data(), 150000), 150000);
    EXPECT_EQ(big[149999], data[150009]);
    // Only two bytes remain, so a request for ten returns 2 and the next returns 0.
    ASSERT_TRUE(s.Seek(199998));
    EXPECT_EQ(s.Read(big.data(), 10), 2);
    EXPECT_EQ(s.Read(big.data(), 10), 0);
    EXPECT_EQ(s.Position(), 200000);
    EXPECT_FALSE(s.Seek(200001));
    EXPECT_FALSE(s.Seek(-1));
  }
  fs::remove(p);
}

TEST(FileStream, OpenFailuresCarryTheSystemsText) {
  try {
    TIEFileStream s("/nonexistent/dir/file.bmp");
    FAIL();
  } catch (const EIEFileError& e) {
    EXPECT_STREQ(e.what(), "cannot open file: No such file or directory");
    EXPECT_EQ(e.FileName(), "/nonexistent/dir/file.bmp");
  }
  // A directory is refused as well, although the path exists.
  EXPECT_THROW(TIEFileStream(fs::temp_directory_path().string()), EIEFileError);
}

TEST(MemoryStream, OwnedAndBorrowed) {
  const uint8_t raw[4] = {1, 2, 3, 4};
  TIEMemoryStream borrowed(raw, 4);
  uint8_t b[8];
  EXPECT_EQ(borrowed.Read(b, 8), 4);
  EXPECT_EQ(borrowed.Read(b, 8), 0);
  EXPECT_TRUE(borrowed.Seek(4));
  EXPECT_FALSE(borrowed.Seek(5));
  // A null buffer counts as empty whatever length is given.
  TIEMemoryStream empty(nullptr, 10);
  EXPECT_EQ(empty.Size(), 0);
  TIEMemoryStream owned(std::vector<uint8_t>{5, 6});
  // A negative count reads nothing and does not move the position, so the next read still starts
  // at 5.
  EXPECT_EQ(owned.Read(b, -1), 0);
  EXPECT_EQ(owned.Read(b, 2), 2);
  EXPECT_EQ(b[1], 6);
}

TEST(Mask, AllocateSetAndSync) {
  TIEMask m;
  ASSERT_TRUE(m.AllocateBits(5, 3, 8, 255, true));
  // Five one-byte pixels are padded to a row of 8 bytes.
  EXPECT_EQ(m.RowLen(), 8);
  EXPECT_TRUE(m.Full());
  EXPECT_FALSE(m.IsEmpty());
  m.SetPixel(2, 1, 0);
  EXPECT_FALSE(m.Full());
  m.SetPixel(-1, 0, 0);  // ignored
  m.SetPixel(5, 0, 0);
  EXPECT_EQ(m.GetPixel(2, 1), 0);
  m.SetPixel(2, 1, 255);
  EXPECT_TRUE(m.SyncFull());

  ASSERT_TRUE(m.AllocateBits(6, 4, 8, 0, true));
  EXPECT_TRUE(m.IsEmpty());
  m.SetPixel(1, 2, 9);
  m.SetPixel(4, 3, 1);
  // Right and bottom are exclusive: pixels (1, 2) and (4, 3) give 1, 2, 5, 4.
  EXPECT_EQ(m.SelRect(), (TRect{1, 2, 5, 4}));
  m.SyncRect();
  EXPECT_EQ(m.SelRect(), (TRect{1, 2, 5, 4}));
  EXPECT_EQ(m.GetScanline(4), nullptr);

  ASSERT_TRUE(m.AllocateBits(10, 1, 1, 0, true));
  m.SetPixel(9, 0, 1);
  EXPECT_EQ(m.GetPixel(9, 0), 255);
  // Pixel 9 is the second bit from the top of byte 1, hence 0x40; a set bit reads back as 255.
  EXPECT_EQ(m.GetScanline(0)[1], 0x40);
  EXPECT_FALSE(m.AllocateBits(0, 1, 8, 0, true));
  // Four bits per pixel is not an accepted mask depth.
  EXPECT_FALSE(m.AllocateBits(1, 1, 4, 0, true));
}

}  // namespace
