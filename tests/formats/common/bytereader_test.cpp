/*
 * Runs TIEByteReader over small in-memory streams to fix what happens when data runs out. Exact
 * reads, Skip and Seek return false if the bytes are not there, while ReadUpTo returns how many it
 * got. A failed read sets Failed(), which a later successful read does not clear.
 */
#include <gtest/gtest.h>

#include <vector>

#include "formats/common/bytereader.h"
#include "io/stream.h"

namespace {

TEST(ByteReader, ReadsLittleAndBigEndian) {
  TIEMemoryStream s(
      std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x0B});
  TIEByteReader r(s);
  uint32_t u = 0;
  int32_t i = 0;
  uint16_t h = 0;
  ASSERT_TRUE(r.U32LE(u));
  EXPECT_EQ(u, 0x04030201u);
  ASSERT_TRUE(r.I32LE(i));
  EXPECT_EQ(i, -1);
  ASSERT_TRUE(r.U16BE(h));
  EXPECT_EQ(h, 0x0A0B);
  EXPECT_EQ(r.Remaining(), 0);
  EXPECT_FALSE(r.Failed());
}

TEST(ByteReader, ShortReadsFailWithoutInventingBytes) {
  TIEMemoryStream s(std::vector<uint8_t>{0x11, 0x22, 0x33});
  TIEByteReader r(s);
  uint32_t u = 0xDEADBEEF;
  EXPECT_FALSE(r.U32LE(u));
  EXPECT_EQ(u, 0xDEADBEEF);
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Position(), 0);  // nothing consumed
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_FALSE(r.Read(buf, 4));
  EXPECT_EQ(buf[0], 9);
  EXPECT_FALSE(r.Read(buf, -1));
  // Failed() stays set, but the data is still there for exact reads.
  uint16_t h = 0;
  EXPECT_TRUE(r.U16LE(h));
  EXPECT_EQ(h, 0x2211);
  EXPECT_TRUE(r.Failed());
  // One byte is left after the U16 read, so Skip(2) must fail without moving, or Skip(1) would
  // fail too.
  EXPECT_FALSE(r.Skip(2));
  EXPECT_TRUE(r.Skip(1));
  EXPECT_FALSE(r.Seek(10));
  EXPECT_TRUE(r.Seek(0));
}

TEST(ByteReader, ReadUpToStopsAtTheEndOfTheStream) {
  TIEMemoryStream s(std::vector<uint8_t>(10, 7));
  TIEByteReader r(s);
  ASSERT_TRUE(r.Skip(4));
  uint8_t buf[16] = {};
  EXPECT_EQ(r.ReadUpTo(buf, 16), 6);
  EXPECT_EQ(r.ReadUpTo(buf, 16), 0);
  ASSERT_TRUE(r.Seek(8));
  std::vector<uint8_t> v;
  // A size field of 4 GiB does not become a 4 GiB buffer.
  EXPECT_EQ(r.ReadUpTo(v, int64_t{1} << 32), 2);
  EXPECT_EQ(v.size(), 2u);
  // A negative limit reads nothing, yet still empties the vector that held 2 bytes.
  EXPECT_EQ(r.ReadUpTo(v, -3), 0);
  EXPECT_TRUE(v.empty());
}

}  // namespace
