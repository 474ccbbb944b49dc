// Compressed TIFF strips and tiles: every scheme decodes to the pixels of the
// uncompressed picture it was made from (tests/data/tiff/compressed, written
// by make_fixtures.sh there), and damaged data keeps what decoded before the
// damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/tiff/ccitt.h"
#include "formats/tiff/tiffdecompress.h"
#include "formats/tiff/tiffifd.h"
#include "formats/tiff/tiffreader.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/tiff/tiff_builder.h"

namespace {

// The trailing slash lets LoadFile append a bare file name.
const std::string kDir = std::string(GS_TEST_DATA_DIR) + "/tiff/compressed/";

// LoadNative hands out the addresses of Failed and Reason, so the reader writes its outcome
// straight into this struct. Nothing resets them, so each load needs a fresh object.
struct Loaded {
  TIEBitmap Bitmap;
  bool Failed = false;
  std::string Reason;
};

void LoadNative(TIEStream& s, Loaded& out) {
  TIOParams params;
  // Native format keeps the file's own sample depth. The tests below rely on it to get ie32f for
  // the float pictures and ie1g for the fax rows.
  params.NativePixelFormat = true;
  TProgressRec progress;
  progress.Aborting = &out.Failed;
  progress.Reason = &out.Reason;
  std::unique_ptr<TIEMask> mask;
  ReadTIFFStream(s, out.Bitmap, params, progress, mask);
}

void LoadFile(const std::string& name, Loaded& out) {
  TIEFileStream s(kDir + name);
  LoadNative(s, out);
}

// A fixture's bytes and its first directory.
struct Fixture {
  std::vector<uint8_t> File;
  TIETIFFHeaderInfo Header;
  std::unique_ptr<TIEMemoryStream> Stream;  // over a copy, so that File may change
  TIETIFFIFDReader Ifd;
};

bool ReadFixture(const std::string& Name, Fixture& Out) {
  std::ifstream f(kDir + Name, std::ios::binary);
  Out.File.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  Out.Stream = std::make_unique<TIEMemoryStream>(Out.File);
  if (!IEReadTIFFHeader(*Out.Stream, 0, Out.Header)) return false;
  Out.Ifd.Stream = Out.Stream.get();
  Out.Ifd.LittleEndian = Out.Header.LittleEndian;
  int32_t count = 0;
  return Out.Ifd.ReadIFD(0, Out.Header.FirstIFD, count);
}

// Collects the rows without whatever follows them in memory. A row counts as its bits rounded up
// to whole bytes: 2100 one-bit pixels give (2100 + 7) / 8 = 263 bytes. Unused bits in that last
// byte do take part in a comparison.
std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> v;
  const int32_t n = (b.Width() * IEBitsPerPixel(b.PixelFormat()) + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* r = b.GetScanline(y);
    v.insert(v.end(), r, r + n);
  }
  return v;
}

struct SameAs {
  const char* File;
  const char* Source;
};

TEST(TiffDecompress, LosslessSchemesGiveTheUncompressedPixels) {
  const SameAs cases[] = {
      {"rgb-lzw.tif", "rgb.tif"},
      {"rgb-lzw-pred.tif", "rgb.tif"},
      {"rgb-lzw-pred-planar.tif", "rgb.tif"},
      {"rgb-lzw-lsb.tif", "rgb.tif"},
      {"rgb-zip.tif", "rgb.tif"},
      {"rgb-zip-lsb.tif", "rgb.tif"},
      {"rgb-zip-pred-tiled.tif", "rgb.tif"},
      {"rgb-packbits.tif", "rgb.tif"},
      {"rgb-packbits-lsb.tif", "rgb.tif"},
      {"gray16-zip-pred.tif", "gray16.tif"},
      {"gray16-lzw-pred-be.tif", "gray16.tif"},
      {"bilevel-g3.tif", "bilevel.tif"},
      {"bilevel-g3-2d.tif", "bilevel.tif"},
      {"bilevel-g3-2d-fill.tif", "bilevel.tif"},
      {"bilevel-g4.tif", "bilevel.tif"},
      {"bilevel-g4-lsb.tif", "bilevel.tif"},
      {"bilevel-g4-tiled.tif", "bilevel.tif"},
      {"bilevel-packbits.tif", "bilevel.tif"},
      {"bilevel-black-g4.tif", "bilevel-black.tif"},
  };
  for (const SameAs& c : cases) {
    SCOPED_TRACE(c.File);
    // The expected pixels come through the same reader, so a case tests the decompression and not
    // the later conversion. An ASSERT that fails here ends the whole test, and the cases after it
    // don't run.
    Loaded want, got;
    LoadFile(c.Source, want);
    LoadFile(c.File, got);
    ASSERT_FALSE(want.Failed) << want.Reason;
    ASSERT_FALSE(got.Failed) << got.Reason;
    // Format and size are compared before the bytes, so a wrong format shows up as such and not as
    // an unexplained pixel mismatch.
    ASSERT_EQ(got.Bitmap.PixelFormat(), want.Bitmap.PixelFormat());
    ASSERT_EQ(got.Bitmap.Width(), want.Bitmap.Width());
    ASSERT_EQ(got.Bitmap.Height(), want.Bitmap.Height());
    EXPECT_TRUE(Bytes(got.Bitmap) == Bytes(want.Bitmap));
  }
}

// The uncompressed file keeps its values outside 0..1, while the same picture stored with the
// predictor must come back clamped: -0.25 becomes 0, 1.5 becomes 1 and 0.3 stays exactly 0.3. Both
// schemes are lossless, so the floats are compared without a tolerance.
TEST(TiffDecompress, FloatingPointPredictorClampsToTheUnitRange) {
  Loaded src;
  LoadFile("float.tif", src);
  ASSERT_FALSE(src.Failed) << src.Reason;
  ASSERT_EQ(src.Bitmap.PixelFormat(), ie32f);
  for (const char* file : {"float-lzw-pred.tif", "float-zip-pred-tiled.tif"}) {
    SCOPED_TRACE(file);
    Loaded got;
    LoadFile(file, got);
    ASSERT_FALSE(got.Failed) << got.Reason;
    ASSERT_EQ(got.Bitmap.PixelFormat(), ie32f);
    // These count the source values that clamping has to change. If there were none, the
    // comparison would pass even if nothing was clamped.
    int below = 0, above = 0;
    for (int32_t y = 0; y < src.Bitmap.Height(); ++y) {
      // Reading the row as floats is valid because both bitmaps were checked to be ie32f, one
      // float per pixel.
      const float* s = reinterpret_cast<const float*>(src.Bitmap.GetScanline(y));
      const float* g = reinterpret_cast<const float*>(got.Bitmap.GetScanline(y));
      for (int32_t x = 0; x < src.Bitmap.Width(); ++x) {
        below += s[x]<0, above += s[x]> 1;
        ASSERT_EQ(g[x], std::clamp(s[x], 0.0f, 1.0f)) << x << "," << y;
      }
    }
    EXPECT_GT(below, 0);  // the picture does reach outside 0..1
    EXPECT_GT(above, 0);
  }
}

TEST(TiffDecompress, JPEGStripsAndTilesShowThePicture) {
  Loaded src;
  LoadFile("rgb.tif", src);
  // YCbCr with subsampling in strips and tiles, and untransformed RGB.
  for (const char* file :
       {"rgb-jpeg.tif", "rgb-jpeg-tiled.tif", "rgb-jpeg-raw.tif", "rgb-jpeg-lsb.tif"}) {
    SCOPED_TRACE(file);
    Loaded got;
    LoadFile(file, got);
    ASSERT_FALSE(got.Failed) << got.Reason;
    ASSERT_EQ(got.Bitmap.Width(), src.Bitmap.Width());
    ASSERT_EQ(got.Bitmap.Height(), src.Bitmap.Height());
    // JPEG is lossy, so the test takes the mean difference per channel instead of comparing bytes.
    // A pixel that is off by 3, 0 and 6 adds 9 to the sum, which the division by 3 turns into an
    // average of 3.
    double sum = 0;
    for (int32_t y = 0; y < src.Bitmap.Height(); ++y)
      for (int32_t x = 0; x < src.Bitmap.Width(); ++x) {
        const TRGB a = src.Bitmap.GetPixels(x, y), b = got.Bitmap.GetPixels(x, y);
        sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      }
    // Quality 95 with noise (and 32-pixel tiles' edges): a few levels on
    // average, where swapped channels or shifted blocks give tens.
    EXPECT_LT(sum / (3.0 * src.Bitmap.Width() * src.Bitmap.Height()), 6.0);
  }
}

// A file whose end cuts into its last JPEG strip: the codec fills the rows
// it lacks with rows of its own, which must not pass for a whole picture.
TEST(TiffDecompress, AJPEGStripCutByTheFilesEndIsTruncation) {
  Fixture fx;
  ASSERT_TRUE(ReadFixture("rgb-jpeg.tif", fx));
  std::vector<uint8_t>& file = fx.File;
  const TIETIFFIFDReader& ifd = fx.Ifd;
  const TIETIFFHeaderInfo& header = fx.Header;
  const std::vector<int64_t> offsets = ifd.ReadArrayIntegers(273),
                             counts = ifd.ReadArrayIntegers(279);
  ASSERT_EQ(offsets.size(), 3u);
  ASSERT_TRUE(header.LittleEndian);
  // The last strip moves to the file's end, where three quarters of it are left.
  std::vector<uint8_t> table;
  for (int64_t o : offsets)
    for (int k = 0; k < 4; ++k) table.push_back(static_cast<uint8_t>(o >> (8 * k)));
  const auto at = std::search(file.begin(), file.end(), table.begin(), table.end());
  ASSERT_NE(at, file.end());
  const uint32_t moved = static_cast<uint32_t>(file.size());
  for (int k = 0; k < 4; ++k) at[8 + k] = static_cast<uint8_t>(moved >> (8 * k));
  const std::vector<uint8_t> last(file.begin() + offsets[2],
                                  file.begin() + offsets[2] + counts[2] * 3 / 4);
  file.insert(file.end(), last.begin(), last.end());

  Loaded whole, cut;
  LoadFile("rgb-jpeg.tif", whole);
  TIEMemoryStream s(file.data(), file.size());
  LoadNative(s, cut);
  ASSERT_FALSE(whole.Failed) << whole.Reason;
  EXPECT_TRUE(cut.Failed);
  EXPECT_EQ(cut.Reason, "the file is truncated");
  // The strips before it are kept as they are.
  ASSERT_EQ(cut.Bitmap.Height(), whole.Bitmap.Height());
  const std::vector<uint8_t> a = Bytes(whole.Bitmap), b = Bytes(cut.Bitmap);
  const size_t kept = a.size() / static_cast<size_t>(whole.Bitmap.Height()) * 32;
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(kept), b.begin()));
}

// --- Chunk decoders on hand-made data ---------------------------------------

TIETIFFChunkInfo Info(int32_t compression, int64_t width, int64_t rows) {
  TIETIFFChunkInfo i;
  i.Compression = compression;
  i.Width = width;
  i.Rows = rows;
  // Assumes one byte per pixel. Tests with another depth overwrite this together with
  // BitsPerSample: three 16-bit samples need 6, and 97 one-bit pixels need 13.
  i.RowBytes = width;
  return i;
}

// Codes of `width` bits, most significant first (or least, as old writers did).
std::vector<uint8_t> PackCodes(const std::vector<int>& codes, int width, bool lsbFirst = false) {
  std::vector<uint8_t> out;
  // Holds n bits that are not written yet, fewer than 8 between codes. The codes 256 and 65 at 9
  // bits start with the bytes 0x80 0x10 when packed from the most significant bit, and with 0x00
  // 0x83 from the least.
  uint64_t acc = 0;
  int n = 0;
  for (int c : codes) {
    if (lsbFirst) {
      acc |= static_cast<uint64_t>(c) << n;
      n += width;
      while (n >= 8) out.push_back(static_cast<uint8_t>(acc)), acc >>= 8, n -= 8;
    } else {
      // Bits already written stay in acc above the lowest n. The cast to a byte drops them on
      // output, and the shift finally pushes them off the top.
      acc = (acc << width) | static_cast<uint64_t>(c);
      n += width;
      while (n >= 8) out.push_back(static_cast<uint8_t>(acc >> (n - 8))), n -= 8;
    }
  }
  // The last partial byte is filled with zeros at its free end: the low bits for most significant
  // first, the high bits for the other order.
  if (n > 0) out.push_back(static_cast<uint8_t>(lsbFirst ? acc : acc << (8 - n)));
  return out;
}

TEST(TiffDecompress, LZWBitOrdersAndDamage) {
  // "ABABABA" as Clear A B AB ABA End: 258 = AB, 259 = BA, 260 = ABA (the
  // code that is defined by its own use).
  const std::vector<int> codes = {256, 'A', 'B', 258, 260, 257};
  const std::string want = "ABABABA";
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    bool Ok;
    std::string Out;
  };
  std::vector<uint8_t> cut = PackCodes(codes, 9);
  cut.resize(3);  // Clear, A and part of B
  const Case cases[] = {
      {"current order", PackCodes(codes, 9), true, want},
      {"old order", PackCodes(codes, 9, true), true, want},
      {"no leading clear", PackCodes({'A', 'B', 258, 257}, 9), true, "ABAB"},
      {"clear then an unknown code", PackCodes({256, 300, 257}, 9), false, ""},
      {"code past the table ends the data", PackCodes({256, 'A', 'B', 400, 'C'}, 9), true, "AB"},
      {"cut short", cut, true, "A"},
      // A repeated Clear only clears again; it writes nothing.
      {"clear after clear", PackCodes({256, 256, 'A', 'B', 258, 257}, 9), true, "ABAB"},
      {"three clears mid-strip", PackCodes({256, 'A', 256, 256, 256, 'B', 'C', 258, 257}, 9), true,
       "ABCBC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> out;
    EXPECT_EQ(IETIFFDecodeLZW(Info(5, 7, 1), c.Data.data(), c.Data.size(), out), c.Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.Out);
  }
}

TEST(TiffDecompress, LZWCodeWidthGrowsOneCodeEarly) {
  // 300 literals: each adds a table entry, so the codes after entry 510 is
  // made come 10 bits wide, one code before 512.
  std::vector<uint8_t> plain;
  std::vector<int> codes = {256}, widths = {9};
  // The table entry the decoder will make next, counted from 258 because 256 is Clear and 257 is
  // End.
  int next = 258;
  for (int i = 0; i < 300; ++i) {
    plain.push_back(static_cast<uint8_t>(i % 251));
    codes.push_back(i % 251);
    // The width is chosen before next moves on, since a code is read before its entry is made.
    // Literals 0 to 253 take 9 bits; when literal 254 is read, entry 510 exists and next is 511,
    // so that one and the 45 after it take 10.
    widths.push_back(next < 511 ? 9 : 10);
    if (i > 0) ++next;  // the first code after a clear adds nothing
  }
  codes.push_back(257);
  widths.push_back(10);
  // Packed by hand because PackCodes writes all its codes with one width.
  std::vector<uint8_t> data;
  uint64_t acc = 0;
  int n = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    acc = (acc << widths[i]) | static_cast<uint64_t>(codes[i]);
    n += widths[i];
    while (n >= 8) data.push_back(static_cast<uint8_t>(acc >> (n - 8))), n -= 8;
  }
  if (n) data.push_back(static_cast<uint8_t>(acc << (8 - n)));
  std::vector<uint8_t> out;
  EXPECT_TRUE(IETIFFDecodeLZW(Info(5, 300, 1), data.data(), data.size(), out));
  EXPECT_EQ(out, plain);
}

TEST(TiffDecompress, PackBitsSkipsTheNoOperationByte) {
  // 0x80 does nothing, 0x01 copies the two bytes after it, and 0xFE is -2, which repeats the next
  // byte three times. The 0x80 at the end comes when the five bytes are already complete.
  const std::vector<uint8_t> in = {0x80, 0x01, 'a', 'b', 0x80, 0xFE, 'c', 0x80};
  std::vector<uint8_t> out;
  EXPECT_TRUE(IETIFFDecodePackBits(Info(32773, 5, 1), in.data(), in.size(), out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abccc");
}

TEST(TiffDecompress, DeflateKeepsWhatInflatesAndFailsABrokenStream) {
  std::vector<uint8_t> plain(4000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>((i * i) >> 3);
  uLongf len = compressBound(plain.size());
  std::vector<uint8_t> z(len);
  ASSERT_EQ(compress(z.data(), &len, plain.data(), plain.size()), Z_OK);
  // compress has changed len from the size of the buffer to the size of the stream. Without this
  // cut, half of z would not be half of the stream.
  z.resize(len);
  const TIETIFFChunkInfo info = Info(8, 100, 40);
  std::vector<uint8_t> out;
  EXPECT_TRUE(IETIFFDecodeDeflate(info, z.data(), z.size(), out));
  EXPECT_EQ(out, plain);

  std::vector<uint8_t> damaged(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
  // out still holds the 4000 bytes of the first call. The size checks below pass only if the
  // decoder replaces them instead of appending.
  EXPECT_TRUE(IETIFFDecodeDeflate(info, damaged.data(), damaged.size(), out));
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), plain.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));

  std::vector<uint8_t> header = z;
  // The low four bits of the first zlib byte name the method and must be 8 for deflate; here they
  // are 2. Nothing can be inflated, so the call fails, unlike the one for the cut stream.
  header[0] = 0x12;  // not a zlib stream
  EXPECT_FALSE(IETIFFDecodeDeflate(info, header.data(), header.size(), out));
}

TEST(TiffDecompress, HorizontalPredictorOnSixteenBitWordsOfEitherOrder) {
  for (bool le : {true, false}) {
    TIETIFFChunkInfo info = Info(8, 3, 1);
    info.BitsPerSample = 16;
    info.RowBytes = 6;
    info.Predictor = 2;
    info.LittleEndian = le;
    // 0x01FF, then +0x0002 and +0xFFFF (-1): carries cross the byte boundary.
    std::vector<uint8_t> row = le ? std::vector<uint8_t>{0xFF, 0x01, 0x02, 0x00, 0xFF, 0xFF}
                                  : std::vector<uint8_t>{0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFF};
    UndoTIFFPredictor(info, row.data(), 1);
    // The words are 0x01FF, 0x0201 and 0x0200. Adding byte by byte would lose the carry out of
    // 0xFF + 0x02 and give 0x0101 for the second one.
    const std::vector<uint8_t> want = le ? std::vector<uint8_t>{0xFF, 0x01, 0x01, 0x02, 0x00, 0x02}
                                         : std::vector<uint8_t>{0x01, 0xFF, 0x02, 0x01, 0x02, 0x00};
    EXPECT_EQ(row, want) << (le ? "little-endian" : "big-endian");
  }
}

TEST(TiffDecompress, FaxCodeTablesHoldEveryRun) {
  // Terminating runs 0..63 and make-up runs to 2560 in both colours, each
  // code found by its own bits and no two codes overlapping.
  for (bool black : {false, true}) {
    std::vector<int> runs;
    for (uint32_t v = 0; v < (1u << 13); ++v) {
      const TIECCITTCode c = IECCITTLookup(black, v);
      // The lookup takes the next 13 bits of the data, whatever the length of the code in front.
      // Length 0 means that no code starts with these bits.
      if (c.Length == 0) continue;
      EXPECT_EQ(c.Makeup, c.Run >= 64) << c.Run;
      // A code of n bits fills the 2^(13-n) entries that start with it.
      EXPECT_EQ(v >> (13 - c.Length) << (13 - c.Length), v & ~((1u << (13 - c.Length)) - 1));
      runs.push_back(c.Run);
    }
    // A short code is met once for each entry it fills, a 2-bit one 2^11 = 2048 times, so repeats
    // are removed before comparing. What remains must be 64 terminating and 40 make-up runs.
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    std::vector<int> want;
    for (int r = 0; r < 64; ++r) want.push_back(r);
    for (int r = 64; r <= 2560; r += 64) want.push_back(r);
    EXPECT_EQ(runs, want) << (black ? "black" : "white");
  }
}

// Modified Huffman pages come from fax software rather than the tools that
// made the other fixtures: each row is its runs, white first, then padding to
// the next byte. The code of each run is found back through the decoder's own
// tables, which the Group 3 and 4 fixtures check against another writer.
// Rows written with the codes as the fax recommendation lists them (not
// taken from the decoder's own tables), each row starting on a byte.
TEST(TiffDecompress, ModifiedHuffmanRowsStartOnByteBoundaries) {
  struct Row {
    const char* Bits;  // the row's codes, in order
    std::vector<std::pair<bool, int>> Runs;  // (black, length)
  };
  const Row rows[] = {
      // white 3, black 4, white 64 + 9
      {"1000" "011" "11011" "10100", {{false, 3}, {true, 4}, {false, 73}}},
      // white 0, black 64 + 2, white 14
      {"00110101" "0000001111" "11" "110100", {{true, 66}, {false, 14}}},
      // white 2, black 3, white 5, black 1, white 69 = 64 + 5
      {"0111" "10" "1100" "010" "11011" "1100", {{false, 2}, {true, 3}, {false, 5}, {true, 1}, {false, 69}}},
  };
  const int width = 80;
  std::vector<uint8_t> data;
  for (const Row& r : rows) {
    int n = 0;
    uint8_t acc = 0;
    for (const char* p = r.Bits; *p; ++p) {
      acc = static_cast<uint8_t>(acc << 1 | (*p == '1'));
      if (++n == 8) data.push_back(acc), n = 0, acc = 0;
    }
    if (n) data.push_back(static_cast<uint8_t>(acc << (8 - n)));
  }
  tiffbuild::Builder b(true, false);
  using tiffbuild::Long;
  using tiffbuild::Short;
  const uint64_t at = b.AddData(data);
  b.AddIFD({Short(256, {width}), Short(257, {3}), Short(258, {1}), Short(259, {2}),
            Short(262, {0}), Long(273, {at}), Long(279, {data.size()})});
  TIEMemoryStream s(b.Build());
  Loaded got;
  LoadNative(s, got);
  ASSERT_FALSE(got.Failed) << got.Reason;
  ASSERT_EQ(got.Bitmap.PixelFormat(), ie1g);
  for (int y = 0; y < 3; ++y) {
    SCOPED_TRACE(y);
    std::string want, have;
    for (const auto& [black, len] : rows[y].Runs) want.append(static_cast<size_t>(len), black ? 'B' : 'W');
    for (int x = 0; x < width; ++x) have.push_back(got.Bitmap.GetPixels(x, y).r == 0 ? 'B' : 'W');
    EXPECT_EQ(have, want);
  }
}

// The G4 fixture's one strip, cut at half its length.
TEST(TiffDecompress, TruncatedFaxStripKeepsTheRowsBeforeTheCut) {
  Fixture fx;
  ASSERT_TRUE(ReadFixture("bilevel-g4.tif", fx));
  std::vector<uint8_t>& file = fx.File;
  const TIETIFFIFDReader& ifd = fx.Ifd;
  const int64_t off = ifd.ReadInteger(273, 0, 0), len = ifd.ReadInteger(279, 0, 0);
  const int64_t width = ifd.ReadInteger(256, 0, 0), height = ifd.ReadInteger(257, 0, 0);
  ASSERT_GT(len, 16);
  const int64_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> whole(static_cast<size_t>(rowBytes * height)), half(whole.size());
  EXPECT_EQ(IEDecodeCCITT(ieccittGroup4, file.data() + off, static_cast<size_t>(len), width, height,
                          rowBytes, whole.data()),
            height);
  const int64_t rows = IEDecodeCCITT(ieccittGroup4, file.data() + off, static_cast<size_t>(len / 2),
                                     width, height, rowBytes, half.data());
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, height);
  // All but the row the data ends in are whole.
  EXPECT_TRUE(std::equal(half.begin(), half.begin() + (rows - 1) * rowBytes, whole.begin()));

  TIETIFFChunkInfo info = Info(4, width, height);
  info.BitsPerSample = 1;
  info.RowBytes = rowBytes;
  std::vector<uint8_t> out;
  EXPECT_TRUE(IETIFFDecodeCCITT(info, file.data() + off, static_cast<size_t>(len / 2), out));
  EXPECT_EQ(static_cast<int64_t>(out.size()), rows * rowBytes);
}

// A chunk is decoded from its own bytes only: whatever follows it in memory
// (the next chunk, here more of the same stream) changes nothing.
TEST(TiffDecompress, DecodersReadOnlyTheirChunk) {
  std::vector<uint8_t> rows(64 * 40);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i / 7) * 13);
  uLongf zn = compressBound(rows.size());
  std::vector<uint8_t> deflated(zn);
  compress2(deflated.data(), &zn, rows.data(), rows.size(), 9);
  deflated.resize(zn);
  std::vector<int> lzwCodes = {256};
  for (int i = 0; i < 400; ++i) lzwCodes.push_back(i % 200);
  std::vector<uint8_t> packbits;
  for (int i = 0; i < 30; ++i) packbits.insert(packbits.end(), {0x81, static_cast<uint8_t>(i)});
  struct Case {
    int32_t Compression;
    std::vector<uint8_t> Stream;
  };
  const Case cases[] = {{5, PackCodes(lzwCodes, 9)}, {8, deflated}, {32773, packbits}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Compression);
    const TIETIFFChunkInfo info = Info(c.Compression, 64, 40);
    const TIETIFFChunkDecoder decode = IETIFFFindChunkDecoder(c.Compression);
    ASSERT_NE(decode, nullptr);
    const size_t cut = c.Stream.size() / 2;
    const std::vector<uint8_t> alone(c.Stream.begin(), c.Stream.begin() + cut);
    std::vector<uint8_t> want, got;
    decode(info, alone.data(), alone.size(), want);
    decode(info, c.Stream.data(), cut, got);
    EXPECT_EQ(got, want);
    std::vector<uint8_t> whole;
    decode(info, c.Stream.data(), c.Stream.size(), whole);
    EXPECT_LT(want.size(), whole.size()) << "the cut must lose rows for this to show anything";
  }
}

// What a chunk decodes to never passes its scheme's bound, even at the
// scheme's densest coding, and the bound is what the decoder sizes its
// output to: a chunk claiming many rows costs what its bytes can make.
TEST(TiffDecompress, OutputStaysWithinTheSchemesBound) {
  std::vector<int> kwkwk = {256, 'A'};  // each code the string before it and one byte more
  for (int code = 258; code < 4094; ++code) kwkwk.push_back(code);
  std::vector<uint8_t> lzw;
  {
    uint64_t acc = 0;
    int n = 0, next = 258;
    for (size_t i = 0; i < kwkwk.size(); ++i) {
      const int width = next < 511 ? 9 : next < 1023 ? 10 : next < 2047 ? 11 : 12;
      acc = (acc << width) | static_cast<uint64_t>(kwkwk[i]);
      n += width;
      while (n >= 8) lzw.push_back(static_cast<uint8_t>(acc >> (n - 8))), n -= 8;
      if (i >= 2) ++next;
    }
    if (n) lzw.push_back(static_cast<uint8_t>(acc << (8 - n)));
  }
  uLongf zn = compressBound(1 << 22);
  std::vector<uint8_t> zeros(1 << 22, 0), deflated(zn);
  compress2(deflated.data(), &zn, zeros.data(), zeros.size(), 9);
  deflated.resize(zn);
  std::vector<uint8_t> runs;
  for (int i = 0; i < 500; ++i) runs.insert(runs.end(), {0x81, 7});
  struct Case {
    const char* Name;
    int32_t Compression;
    int64_t RowBytes;
    std::vector<uint8_t> Stream;
  };
  const Case cases[] = {
      {"LZW strings one byte longer each", 5, 1 << 12, lzw},
      {"Deflate of zeros", 8, 1 << 12, deflated},
      {"PackBits runs", 32773, 1 << 12, runs},
      {"Group 4 rows of one bit each", 4, 1 << 9, std::vector<uint8_t>(64, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIETIFFChunkInfo info = Info(c.Compression, c.RowBytes, int64_t{1} << 20);
    if (c.Compression == 4) info.Width = c.RowBytes * 8, info.BitsPerSample = 1;
    std::vector<uint8_t> out;
    IETIFFFindChunkDecoder(c.Compression)(info, c.Stream.data(), c.Stream.size(), out);
    const int64_t bound = IETIFFMaxDecodedBytes(info, static_cast<int64_t>(c.Stream.size()));
    EXPECT_GT(out.size(), c.Stream.size() * 8);
    EXPECT_LE(static_cast<int64_t>(out.size()), bound);
    EXPECT_LE(static_cast<int64_t>(out.capacity()), IETIFFDecodedCap(info, c.Stream.size()));
  }
}

}  // namespace
