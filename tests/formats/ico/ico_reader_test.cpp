// The fixtures list only the leading fields of an image that matter to them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/ico/icoreader.h"
#include "load/glideio.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "load/loaders.h"
#include "io/stream.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "tests/formats/ico/ico_builder.h"
#include "support/core/testfolder.h"

using namespace icotest;
namespace fs = std::filesystem;

namespace {

// What one direct call of a reader leaves behind. The progress record points at Aborted and Reason
// while the reader runs, so they live here, in an object on the heap that does not move when it is
// returned.
struct Decoded {
  bool Aborted = false;
  std::string Reason;
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TIEMask> Mask;
};

// Calls the reader itself, not the load step, so the mask comes back apart from the bitmap and a
// test can look at each. An index outside the file is passed on as it is, for the reader to
// refuse.
std::unique_ptr<Decoded> Decode(const Bytes& file, bool cursor = false, int32_t index = 0,
                                bool native = false) {
  auto d = std::make_unique<Decoded>();
  d->Params->NativePixelFormat = native;
  d->Params->SetImageIndex(index);
  TIEMemoryStream stream(file);
  TProgressRec progress;
  progress.Aborting = &d->Aborted;
  progress.Reason = &d->Reason;
  // In both calls the false before the mask means the mask is wanted, and the last false asks for
  // the picture and not just the header.
  if (cursor)
    ReadCURImage(stream, *d->Bitmap, *d->Params, false, d->Mask, progress, false);
  else
    ReadICOImage(stream, *d->Bitmap, *d->Params, 0, false, d->Mask, progress, false);
  return d;
}

// The picture as 0xRRGGBB values, row by row; ie1g pixels as white or black.
std::vector<uint32_t> Pixels(TIEBitmap& b) {
  // A 1-bit row holds its leftmost pixel in the top bit: x = 10 is byte 1, bit 0x20. Other formats
  // are read as three bytes a pixel, blue first, so an ie8p bitmap must not be passed here.
  std::vector<uint32_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* row = b.GetScanline(y);
      if (b.PixelFormat() == ie1g) {
        v.push_back((row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0);
      } else {
        const uint8_t* p = row + x * 3;
        v.push_back((p[2] << 16) | (p[1] << 8) | p[0]);
      }
    }
  return v;
}

// Row by row from the top, in the same order as Pixels: 0 is transparent, 255 opaque, and values
// between come from stored alpha bytes.
std::vector<int> MaskValues(const TIEMask& m) {
  std::vector<int> v;
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) v.push_back(m.GetPixel(x, y));
  return v;
}

constexpr uint32_t W = 0xFFFFFF, K = 0;

// One icon together with the format, colours and mask its decode must give, the last two listed
// row by row from the top.
struct BitCountCase {
  const char* Name;
  IconImage Image;
  TIEPixelFormat Format;
  std::vector<uint32_t> Rgb;
  std::vector<int> Alpha;  // empty: no mask comes back
};

// Where an image is changed after a push, the case already in the list holds its own copy. With no
// background chosen, transparent pixels of palette images come out white, while those of 24 and 32
// bits keep their stored colour.
std::vector<BitCountCase> BitCountCases() {
  std::vector<BitCountCase> cases;
  {
    // Colour bits 0 1 0 1 under AND bits 0 0 1 1: black, white, transparent,
    // and screen-inverting, which shows black on the white background.
    IconImage im{4, 1, 1, {0x000000, 0xFFFFFF}, {{0x50}}, {{0x30}}};
    cases.push_back({"1 bit", im, ie1g, {K, W, W, K}, {255, 255, 0, 0}});
    // Swapping the table swaps only the two opaque pixels. The pixels under set AND bits stay
    // white and black, so there the result follows the index bit and not the table's colour.
    im.Palette = {0xFFFFFF, 0x000000};
    cases.push_back({"1 bit, white first in the table", im, ie1g, {W, K, W, K}, {255, 255, 0, 0}});
  }
  {
    // Two indices share a byte, high half first: 0x12 0x30 gives 1, 2, 3 and a spare half. The AND
    // bits 0x40 hide the second pixel of the top row, so its green becomes white. The lower row is
    // 3, 0, 1: blue, black, red.
    IconImage im{3,
                 2,
                 4,
                 {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                 {{0x12, 0x30}, {0x30, 0x10}},
                 {{0x40}, {0x00}}};
    cases.push_back({"4 bits, odd width",
                     im,
                     ie24RGB,
                     {0xFF0000, W, 0x0000FF, 0x0000FF, 0x000000, 0xFF0000},
                     {255, 0, 255, 255, 255, 255}});
  }
  {
    IconImage im{2, 1, 8, {}, {{5, 200}}, {{0x80}}};
    im.Palette.resize(256);
    im.Palette[5] = 0x123456;
    im.Palette[200] = 0xABCDEF;
    cases.push_back({"8 bits", im, ie24RGB, {W, 0xABCDEF}, {0, 255}});
    // With no AND bit set, index 5 shows its own colour, and no mask comes back because nothing is
    // transparent.
    im.AndRows = {{0x00}};
    cases.push_back({"8 bits, opaque mask", im, ie24RGB, {0x123456, 0xABCDEF}, {}});
  }
  {
    // Bytes 3, 2, 1 are blue, green, red, so the first pixel reads 0x010203. AND bits 0x40 make
    // the second one transparent.
    IconImage im{2, 1, 24, {}, {{3, 2, 1, 6, 5, 4}}, {{0x40}}};
    cases.push_back({"24 bits keep the colour of transparent pixels",
                     im,
                     ie24RGB,
                     {0x010203, 0x040506},
                     {255, 0}});
    // No AND rows are stored at all, so the data ends after the colours. At 24 bits that is
    // accepted, whereas an 8-bit icon cut there fails as truncated.
    im.AndRows.clear();
    cases.push_back({"24 bits without a mask are opaque", im, ie24RGB, {0x010203, 0x040506}, {}});
  }
  {
    // The AND bits 0xC0 would hide both pixels, yet the mask must hold the stored alpha, 0x80 and
    // 0xFF.
    IconImage im{2, 1, 32, {}, {{3, 2, 1, 0x80, 6, 5, 4, 0xFF}}, {{0xC0}}};
    cases.push_back({"32 bits: the alpha bytes win over the AND mask",
                     im,
                     ie24RGB,
                     {0x010203, 0x040506},
                     {0x80, 0xFF}});
    // With 0 in every alpha byte the alpha would hide the whole picture, so the AND bits 0x80 are
    // used: only the first pixel is transparent.
    im.ColorRows = {{3, 2, 1, 0, 6, 5, 4, 0}};
    im.AndRows = {{0x80}};
    cases.push_back({"32 bits, alpha all 0: the AND mask decides",
                     im,
                     ie24RGB,
                     {0x010203, 0x040506},
                     {0, 255}});
  }
  return cases;
}

TEST(IcoReader, DecodesEachBitCountWithItsMask) {
  for (const BitCountCase& c : BitCountCases()) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(BuildIcon({c.Image}));
    ASSERT_FALSE(d->Aborted) << d->Reason;
    TIEBitmap& b = *d->Bitmap;
    ASSERT_EQ(b.Width(), c.Image.Width);
    ASSERT_EQ(b.Height(), c.Image.Height);
    EXPECT_EQ(b.PixelFormat(), c.Format);
    EXPECT_EQ(Pixels(b), c.Rgb);
    if (c.Alpha.empty()) {
      EXPECT_FALSE(d->Mask);
    } else {
      ASSERT_TRUE(d->Mask);
      EXPECT_EQ(MaskValues(*d->Mask), c.Alpha);
    }
    // Palette images report one sample of the full bit count, so 4 bits gives 4 and 1. Direct
    // colours report 8 bits a sample, with 3 samples at 24 bits and 4 at 32.
    const int bits = c.Image.BitCount;
    EXPECT_EQ(d->Params->BitsPerSample, bits <= 8 ? bits : 8);
    EXPECT_EQ(d->Params->SamplesPerPixel, bits <= 8 ? 1 : (bits == 32 ? 4 : 3));
    EXPECT_EQ(d->Params->ICO_Format, ieifICO);
  }
}

TEST(IcoReader, TransparentPixelsTakeTheChosenBackground) {
  // Both pixels use index 0, so only the AND bit tells them apart.
  IconImage im{2, 1, 8, {0x102030}, {{0, 0}}, {{0x40}}};
  TIEMemoryStream s(BuildIcon({im}));
  TIEBitmap b;
  TIOParams p;
  // The fields of TRGB run blue, green, red, so this is 0x112233.
  p.ICO_Background = TRGB{0x33, 0x22, 0x11};
  bool aborted = false;
  TProgressRec pr;
  pr.Aborting = &aborted;
  std::unique_ptr<TIEMask> mask;
  ReadICOImage(s, b, p, 0, true, mask, pr, false);
  ASSERT_FALSE(aborted);
  EXPECT_FALSE(mask);  // IgnoreMask: colours only
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0x102030, 0x112233}));
}

TEST(IcoReader, NativeFormatKeepsPaletteIndices) {
  // Byte 0x10 holds indices 1 and 0, which the native format spreads over one byte each. The
  // hidden first pixel keeps index 1 and is not painted with the background; only the mask marks
  // it.
  IconImage im{2, 1, 4, {0x000000, 0xFF0000}, {{0x10}}, {{0x80}}};
  auto d = Decode(BuildIcon({im}), false, 0, true);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie8p);
  EXPECT_EQ(d->Bitmap->GetScanline(0)[0], 1);
  EXPECT_EQ(d->Bitmap->GetScanline(0)[1], 0);
  ASSERT_TRUE(d->Mask);
  EXPECT_EQ(MaskValues(*d->Mask), (std::vector<int>{0, 255}));
  // The full table for 4 bits, 2^4, though only two colours were given: the builder pads the rest
  // with black.
  EXPECT_EQ(d->Params->ColorMapCount(), 16);
}

// Three entries that differ in size or colour, so a test can tell which one was decoded. The last
// has 0 as its bit count in the directory and 16 as its colour count, from which 4 bits must
// follow.
std::vector<IconImage> ThreeEntries() {
  IconImage a{1, 1, 24, {}, {{1, 1, 1}}, {{0}}};
  IconImage b{2, 2, 24, {}, {{2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2}}, {{0}, {0}}};
  IconImage c{1, 1, 4, {0, 0x0A0B0C}, {{0x10}}, {{0}}};
  c.EntryColors = 16;
  c.EntryWord6 = 0;
  return {a, b, c};
}

TEST(IcoReader, TheImageIndexChoosesTheEntry) {
  const Bytes file = BuildIcon(ThreeEntries());
  auto d = Decode(file, false, 2);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(Pixels(*d->Bitmap), std::vector<uint32_t>{0x0A0B0C});
  EXPECT_EQ(d->Params->ImageCount(), 3);
  // Sizes and bit counts are filled in for all the entries, not just the chosen one.
  EXPECT_EQ(d->Params->ICO_Sizes[1].cx, 2);
  EXPECT_EQ(d->Params->ICO_Sizes[1].cy, 2);
  EXPECT_EQ(d->Params->ICO_BitCount[0], 24);
  EXPECT_EQ(d->Params->ICO_BitCount[2], 4);  // from the colour count
  // The slot after the last entry is zero.
  EXPECT_EQ(d->Params->ICO_Sizes[3].cx, 0);
  // The first index past the end and one below 0: both must abort and leave the bitmap empty.
  for (int32_t bad : {3, -1}) {
    auto e = Decode(file, false, bad);
    EXPECT_TRUE(e->Aborted) << bad;
    EXPECT_TRUE(e->Bitmap->IsEmpty()) << bad;
  }
}

TEST(IcoReader, EntriesOf256TakeTheHeaderSize) {
  IconImage im{256, 256, 1, {0, 0xFFFFFF}, {}, {}};
  // A directory size is one byte and cannot hold 256, so it holds 0 and the true size comes from
  // the image header.
  im.EntryWidth = im.EntryHeight = 0;
  // 256 pixels at 1 bit are 32 bytes, already a multiple of 4, so the rows need no padding.
  im.ColorRows.assign(256, Bytes(32, 0xFF));
  im.AndRows.assign(256, Bytes(32, 0));
  auto d = Decode(BuildIcon({im}));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Bitmap->Width(), 256);
  EXPECT_EQ(d->Bitmap->Height(), 256);
  EXPECT_EQ(d->Params->ICO_Sizes[0].cx, 256);
  EXPECT_FALSE(d->Mask);
}

TEST(IcoReader, BadFilesAbortWithAReason) {
  IconImage good{2, 2, 4, {0, 0xFF}, {{0x11}, {0x11}}, {{0}, {0}}};
  std::vector<std::pair<const char*, Bytes>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header cut short", {0, 0, 1}});
  {
    IconImage im = good;
    im.EntryReserved = 1;
    im.EntryWidth = 3;
    cases.push_back({"reserved byte set, width and height differ", BuildIcon({im})});
  }
  {
    Bytes f = BuildIcon({good});
    // The file header and directory entry are whole, but only 30 of the 40 bytes of the image
    // header remain.
    f.resize(6 + 16 + 30);
    cases.push_back({"image beyond the end of the file", f});
  }
  {
    Bytes f = BuildIcon({good});
    // Leaves the 6-byte header and 4 of the 16 bytes of the only directory entry.
    f.resize(10);
    cases.push_back({"directory cut short", f});
  }
  {
    IconImage im = good;
    // An explicit 0 is written as it stands, where -1 would take the image's own count. The
    // directory's colour count is 0 as well, so nothing is left to derive the depth from.
    im.HeaderBitCount = 0;
    im.EntryWord6 = 0;
    cases.push_back({"no bit count anywhere", BuildIcon({im})});
  }
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    auto d = Decode(file);
    EXPECT_TRUE(d->Aborted);
    EXPECT_FALSE(d->Reason.empty());
    EXPECT_TRUE(d->Bitmap->IsEmpty());
  }
}

TEST(IcoReader, AMissingMaskKeepsTheColoursAndFailsAsTruncated) {
  // The empty last list stores no AND rows, so the data ends right after the colours. The call
  // must abort and still hand back the four green pixels, unlike the bad files above, which leave
  // the bitmap empty.
  IconImage im{2, 2, 8, {0, 0x00FF00}, {{1, 1}, {1, 1}}, {}};
  auto d = Decode(BuildIcon({im}));
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, "the file is truncated");
  EXPECT_EQ(Pixels(*d->Bitmap), std::vector<uint32_t>(4, 0x00FF00));
}

TEST(IcoReader, ABitmapFileNamedIconIsReadAsABitmap) {
  bmptest::BmpSpec s;
  s.Width = 1;
  s.Height = 1;
  // Blue comes first, giving 0x102030. The reader has to tell the bitmap by its content, since
  // Decode passes no file name.
  s.Pixels = {0x30, 0x20, 0x10, 0};
  auto d = Decode(bmptest::BuildBmp(s));
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(Pixels(*d->Bitmap), std::vector<uint32_t>{0x102030});
  EXPECT_EQ(d->Params->ImageCount(), 1);
}

TEST(CurReader, HotSpotSizeAndAnOpaqueMask) {
  IconImage im{2, 1, 32, {}, {{3, 2, 1, 0xFF, 6, 5, 4, 0xFF}}, {{0x00}}};
  // In a cursor's directory these two words are the hot spot, x then y, where an icon has its
  // planes and bit count.
  im.EntryWord4 = 5;
  im.EntryWord6 = 7;
  auto d = Decode(BuildIcon({im}, 2), true);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->CUR_XHotSpot, 5);
  EXPECT_EQ(d->Params->CUR_YHotSpot, 7);
  // Cursors report the whole pixel as one sample of 32 bits, where a 32-bit icon reports four of
  // 8.
  EXPECT_EQ(d->Params->SamplesPerPixel, 1);
  EXPECT_EQ(d->Params->BitsPerSample, 32);
  EXPECT_EQ(Pixels(*d->Bitmap), (std::vector<uint32_t>{0x010203, 0x040506}));
  // Unlike an icon's, a cursor's mask comes back even when it is all opaque.
  ASSERT_TRUE(d->Mask);
  EXPECT_EQ(MaskValues(*d->Mask), (std::vector<int>{255, 255}));
}

TEST(CurReader, TheEntryGivesTheSizeAndTheIndexIsChecked) {
  // A header that claims more than the entry: the entry's size is decoded.
  IconImage im{1, 1, 1, {0, 0xFFFFFF}, {{0x80}}, {{0x00}}};
  // Left alone, the builder would write its plane count and bit count here, and a cursor would
  // take them as a hot spot of (1, 1).
  im.EntryWord4 = im.EntryWord6 = 0;
  Bytes file = BuildIcon({im}, 2);
  auto d = Decode(file, true);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(Pixels(*d->Bitmap), std::vector<uint32_t>{W});
  EXPECT_EQ(d->Params->ImageCount(), 1);
  auto e = Decode(file, true, 1);
  EXPECT_TRUE(e->Aborted);
}

// --- through the load step ----------------------------------------------------------------

class IcoLoadTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    return folder_.Write(name, bytes);
  }
  gstest::TTestFolder folder_{"gs_ico_"};
  const fs::path& dir_ = folder_.Dir();
};

TEST_F(IcoLoadTest, TheMaskBecomesTheAlphaChannel) {
  // AND bits 0x40 in the top row hide only the pixel at column 1. The same column is checked in
  // the lower row, so a mask joined upside down would fail.
  IconImage im{3, 2, 4, {0x000000, 0xFF0000}, {{0x10, 0x10}, {0x11, 0x10}}, {{0x40}, {0x00}}};
  const std::string name = Write("icon.ico", BuildIcon({im}));
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(name, true)) << io.LastError();
  EXPECT_EQ(io.Params().FileType, ioICO);
  TIEBitmap& b = *io.IEBitmap();
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->GetScanline(0)[1], 0);
  EXPECT_EQ(b.AlphaChannel()->GetScanline(0)[0], 255);
  EXPECT_EQ(b.AlphaChannel()->GetScanline(1)[1], 255);
}

TEST_F(IcoLoadTest, TheSuffixChoosesTheEntryAndCursorsLoad) {
  const std::string name = Write("three.ico", BuildIcon(ThreeEntries()));
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(name + "::1", true)) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->Width(), 2);
  EXPECT_EQ(io.Params().ImageCount(), 3);
  // Index 3 is one past the last entry; the load must fail with a reason even though the file
  // itself is good.
  EXPECT_FALSE(io.LoadFromFile(name + "::3", true));
  EXPECT_FALSE(io.LastError().empty());

  IconImage cur{1, 1, 24, {}, {{9, 9, 9}}, {{0}}};
  cur.EntryWord4 = 0;
  cur.EntryWord6 = 0;
  const std::string c = Write("arrow.cur", BuildIcon({cur}, 2));
  TGlideIO fresh;
  ASSERT_TRUE(fresh.LoadFromFile(c, true)) << fresh.LastError();
  EXPECT_EQ(fresh.Params().FileType, ioCUR);
  // The cursor is fully opaque, but its mask is still returned and so becomes an alpha channel.
  EXPECT_TRUE(fresh.IEBitmap()->HasAlphaChannel());
}

Bytes PngRgba(int w, int h, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer the call only works out the size; the second call writes the stream and sets
  // size to the bytes used. A row stride of 0 means the rows are tightly packed.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

TEST_F(IcoLoadTest, PngEntriesGoToThePngReader) {
  IconImage bmp{1, 1, 24, {}, {{1, 2, 3}}, {{0}}};
  IconImage png;
  png.Raw = PngRgba(2, 2, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 9, 9, 9, 255});
  // A Raw image has no Width or Height for the builder to fall back on; without these the entry
  // would carry 0, which stands for 256.
  png.EntryWidth = png.EntryHeight = 2;
  png.BitCount = 32;
  const std::string name = Write("mixed.ico", BuildIcon({bmp, png}));
  {
    // The header alone needs no PNG reader.
    TIEMemoryStream s(BuildIcon({bmp, png}));
    TIEBitmap b;
    TIOParams p;
    p.SetImageIndex(1);
    bool aborted = false;
    TProgressRec pr;
    pr.Aborting = &aborted;
    std::unique_ptr<TIEMask> mask;
    // The last argument, true, stops after the header, so the format, size and count must be known
    // without decoding the PNG stream.
    ReadICOImage(s, b, p, 0, false, mask, pr, true);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(p.ICO_Format, ieifPNG);
    EXPECT_EQ(p.Width, 2);
    EXPECT_EQ(p.ImageCount(), 2);
  }
  const TIELoader* loader = IEFindLoader(ioPNG);
  if (!loader || !loader->Load) GTEST_SKIP() << "the loader table has no PNG reader yet";
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(name + "::1", true)) << io.LastError();
  // The file stays an icon, with its own count and index, although another reader decodes the
  // entry; that reader's values must not replace them.
  EXPECT_EQ(io.Params().FileType, ioICO);
  EXPECT_EQ(io.Params().ICO_Format, ieifPNG);
  EXPECT_EQ(io.Params().ImageCount(), 2);
  EXPECT_EQ(io.Params().ImageIndex(), 1);
  TIEBitmap& b = *io.IEBitmap();
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 2);
  // The second pixel has alpha 0 yet keeps its green: the background is not painted into PNG
  // entries.
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x090909}));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->GetScanline(0)[1], 0);
  EXPECT_EQ(b.AlphaChannel()->GetScanline(1)[0], 128);
}

}  // namespace
