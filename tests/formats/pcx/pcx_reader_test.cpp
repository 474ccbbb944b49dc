/*
 * Builds PCX and DCX files in memory, decodes them and checks pixels, parameters and abort
 * reasons. A PcxSpec describes a picture, PlaneLines turns its pixel values into stored lines, and
 * BuildPcx puts the 128-byte header in front and the palette tail behind. Decode hands the bytes
 * to the PCX or DCX reader and returns a Decoded, whose pixels Rgb brings to one 0xRRGGBB form.
 * BuildDcx joins several built pages behind an offset table. The bad-input tests patch built files
 * at fixed header offsets, so BuildPcx and those offsets must change together. The last test goes
 * through a temporary file and the loader instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/pcx/pcxreader.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, low byte first: 0x0123 becomes 23 01. Higher bits are dropped.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}

// The run-length code over the whole stream of plane lines, the way writers
// that do not stop runs at line ends produce it: runs cross plane lines and rows.
Bytes Rle(const Bytes& raw) {
  Bytes out;
  // Each step consumes n input bytes, and n is at least 1, so the loop ends even on data without
  // repeats. Empty input gives empty output.
  for (size_t i = 0; i < raw.size();) {
    size_t n = 1;
    while (i + n < raw.size() && raw[i + n] == raw[i] && n < 63) ++n;
    // A single byte of 0xC0 or more would be read back as a run code, so it is written as a run of
    // one: 0xC8 becomes C1 C8. The count has six bits, hence the limit of 63; a run of 100 becomes
    // FF v, E5 v (63 + 37).
    if (n > 1 || raw[i] >= 0xC0) {
      out.push_back(static_cast<uint8_t>(0xC0 | n));
      out.push_back(raw[i]);
    } else {
      out.push_back(raw[i]);
    }
    i += n;
  }
  return out;
}

// Data holds Height x Planes lines of BytesPerLine bytes, each row's planes one after another.
// Nothing checks its length, so a test can pass too little or too much on purpose.
struct PcxSpec {
  int Width = 1, Height = 1;
  int Bits = 8, Planes = 1;
  int Encoding = 1;
  int XMin = 0, YMin = 0;
  int HRes = 72, VRes = 72;
  int BytesPerLine = 0;  // 0: the least, rounded up to even
  // Must stay 48 bytes (16 colours of 3): BuildPcx copies it in without padding, so another size
  // would shift the plane count and line length that follow it.
  Bytes HeaderPalette = Bytes(48, 0);
  Bytes Data;  // stored plane lines (encoded here when Encoding is 1) or, with RawData, as is
  bool RawData = false;
  Bytes Tail;  // after the data: the marker and the 256-colour palette
};

// Nine pixels of 2 bits need 18 bits, so 3 bytes, and the line takes 4. An explicit BytesPerLine
// in the spec wins, even if it is too small for the row.
int BytesPerLine(const PcxSpec& s) {
  if (s.BytesPerLine) return s.BytesPerLine;
  const int n = (s.Width * s.Bits + 7) / 8;
  return n + (n & 1);
}

// Field offsets that the bad-input cases rely on: 2 encoding, 3 bits, 4 to 11 the window, 12 to 15
// the resolution, 16 to 63 the palette, 65 planes, 66 and 67 bytes per line.
Bytes BuildPcx(const PcxSpec& s) {
  Bytes b = {10, 5, static_cast<uint8_t>(s.Encoding), static_cast<uint8_t>(s.Bits)};
  Put16(b, s.XMin);
  Put16(b, s.YMin);
  // The window's far edges are inclusive: XMin 10 with Width 10 stores 19.
  Put16(b, s.XMin + s.Width - 1);
  Put16(b, s.YMin + s.Height - 1);
  Put16(b, s.HRes);
  Put16(b, s.VRes);
  b.insert(b.end(), s.HeaderPalette.begin(), s.HeaderPalette.end());
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(s.Planes));
  Put16(b, BytesPerLine(s));
  Put16(b, 1);
  // Picture data starts at offset 128 whatever the fields above add up to.
  b.resize(128, 0);
  // RawData lets a test write run codes by hand; without it they would be encoded a second time.
  const Bytes data = s.Encoding == 1 && !s.RawData ? Rle(s.Data) : s.Data;
  b.insert(b.end(), data.begin(), data.end());
  b.insert(b.end(), s.Tail.begin(), s.Tail.end());
  return b;
}

// Plane lines of a picture given as palette indices (or, for 8-bit planes, as
// per-plane bytes through Sample).
Bytes PlaneLines(const PcxSpec& s, const std::vector<int>& index) {
  // index is row by row, Width x Height values. With fewer than 8 bits and one plane, a value must
  // fit in Bits bits, or it would spill into the neighbouring pixel's field.
  const int bpl = BytesPerLine(s);
  Bytes out;
  for (int y = 0; y < s.Height; ++y)
    for (int p = 0; p < s.Planes; ++p) {
      // A fresh zeroed line is needed for each plane, since the sub-byte branch ORs its bits in;
      // the padding bytes also stay 0.
      Bytes line(static_cast<size_t>(bpl), 0);
      for (int x = 0; x < s.Width; ++x) {
        const int v = index[static_cast<size_t>(y * s.Width + x)];
        // With several 8-bit planes the low byte goes to plane 0, which the reader takes as red.
        // So 0x405060 is stored as 60, 50, 40 and decodes to 0x605040.
        if (s.Bits == 8) {
          line[static_cast<size_t>(x)] =
              static_cast<uint8_t>(s.Planes == 1 ? v : (v >> (8 * p)) & 0xFF);
        } else {
          // With several 1-bit planes, plane p carries bit p of the index: index 5 over three
          // planes gives 1, 0, 1.
          const int field = s.Planes == 1 ? v : (v >> p) & 1;
          const int bit = x * s.Bits;
          // The leftmost pixel takes the highest bits. For 2-bit pixels, x = 5 starts at bit 10,
          // which is byte 1 with a shift of 8 - 2 - 2 = 4.
          line[static_cast<size_t>(bit / 8)] |=
              static_cast<uint8_t>(field << (8 - s.Bits - bit % 8));
        }
      }
      out.insert(out.end(), line.begin(), line.end());
    }
  return out;
}

Bytes Palette16() {
  Bytes p;
  for (int i = 0; i < 16; ++i) {
    p.push_back(static_cast<uint8_t>(i * 16));        // red
    p.push_back(static_cast<uint8_t>(255 - i * 16));  // green
    p.push_back(static_cast<uint8_t>(i * 5));         // blue
  }
  return p;
}
// The same entry as in Palette16, packed as 0xRRGGBB: entry 3 is 48, 207, 15, so 0x30CF0F. The two
// formulas must stay in step.
uint32_t Pal16(int i) { return (i * 16) << 16 | (255 - i * 16) << 8 | (i * 5); }

// Gives 769 bytes with the marker and 768 without. Red, green and blue follow different formulas,
// so swapped channels show up in a comparison.
Bytes VgaTail(bool marker = true) {
  Bytes t;
  if (marker) t.push_back(0x0C);
  for (int i = 0; i < 256; ++i) {
    t.push_back(static_cast<uint8_t>(i));
    t.push_back(static_cast<uint8_t>(i ^ 0x55));
    t.push_back(static_cast<uint8_t>(255 - i));
  }
  return t;
}
// Expected colour for entry i of VgaTail: entry 7 is 0x0752F8.
uint32_t Vga(int i) { return i << 16 | (i ^ 0x55) << 8 | (255 - i); }

// The reader fills Aborted and Reason through the pointers that Decode puts in the progress
// record; a test looks at them before trusting the bitmap.
struct Decoded {
  bool Aborted = false;
  std::string Reason;
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
};

std::unique_ptr<Decoded> Decode(const Bytes& file, bool dcx = false, int index = 0,
                                bool paramsOnly = false) {
  auto d = std::make_unique<Decoded>();
  TIEMemoryStream stream(file);
  TProgressRec progress;
  progress.Aborting = &d->Aborted;
  progress.Reason = &d->Reason;
  // The page index travels in the parameters, so it has to be set before the reader runs. The DCX
  // reader writes the page it really loaded back to the same place.
  d->Params->SetImageIndex(index);
  if (dcx)
    ReadDCXImage(stream, *d->Bitmap, *d->Params, paramsOnly, progress);
  else
    ReadPCXImage(stream, *d->Bitmap, *d->Params, paramsOnly, progress,
                 static_cast<int64_t>(file.size()));
  return d;
}

// Handles the two formats the tests expect, ie1g and ie24RGB. In ie1g the leftmost pixel is the
// top bit and a set bit is white: x = 10 tests byte 1 with mask 0x20. Otherwise a pixel is three
// bytes in the order blue, green, red.
uint32_t Rgb(TIEBitmap& b, int x, int y) {
  if (b.PixelFormat() == ie1g) return (b.GetScanline(y)[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0;
  const uint8_t* p = b.GetScanline(y) + x * 3;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

// --- every layout, stored raw and run-length encoded ---------------------------

struct LayoutCase {
  const char* Name;
  int Bits, Planes, Width;
  TIEPixelFormat Format;
  // What the reader must report. Palette layouts count Bits x Planes as one sample, with 2 to that
  // power colours; the 8-bit layouts of 3 and 4 planes have no colour map.
  int BitsPerSample, SamplesPerPixel, ColorMapCount;
};

// In the layouts below 8 bits the width leaves the last byte of a row partly used, so bit
// positions at the row end are tested too.
const LayoutCase kLayouts[] = {
    {"mono", 1, 1, 19, ie1g, 1, 1, 2},
    {"cga_2bit", 2, 1, 9, ie24RGB, 2, 1, 4},
    {"packed_4bit_odd_width", 4, 1, 7, ie24RGB, 4, 1, 16},
    {"vga_8bit", 8, 1, 10, ie24RGB, 8, 1, 256},
    {"planar_2planes", 1, 2, 11, ie24RGB, 2, 1, 4},
    {"planar_3planes", 1, 3, 11, ie24RGB, 3, 1, 8},
    {"ega_4planes", 1, 4, 13, ie24RGB, 4, 1, 16},
    {"rgb_3planes", 8, 3, 9, ie24RGB, 8, 3, 0},
    {"rgb_4planes", 8, 4, 9, ie24RGB, 8, 4, 0},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

class PcxLayout : public ::testing::TestWithParam<std::tuple<LayoutCase, int>> {};

TEST_P(PcxLayout, DecodesEveryPixel) {
  const auto& [c, encoding] = GetParam();
  PcxSpec s;
  s.Width = c.Width;
  s.Height = 5;
  s.Bits = c.Bits;
  s.Planes = c.Planes;
  s.Encoding = encoding;
  s.HeaderPalette = Palette16();
  // 0 marks true colour. It also avoids shifting 1 by 32 for the layout with four 8-bit planes.
  const int colours = c.Bits * c.Planes >= 24 ? 0 : 1 << (c.Bits * c.Planes);
  std::vector<int> index;
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      // Long runs (so that run-length data crosses lines) and varied values.
      const int v = (x < s.Width / 2) ? y : (x * 7 + y * 13);
      // Indices wrap to the palette size. True-colour values stay below 0x1000000 (v is at most
      // 108 at these widths), so the fourth 8-bit plane holds zeros and the expected colour can
      // ignore it.
      index.push_back(colours ? v % colours : (v * 0x10305 + 0x200000) & 0xFFFFFFFF);
    }
  s.Data = PlaneLines(s, index);
  // Here the colours come from the end of the file; the other palette layouts use the 16 header
  // entries.
  if (c.Bits == 8 && c.Planes == 1) s.Tail = VgaTail();
  auto d = Decode(BuildPcx(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  TIEBitmap& b = *d->Bitmap;
  ASSERT_EQ(b.PixelFormat(), c.Format);
  ASSERT_EQ(b.Width(), s.Width);
  ASSERT_EQ(b.Height(), s.Height);
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      const int v = index[static_cast<size_t>(y * s.Width + x)];
      // The mono case expects plain black and white although the header palette starts with
      // 0x00FF00 and 0x10EF05, so that palette must not be applied to it.
      uint32_t want;
      if (c.Planes >= 3 && c.Bits == 8)
        want = (v & 0xFF) << 16 | ((v >> 8) & 0xFF) << 8 | ((v >> 16) & 0xFF);
      else if (c.Bits == 8)
        want = Vga(v);
      else if (c.Format == ie1g)
        want = v ? 0xFFFFFF : 0;
      else
        want = Pal16(v);
      ASSERT_EQ(Rgb(b, x, y), want) << "at " << x << "," << y;
    }
  EXPECT_EQ(d->Params->BitsPerSample, c.BitsPerSample);
  EXPECT_EQ(d->Params->SamplesPerPixel, c.SamplesPerPixel);
  EXPECT_EQ(d->Params->ColorMapCount(), c.ColorMapCount);
  EXPECT_EQ(d->Params->PCX_Compression, encoding ? ioPCX_RLE : ioPCX_UNCOMPRESSED);
  EXPECT_EQ(d->Params->ImageCount(), 1);
}

// Nine layouts times two encodings give 18 tests, with 0 for raw and 1 for run-length data.
INSTANTIATE_TEST_SUITE_P(Pcx, PcxLayout,
                         ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::Values(0, 1)),
                         [](const auto& info) {
                           // Names such as mono_raw must be unique and hold just letters, digits
                           // and underscores, or GoogleTest rejects them.
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) ? "_rle" : "_raw");
                         });

// --- header fields ------------------------------------------------------------

TEST(PcxReader, SizeComesFromTheWindowAndResolutionFromTheHeader) {
  PcxSpec s;
  s.XMin = 10;
  s.Width = 10;
  s.YMin = 3;
  s.Height = 2;
  s.HRes = 150;
  s.VRes = 200;
  s.Data = Bytes(20, 1);
  s.Tail = VgaTail();
  auto d = Decode(BuildPcx(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->Width, 10);
  EXPECT_EQ(d->Params->Height, 2);
  EXPECT_EQ(d->Params->DpiX(), 150);
  EXPECT_EQ(d->Params->DpiY(), 200);
}

TEST(PcxReader, ResolutionFieldsHoldingThePictureSizeGiveTheDefault) {
  PcxSpec s;
  s.Width = 20;
  s.Height = 2;
  // HRes equals the width, but VRes (96) is not the height (2). One match is enough for both
  // directions to fall back to the default.
  s.HRes = 20;
  s.VRes = 96;
  s.Data = Bytes(40, 1);
  s.Tail = VgaTail();
  auto d = Decode(BuildPcx(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->DpiX(), IEGlobalSettings().DefaultDPIX);
  EXPECT_EQ(d->Params->DpiY(), IEGlobalSettings().DefaultDPIY);
}

TEST(PcxReader, PaletteIsTheLast768BytesWithoutLookingForTheMarker) {
  PcxSpec s;
  s.Width = 2;
  // 200 is 0xC8, so the encoder stores this row as 07 C1 C8.
  s.Data = {7, 200};
  s.Tail = VgaTail(false);
  auto d = Decode(BuildPcx(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), Vga(7));
  EXPECT_EQ(Rgb(*d->Bitmap, 1, 0), Vga(200));
  ASSERT_EQ(d->Params->ColorMapCount(), 256);
  // Stored blue, green, red.
  EXPECT_EQ(d->Params->ColorMap()[7].r, 7);
  EXPECT_EQ(d->Params->ColorMap()[7].b, 248);
}

// --- the run-length code --------------------------------------------------------

TEST(PcxReader, RunCodesGiveTheirCountAndAZeroCountGivesNothing) {
  PcxSpec s;
  s.Width = 6;
  // The bytes below are already run codes. If the value after the zero count were taken as a
  // literal, the row would start with 0x99.
  s.RawData = true;
  // 0xC0 x: no bytes; 0xC5 7: five 7s; then a literal.
  s.Data = {0xC0, 0x99, 0xC5, 0x07, 0x09};
  s.Tail = VgaTail();
  auto d = Decode(BuildPcx(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  for (int x = 0; x < 5; ++x) EXPECT_EQ(Rgb(*d->Bitmap, x, 0), Vga(7)) << x;
  EXPECT_EQ(Rgb(*d->Bitmap, 5, 0), Vga(9));
}

TEST(PcxReader, RunFromTheRedLineGoesOnIntoTheGreenLine) {
  PcxSpec s;
  s.Width = 4;
  s.Bits = 8;
  s.Planes = 3;
  s.RawData = true;
  // Six bytes of 0x11: the red line and half the green one.
  s.Data = {0xC6, 0x11, 0x22, 0x22, 0x33, 0x34, 0x35, 0x36};
  // Decoded, the stream is red 11 11 11 11, green 11 11 22 22, blue 33 34 35 36. A reader that
  // stopped runs at line ends would lose the two green bytes and shift what follows.
  auto d = Decode(BuildPcx(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x111133u);
  EXPECT_EQ(Rgb(*d->Bitmap, 1, 0), 0x111134u);
  EXPECT_EQ(Rgb(*d->Bitmap, 2, 0), 0x112235u);
  EXPECT_EQ(Rgb(*d->Bitmap, 3, 0), 0x112236u);
}

TEST(PcxReader, RunPastTheLastRowIsCutAtThePicture) {
  PcxSpec s;
  s.Width = 4;
  s.Height = 2;
  s.RawData = true;
  s.Data = {0xFF, 0x05};  // 63 bytes for 8
  s.Tail = VgaTail();
  auto d = Decode(BuildPcx(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  // The 55 surplus bytes are dropped without an abort, and the last pixel still gets entry 5.
  EXPECT_EQ(Rgb(*d->Bitmap, 3, 1), Vga(5));
}

// --- bad input ------------------------------------------------------------------

struct BadCase {
  const char* Name;
  // Patches a finished, valid file in place; the lambdas capture nothing, so they convert to this
  // plain function pointer.
  void (*Edit)(Bytes&);
  const char* Reason;
};

// The offsets are those BuildPcx writes. The last case sets XMax to 4095, YMax to 65535 and the
// line length to 4096, so the line is long enough for its row and the size limit is what stops it.
const BadCase kBadCases[] = {
    {"manufacturer", [](Bytes& b) { b[0] = 11; }, "not a PCX file"},
    {"bits_over_8", [](Bytes& b) { b[3] = 9; }, "the PCX bit depth is not valid"},
    {"encoding_2", [](Bytes& b) { b[2] = 2; }, "the PCX encoding is not valid"},
    {"header_cut", [](Bytes& b) { b.resize(100); }, "the PCX header is truncated"},
    {"two_planes_of_4_bits", [](Bytes& b) { b[3] = 4, b[65] = 2; },
     "this PCX bit depth and plane count are not supported"},
    {"xmax_below_xmin", [](Bytes& b) { b[4] = 5, b[8] = 2; },
     "the PCX header gives an empty picture"},
    {"line_shorter_than_row", [](Bytes& b) { b[66] = 1; }, "the PCX header is damaged"},
    {"huge_in_a_small_file",
     [](Bytes& b) { b[8] = 0xFF, b[9] = 0x0F, b[10] = b[11] = 0xFF, b[66] = 0, b[67] = 0x10; },
     "the picture is larger than this viewer allows"},
};

class PcxBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(PcxBadInput, AbortsWithItsReason) {
  PcxSpec s;
  s.Width = 8;
  s.Height = 2;
  s.Bits = 8;
  s.Planes = 3;
  // Two rows of three 8-byte lines, so the unpatched file is complete and the patch alone causes
  // the abort.
  s.Data = Bytes(48, 3);
  Bytes file = BuildPcx(s);
  GetParam().Edit(file);
  auto d = Decode(file);
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, GetParam().Reason);
}

INSTANTIATE_TEST_SUITE_P(Pcx, PcxBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PcxReader, TruncatedDataKeepsItsRowsAndTheRestIsBlack) {
  for (int encoding : {0, 1}) {
    SCOPED_TRACE(encoding);
    PcxSpec s;
    s.Width = 4;
    s.Height = 4;
    s.Bits = 8;
    s.Planes = 3;
    s.Encoding = encoding;
    std::vector<int> index(16, 0x405060);
    s.Data = PlaneLines(s, index);
    Bytes file = BuildPcx(s);
    // The last row and the end of the one before are gone.
    file.resize(file.size() - (encoding ? 8 : 14));
    auto d = Decode(file);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, "the file is truncated");
    EXPECT_EQ(Rgb(*d->Bitmap, 3, 0), 0x605040u);
    EXPECT_EQ(Rgb(*d->Bitmap, 3, 1), 0x605040u);
    EXPECT_EQ(Rgb(*d->Bitmap, 3, 2), 0x605000u);
    EXPECT_EQ(Rgb(*d->Bitmap, 0, 3), 0u);
  }
}

TEST(PcxReader, EightBitFileTooShortForItsPaletteFailsAsTruncated) {
  PcxSpec s;
  s.Width = 2;
  // Two data bytes follow the header, far fewer than the 768 of a palette. The bitmap has its size
  // by the time the read fails.
  s.Data = {1, 2};
  auto d = Decode(BuildPcx(s));
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, "the file is truncated");
  EXPECT_EQ(d->Bitmap->Width(), 2);
}

TEST(PcxReader, ParamsOnlyReadsTheHeader) {
  PcxSpec s;
  s.Width = 30;
  s.Height = 20;
  s.Bits = 1;
  s.Planes = 4;
  // The file is just the 128-byte header, which is enough because no pixels are read. One bit in
  // four planes counts as 4 bits per sample and 16 colours.
  auto d = Decode(BuildPcx(s), false, 0, true);
  EXPECT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->Width, 30);
  EXPECT_EQ(d->Params->BitsPerSample, 4);
  EXPECT_EQ(d->Params->SamplesPerPixel, 1);
  EXPECT_EQ(d->Params->ColorMapCount(), 16);
  EXPECT_TRUE(d->Bitmap->IsEmpty());
}

// --- DCX ------------------------------------------------------------------------

Bytes Page(int width, int colour) {
  PcxSpec s;
  s.Width = width;
  s.Height = 2;
  s.Planes = 3;
  // Two rows of a single colour. Its low byte is red, so 0x010203 reads back as 0x030201.
  s.Data = PlaneLines(s, std::vector<int>(static_cast<size_t>(width) * 2, colour));
  return BuildPcx(s);
}

Bytes BuildDcx(const std::vector<Bytes>& pages) {
  Bytes b;
  auto put32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
  };
  put32(0x3ADE68B1);
  // The first page follows the magic number, one offset per page and a zero that ends the table:
  // with three pages, at 4 + 4 x 4 = 20.
  uint32_t at = static_cast<uint32_t>(4 + 4 * (pages.size() + 1));
  for (const Bytes& p : pages) {
    put32(at);
    at += static_cast<uint32_t>(p.size());
  }
  put32(0);
  for (const Bytes& p : pages) b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(DcxReader, PicksThePageAndClampsTheIndex) {
  const Bytes file = BuildDcx({Page(3, 0x010203), Page(5, 0x112233), Page(7, 0x445566)});
  // Loaded is the page index expected back in the parameters. Each page has its own width and
  // colour, so loading the wrong one cannot pass.
  struct {
    int Index, Loaded, Width;
    uint32_t Colour;
  } cases[] = {{0, 0, 3, 0x030201}, {1, 1, 5, 0x332211}, {7, 2, 7, 0x665544}, {-1, 0, 3, 0x030201}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    auto d = Decode(file, true, c.Index);
    ASSERT_FALSE(d->Aborted) << d->Reason;
    EXPECT_EQ(d->Params->ImageIndex(), c.Loaded);
    EXPECT_EQ(d->Params->ImageCount(), 3);
    EXPECT_EQ(d->Bitmap->Width(), c.Width);
    EXPECT_EQ(Rgb(*d->Bitmap, 0, 1), c.Colour);
  }
}

TEST(DcxReader, BadTablesAbort) {
  Bytes wrongMagic = BuildDcx({Page(3, 1)});
  wrongMagic[0] ^= 1;
  // Just the magic number and the ending zero.
  Bytes noPages = BuildDcx({});
  Bytes pastTheEnd = BuildDcx({Page(3, 1)});
  // Byte 4 is the low byte of the first offset. It goes from 12 to 240, beyond the 148 bytes of
  // this file.
  pastTheEnd[4] = 0xF0;
  for (const auto& [file, reason] :
       {std::pair{wrongMagic, "not a DCX file"}, std::pair{noPages, "the DCX file has no pages"},
        std::pair{pastTheEnd, "the DCX page table is damaged"}}) {
    auto d = Decode(file, true);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, reason);
  }
}

// A page ends where the next one starts: a short page does not read its
// neighbour as its own data.
TEST(DcxReader, PageDataStopsAtTheNextPage) {
  Bytes first = Page(4, 0x0A0B0C);
  // Row 0 keeps its three runs and row 1 keeps red alone. Reading on into the next page would take
  // its first header byte, 10, as green and give 0x0C0A00 in row 1.
  first.resize(first.size() - 4);
  const Bytes file = BuildDcx({first, Page(4, 0x010101)});
  auto d = Decode(file, true, 0);
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, "the file is truncated");
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 0), 0x0C0B0Au);
  EXPECT_EQ(Rgb(*d->Bitmap, 0, 1), 0x0C0000u);
}

TEST(DcxReader, OpensAPageNamedWithItsIndex) {
  // The process id keeps test runs in parallel from sharing the file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("gs_dcx_" + std::to_string(::getpid()) + ".dcx");
  const Bytes data = BuildDcx({Page(3, 0x010203), Page(5, 0x112233)});
  // The stream is a temporary, closed at the end of this statement, so the data is on disk before
  // the loader opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  TGlideIO io;
  // The suffix after the path is a page index counted from 0, so this opens the second page, 5
  // pixels wide.
  EXPECT_TRUE(io.LoadFromFile(file.string() + "::1", false)) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->Width(), 5);
  EXPECT_EQ(io.Params().FileType, ioDCX);
  EXPECT_EQ(io.Params().ImageCount(), 2);
  std::filesystem::remove(file);
}

}  // namespace
