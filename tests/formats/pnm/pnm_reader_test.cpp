/*
 * Feeds small anymap and WBMP files, built in memory, to their readers and checks the pixels, the
 * reported parameters and the reason given on failure. Most tests build the bytes with B and Cat
 * and pass them to Decode, which runs one reader and collects its results in a Decoded. Pixels
 * then flattens the bitmap to 0xRRGGBB values, so 1-bit and 24-bit buffers can share one form of
 * expected list. The tests of native 16-bit buffers read the scanlines directly instead, because
 * Pixels would lose the low bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/pnm/pnmreader.h"
#include "formats/pnm/wbmpreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A string literal becomes a std::string first, and that conversion stops at the first zero byte.
// Binary samples are therefore appended as byte lists with Cat.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The first argument is taken by value, so the caller's bytes stay unchanged and a temporary can
// be extended directly.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What one read leaves behind. Aborted starts false and the bitmap starts empty, so a test that
// finds otherwise knows that the reader changed them.
struct Decoded {
  bool Aborted = false;
  std::string Reason;
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
};

enum class Kind { Pnm, Wbmp };

// Runs one reader over the bytes. It returns the result even after an abort, because the tests of
// truncated files look at the rows that were kept.
std::unique_ptr<Decoded> Decode(const Bytes& file, Kind kind = Kind::Pnm, bool native = false,
                                bool paramsOnly = false) {
  auto d = std::make_unique<Decoded>();
  // Must be set before the read, since the reader chooses the buffer format from it.
  d->Params->NativePixelFormat = native;
  TIEMemoryStream stream(file);
  TProgressRec progress;
  // The progress record holds pointers, so the reader's abort flag and message land in d.
  progress.Aborting = &d->Aborted;
  progress.Reason = &d->Reason;
  if (kind == Kind::Pnm)
    ReadPXMImage(stream, *d->Bitmap, *d->Params, paramsOnly, progress);
  else
    ReadWBMPImage(stream, *d->Bitmap, *d->Params, paramsOnly, progress);
  return d;
}

// 0xRRGGBB of an ie24RGB pixel.
uint32_t Rgb(TIEBitmap& b, int x, int y) {
  // Blue is stored first: the bytes 03 02 01 give 0x010203.
  const uint8_t* p = b.GetScanline(y) + x * 3;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}
// The picture as 0xRRGGBB values, row by row; ie1g pixels as white or black.
std::vector<uint32_t> Pixels(TIEBitmap& b) {
  std::vector<uint32_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // ie1g packs eight pixels to a byte, leftmost in the highest bit: x = 9 is byte 1, mask
      // 0x40. Other formats are read as three bytes per pixel, so a 16-bit buffer must not be
      // passed here.
      if (b.PixelFormat() == ie1g)
        v.push_back((b.GetScanline(y)[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0);
      else
        v.push_back(Rgb(b, x, y));
    }
  return v;
}

// Format is the buffer after decoding, while BitsPerSample tells of the file: a raw 16-bit map
// expects ie24RGB together with 16. The plain map with maxval 65535 expects 8.
struct GoodCase {
  const char* Name;
  Bytes File;
  int Width, Height;
  TIEPixelFormat Format;
  int BitsPerSample, SamplesPerPixel;
  std::vector<uint32_t> Expected;
};

constexpr uint32_t W = 0xFFFFFF, K = 0;

// Samples scale to 255 and round down: 5 of 10 is 127.5 and gives 0x7F, as do 512 of 1023 and 50
// of 100. In bitmaps a set bit is black. The raw one is 10 wide, so a row takes two bytes with six
// unused bits: 0x80 0x40 is one black, eight white, one black. In plain gray data, 11 above a
// maxval of 10 clamps to white and the stray "x" reads as 0.
std::vector<GoodCase> GoodCases() {
  return {
      {"plain bitmap with a comment",
       B("P1\n# made by hand\n2 2\n0 1\n1 0\n"),
       2,
       2,
       ie1g,
       1,
       1,
       {W, K, K, W}},
      {"plain bitmap without separators", B("P1 3 1 010"), 3, 1, ie1g, 1, 1, {W, K, W}},
      {"plain bitmap ignores other characters",
       B("P1 2 2\n0x1\n\t1y0"),
       2,
       2,
       ie1g,
       1,
       1,
       {W, K, K, W}},
      {"raw bitmap",
       Cat(B("P4 10 2\n"), {0x80, 0x40, 0x00, 0xFF}),
       10,
       2,
       ie1g,
       1,
       1,
       {K, W, W, W, W, W, W, W, W, K, W, W, W, W, W, W, W, W, K, K}},
      {"plain gray map scales by maxval",
       B("P2 3 1 10\n0 5 10\n"),
       3,
       1,
       ie24RGB,
       8,
       1,
       {0, 0x7F7F7F, W}},
      {"plain gray map clamps samples above maxval",
       B("P2 2 1 10 11 x"),
       2,
       1,
       ie24RGB,
       8,
       1,
       {W, 0}},
      {"plain pixel map",
       B("P3 2 1 255 255 0 0  0 0 255"),
       2,
       1,
       ie24RGB,
       8,
       3,
       {0xFF0000, 0x0000FF}},
      {"plain pixel map, 16-bit maxval",
       B("P3 1 1 65535 65535 32768 0"),
       1,
       1,
       ie24RGB,
       8,
       3,
       {0xFF7F00}},
      {"raw gray map",
       Cat(B("P5 3 1 255\n"), {0, 0x80, 0xFF}),
       3,
       1,
       ie24RGB,
       8,
       1,
       {0, 0x808080, W}},
      {"raw gray map, maxval 15", Cat(B("P5 2 1 15\n"), {15, 0}), 2, 1, ie24RGB, 8, 1, {W, 0}},
      {"raw gray map, 16-bit",
       Cat(B("P5 2 1 65535\n"), {0x12, 0x34, 0xFF, 0xFF}),
       2,
       1,
       ie24RGB,
       16,
       1,
       {0x121212, W}},
      {"raw gray map, 10-bit",
       Cat(B("P5 2 1 1023\n"), {0x03, 0xFF, 0x02, 0x00}),
       2,
       1,
       ie24RGB,
       16,
       1,
       {W, 0x7F7F7F}},
      {"raw pixel map",
       Cat(B("P6 2 1 255\n"), {1, 2, 3, 4, 5, 6}),
       2,
       1,
       ie24RGB,
       8,
       3,
       {0x010203, 0x040506}},
      {"raw pixel map, maxval 100",
       Cat(B("P6 1 1 100\n"), {100, 50, 0}),
       1,
       1,
       ie24RGB,
       8,
       3,
       {0xFF7F00}},
      {"raw pixel map, 16-bit",
       Cat(B("P6 1 1 65535\n"), {0xAB, 0xCD, 0x12, 0x34, 0, 0}),
       1,
       1,
       ie24RGB,
       16,
       3,
       {0xAB1200}},
      {"comments between every token",
       B("P2#a\n#b\n2#c\n1\n#d\n3\n0 3"),
       2,
       1,
       ie24RGB,
       8,
       1,
       {0, W}},
      {"a comment right after the maxval",
       Cat(B("P5 1 1 255#c\n"), {7}),
       1,
       1,
       ie24RGB,
       8,
       1,
       {0x070707}},
      {"carriage returns end comments", B("P2 #x\r2 1 1\r0 1"), 2, 1, ie24RGB, 8, 1, {0, W}},
  };
}

TEST(PnmReader, DecodesEveryForm) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(c.File);
    // An ASSERT leaves the whole test, so a case that aborts also ends the cases after it; the
    // EXPECTs below let the loop go on.
    ASSERT_FALSE(d->Aborted) << d->Reason;
    TIEBitmap& b = *d->Bitmap;
    ASSERT_EQ(b.Width(), c.Width);
    ASSERT_EQ(b.Height(), c.Height);
    EXPECT_EQ(b.PixelFormat(), c.Format);
    EXPECT_EQ(d->Params->Width, c.Width);
    EXPECT_EQ(d->Params->OriginalHeight, c.Height);
    EXPECT_EQ(d->Params->BitsPerSample, c.BitsPerSample);
    EXPECT_EQ(d->Params->SamplesPerPixel, c.SamplesPerPixel);
    EXPECT_EQ(d->Params->ImageCount(), 1);
    EXPECT_EQ(Pixels(b), c.Expected);
  }
}

// Blanks at both ends of a comment are trimmed as well as the "#", and a comment may follow a
// token on the same line.
TEST(PnmReader, CommentsAreKeptWithoutTheirMark) {
  auto d = Decode(B("P1\n#  first one  \n2 #second\n2\n0110"));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->PXM_Comments, (std::vector<std::string>{"first one", "second"}));
  // A new file's comments replace an earlier one's.
  TIEMemoryStream s(B("P1 1 1 0"));
  bool aborted = false;
  TProgressRec p;
  p.Aborting = &aborted;
  // Reads into the bitmap and parameters already filled above, so a reader that merely appended
  // comments would still show the first two.
  ReadPXMImage(s, *d->Bitmap, *d->Params, false, p);
  EXPECT_TRUE(d->Params->PXM_Comments.empty());
}

TEST(PnmReader, SixteenBitNativeBuffersKeepTheirPrecision) {
  {
    auto d = Decode(Cat(B("P5 2 1 65535\n"), {0x12, 0x34, 0xFF, 0xFE}), Kind::Pnm, true);
    ASSERT_FALSE(d->Aborted) << d->Reason;
    // Asserted before the cast, because the row may be read as 16-bit samples only in this format.
    // The file stores the high byte first, and the buffer holds the plain number.
    ASSERT_EQ(d->Bitmap->PixelFormat(), ie16g);
    const auto* p = reinterpret_cast<const uint16_t*>(d->Bitmap->GetScanline(0));
    EXPECT_EQ(p[0], 0x1234);
    EXPECT_EQ(p[1], 0xFFFE);
  }
  {
    // A 12-bit maxval stretches to the full 16 bits.
    auto d = Decode(Cat(B("P6 1 1 4095\n"), {0x0F, 0xFF, 0x08, 0x00, 0x00, 0x01}), Kind::Pnm, true);
    ASSERT_FALSE(d->Aborted) << d->Reason;
    ASSERT_EQ(d->Bitmap->PixelFormat(), ie48RGB);
    // Red comes first in ie48RGB, unlike the blue-first ie24RGB.
    const auto* p = reinterpret_cast<const uint16_t*>(d->Bitmap->GetScanline(0));
    EXPECT_EQ(p[0], 65535);  // red
    // 2048 * 65535 / 4095 is 32775 (0x8007), where a plain shift by four bits would give 0x8000.
    EXPECT_EQ(p[1], 0x800 * 65535 / 4095);
    // A sample of 1 becomes 16, rounded down.
    EXPECT_EQ(p[2], 65535 / 4095);
  }
  // 8-bit files stay 24-bit whatever NativePixelFormat says.
  auto d = Decode(Cat(B("P5 1 1 255\n"), {7}), Kind::Pnm, true);
  EXPECT_EQ(d->Bitmap->PixelFormat(), ie24RGB);
}

// Header numbers are read more strictly than plain samples: "4x" is refused as a width.
// 99999999999 does not fit in 32 bits and must fail rather than wrap to some smaller size.
TEST(PnmReader, BadHeadersAbortWithAReason) {
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"empty", {}},
      {"not a magic", B("P7 1 1 255\n\0\0\0")},
      {"lower-case magic", B("p5 1 1 255\n\0")},
      {"width 0", B("P5 0 1 255\n\0")},
      {"height missing", B("P5 4")},
      {"size not a number", B("P5 4x 4 255\n")},
      {"size beyond 32 bits", B("P5 99999999999 1 255\n")},
      {"maxval 0", B("P2 1 1 0\n0")},
      {"binary maxval above 65535", B("P6 1 1 65536\n\0\0\0\0\0\0")},
      {"maxval missing", B("P3 1 1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(c.File);
    EXPECT_TRUE(d->Aborted);
    EXPECT_FALSE(d->Reason.empty());
    // The bitmap must still be empty, so the header has to be checked before any buffer is
    // allocated.
    EXPECT_TRUE(d->Bitmap->IsEmpty());
  }
}

// A short file aborts but keeps what was read, and the pixels it lacks are black, also in bitmaps,
// where that means cleared ie1g bits. Nine of twelve raw bytes give three pixels and one black. In
// the plain pixel map the samples 4 and 5 do not complete a pixel, so it stays 0.
TEST(PnmReader, TruncatedFilesKeepTheirRowsAndFail) {
  const struct {
    const char* Name;
    Bytes File;
    std::vector<uint32_t> Expected;
  } cases[] = {
      {"raw pixel map, half a row",
       Cat(B("P6 2 2 255\n"), {1, 2, 3, 4, 5, 6, 7, 8, 9}),
       {0x010203, 0x040506, 0x070809, 0}},
      {"raw gray map, a row missing", Cat(B("P5 2 2 255\n"), {9, 9}), {0x090909, 0x090909, 0, 0}},
      {"raw bitmap, a row missing", Cat(B("P4 2 2\n"), {0x40}), {W, K, K, K}},
      {"plain pixel map, a sample missing", B("P3 2 1 255 1 2 3 4 5"), {0x010203, 0}},
      {"plain bitmap, pixels missing", B("P1 2 2 0 1 0"), {W, K, W, K}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(c.File);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, "the file is truncated");
    EXPECT_EQ(Pixels(*d->Bitmap), c.Expected);
  }
}

// 100000 x 100000 is 10,000,000,000 pixels. The reason must name the size and not the truncation,
// which shows that the size is tested before the data is read. P1 and P4 have no maxval, so for
// them the 255 already belongs to the data.
TEST(PnmReader, AHugeHeaderInATinyFileCostsNothing) {
  for (const char* magic : {"P1", "P2", "P3", "P4", "P5", "P6"}) {
    SCOPED_TRACE(magic);
    auto d = Decode(B(std::string(magic) + " 100000 100000 255\n1 2 3"));
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, "the picture is larger than this viewer allows");
    EXPECT_TRUE(d->Bitmap->IsEmpty());
  }
}

// The file ends right after its header, yet the read succeeds: with paramsOnly set, missing pixel
// data is no error. The 16 bits follow from the maxval of 65535.
TEST(PnmReader, ParamsOnlyReadsTheHeader) {
  auto d = Decode(B("P6 # c\n640 480 65535\n"), Kind::Pnm, false, true);
  EXPECT_FALSE(d->Aborted) << d->Reason;
  EXPECT_TRUE(d->Bitmap->IsEmpty());
  EXPECT_EQ(d->Params->Width, 640);
  EXPECT_EQ(d->Params->Height, 480);
  EXPECT_EQ(d->Params->BitsPerSample, 16);
  EXPECT_EQ(d->Params->SamplesPerPixel, 3);
  EXPECT_EQ(d->Params->PXM_Comments, std::vector<std::string>{"c"});
}

// Calls the header parser directly. A number the file does not reach stays -1 and Complete stays
// false, as for "P4 3", which ends after the width.
TEST(PnmHeader, TokensAsTheIdentificationSeesThem) {
  TIEMemoryStream s(B("P3\n#x\n12 7\n255\n"));
  const TIEPXMHeader h = IEReadPXMHeader(s);
  EXPECT_EQ(h.Magic, 3);
  EXPECT_EQ(h.Width, 12);
  EXPECT_EQ(h.Height, 7);
  EXPECT_EQ(h.MaxVal, 255);
  EXPECT_TRUE(h.Complete);
  TIEMemoryStream t(B("P4 3"));
  const TIEPXMHeader u = IEReadPXMHeader(t);
  EXPECT_EQ(u.Magic, 4);
  EXPECT_EQ(u.Height, -1);
  EXPECT_FALSE(u.Complete);
}

// --- WBMP -------------------------------------------------------------------------------

TEST(WbmpReader, MultiByteSizes) {
  // Type 0, a zero header byte, then width and height. Sizes carry seven bits per byte, and a set
  // top bit means that another byte follows: 0x81 0x00 is 1 * 128 + 0 = 128, and 0x0A is 10.
  Bytes file = {0x00, 0x00, 0x81, 0x00, 0x0A};
  // 128 pixels take 16 bytes per row. 0x7F clears just the top bit, so the first pixel alone is
  // black.
  for (int y = 0; y < 10; ++y)
    for (int i = 0; i < 16; ++i) file.push_back(y == 0 && i == 0 ? 0x7F : 0xFF);
  auto d = Decode(file, Kind::Wbmp);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  TIEBitmap& b = *d->Bitmap;
  EXPECT_EQ(b.Width(), 128);
  EXPECT_EQ(b.Height(), 10);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_EQ(d->Params->BitsPerSample, 1);
  EXPECT_EQ(d->Params->SamplesPerPixel, 1);
  const std::vector<uint32_t> px = Pixels(b);
  EXPECT_EQ(px[0], K);  // 0 is black
  EXPECT_EQ(px[1], W);
  // The first pixel of the second row, which would be wrong if the row length were off.
  EXPECT_EQ(px[128], W);
}

// 0x80 0x00 also encodes 0, but a type spelled in two bytes is refused. The height 0x85 0x8C 0xAD
// 0x01 is 5 * 2097152 + 12 * 16384 + 45 * 128 + 1 = 10,688,129, above the limit.
TEST(WbmpReader, BadHeadersAbort) {
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"empty", {}},
      {"type 1", {0x01, 0x00, 0x01, 0x01, 0xFF}},
      {"extension headers", {0x00, 0x80, 0x00, 0x01, 0x01, 0xFF}},
      {"type written in two bytes", {0x80, 0x00, 0x00, 0x01, 0x01, 0xFF}},
      {"width 0", {0x00, 0x00, 0x00, 0x01, 0xFF}},
      {"height above 10,000,000", {0x00, 0x00, 0x01, 0x85, 0x8C, 0xAD, 0x01}},
      {"header cut short", {0x00, 0x00, 0x81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(c.File, Kind::Wbmp);
    EXPECT_TRUE(d->Aborted);
    EXPECT_FALSE(d->Reason.empty());
    EXPECT_TRUE(d->Bitmap->IsEmpty());
  }
}

TEST(WbmpReader, TruncatedAndOversizedFiles) {
  // Declares 8 x 3, one byte per row, but holds two rows; the third stays black. 0xF0 is four
  // white pixels and then four black.
  auto d = Decode({0x00, 0x00, 0x08, 0x03, 0xF0, 0x0F}, Kind::Wbmp);
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, "the file is truncated");
  EXPECT_EQ(Pixels(*d->Bitmap), (std::vector<uint32_t>{W, W, W, W, K, K, K, K,  //
                                                       K, K, K, K, W, W, W, W,  //
                                                       K, K, K, K, K, K, K, K}));
  // 10,000,000 square in a handful of bytes.
  auto e = Decode({0x00, 0x00, 0x84, 0xE2, 0xAD, 0x00, 0x84, 0xE2, 0xAD, 0x00, 0xFF}, Kind::Wbmp);
  // 0x84 0xE2 0xAD 0x00 is 4 * 2097152 + 98 * 16384 + 45 * 128 = 10,000,000. At one bit per pixel
  // the picture would need 12.5 terabytes, so it must be refused for its size before the missing
  // data matters.
  EXPECT_TRUE(e->Aborted);
  EXPECT_EQ(e->Reason, "the picture is larger than this viewer allows");
}

}  // namespace
