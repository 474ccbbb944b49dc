// The directory reader on built files: typed access in both byte orders and
// both layouts, the chain walk and its stopping rules, and EXIF blocks.
#include "formats/tiff/tiffifd.h"

#include <gtest/gtest.h>

#include <cmath>

#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/tiff/tiff_builder.h"

namespace {

using namespace tiffbuild;

// Used with aggregate initialisation, so the field order matters: the first value is the byte
// order, the second selects BigTIFF.
struct Layout {
  bool le, big;
};
// All four combinations. Tests that loop over them expect the same values whichever way the bytes
// are laid out.
const Layout kLayouts[] = {{true, false}, {false, false}, {true, true}, {false, true}};

// Keeps the bytes, the stream over them and the reader together. The declaration order is needed:
// members are initialised in that order, and the stream takes its pointer from bytes. The reader
// in turn points at this object's own stream, so an Opened must not be copied or moved.
struct Opened {
  std::vector<uint8_t> bytes;
  TIEMemoryStream stream;
  TIETIFFHeaderInfo header;
  TIETIFFIFDReader reader;
  int32_t count = 0;
  bool found = false;
  explicit Opened(std::vector<uint8_t> b, int32_t index = 0)
      : bytes(std::move(b)), stream(bytes.data(), static_cast<int64_t>(bytes.size())) {
    // On a rejected header the reader stays unset, with count 0 and found false, so check found
    // before reading tags.
    if (!IEReadTIFFHeader(stream, 0, header)) return;
    reader.Stream = &stream;
    reader.LittleEndian = header.LittleEndian;
    reader.IsBigTIFF = header.BigTIFF;
    found = reader.ReadIFD(index, header.FirstIFD, count);
  }
};

TEST(TIFFIFDReader, TypedValuesReadTheSameInEveryLayout) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(::testing::Message() << (l.le ? "II" : "MM") << (l.big ? " big" : " classic"));
    Builder b(l.le, l.big);
    // Negative values travel as 64-bit two's complement. The low 16 bits of -5 are 0xFFFB, which
    // would come back as 65531 if the reader did not extend the sign.
    Entry sshort = Make(300, 8, {static_cast<uint64_t>(-5)});
    Entry srational = Make(301, 10, {static_cast<uint64_t>(-3), 4});
    Entry sbyte = Bytes(302, 6, {0xFE});
    Entry dbl = Make(303, 12, {0});
    const double pi = 3.25;
    std::memcpy(&dbl.Values[0], &pi, 8);
    Entry flt = Make(304, 11, {0});
    const float half = 0.5f;
    uint32_t fb;
    // Going through a 32-bit integer puts the float's pattern in the low half of the value on any
    // host. Copying four bytes straight into the 64-bit slot would depend on the host's byte
    // order.
    std::memcpy(&fb, &half, 4);
    flt.Values[0] = fb;
    // Two values guard the integer width: 0xFFFFFFFF must stay 4294967295 and not turn into -1,
    // and 0x123456789 needs 33 bits.
    b.AddIFD({Short(256, {640}), Short(258, {8, 8, 8}), Long(273, {10, 20, 30, 0xFFFFFFFF}),
              Rational(282, {72, 1}), Rational(283, {7, 0}), Ascii(305, "Tester"),
              Long8(400, {0x123456789ULL}), sshort, srational, sbyte, dbl, flt});
    Opened f(b.Build());
    ASSERT_TRUE(f.found);
    const TIETIFFIFDReader& r = f.reader;
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(r.NumTags(), 12);
    EXPECT_EQ(r.ReadInteger(256, 0, 0), 640);
    EXPECT_EQ(r.ReadInteger(258, 2, 0), 8);
    // The third argument is the default for an absent tag only. A tag that exists but has no such
    // element gives 0, not 77.
    EXPECT_EQ(r.ReadInteger(258, 3, 77), 0);   // beyond the count
    EXPECT_EQ(r.ReadInteger(999, 0, 77), 77);  // absent
    EXPECT_EQ(r.ReadArrayIntegers(273), (std::vector<int64_t>{10, 20, 30, 0xFFFFFFFF}));
    EXPECT_DOUBLE_EQ(r.ReadURational(282, 0, 0), 72);
    EXPECT_DOUBLE_EQ(r.ReadURational(283, 0, 0), 7);  // zero denominator counts as 1
    EXPECT_EQ(r.ReadString(305), "Tester");
    EXPECT_EQ(r.ReadInteger(400, 0, 0), 0x123456789LL);
    EXPECT_EQ(r.ReadInteger(300, 0, 0), -5);
    EXPECT_DOUBLE_EQ(r.ReadRational(301, 0, 0), -0.75);
    // The byte 0xFE is 254 unsigned and -2 signed, so the entry's type must decide.
    EXPECT_EQ(r.ReadInteger(302, 0, 0), -2);
    EXPECT_DOUBLE_EQ(r.ReadRational(303, 0, 0), 3.25);
    EXPECT_DOUBLE_EQ(r.ReadRational(304, 0, 0), 0.5);
    EXPECT_EQ(r.ReadInteger(303, 0, 0), 3);  // reals truncate
    // Three shorts do not fit a classic value field; they do fit BigTIFF's.
    EXPECT_EQ(r.GetDataPos(r.FindTAG(258)) >= 0, !l.big);
    // Three elements of two bytes each, wherever the data is stored.
    EXPECT_EQ(r.GetDataLengthInBytes(r.FindTAG(258)), 6);
  }
}

// The file is big-endian on purpose. Byte-typed text is still read low byte first, while
// short-typed text follows the file's order. The bytes 3D D8 00 DE form the surrogate pair D83D
// DE00, that is U+1F600, which becomes four UTF-8 bytes. The short form ends at its first zero, so
// the x is dropped.
TEST(TIFFIFDReader, WideStringsInBothForms) {
  Builder b(false, false);
  // "Ä😀" as UTF-16LE bytes, the way the Windows text tags store it.
  b.AddIFD({Bytes(40091, 1, {0xC4, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}),
            Short(40092, {'h', 'i', 0, 'x'})});
  Opened f(b.Build());
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.reader.ReadWideString(40091), "\xC3\x84\xF0\x9F\x98\x80");
  EXPECT_EQ(f.reader.ReadWideString(40092), "hi");
}

struct ChainCase {
  const char* name;
  int dirs;
  int lastNext;  // -1: 0 (end), >= 0: that directory, -3: raw offset
  uint64_t rawNext;
  int32_t expectCount;
};

TEST(TIFFIFDReader, ChainWalkCountsEachDirectoryOnceAndStopsOnBadOffsets) {
  const ChainCase cases[] = {
      {"plain chain", 3, -1, 0, 3},
      {"last points back to the first", 3, 0, 0, 3},
      {"last points to itself", 2, 1, 0, 2},
      {"next inside the header", 2, -3, 4, 2},
      {"next beyond the end", 2, -3, 1u << 30, 2},
  };
  for (const Layout& l : kLayouts) {
    for (const ChainCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (l.big ? " big" : "") << (l.le ? "" : " MM"));
      Builder b(l.le, l.big);
      // The value 100 + i marks each directory, so the check below can tell which one was opened.
      for (int i = 0; i < c.dirs; ++i) b.AddIFD({Short(256, {static_cast<uint64_t>(100 + i)})});
      if (c.lastNext == -3)
        b.SetRawNext(c.dirs - 1, c.rawNext);
      else
        b.SetNext(c.dirs - 1, c.lastNext);
      const std::vector<uint8_t> bytes = b.Build();
      // Runs one past the last directory. That request must fail yet still report the full count,
      // and in a looping chain index 3 must not come round to directory 0 again.
      for (int want = 0; want <= c.dirs; ++want) {
        Opened f(bytes, want);
        EXPECT_EQ(f.count, c.expectCount);
        EXPECT_EQ(f.found, want < c.expectCount);
        if (f.found) {
          EXPECT_EQ(f.reader.ReadInteger(256, 0, 0), 100 + want);
        }
      }
    }
  }
}

// Neither the count nor the index sees an empty directory: two are written, one is counted, and
// index 0 lands on the second.
TEST(TIFFIFDReader, EmptyDirectoriesAreSteppedOver) {
  Builder b(true, false);
  const int empty = b.AddIFD({});
  b.AddIFD({Short(256, {5})});
  (void)empty;
  Opened f(b.Build(), 0);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.reader.ReadInteger(256, 0, 0), 5);
}

TEST(TIFFIFDReader, HeaderRules) {
  auto ok = [](std::vector<uint8_t> bytes) {
    TIEMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIETIFFHeaderInfo h;
    return IEReadTIFFHeader(s, 0, h);
  };
  Builder good(true, false);
  good.AddIFD({Short(256, {1})});
  std::vector<uint8_t> bytes = good.Build();
  // The untouched file must pass first. Each rejection below then comes from the one change made
  // to a fresh copy.
  EXPECT_TRUE(ok(bytes));
  std::vector<uint8_t> bad = bytes;
  bad[0] = 'X';
  EXPECT_FALSE(ok(bad));
  bad = bytes;
  bad[4] = bad[5] = bad[6] = bad[7] = 0;  // first IFD 0
  EXPECT_FALSE(ok(bad));
  bad = bytes;
  // Byte 7 is the top byte of the little-endian offset, which becomes at least 0x70000000.
  bad[7] = 0x70;  // first IFD far beyond the end
  EXPECT_FALSE(ok(bad));
  Builder big(false, true);
  big.AddIFD({Short(256, {1})});
  std::vector<uint8_t> bb = big.Build();
  EXPECT_TRUE(ok(bb));
  // In a big-endian BigTIFF header the offset size fills bytes 4 and 5, so byte 5 is its low half.
  bb[5] = 4;  // offset size must be 8
  EXPECT_FALSE(ok(bb));
  EXPECT_FALSE(ok({'I', 'I', 42, 0}));
}

TEST(TIFFIFDReader, EntryCountBeyondTheFileKeepsWhatIsThere) {
  Builder b(true, false);
  b.AddIFD({Short(256, {9}), Short(257, {8})});
  std::vector<uint8_t> bytes = b.Build();
  // Takes only the low byte of the offset, which works while the directory starts below 256.
  const uint64_t dir = bytes[4];
  bytes[dir] = 0xFF, bytes[dir + 1] = 0xFF;  // 65535 entries claimed
  Opened f(bytes);
  ASSERT_TRUE(f.found);
  // A classic entry takes 12 bytes, so the file's size limits how many can be real.
  EXPECT_LE(f.reader.NumTags(), static_cast<int32_t>(bytes.size() / 12));
  EXPECT_EQ(f.reader.ReadInteger(256, 0, 0), 9);
  // A value offset pointing outside the stream reads as nothing.
  Builder c(true, false);
  // Four longs take 16 bytes, too many for the 4-byte value field, so the field holds an offset
  // that can be damaged.
  Entry e = Long(273, {1, 2, 3, 4});
  c.AddIFD({e});
  bytes = c.Build();
  const uint64_t d = bytes[4];
  // Skips the 2-byte entry count, then 8 bytes of tag, type and value count. The last 3 reach the
  // offset's top byte.
  bytes[d + 2 + 8 + 3] = 0x7F;  // the array's offset moves far away
  Opened g(bytes);
  EXPECT_TRUE(g.reader.ReadArrayIntegers(273).empty());
  // The tag is present, so the default 5 is not used even though its data cannot be read.
  EXPECT_EQ(g.reader.ReadInteger(273, 1, 5), 0);
}

std::vector<uint8_t> ExifBlock(bool le) {
  Builder b(le, false);
  // These indices must match the order of the AddIFD calls below, with the main directory as 0.
  // The interop directory is reached through the EXIF one, not from the main directory.
  const int exif = 1, gps = 2, interop = 3;
  b.AddIFD({Ascii(271, "Maker"), Ascii(272, "Model X"), Short(274, {6}), Rational(282, {300, 1}),
            Rational(283, {300, 1}), Short(296, {2}), Ascii(306, "2024:01:02 03:04:05"),
            IFDPointer(34665, exif), IFDPointer(34853, gps)});
  b.AddIFD({Rational(33434, {1, 250}), Rational(33437, {28, 10}), Short(34855, {400}),
            Ascii(36867, "2024:01:01 00:00:00"), Bytes(37500, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
            IFDPointer(40965, interop)},
           false);
  // Degrees, minutes and seconds as three fractions: 33 + 30/60 gives 33.5, negated by S. 151 +
  // 12/60 + 36/3600 gives 151.21, and E keeps it positive.
  b.AddIFD({Ascii(1, "S"), Rational(2, {33, 1, 30, 1, 0, 1}), Ascii(3, "E"),
            Rational(4, {151, 1, 12, 1, 36, 1})},
           false);
  b.AddIFD({Ascii(1, "R98"), Bytes(2, 7, {'0', '1', '0', '0'})}, false);
  // Offsets inside the block count from the TIFF header, which starts after these six bytes.
  std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
  const std::vector<uint8_t> t = b.Build();
  block.insert(block.end(), t.begin(), t.end());
  return block;
}

TEST(TIFFIFDReader, ExifBlockFillsTheParameters) {
  for (bool le : {true, false}) {
    TIOParams p;
    const std::vector<uint8_t> block = ExifBlock(le);
    // The result 6 matches the length of the prefix, the place where the TIFF header begins.
    EXPECT_EQ(IEReadEXIFBlock(block.data(), block.size(), p), 6);
    EXPECT_TRUE(p.EXIF_HasEXIFData);
    EXPECT_EQ(p.EXIF_Orientation(), 6);
    EXPECT_EQ(p.EXIF_Make, "Maker");
    EXPECT_EQ(p.EXIF_Model, "Model X");
    EXPECT_EQ(p.EXIF_DateTime, "2024:01:02 03:04:05");
    EXPECT_EQ(p.EXIF_DateTimeOriginal, "2024:01:01 00:00:00");
    EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime, 1.0 / 250);
    EXPECT_DOUBLE_EQ(p.EXIF_FNumber, 2.8);
    EXPECT_EQ(p.EXIF_ISOSpeedRatings, 400);
    EXPECT_EQ(p.EXIF_MakerNote.size(), 9u);
    EXPECT_NEAR(p.EXIF_GPSLatitude, -33.5, 1e-9);
    EXPECT_NEAR(p.EXIF_GPSLongitude, 151.21, 1e-9);
    EXPECT_EQ(p.EXIF_InteropIndex, "R98");
    EXPECT_EQ(p.EXIF_InteropVersion, "0100");
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 300);
    EXPECT_EQ(p.DpiX(), 300);
    EXPECT_NE(std::find(p.EXIF_Tags.begin(), p.EXIF_Tags.end(), 33434), p.EXIF_Tags.end());
  }
}

TEST(TIFFIFDReader, DamagedExifBlocksNeverReadOutOfBounds) {
  const std::vector<uint8_t> block = ExifBlock(false);
  // Tries every length from nothing to the whole block. A cut block may be accepted or refused, so
  // only the result's two permitted values are checked, not the fields.
  for (size_t n = 0; n <= block.size(); ++n) {
    // A copy of exactly n bytes, so that the sanitizer sees any read beyond it.
    std::vector<uint8_t> cut(block.begin(), block.begin() + n);
    TIOParams p;
    const int32_t o = IEReadEXIFBlock(cut.empty() ? nullptr : cut.data(), cut.size(), p);
    EXPECT_TRUE(o == 0 || o == 6) << n;
  }
  TIOParams p;
  // A null pointer must give 0 even when the size claims 100 bytes.
  EXPECT_EQ(IEReadEXIFBlock(nullptr, 100, p), 0);
  EXPECT_FALSE(p.EXIF_HasEXIFData);
}

}  // namespace
