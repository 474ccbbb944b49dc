// The TIFF reader on files built by the tests: every layout of the same
// picture (byte orders, BigTIFF, strips, tiles with partial edge tiles,
// planar), every photometric kind, alpha, orientation, pages, and damage.
#include "formats/tiff/tiffreader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/tiff/tiff_builder.h"

namespace {

using namespace tiffbuild;

// Holds everything a test may inspect after one load. Bitmap and Params stay readable after a
// failed load too, which the damage and missing-page tests rely on when they check the rows kept
// or ImageCount.
struct Decoded {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Ok = false;
  std::string Reason;
};

// Loads through the load step, so mask and orientation are applied as the
// viewer applies them.
std::unique_ptr<Decoded> Decode(const std::vector<uint8_t>& bytes,
                                const std::function<void(TIOParams&)>& setup = {}) {
  auto d = std::make_unique<Decoded>();
  // The callback must run before the load, since it sets the options the reader acts on, such as
  // the page index, the tile number or NativePixelFormat. An empty function means the defaults are
  // kept.
  if (setup) setup(d->Params);
  TIEMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The loader reports failure by setting this flag through progress.Aborting, not by a return
  // value. It has to start false, or a good load would be taken for a failed one.
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // Points into the returned object, so the failure text outlives this function although progress
  // itself is a local.
  progress.Reason = &d->Reason;
  IELoadTIFF(s, d->Bitmap, d->Params, progress);
  d->Ok = !aborting;
  return d;
}

// Copies the global settings before each test and puts them back afterwards. A test may therefore
// change them, as the photometric test does with UseCMYKProfile, without affecting the tests that
// run later in the same process.
class TiffReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = IEGlobalSettings(); }
  void TearDown() override { IEGlobalSettings() = saved_; }
  TIEGlobalSettings saved_;
};

// --- one picture, every layout ------------------------------------------------

constexpr int kW = 13, kH = 11;  // neither a multiple of the tile size nor of 8

// The sum wraps at 256: Sample(12, 10, 2) is 228 + 70 + 170 = 468, stored as 212. The different
// steps for x, y and channel make a shifted row, a swapped channel or a misplaced tile show up as
// a wrong value.
uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>(x * 19 + y * 7 + c * 85); }

// One way of storing the test picture. BuildRGB turns it into a file, while the pixels stay those
// of Sample, so one set of expectations serves every layout.
struct Layout {
  const char* Name;
  bool LE, Big;
  int RowsPerStrip;  // 0: tiled
  // Value of the PlanarConfiguration tag: 1 stores the three samples of a pixel together, 2 stores
  // each channel as a plane of its own.
  int Planar;
  int Bits;  // 8 or 16
};

// Writes the pixel chunks first and collects their offsets and sizes, because the directory added
// at the end has to list them.
std::vector<uint8_t> BuildRGB(const Layout& l) {
  Builder b(l.LE, l.Big);
  const int bytes = l.Bits / 8;
  auto put = [&](std::vector<uint8_t>& out, int x, int y, int c) {
    const uint8_t v = Sample(x, y, c);
    if (bytes == 1) {
      out.push_back(v);
    } else {  // 16-bit: high byte v, low byte a marker, in the file's order
      // A sample of 0x13 becomes 0x135A. The fixed low byte exposes byte-order mistakes: read the
      // wrong way round, the value would be 0x5A13, and its high byte would be the same for each
      // pixel.
      const uint16_t w = static_cast<uint16_t>(v << 8 | 0x5A);
      if (l.LE)
        out.push_back(w & 0xFF), out.push_back(w >> 8);
      else
        out.push_back(w >> 8), out.push_back(w & 0xFF);
    }
  };
  std::vector<Entry> e = {Short(256, {kW}),
                          Short(257, {kH}),
                          Short(258, {static_cast<uint64_t>(l.Bits)}),
                          Short(259, {1}),
                          Short(262, {2}),
                          Short(277, {3}),
                          Short(284, {static_cast<uint64_t>(l.Planar)})};
  // BitsPerSample needs one value per channel, so the single value becomes three. The index 2
  // depends on tag 258 being third in the list above.
  e[2].Values.assign(3, l.Bits);
  const int planes = l.Planar == 2 ? 3 : 1;
  std::vector<uint64_t> offsets, counts;
  // Appends one strip or tile and records its offset and byte count. The rectangle may reach
  // beyond the picture for tiles; pad then decides whether the outside pixels are written as
  // filler.
  auto chunk = [&](int x0, int y0, int w, int h, int plane, bool pad) {
    std::vector<uint8_t> d;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        for (int c = 0; c < 3; ++c) {
          // In a planar file a chunk carries one channel, so the samples of the other two are left
          // out here and written when their own plane's turn comes.
          if (planes == 3 && c != plane) continue;
          // A tile keeps its full size at the picture's edge: 8 x 8 pixels of three 8-bit samples
          // take 192 bytes, even for the corner tile, where just 5 x 3 pixels lie inside the
          // picture. Without the filler the rows in the tile would be too short and the later ones
          // would shift.
          if (x >= kW || y >= kH) {
            if (pad)
              for (int i = 0; i < bytes; ++i) d.push_back(0xEE);  // edge tiles: filler
            continue;
          }
          put(d, x, y, c);
        }
    offsets.push_back(b.AddData(d));
    counts.push_back(d.size());
  };
  // Strips and tiles use separate tag pairs for the same two lists: 273 and 279 for strips, 324
  // and 325 for tiles.
  const uint16_t offTag = l.RowsPerStrip ? 273 : 324, cntTag = l.RowsPerStrip ? 279 : 325;
  // The plane is the outer loop because TIFF lists all chunks of the first plane, then those of
  // the second, and so on. With 5 rows per strip, each plane has strips of 5, 5 and 1 rows, which
  // makes nine offsets in total.
  for (int p = 0; p < planes; ++p) {
    if (l.RowsPerStrip) {
      for (int y = 0; y < kH; y += l.RowsPerStrip)
        chunk(0, y, kW, std::min(l.RowsPerStrip, kH - y), p, false);
    } else {
      // Tiles run left to right, then down. With a step of 8 over 13 x 11 pixels they start at (0,
      // 0), (8, 0), (0, 8) and (8, 8).
      for (int y = 0; y < kH; y += 8)
        for (int x = 0; x < kW; x += 8) chunk(x, y, 8, 8, p, true);
    }
  }
  if (l.RowsPerStrip) {
    e.push_back(Short(278, {static_cast<uint64_t>(l.RowsPerStrip)}));
  } else {
    e.push_back(Short(322, {8}));
    e.push_back(Short(323, {8}));
  }
  // BigTIFF files get 64-bit offsets here, while the byte counts stay 32-bit in both kinds, so the
  // reader has to accept different integer types for the two lists.
  e.push_back(l.Big ? Long8(offTag, offsets) : Long(offTag, offsets));
  e.push_back(Long(cntTag, counts));
  b.AddIFD(e);
  return b.Build();
}

TEST_F(TiffReaderTest, EveryLayoutOfOnePictureGivesTheSamePixels) {
  const Layout layouts[] = {
      {"II strips", true, false, 4, 1, 8},          {"MM strips", false, false, 4, 1, 8},
      {"II one strip", true, false, kH, 1, 8},      {"BigTIFF II", true, true, 3, 1, 8},
      {"BigTIFF MM", false, true, 3, 1, 8},         {"II tiles", true, false, 0, 1, 8},
      {"MM tiles", false, false, 0, 1, 8},          {"BigTIFF tiles", false, true, 0, 1, 8},
      {"II planar strips", true, false, 5, 2, 8},   {"MM planar tiles", false, false, 0, 2, 8},
      {"II 16-bit", true, false, 4, 1, 16},         {"MM 16-bit", false, false, 4, 1, 16},
      {"MM 16-bit planar", false, false, 4, 2, 16}, {"II 16-bit tiles", true, false, 0, 1, 16},
  };
  for (const Layout& l : layouts) {
    // Each layout is decoded twice, as the native switch changes the expected result for 16-bit
    // files alone: they become ie48RGB with it and ie24RGB without it.
    for (bool native : {false, true}) {
      SCOPED_TRACE(::testing::Message() << l.Name << (native ? " native" : ""));
      auto d = Decode(BuildRGB(l), [&](TIOParams& p) { p.NativePixelFormat = native; });
      ASSERT_TRUE(d->Ok) << d->Reason;
      TIEBitmap& b = d->Bitmap;
      ASSERT_EQ(b.Width(), kW);
      ASSERT_EQ(b.Height(), kH);
      EXPECT_EQ(b.PixelFormat(), native && l.Bits == 16 ? ie48RGB : ie24RGB);
      EXPECT_FALSE(b.HasAlphaChannel());
      EXPECT_EQ(d->Params.TIFF_BigTIFF, l.Big);
      EXPECT_EQ(d->Params.TIFF_ByteOrder, l.LE ? ioLittleEndian : ioBigEndian);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // In the 48-bit format the low marker byte must survive as well, so the comparison is
          // against the whole 16-bit value.
          if (b.PixelFormat() == ie48RGB) {
            const TRGB48 p = b.GetPixels_ie48RGB(x, y);
            ASSERT_EQ(p.r, Sample(x, y, 0) << 8 | 0x5A) << x << "," << y;
            ASSERT_EQ(p.b, Sample(x, y, 2) << 8 | 0x5A) << x << "," << y;
          } else {
            // A 16-bit file read without the native format must give the high byte unchanged.
            // Dividing by 257 and rounding down would not do: 200 is stored as 0xC85A, or 51290,
            // and would come out as 199.
            ASSERT_EQ(b.GetPixels(x, y),
                      CreateRGB(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2)))
                << x << "," << y;
          }
        }
    }
  }
}

// --- photometric kinds ----------------------------------------------------------

struct KindCase {
  const char* Name;
  std::vector<Entry> Tags;    // besides size, compression and strip tags
  std::vector<uint8_t> Data;  // the pixels of a 2 x 1 picture
  bool Native;
  TIEPixelFormat Format;
  std::array<int, 3> Left, Right;  // red, green, blue as GetPixels reports them
  int AlphaLeft = -1;              // -1: no alpha channel
};

// Completes a case's tags with the size, no compression and a single strip holding all of Data.
// RowsPerStrip is left out, so the reader must cope with its absence.
std::vector<uint8_t> BuildKind(const KindCase& c, bool le = true) {
  Builder b(le, false);
  std::vector<Entry> e = c.Tags;
  e.push_back(Short(256, {2}));
  e.push_back(Short(257, {1}));
  e.push_back(Short(259, {1}));
  e.push_back(Long(273, {b.AddData(c.Data)}));
  e.push_back(Long(279, {c.Data.size()}));
  // Tags in a TIFF directory must ascend, and the case's own tags were put in front of the size
  // tags, so the list is sorted before it is written.
  std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& z) { return a.Tag < z.Tag; });
  b.AddIFD(e);
  return b.Build();
}

Entry Bits(std::vector<uint64_t> v) { return Short(258, std::move(v)); }
Entry Photo(uint64_t p) { return Short(262, {p}); }
Entry Spp(uint64_t n) { return Short(277, {n}); }

std::vector<uint8_t> Floats(std::vector<float> v) {
  std::vector<uint8_t> out(v.size() * 4);
  // Copies the floats in the host's byte order. The float cases are written as little-endian
  // files, so the expected values hold on a little-endian host.
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST_F(TiffReaderTest, EveryPhotometricKindAndDepth) {
  // Without a profile the CMYK cases have results that follow from plain arithmetic: C 0, M 128, Y
  // 255, K 0 gives red 255, green 127 and blue 0.
  IEGlobalSettings().UseCMYKProfile = false;
  // A TIFF colour map stores all reds, then all greens, then all blues, so entry i has its parts
  // at i, n + i and 2n + i, with n = 256 for 8-bit pixels and n = 16 for 4-bit ones.
  std::vector<uint64_t> map8(3 * 256, 0), map16(3 * 16, 0);
  // Map values are nominally 16-bit. As none here exceeds 255, the reader must take the map as an
  // 8-bit one and use 10, 20 and 30 as they are; keeping the high bytes would turn the entry
  // black.
  map8[5] = 10, map8[256 + 5] = 20, map8[512 + 5] = 30;  // entry 5, all values below 256
  // These values exceed 255, so the map counts as 16-bit and the high bytes 0xFF, 0x80 and 0x12
  // are expected.
  map16[1] = 0xFF00, map16[16 + 1] = 0x8000, map16[32 + 1] = 0x1234;  // entry 1 of 16
  // Some expected values traced: byte 0x40 is the bits 0 and 1 for the two pixels. The 4-bit
  // sample 8 scales by 17 to 136. The 12-bit bytes FF F1 23 hold 0xFFF and 0x123. Signed 16-bit
  // 0x8000 is the lowest value and gives 0, while 0 lands in the middle at 128. Float RGB is
  // clamped to 0..1 and gamma-encoded, so 0.5 gives 186. Associated alpha is divided out: 50 * 255
  // / 100 rounds to 128, and with alpha 0 the colours stay as stored.
  const KindCase cases[] = {
      {"gray8", {Bits({8}), Photo(1)}, {0, 200}, false, ie24RGB, {0, 0, 0}, {200, 200, 200}},
      {"gray8 native", {Bits({8}), Photo(1)}, {0, 200}, true, ie8g, {0, 0, 0}, {200, 200, 200}},
      {"white is zero",
       {Bits({8}), Photo(0)},
       {0, 200},
       false,
       ie24RGB,
       {255, 255, 255},
       {55, 55, 55}},
      {"1 bit says RGB: white is zero",
       {Bits({1}), Photo(2)},
       {0x40},
       false,
       ie1g,
       {255, 255, 255},
       {0, 0, 0}},
      {"1 bit black is zero",
       {Bits({1}), Photo(1)},
       {0x40},
       false,
       ie1g,
       {0, 0, 0},
       {255, 255, 255}},
      {"4-bit gray scales",
       {Bits({4}), Photo(1)},
       {0xF8},
       false,
       ie24RGB,
       {255, 255, 255},
       {136, 136, 136}},
      {"16-bit big-endian gray",
       {Bits({16}), Photo(1)},
       {0xAB, 0xCD, 0x12, 0x34},
       false,
       ie24RGB,
       {0xAB, 0xAB, 0xAB},
       {0x12, 0x12, 0x12}},
      {"signed 16-bit gray",
       {Bits({16}), Photo(1), Short(339, {2})},
       {0x00, 0x80, 0x00, 0x00},
       false,
       ie24RGB,
       {0, 0, 0},
       {128, 128, 128}},
      {"12-bit gray",
       {Bits({12}), Photo(1)},
       {0xFF, 0xF1, 0x23},
       false,
       ie24RGB,
       {255, 255, 255},
       {0x12, 0x12, 0x12}},
      {"palette, 8-bit map",
       {Bits({8}), Photo(3), Short(320, map8)},
       {5, 0},
       false,
       ie24RGB,
       {10, 20, 30},
       {0, 0, 0}},
      {"palette native",
       {Bits({8}), Photo(3), Short(320, map8)},
       {5, 0},
       true,
       ie8p,
       {10, 20, 30},
       {0, 0, 0}},
      {"palette 4-bit, 16-bit map",
       {Bits({4}), Photo(3), Short(320, map16)},
       {0x10},
       false,
       ie24RGB,
       {0xFF, 0x80, 0x12},
       {0, 0, 0}},
      {"cmyk",
       {Bits({8, 8, 8, 8}), Photo(5), Spp(4)},
       {0, 0, 0, 0, 0, 128, 255, 0},
       false,
       ie24RGB,
       {255, 255, 255},
       {255, 127, 0}},
      {"cmyk native",
       {Bits({8, 8, 8, 8}), Photo(5), Spp(4)},
       {0, 0, 0, 0, 0, 128, 255, 0},
       true,
       ieCMYK,
       {255, 255, 255},
       {255, 127, 0}},
      {"lab",
       {Bits({8, 8, 8}), Photo(8), Spp(3)},
       {255, 0, 0, 0, 0, 0},
       false,
       ie24RGB,
       {255, 255, 255},
       {0, 0, 0}},
      {"ycbcr 1x1",
       {Bits({8, 8, 8}), Photo(6), Spp(3), Short(530, {1, 1})},
       {128, 128, 128, 255, 128, 255},
       false,
       ie24RGB,
       {128, 128, 128},
       {255, 164, 255}},
      {"ycbcr 2x1",
       {Bits({8, 8, 8}), Photo(6), Spp(3), Short(530, {2, 1})},
       {10, 200, 128, 128},
       false,
       ie24RGB,
       {10, 10, 10},
       {200, 200, 200}},
      {"rgb float",
       {Bits({32, 32, 32}), Photo(2), Spp(3), Short(339, {3})},
       Floats({1, 0, 0.5f, -1, 2, 0}),
       false,
       ie24RGB,
       {255, 0, 186},
       {0, 255, 0}},
      {"gray float is stretched",
       {Bits({32}), Photo(1), Short(339, {3})},
       Floats({2, 4}),
       false,
       ie24RGB,
       {0, 0, 0},
       {255, 255, 255}},
      {"rgba unassociated",
       {Bits({8, 8, 8, 8}), Photo(2), Spp(4), Short(338, {2})},
       {10, 20, 30, 40, 1, 2, 3, 255},
       false,
       ie24RGB,
       {10, 20, 30},
       {1, 2, 3},
       40},
      {"rgba associated",
       {Bits({8, 8, 8, 8}), Photo(2), Spp(4), Short(338, {1})},
       {50, 25, 0, 100, 1, 2, 3, 0},
       false,
       ie24RGB,
       {128, 64, 0},
       {1, 2, 3},
       100},
      {"rgba without extra samples",
       {Bits({8, 8, 8, 8}), Photo(2), Spp(4)},
       {10, 20, 30, 40, 1, 2, 3, 255},
       false,
       ie24RGB,
       {10, 20, 30},
       {1, 2, 3},
       40},
      {"rgb + unspecified extra",
       {Bits({8, 8, 8, 8}), Photo(2), Spp(4), Short(338, {0})},
       {10, 20, 30, 40, 1, 2, 3, 255},
       false,
       ie24RGB,
       {10, 20, 30},
       {1, 2, 3}},
      {"gray + alpha",
       {Bits({8, 8}), Photo(1), Spp(2), Short(338, {2})},
       {90, 7, 30, 255},
       false,
       ie24RGB,
       {90, 90, 90},
       {30, 30, 30},
       7},
      {"16-bit gray native",
       {Bits({16}), Photo(1)},
       {0x34, 0x12, 0xFF, 0xFF},
       true,
       ie16g,
       {0x12, 0x12, 0x12},
       {255, 255, 255}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The 16-bit big-endian case is the only one written big-endian.
    const bool le = std::string(c.Name) != "16-bit big-endian gray";
    auto d = Decode(BuildKind(c, le), [&](TIOParams& p) { p.NativePixelFormat = c.Native; });
    ASSERT_TRUE(d->Ok) << d->Reason;
    TIEBitmap& b = d->Bitmap;
    ASSERT_EQ(b.Width(), 2);
    EXPECT_EQ(b.PixelFormat(), c.Format);
    auto rgb = [](const std::array<int, 3>& v) {
      return CreateRGB(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                       static_cast<uint8_t>(v[2]));
    };
    // GetPixels reports RGB for native formats too, which is why a gray or palette case can share
    // its expected colours with its 24-bit twin.
    EXPECT_EQ(b.GetPixels(0, 0), rgb(c.Left));
    EXPECT_EQ(b.GetPixels(1, 0), rgb(c.Right));
    // The channel must exist exactly when the case names an alpha value. An extra sample marked as
    // unspecified (338 = 0) must not become alpha, while a fourth RGB sample with no 338 tag must.
    EXPECT_EQ(b.HasAlphaChannel(), c.AlphaLeft >= 0);
    if (c.AlphaLeft >= 0) {
      EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(0, 0), c.AlphaLeft);
    }
  }
}

TEST_F(TiffReaderTest, SubsampledYCbCrInBlocks) {
  // 3 x 3 picture in 2 x 2 blocks: the right and bottom blocks are partial.
  Builder b(true, false);
  std::vector<uint8_t> d;
  // One row per block, holding four luma values in the order top left, top right, bottom left,
  // bottom right. Block 1 covers columns 2 and 3, so its 60 and 80 fall outside the picture; of
  // block 3 just the 110 is visible.
  const uint8_t luma[4][4] = {
      {10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 0, 0}, {110, 0, 120, 0}};
  // Each block is six bytes, the four luma values and then one Cb and one Cr. Chroma 128 is
  // neutral, so the green value checked below equals the luma.
  for (const auto& blk : luma) d.insert(d.end(), {blk[0], blk[1], blk[2], blk[3], 128, 128});
  // Tag 530 is left out on purpose of the default subsampling. RowsPerStrip is 4 for a height of
  // 3, which makes a single strip with two full rows of blocks.
  b.AddIFD({Short(256, {3}), Short(257, {3}), Short(258, {8, 8, 8}), Short(259, {1}),
            Short(262, {6}), Long(273, {b.AddData(d)}), Short(277, {3}), Short(278, {4}),
            Long(279, {d.size()})});
  auto r = Decode(b.Build());
  ASSERT_TRUE(r->Ok) << r->Reason;
  // Default subsampling is 2 x 2; blocks run left to right, then down.
  EXPECT_EQ(r->Bitmap.GetPixels(0, 0).g, 10);
  EXPECT_EQ(r->Bitmap.GetPixels(1, 0).g, 20);
  EXPECT_EQ(r->Bitmap.GetPixels(0, 1).g, 30);
  EXPECT_EQ(r->Bitmap.GetPixels(1, 1).g, 40);
  EXPECT_EQ(r->Bitmap.GetPixels(2, 0).g, 50);
  EXPECT_EQ(r->Bitmap.GetPixels(2, 1).g, 70);
  EXPECT_EQ(r->Bitmap.GetPixels(0, 2).g, 90);
  EXPECT_EQ(r->Bitmap.GetPixels(2, 2).g, 110);
}

// --- orientation, pages, tiles, SubIFDs, metadata -----------------------------------

// Adds Extra to Tags, replacing entries of the same tag, in tag order.
void Merge(std::vector<Entry>& Tags, const std::vector<Entry>& Extra) {
  for (const Entry& x : Extra) {
    // Removing the old entry first keeps each tag unique in the directory; this is how a test
    // overrides a default such as the width or the compression. If Extra repeats a tag, its last
    // entry wins.
    std::erase_if(Tags, [&](const Entry& t) { return t.Tag == x.Tag; });
    Tags.push_back(x);
  }
  std::sort(Tags.begin(), Tags.end(), [](const Entry& a, const Entry& z) { return a.Tag < z.Tag; });
}

std::vector<uint8_t> Gray(int w, int h, std::vector<Entry> extra = {}, bool le = true) {
  Builder b(le, false);
  std::vector<uint8_t> d;
  // Pixel (x, y) holds y * w + x, wrapping at 256, so a 4 x 2 picture has the rows 0 1 2 3 and 4 5
  // 6 7.
  for (int i = 0; i < w * h; ++i) d.push_back(static_cast<uint8_t>(i));
  std::vector<Entry> e = {Short(256, {static_cast<uint64_t>(w)}),
                          Short(257, {static_cast<uint64_t>(h)}),
                          Short(258, {8}),
                          Short(259, {1}),
                          Short(262, {1}),
                          Long(273, {b.AddData(d)}),
                          Long(279, {d.size()})};
  // Runs after the pixel data is added, so an override changes what the directory claims but not
  // the bytes stored. The damage cases use this to make the two disagree.
  Merge(e, extra);
  b.AddIFD(e);
  return b.Build();
}

TEST_F(TiffReaderTest, OrientationIsAppliedOnlyWhenAsked) {
  // Orientation 6 means the stored picture has to be turned 90 degrees clockwise for display.
  const std::vector<uint8_t> file = Gray(4, 2, {Short(274, {6})});
  auto plain = Decode(file);
  ASSERT_TRUE(plain->Ok);
  EXPECT_EQ(plain->Bitmap.Width(), 4);
  EXPECT_EQ(plain->Params.EXIF_Orientation(), 6);
  EXPECT_EQ(plain->Params.TIFF_Orientation(), 6);
  auto turned = Decode(file, [](TIOParams& p) { p.TIFF_EnableAdjustOrientation = true; });
  ASSERT_TRUE(turned->Ok);
  ASSERT_EQ(turned->Bitmap.Width(), 2);
  ASSERT_EQ(turned->Bitmap.Height(), 4);
  // Clockwise: the top row is the left column read bottom to top.
  EXPECT_EQ(turned->Bitmap.GetPixels(0, 0).g, 4);
  EXPECT_EQ(turned->Bitmap.GetPixels(1, 0).g, 0);
  // Once the pixels are turned the reported orientation must be 1, or code that honours the tag
  // would turn the picture a second time.
  EXPECT_EQ(turned->Params.EXIF_Orientation(), 1);
}

TEST_F(TiffReaderTest, PagesAndTheirCount) {
  Builder b(false, false);
  for (int page = 0; page < 3; ++page) {
    // The pages are filled with 50, 100 and 150, so the value of a pixel tells which page was
    // loaded.
    const std::vector<uint8_t> d(4, static_cast<uint8_t>(50 * (page + 1)));
    b.AddIFD({Short(256, {2}), Short(257, {2}), Short(258, {8}), Short(259, {1}), Short(262, {1}),
              Long(273, {b.AddData(d)}), Long(279, {4}),
              Short(297, {static_cast<uint64_t>(page), 3})});
  }
  // Counting the pages follows these links, so the reader has to notice a directory it has already
  // visited. Otherwise it would loop without end or count more than three pages.
  b.SetNext(2, 0);  // the last page points back at the first
  const std::vector<uint8_t> file = b.Build();
  for (int page = 0; page < 3; ++page) {
    auto d = Decode(file, [&](TIOParams& p) { p.SetTIFF_ImageIndex(page); });
    ASSERT_TRUE(d->Ok) << d->Reason;
    EXPECT_EQ(d->Params.ImageCount(), 3);
    EXPECT_EQ(d->Params.TIFF_PageNumber, page);
    EXPECT_EQ(d->Bitmap.GetPixels(1, 1).g, 50 * (page + 1));
  }
  // Index 3 is one past the last page. The load must fail, yet still report the page count so that
  // a caller can pick a valid index.
  auto missing = Decode(file, [](TIOParams& p) { p.SetTIFF_ImageIndex(3); });
  EXPECT_FALSE(missing->Ok);
  EXPECT_EQ(missing->Params.ImageCount(), 3);
  EXPECT_FALSE(missing->Reason.empty());
}

TEST_F(TiffReaderTest, OneTileAtTheTileSize) {
  const Layout tiles{"tiles", true, false, 0, 1, 8};
  // Tile numbers start at 0, so the four tiles are 0 to 3, and 4, tried further down, must be
  // refused.
  auto d = Decode(BuildRGB(tiles), [](TIOParams& p) { p.TIFF_GetTile = 3; });
  ASSERT_TRUE(d->Ok) << d->Reason;
  ASSERT_EQ(d->Bitmap.Width(), 8);
  ASSERT_EQ(d->Bitmap.Height(), 8);
  // Tile 3 is the bottom-right one (two tiles across): it starts at (8, 8),
  // and its filler beyond the picture is part of the tile.
  EXPECT_EQ(d->Bitmap.GetPixels(0, 0),
            CreateRGB(Sample(8, 8, 0), Sample(8, 8, 1), Sample(8, 8, 2)));
  // Inside this tile the picture covers columns 0 to 4 and rows 0 to 2. Its last pixel is
  // therefore filler, which shows that the tile is not cropped to the picture.
  EXPECT_EQ(d->Bitmap.GetPixels(7, 7), CreateRGB(0xEE, 0xEE, 0xEE));
  auto none = Decode(BuildRGB(tiles), [](TIOParams& p) { p.TIFF_GetTile = 4; });
  EXPECT_FALSE(none->Ok);
}

TEST_F(TiffReaderTest, SubIFDAndMetadata) {
  Builder b(true, false);
  const std::vector<uint8_t> main(4, 10), sub(1, 99);
  std::vector<uint8_t> icc;
  {
    // Any bytes will do: the profile travels with the picture as stored.
    icc.assign(200, 7);
  }
  // Indexes of directories in the order of the AddIFD calls below. The pointers are written before
  // their targets exist, so reordering those calls means changing these numbers.
  const int subDir = 1, exifDir = 2;
  b.AddIFD({Short(256, {2}), Short(257, {2}), Short(258, {8}), Short(259, {1}), Short(262, {1}),
            Ascii(270, "described"), Ascii(271, "Cam"), Long(273, {b.AddData(main)}),
            Long(279, {4}), Rational(282, {100, 1}), Rational(283, {50, 1}), Short(296, {3}),
            IFDPointer(330, subDir), IFDPointer(34665, exifDir), Bytes(34675, 7, icc)});
  b.AddIFD({Short(256, {1}), Short(257, {1}), Short(258, {8}), Short(259, {1}), Short(262, {1}),
            Long(273, {b.AddData(sub)}), Long(279, {1})},
           false);
  // The EXIF directory has no image tags; the main directory reaches it through tag 34665, and it
  // supplies the ISO speed checked below.
  b.AddIFD({Short(34855, {200})}, false);
  const std::vector<uint8_t> file = b.Build();

  auto d = Decode(file);
  ASSERT_TRUE(d->Ok) << d->Reason;
  EXPECT_EQ(d->Bitmap.Width(), 2);
  EXPECT_EQ(d->Params.TIFF_ImageDescription, "described");
  EXPECT_EQ(d->Params.EXIF_ImageDescription, "described");
  EXPECT_EQ(d->Params.EXIF_Make, "Cam");
  EXPECT_TRUE(d->Params.EXIF_HasEXIFData);
  EXPECT_EQ(d->Params.EXIF_ISOSpeedRatings, 200);
  // Unit 3 in tag 296 is the centimetre, so 100 per centimetre becomes 100 * 2.54 = 254 per inch,
  // and 50 becomes 127.
  EXPECT_EQ(d->Params.DpiX(), 254);  // 100 per centimetre
  EXPECT_EQ(d->Params.DpiY(), 127);
  ASSERT_NE(d->Params.InputICCProfile, nullptr);
  EXPECT_EQ(d->Params.InputICCProfile->Raw, icc);
  ASSERT_NE(d->Bitmap.ColorProfile(), nullptr);
  EXPECT_EQ(d->Bitmap.ColorProfile()->Raw, icc);

  // TIFF_SubIndex 0 selects the first directory listed in tag 330, the 1 x 1 picture of value 99,
  // in place of the main 2 x 2 one.
  auto s = Decode(file, [](TIOParams& p) { p.TIFF_SubIndex = 0; });
  ASSERT_TRUE(s->Ok) << s->Reason;
  EXPECT_EQ(s->Bitmap.Width(), 1);
  EXPECT_EQ(s->Bitmap.GetPixels(0, 0).g, 99);
}

// --- damage ---------------------------------------------------------------------

std::vector<uint8_t> Strips(int w, int h, int rps, std::vector<uint64_t> offsets,
                            std::vector<uint64_t> counts, std::vector<Entry> extra = {}) {
  // Offsets and counts go into the directory as given, and no pixel data is added. The caller puts
  // bytes at those places afterwards, or leaves them missing.
  Builder b(true, false);
  std::vector<Entry> e = {Short(256, {static_cast<uint64_t>(w)}),
                          Short(257, {static_cast<uint64_t>(h)}),
                          Short(258, {8}),
                          Short(259, {1}),
                          Short(262, {1}),
                          Long(273, offsets),
                          Short(278, {static_cast<uint64_t>(rps)}),
                          Long(279, counts)};
  Merge(e, extra);
  b.AddIFD(e);
  return b.Build();
}

// Planar gray with an unspecified extra sample, Deflate-compressed: the extra
// plane is never shown, so it is never read and may be missing (offset 0,
// count 0), where decoding the file's header as its data would fail; a
// missing strip of the gray plane is missing, not the file's first bytes.
TEST_F(TiffReaderTest, PlanarPlanesNotShownAreNotRead) {
  auto deflated = [](std::vector<uint8_t> raw) {
    // compressBound gives the worst-case size for the buffer; compress2 then sets n to the length
    // really used. Trimming to n keeps the strip's byte count exact.
    uLongf n = compressBound(raw.size());
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, raw.data(), raw.size(), 9);
    z.resize(n);
    return z;
  };
  auto planar = [&](bool grayMissing) {
    Builder b(true, false);
    const std::vector<uint8_t> r0 = deflated({10, 20, 30, 40}), r1 = deflated({50, 60, 70, 80});
    const uint64_t g0 = b.AddData(r0), g1 = b.AddData(r1);
    // With one row per strip, two rows and two planes, the tables have four entries: gray rows 0
    // and 1, then extra rows 0 and 1. The last two are zero in both variants; grayMissing also
    // clears the second.
    b.AddIFD({Short(256, {4}), Short(257, {2}), Short(258, {8, 8}), Short(259, {8}),
              Short(262, {1}), Long(273, {g0, grayMissing ? 0 : g1, 0, 0}), Short(277, {2}),
              Long(278, {1}), Long(279, {r0.size(), grayMissing ? 0u : r1.size(), 0, 0}),
              Short(284, {2}), Short(338, {0})});
    return b.Build();
  };
  auto whole = Decode(planar(false));
  ASSERT_TRUE(whole->Ok) << whole->Reason;
  EXPECT_EQ(whole->Bitmap.GetPixels(0, 0).g, 10);
  EXPECT_EQ(whole->Bitmap.GetPixels(3, 1).g, 80);
  // Here a plane that is shown lacks its second strip. The load must fail, but row 0 keeps its
  // values and row 1 stays black.
  auto cut = Decode(planar(true));
  EXPECT_FALSE(cut->Ok);
  EXPECT_EQ(cut->Reason, "the file is truncated");
  EXPECT_EQ(cut->Bitmap.GetPixels(2, 0).g, 30);
  EXPECT_EQ(cut->Bitmap.GetPixels(0, 1).g, 0);
}

TEST_F(TiffReaderTest, DamageFailsWithAReasonAndKeepsTheRowsRead) {
  // A 4 x 4 picture in strips of one row; the pixel bytes sit in the header
  // area's tail, written after building.
  auto withPixels = [](std::vector<uint8_t> file, uint64_t at, size_t n) {
    // Grows the file just as far as the pixels need, so it ends right after them. With offset 1000
    // and 8 bytes, the strips at 1000 and 1004 hold 100 to 103 and 104 to 107.
    if (file.size() < at + n) file.resize(at + n);
    for (size_t i = 0; i < n; ++i) file[at + i] = static_cast<uint8_t>(100 + i);
    return file;
  };
  {
    // Strip offsets past the end: the first two rows load, the load fails as truncated.
    std::vector<uint8_t> f = Strips(4, 4, 1, {1000, 1004, 1u << 30, 1u << 30}, {4, 4, 4, 4});
    f = withPixels(f, 1000, 8);
    auto d = Decode(f);
    EXPECT_FALSE(d->Ok);
    EXPECT_EQ(d->Reason, "the file is truncated");
    ASSERT_EQ(d->Bitmap.Height(), 4);
    EXPECT_EQ(d->Bitmap.GetPixels(0, 1).g, 104);
    EXPECT_EQ(d->Bitmap.GetPixels(0, 3).g, 0);  // black, not garbage
  }
  {
    // Fewer strips than the height needs: the same.
    std::vector<uint8_t> f = Strips(4, 4, 1, {1000, 1004}, {4, 4});
    f = withPixels(f, 1000, 8);
    auto d = Decode(f);
    EXPECT_EQ(d->Reason, "the file is truncated");
    EXPECT_EQ(d->Bitmap.GetPixels(3, 1).g, 107);
  }
  {
    // The file ends inside the last strip.
    std::vector<uint8_t> f = Strips(4, 2, 2, {1000}, {8});
    // The strip claims 8 bytes but the file ends after 6. The first row, 100 to 103, is complete
    // and must be kept.
    f = withPixels(f, 1000, 6);
    auto d = Decode(f);
    EXPECT_EQ(d->Reason, "the file is truncated");
    EXPECT_EQ(d->Bitmap.GetPixels(2, 0).g, 102);
  }
  {
    // No RowsPerStrip, several strips: their number tells their height.
    Builder b(true, false);
    // Two strips for four rows mean two rows each. Pixel (1, 3) is then the last byte of the
    // second strip, 8.
    const uint64_t s0 = b.AddData({1, 2, 3, 4}), s1 = b.AddData({5, 6, 7, 8});
    b.AddIFD({Short(256, {2}), Short(257, {4}), Short(258, {8}), Short(259, {1}), Short(262, {1}),
              Long(273, {s0, s1}), Long(279, {4, 4})});
    auto d = Decode(b.Build());
    ASSERT_TRUE(d->Ok) << d->Reason;
    EXPECT_EQ(d->Bitmap.GetPixels(1, 3).g, 8);
  }
  struct BadCase {
    const char* Name;
    std::vector<uint8_t> File;
    // nullptr stands for any non-empty reason, for cases where the exact wording is not fixed.
    const char* Reason;
  };
  // The directory has a width but no height and links to itself. The reader must stop following
  // the link and then report the missing size.
  Builder loop(true, false);
  loop.AddIFD({Short(256, {1})});
  loop.SetNext(0, 0);
  std::vector<uint8_t> notTiff = Gray(2, 2);
  notTiff[0] = 'X';
  // Most cases start from a valid Gray file and override a few tags. The file listed under
  // "samples differ" is a placeholder that the loop below replaces.
  const BadCase bad[] = {
      {"compressed", Gray(2, 2, {Short(259, {99})}), "TIFF compression 99 is not supported yet"},
      {"no strips",
       [] {
         Builder b(true, false);
         b.AddIFD({Short(256, {2}), Short(257, {2}), Short(258, {8}), Short(262, {1})});
         return b.Build();
       }(),
       "the TIFF file has no image data"},
      {"zero width", Gray(0, 2), "the TIFF image has no valid size"},
      {"samples differ", Gray(2, 2, {Short(277, {3}), Short(262, {2})}), nullptr},
      {"huge", Gray(2, 2, {Long(256, {1u << 30}), Long(257, {1u << 30})}),
       "the picture is larger than this viewer allows"},
      {"loop without an image", loop.Build(), "the TIFF image has no valid size"},
      {"not a TIFF", notTiff, "not a TIFF file, or its header is damaged"},
      {"YCbCr blocks with an extra sample",
       Gray(4, 4, {Short(258, {8, 8, 8, 8}), Short(262, {6}), Short(277, {4}), Short(530, {2, 2})}),
       "this TIFF YCbCr subsampling is not supported"},
  };
  for (const BadCase& c : bad) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = c.File;
    // Gray cannot be used for this, since its strip holds one byte per pixel. Bits of 8, 8 and 16
    // make 4 bytes per pixel, so the 2 x 2 picture needs the 16 bytes given here, and the unequal
    // depths are the reason to fail.
    if (std::string(c.Name) == "samples differ") {
      // Rewrite BitsPerSample as 8, 8, 16.
      Builder b(true, false);
      b.AddIFD({Short(256, {2}), Short(257, {2}), Short(258, {8, 8, 16}), Short(259, {1}),
                Short(262, {2}), Long(273, {b.AddData(std::vector<uint8_t>(16))}), Short(277, {3}),
                Long(279, {16})});
      file = b.Build();
    }
    auto d = Decode(file);
    EXPECT_FALSE(d->Ok);
    if (c.Reason) {
      EXPECT_EQ(d->Reason, c.Reason);
    } else {
      EXPECT_FALSE(d->Reason.empty());
    }
  }
}

}  // namespace
