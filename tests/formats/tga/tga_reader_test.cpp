/*
 * Builds small TGA files byte by byte, decodes them from memory with ReadTGAImage and compares
 * pixels, alpha mask and parameters with values worked out by hand. A test fills a TgaSpec,
 * BuildTga turns it into bytes, Decode runs the reader on them, and Rgb or AllRgb reads the
 * picture back as 0xRRGGBB numbers. Bad input is made by editing or cutting a finished file, and
 * metadata by appending an extension area and footer to one. The last test goes through a real
 * temporary file and TGlideIO instead of calling the reader directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/tga/tgareader.h"
#include "load/glideio.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as TGA stores its numbers; bits above the sixteenth are dropped.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// The fields are written as given and not checked against one another, so a test can state a map
// length or depth that disagrees with the bytes in Map and Pixels. The defaults describe a 1 x 1
// uncompressed 24-bit picture, which leaves a simple test with just Pixels to fill.
struct TgaSpec {
  uint8_t Type = 2;
  int Width = 1, Height = 1;
  int Depth = 24;
  uint8_t Descriptor = 0x20;  // top-down unless a test says otherwise
  Bytes Id;
  bool HasMap = false;
  int MapFirst = 0, MapLength = 0, MapBits = 24;
  Bytes Map;     // the stored entries
  Bytes Pixels;  // stored pixels or packets
};

// The header is 18 bytes: ID length at 0, map flag at 1, type at 2, map fields at 3 to 7, origin
// at 8 to 11, width at 12, height at 14, depth at 16 and descriptor at 17. The bad-input edits
// index into this layout, so the push order must not change. ID, colour map and pixels follow in
// that order.
Bytes BuildTga(const TgaSpec& s) {
  Bytes b = {static_cast<uint8_t>(s.Id.size()), static_cast<uint8_t>(s.HasMap ? 1 : 0), s.Type};
  Put16(b, s.MapFirst);
  Put16(b, s.MapLength);
  b.push_back(static_cast<uint8_t>(s.HasMap ? s.MapBits : 0));
  // HeaderFieldsReachTheParameters expects this 5 and 9 back as TGA_XPos and TGA_YPos.
  Put16(b, 5);  // origin
  Put16(b, 9);
  Put16(b, s.Width);
  Put16(b, s.Height);
  b.push_back(static_cast<uint8_t>(s.Depth));
  b.push_back(s.Descriptor);
  b.insert(b.end(), s.Id.begin(), s.Id.end());
  b.insert(b.end(), s.Map.begin(), s.Map.end());
  b.insert(b.end(), s.Pixels.begin(), s.Pixels.end());
  return b;
}

// What one decode left behind. Aborted and Reason are written through pointers during the read,
// and Mask stays null when the reader makes no alpha channel, which is how the tests recognise a
// picture without one.
struct Decoded {
  bool Aborted = false;
  std::string Reason;
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TIEMask> Mask;
};

std::unique_ptr<Decoded> Decode(const Bytes& file, bool ignoreAlpha = false) {
  // Held on the heap because progress stores the addresses of Aborted and Reason; returning the
  // pointer hands over ownership without moving those fields.
  auto d = std::make_unique<Decoded>();
  TIEMemoryStream stream(file);
  TProgressRec progress;
  progress.Aborting = &d->Aborted;
  progress.Reason = &d->Reason;
  ReadTGAImage(stream, *d->Bitmap, *d->Params, ignoreAlpha, d->Mask, false, progress);
  return d;
}

uint32_t Rgb(TIEBitmap& b, int x, int y) {
  // One-bit rows pack eight pixels to a byte, leftmost in the top bit: x = 9 looks at byte 1 with
  // mask 0x40. Other formats are read below as three bytes per pixel, blue first.
  if (b.PixelFormat() == ie1g) return (b.GetScanline(y)[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0;
  const uint8_t* p = b.GetScanline(y) + x * 3;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

// Goes row by row from the top, left to right, so the result compares directly with the Shown
// lists.
std::vector<uint32_t> AllRgb(TIEBitmap& b) {
  std::vector<uint32_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) v.push_back(Rgb(b, x, y));
  return v;
}

// 24-bit pixels 0x000001, 0x000002, ... in storage order.
Bytes Counting24(int n) {
  // The counter goes into the blue byte, which comes first, so pixel 5 is stored as 5, 0, 0 and
  // reads back as 0x000005. Values stay distinct up to n = 255.
  Bytes p;
  for (int i = 1; i <= n; ++i) {
    p.push_back(static_cast<uint8_t>(i));
    p.push_back(0);
    p.push_back(0);
  }
  return p;
}

// --- origin corners -------------------------------------------------------------

TEST(TgaReader, DescriptorBitsPlaceTheFirstStoredPixel) {
  // A 3 x 2 picture stored 1 2 3 / 4 5 6.
  struct {
    // Bit 0x20 means the top row is stored first, and bit 0x10 means rows run right to left. With
    // 0x00 the first stored row, 1 2 3, ends up at the bottom, giving 4 5 6 / 1 2 3.
    uint8_t Descriptor;
    std::vector<uint32_t> Shown;  // top row first
  } cases[] = {
      {0x00, {4, 5, 6, 1, 2, 3}},
      {0x20, {1, 2, 3, 4, 5, 6}},
      {0x10, {6, 5, 4, 3, 2, 1}},
      {0x30, {3, 2, 1, 6, 5, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Descriptor));
    TgaSpec s;
    s.Width = 3;
    s.Height = 2;
    s.Descriptor = c.Descriptor;
    s.Pixels = Counting24(6);
    auto d = Decode(BuildTga(s));
    // ASSERT leaves the test at once, so the pixels are not compared after an aborted read.
    ASSERT_FALSE(d->Aborted) << d->Reason;
    EXPECT_EQ(AllRgb(*d->Bitmap), c.Shown);
  }
}

// --- pixel kinds ----------------------------------------------------------------

Bytes Map24(std::initializer_list<uint32_t> rgb) {
  Bytes m;
  for (uint32_t c : rgb) {
    m.push_back(c & 0xFF);
    m.push_back((c >> 8) & 0xFF);
    m.push_back((c >> 16) & 0xFF);
  }
  return m;
}

struct KindCase {
  const char* Name;
  TgaSpec Spec;
  std::vector<uint32_t> Shown;
  // Compared with row 0 of the mask, one value per x, so a case with alpha lists its values for
  // the top row.
  std::vector<uint8_t> Alpha;  // empty: no alpha channel
  int BitsPerSample, SamplesPerPixel;
};

std::vector<KindCase> KindCases() {
  std::vector<KindCase> v;
  {
    // The words are 0x7C00, 0x83E0 and 0x001F, low byte first. A full five-bit channel, 31, is
    // expected as 31 << 3 = 0xF8: the low three bits stay zero and are not filled up to 0xFF.
    KindCase c{"rgb555", {}, {0xF80000, 0x00F800, 0x0000F8}, {}, 5, 3};
    c.Spec.Width = 3;
    c.Spec.Depth = 16;
    c.Spec.Pixels = {0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x00};  // bit 15 set on the green one: ignored
    v.push_back(c);
  }
  {
    // Fifteen bits still take two bytes per pixel.
    KindCase c{"rgb555_depth15", {}, {0xF80000}, {}, 5, 3};
    c.Spec.Depth = 15;
    c.Spec.Pixels = {0x00, 0x7C};
    v.push_back(c);
  }
  {
    KindCase c{"bgra_varied_alpha", {}, {0x030201, 0x060504}, {0, 128}, 8, 4};
    c.Spec.Width = 2;
    c.Spec.Depth = 32;
    c.Spec.Pixels = {1, 2, 3, 0, 4, 5, 6, 128};
    v.push_back(c);
  }
  {
    // When the alpha bytes are all zero, no mask is expected, as it would hide the whole picture;
    // the sample count still reports four. One nonzero value, as in the case before, is enough to
    // keep the mask.
    KindCase c{"bgra_all_zero_alpha", {}, {0x030201, 0x060504}, {}, 8, 4};
    c.Spec.Width = 2;
    c.Spec.Depth = 32;
    c.Spec.Pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    v.push_back(c);
  }
  {
    // Indices count from entry 0; the map starts at entry 2.
    KindCase c{"colour_map_24", {}, {0xAA0000, 0x00BB00, 0x0000CC}, {}, 8, 1};
    c.Spec.Type = 1;
    c.Spec.Width = 3;
    c.Spec.Depth = 8;
    c.Spec.HasMap = true;
    c.Spec.MapFirst = 2;
    c.Spec.MapLength = 3;
    c.Spec.Map = Map24({0xAA0000, 0x00BB00, 0x0000CC});
    // Index 2 is the first stored entry, 0xAA0000, because MapFirst is 2.
    c.Spec.Pixels = {2, 3, 4};
    v.push_back(c);
  }
  {
    KindCase c{"colour_map_32_with_alpha", {}, {0x102030, 0x405060}, {255, 7}, 8, 1};
    c.Spec.Type = 1;
    c.Spec.Width = 2;
    c.Spec.Depth = 8;
    c.Spec.HasMap = true;
    c.Spec.MapLength = 2;
    c.Spec.MapBits = 32;
    // Entries are stored blue, green, red, alpha, so the first is 0x102030 with alpha 255. The
    // mask takes its values from the map through the pixel indices.
    c.Spec.Map = {0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 7};
    c.Spec.Pixels = {0, 1};
    v.push_back(c);
  }
  {
    KindCase c{"colour_map_16", {}, {0x00F800}, {}, 8, 1};
    c.Spec.Type = 1;
    c.Spec.Depth = 8;
    c.Spec.HasMap = true;
    c.Spec.MapLength = 1;
    c.Spec.MapBits = 16;
    c.Spec.Map = {0xE0, 0x03};
    c.Spec.Pixels = {0};
    v.push_back(c);
  }
  {
    // More than 256 entries, so the pixels are 16-bit indices.
    KindCase c{"colour_map_16bit_indices", {}, {0x000101, 0x00012B}, {}, 5, 3};
    c.Spec.Type = 1;
    c.Spec.Width = 2;
    c.Spec.Depth = 16;
    c.Spec.HasMap = true;
    c.Spec.MapLength = 300;
    // Entry i holds its own number in blue and green, so a wrong lookup shows up in the colour.
    for (int i = 0; i < 300; ++i) {
      c.Spec.Map.push_back(static_cast<uint8_t>(i));
      c.Spec.Map.push_back(static_cast<uint8_t>(i >> 8));
      c.Spec.Map.push_back(0);
    }
    // Index 0x0101 = 257 finds blue 1, green 1, hence 0x000101; 0x012B = 299, the last entry,
    // gives 0x00012B. An index cut to eight bits would land on entries 1 and 43 instead.
    c.Spec.Pixels = {0x01, 0x01, 0x2B, 0x01};
    v.push_back(c);
  }
  {
    KindCase c{"gray8", {}, {0x000000, 0x808080, 0xFFFFFF}, {}, 8, 1};
    c.Spec.Type = 3;
    c.Spec.Width = 3;
    c.Spec.Depth = 8;
    c.Spec.Pixels = {0, 128, 255};
    v.push_back(c);
  }
  {
    KindCase c{"gray16_with_alpha", {}, {0x404040, 0x909090}, {255, 12}, 8, 2};
    c.Spec.Type = 3;
    c.Spec.Width = 2;
    c.Spec.Depth = 16;
    // The low four bits of the descriptor give the number of alpha bits, here 8; 0x20 keeps the
    // picture top-down. Each pixel is a grey byte followed by an alpha byte.
    c.Spec.Descriptor = 0x28;
    c.Spec.Pixels = {0x40, 255, 0x90, 12};
    v.push_back(c);
  }
  {
    KindCase c{"mono", {}, {0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFF}, {}, 1, 1};
    c.Spec.Type = 3;
    c.Spec.Width = 10;
    c.Spec.Depth = 1;
    // Ten pixels need two bytes: 0x80 sets pixel 0, and 0x40 in the second byte sets pixel 9. A
    // set bit is white.
    c.Spec.Pixels = {0x80, 0x40};
    v.push_back(c);
  }
  return v;
}

class TgaKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(TgaKind, DecodesToItsColoursAndAlpha) {
  const KindCase& c = GetParam();
  for (const bool rle : {false, true}) {
    SCOPED_TRACE(rle ? "run-length" : "raw");
    // Run-length coding with 1-bit pixels is refused by the reader, as the rle_1bit case checks.
    if (rle && c.Spec.Depth == 1) continue;
    TgaSpec s = c.Spec;
    if (rle) {
      // One raw packet per pixel.
      s.Type = static_cast<uint8_t>(s.Type + 8);
      // Rounds up to whole bytes, so depth 15 gives (15 + 7) / 8 = 2. The loop below needs Pixels
      // to be a multiple of this size, or its last copy would run past the end.
      const size_t bytes = static_cast<size_t>((s.Depth + 7) / 8);
      Bytes packets;
      for (size_t i = 0; i < c.Spec.Pixels.size(); i += bytes) {
        packets.push_back(0);
        packets.insert(packets.end(), c.Spec.Pixels.begin() + static_cast<long>(i),
                       c.Spec.Pixels.begin() + static_cast<long>(i + bytes));
      }
      s.Pixels = packets;
    }
    auto d = Decode(BuildTga(s));
    ASSERT_FALSE(d->Aborted) << d->Reason;
    EXPECT_EQ(AllRgb(*d->Bitmap), c.Shown);
    EXPECT_EQ(d->Params->BitsPerSample, c.BitsPerSample);
    EXPECT_EQ(d->Params->SamplesPerPixel, c.SamplesPerPixel);
    EXPECT_EQ(d->Params->TGA_Compressed, rle);
    if (c.Alpha.empty()) {
      EXPECT_EQ(d->Mask, nullptr);
    } else {
      ASSERT_NE(d->Mask, nullptr);
      for (size_t x = 0; x < c.Alpha.size(); ++x)
        EXPECT_EQ(d->Mask->GetPixel(static_cast<int32_t>(x), 0), c.Alpha[x]) << x;
    }
  }
}

// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tga, TgaKind, ::testing::ValuesIn(KindCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TgaReader, ColourMapAndGreyLevelAreReported) {
  TgaSpec mapped;
  mapped.Type = 1;
  mapped.Depth = 8;
  mapped.HasMap = true;
  mapped.MapFirst = 2;
  mapped.MapLength = 3;
  mapped.Map = Map24({0xAA0000, 0x00BB00, 0x0000CC});
  mapped.Pixels = {2};
  auto d = Decode(BuildTga(mapped));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  // The reported map has the three stored entries and counts from 0: ColorMap()[0] is the entry
  // that pixels address as 2.
  ASSERT_EQ(d->Params->ColorMapCount(), 3);
  EXPECT_EQ(d->Params->ColorMap()[0].r, 0xAA);
  EXPECT_EQ(d->Params->ColorMap()[2].b, 0xCC);
  EXPECT_FALSE(d->Params->TGA_GrayLevel);

  TgaSpec gray;
  gray.Type = 3;
  gray.Depth = 8;
  gray.Pixels = {9};
  d = Decode(BuildTga(gray));
  EXPECT_TRUE(d->Params->TGA_GrayLevel);
  EXPECT_EQ(d->Params->ColorMapCount(), 0);
}

// The same pixels as bgra_varied_alpha, which do give a mask when alpha is not ignored.
TEST(TgaReader, IgnoreAlphaGivesNoMask) {
  TgaSpec s;
  s.Width = 2;
  s.Depth = 32;
  s.Pixels = {1, 2, 3, 0, 4, 5, 6, 128};
  auto d = Decode(BuildTga(s), true);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Mask, nullptr);
  EXPECT_EQ(Rgb(*d->Bitmap, 1, 0), 0x060504u);
}

TEST(TgaReader, HeaderFieldsReachTheParameters) {
  TgaSpec s;
  s.Id = {'h', 'e', 'l', 'l', 'o'};
  s.Pixels = {1, 2, 3};
  auto d = Decode(BuildTga(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->TGA_Descriptor, "hello");
  EXPECT_EQ(d->Params->TGA_XPos, 5);
  EXPECT_EQ(d->Params->TGA_YPos, 9);
  EXPECT_EQ(d->Params->ImageCount(), 1);
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x030201u);
}

// --- run-length packets ---------------------------------------------------------

TEST(TgaReader, PacketsRunAcrossRowEnds) {
  TgaSpec s;
  s.Type = 10;
  s.Width = 3;
  s.Height = 2;
  // A run of four (0x83) and a raw packet of two.
  s.Pixels = {0x83, 9, 8, 7, 0x01, 1, 0, 0, 2, 0, 0};
  auto d = Decode(BuildTga(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(AllRgb(*d->Bitmap),
            (std::vector<uint32_t>{0x070809, 0x070809, 0x070809, 0x070809, 1, 2}));

  // A raw packet of four from the second pixel on.
  s.Pixels = {0x00, 1, 0, 0, 0x03, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 0x00, 6, 0, 0};
  d = Decode(BuildTga(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(AllRgb(*d->Bitmap), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(TgaReader, PacketPastTheLastPixelIsCut) {
  TgaSpec s;
  s.Type = 10;
  s.Width = 2;
  // 0xFF asks for 127 + 1 = 128 pixels where two fit. The surplus is dropped without an abort.
  s.Pixels = {0xFF, 1, 2, 3};
  auto d = Decode(BuildTga(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(AllRgb(*d->Bitmap), (std::vector<uint32_t>{0x030201, 0x030201}));
}

// --- footer and extension area ------------------------------------------------------

Bytes WithExtension(Bytes file, uint16_t aspectNum, uint16_t aspectDen, const char* signature,
                    uint16_t year = 2003, uint16_t day = 14) {
  // The area is 495 bytes long and starts with its own size, 0x01EF. Zero filling ends the text
  // fields and leaves the unset ones empty.
  Bytes e(495, 0);
  e[0] = 0xEF;
  e[1] = 0x01;
  std::memcpy(e.data() + 2, "Ann Author", 10);
  // Stored as month, day, year, hour, minute, second, two bytes each from offset 367.
  const uint16_t date[6] = {7, day, year, 12, 30, 5};
  for (int i = 0; i < 6; ++i) {
    e[367 + i * 2] = date[i] & 0xFF;
    e[368 + i * 2] = static_cast<uint8_t>(date[i] >> 8);
  }
  std::memcpy(e.data() + 379, "Job", 3);
  // The test expects these bytes in reverse, as TRGB{50, 100, 200}.
  e[471] = 200;
  e[472] = 100;
  e[473] = 50;
  // Just the low bytes of the ratio are written, so both numbers must stay below 256.
  e[474] = static_cast<uint8_t>(aspectNum);
  e[476] = static_cast<uint8_t>(aspectDen);
  e[478] = 22;
  e[480] = 10;
  // Taken before the area is appended, since the footer must hold the offset where it begins.
  const uint32_t at = static_cast<uint32_t>(file.size());
  file.insert(file.end(), e.begin(), e.end());
  Put32(file, at);
  Put32(file, 0);
  // With the two offsets above, the footer comes to 4 + 4 + 18 = 26 bytes at the very end of the
  // file. The signature may have at most 18 characters; "TRUEVISION-XFILE." has 17 and leaves the
  // closing zero.
  Bytes sig(18, 0);
  std::memcpy(sig.data(), signature, std::strlen(signature));
  file.insert(file.end(), sig.begin(), sig.end());
  return file;
}

TEST(TgaReader, ExtensionAreaFillsTheMetadata) {
  TgaSpec s;
  s.Pixels = {1, 2, 3};
  auto d = Decode(WithExtension(BuildTga(s), 3, 2, "TRUEVISION-XFILE."));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  const TIOParams& p = *d->Params;
  EXPECT_DOUBLE_EQ(p.TGA_AspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
  EXPECT_EQ(p.TGA_Author, "Ann Author");
  EXPECT_EQ(p.TGA_ImageName, "Job");
  EXPECT_EQ(p.TGA_Background, (TRGB{50, 100, 200}));
  using namespace std::chrono;
  EXPECT_EQ(p.TGA_Date, sys_days{2003y / July / 14} + 12h + 30min + 5s);
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x030201u);
}

TEST(TgaReader, WithoutTheSignatureTheDefaultsStay) {
  TgaSpec s;
  s.Pixels = {1, 2, 3};
  // The first string lacks just the final full stop, so a near match has to be rejected too.
  for (const char* sig : {"TRUEVISION-XFILE", "SOMETHING-ELSE..."}) {
    auto d = Decode(WithExtension(BuildTga(s), 3, 2, sig));
    ASSERT_FALSE(d->Aborted) << d->Reason;
    EXPECT_DOUBLE_EQ(d->Params->TGA_AspectRatio, 1.0);
    EXPECT_DOUBLE_EQ(d->Params->TGA_Gamma, 2.2);
    EXPECT_EQ(d->Params->TGA_Author, "");
  }
  // Dates that do not compose, or that the clock cannot hold, leave today's.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  // Day 0 forms no date. Years 1 and 2400 do, but a clock counting nanoseconds in 64 bits reaches
  // only from about 1677 to 2262.
  for (const auto& [year, day] : {std::pair<uint16_t, uint16_t>{1, 14}, {2400, 14}, {2003, 0}}) {
    SCOPED_TRACE(year);
    auto d = Decode(WithExtension(BuildTga(s), 3, 2, "TRUEVISION-XFILE.", year, day));
    ASSERT_FALSE(d->Aborted) << d->Reason;
    EXPECT_EQ(d->Params->TGA_Date, today);
  }
  // A zero denominator leaves the ratio alone.
  auto d = Decode(WithExtension(BuildTga(s), 3, 0, "TRUEVISION-XFILE."));
  EXPECT_DOUBLE_EQ(d->Params->TGA_AspectRatio, 1.0);
}

// --- bad input ------------------------------------------------------------------

struct BadCase {
  const char* Name;
  // Changes a finished, valid file in place; lambdas without captures convert to this plain
  // function pointer.
  void (*Edit)(Bytes&);
  const char* Reason;
};

// Edits address the header bytes laid down by BuildTga. Clearing byte 12 is enough for zero width,
// because the width is 4 and its high byte is already 0. Reasons are compared whole, so rewording
// a message in the reader means changing it here.
const BadCase kBadCases[] = {
    {"image_type_4", [](Bytes& b) { b[2] = 4; }, "this TGA image type is not supported"},
    {"image_type_0", [](Bytes& b) { b[2] = 0; }, "this TGA image type is not supported"},
    {"depth_12", [](Bytes& b) { b[16] = 12; }, "the TGA bit depth is not valid"},
    {"depth_4", [](Bytes& b) { b[16] = 4; }, "4-bit TGA images are not supported"},
    {"rle_1bit", [](Bytes& b) { b[2] = 11, b[16] = 1; },
     "run-length encoded 1-bit TGA images are not supported"},
    {"header_cut", [](Bytes& b) { b.resize(10); }, "the TGA header is truncated"},
    {"id_cut", [](Bytes& b) { b[0] = 200; }, "the file is truncated"},
    {"zero_width", [](Bytes& b) { b[12] = 0; }, "the TGA header gives an empty picture"},
    {"huge_in_a_small_file", [](Bytes& b) { b[12] = b[13] = b[14] = b[15] = 0xFF; },
     "the picture is larger than this viewer allows"},
};

class TgaBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(TgaBadInput, AbortsWithItsReason) {
  TgaSpec s;
  s.Width = 4;
  s.Height = 2;
  // Fills the 4 x 2 picture exactly, so the file is valid until Edit changes it.
  s.Pixels = Counting24(8);
  Bytes file = BuildTga(s);
  GetParam().Edit(file);
  auto d = Decode(file);
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, GetParam().Reason);
}

INSTANTIATE_TEST_SUITE_P(Tga, TgaBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TgaReader, TruncatedDataKeepsItsRowsAndTheRestIsBlack) {
  for (const uint8_t type : {2, 10}) {
    SCOPED_TRACE(int(type));
    TgaSpec s;
    s.Type = type;
    s.Width = 2;
    s.Height = 3;
    s.Descriptor = 0x00;  // bottom-up: the first stored row is the bottom one
    Bytes raw = Counting24(6);
    if (type == 10) {
      Bytes packets;
      for (size_t i = 0; i < raw.size(); i += 3) {
        packets.push_back(0);
        packets.insert(packets.end(), raw.begin() + static_cast<long>(i),
                       raw.begin() + static_cast<long>(i + 3));
      }
      raw = packets;
    }
    s.Pixels = raw;
    Bytes file = BuildTga(s);
    // Raw: 18 - 5 = 13 bytes, four whole pixels and one byte of the fifth. Packets: 24 - 6 = 18
    // bytes, four whole packets of four bytes and two bytes of the fifth. Either way the first two
    // stored rows survive.
    file.resize(file.size() - (type == 10 ? 6 : 5));  // the third row's pixels or most of them
    auto d = Decode(file);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, "the file is truncated");
    // Stored bottom-up, pixels 1 2 fill y = 2 and 3 4 fill y = 1; the lost third row is y = 0 and
    // stays black. The bitmap remains usable although the read aborted.
    EXPECT_EQ(Rgb(*d->Bitmap, 0, 2), 1u);
    EXPECT_EQ(Rgb(*d->Bitmap, 1, 1), 4u);
    EXPECT_EQ(Rgb(*d->Bitmap, 1, 0), 0u);
  }
}

// Colour-map entries of an unusual size are skipped rather than read as pixels.
TEST(TgaReader, UnknownColourMapEntrySizeKeepsThePixelsInPlace) {
  TgaSpec s;
  s.HasMap = true;
  s.MapLength = 2;
  s.MapBits = 8;
  // Two 8-bit entries take two bytes before the pixels. If they were not skipped, the first pixel
  // would be read from 0xEE, 0xEE, 1 and come out as 0x01EEEE.
  s.Map = {0xEE, 0xEE};
  s.Pixels = {1, 2, 3};
  auto d = Decode(BuildTga(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x030201u);
}

TEST(TgaReader, LoadsWithItsAlphaChannelThroughTheLoader) {
  TgaSpec s;
  s.Width = 2;
  s.Depth = 32;
  s.Pixels = {1, 2, 3, 0, 4, 5, 6, 200};
  const Bytes data = BuildTga(s);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("gs_tga_" + std::to_string(::getpid()) + ".tga");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loader opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  TGlideIO io;
  EXPECT_TRUE(io.LoadFromFile(file.string(), false)) << io.LastError();
  EXPECT_EQ(io.Params().FileType, ioTGA);
  TIEBitmap* alpha = io.IEBitmap()->AlphaChannelOpt();
  ASSERT_NE(alpha, nullptr);
  // The loader turns the mask into an alpha bitmap with one byte per pixel, so the stored alphas 0
  // and 200 appear as neighbouring bytes.
  EXPECT_EQ(alpha->GetScanline(0)[0], 0);
  EXPECT_EQ(alpha->GetScanline(0)[1], 200);
  std::filesystem::remove(file);
}

}  // namespace
