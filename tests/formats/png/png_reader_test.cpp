// The PNG reader on fixtures made here: pixel format choices, transparency
// PngSuite does not cover, interlacing, damaged and truncated data, the
// allocation bound and the metadata chunks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/colorprofile.h"
#include "common/settings.h"
#include "load/glideio.h"
#include "io/iotypes.h"
#include "tests/formats/png/png_support.h"

using namespace pngtest;

namespace {

// Rows of Width x Height pixels of Channels samples with a pattern that
// differs in every sample, packed for BitDepth.
std::vector<Bytes> PatternRows(int w, int h, int channels, int depth) {
  std::vector<Bytes> rows;
  // For 16 bits this is 65535; sample values are masked with it, so they use the full range of the
  // depth.
  const uint32_t max = (1u << depth) - 1;
  for (int y = 0; y < h; ++y) {
    Bytes r;
    uint32_t acc = 0;
    int bits = 0;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const uint32_t v =
            (static_cast<uint32_t>(x * 37 + y * 101 + c * 53) * 2654435761u >> 7) & max;
        if (depth == 16) {
          r.push_back(static_cast<uint8_t>(v >> 8));
          r.push_back(static_cast<uint8_t>(v));
        } else {
          // Samples pack from the top bit down. The depths that reach this branch divide 8, so the
          // count hits 8 exactly and no sample straddles two bytes.
          acc = acc << depth | v;
          bits += depth;
          if (bits == 8) {
            r.push_back(static_cast<uint8_t>(acc));
            acc = 0;
            bits = 0;
          }
        }
      }
    // Fills up the last byte with zeros on the right: 19 one-bit samples leave 3 bits, which move
    // up by 5. Each row starts on a new byte, as PNG requires.
    if (bits) r.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    rows.push_back(r);
  }
  return rows;
}

// Samples stored per pixel. Palette pictures fall under the default, since a pixel is a single
// index there.
int Channels(int ct) {
  switch (ct) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

PngPicture Pattern(int w, int h, int ct, int depth, bool interlaced = false) {
  PngPicture s;
  s.Width = w;
  s.Height = h;
  s.ColorType = ct;
  s.BitDepth = depth;
  s.Interlaced = interlaced;
  s.Rows = PatternRows(w, h, Channels(ct), depth);
  // One entry for each value the depth can hold, so no index in the rows points past the palette.
  // The casts wrap: red of entry 40 is 280, stored as 24.
  if (ct == PNG_COLOR_TYPE_PALETTE)
    for (int i = 0; i < (1 << depth); ++i)
      s.Palette.push_back(png_color{static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i),
                                    static_cast<png_byte>(i * 3 + 1)});
  return s;
}

// Row by row, so pixel x,y is at y * Width + x and the first n rows are a prefix that can be
// compared by itself.
std::vector<std::array<uint16_t, 4>> AllPixels(TIEBitmap& b) {
  std::vector<std::array<uint16_t, 4>> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) v.push_back(Rgba16(b, x, y));
  return v;
}

// --- pixel formats ------------------------------------------------------------------

struct FormatCase {
  const char* Name;
  int ColorType, BitDepth;
  // Native asks the reader to keep the file's own pixel format. Trns adds a tRNS chunk: alpha
  // values for palette pictures, a key colour for the others.
  bool Native, Trns;
  TIEPixelFormat Expected;
  bool Alpha;
};

// Native changes the result for 8-bit gray, 16-bit gray and 8-bit palette pictures; the 4-bit and
// RGBA rows with it set still expect ie24RGB. One-bit gray gives ie1g, while a one-bit palette
// gives ie24RGB because its two colours can be any.
const FormatCase kFormatCases[] = {
    {"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false, ie1g, false},
    {"gray1_trns", PNG_COLOR_TYPE_GRAY, 1, false, true, ie1g, true},
    {"gray4", PNG_COLOR_TYPE_GRAY, 4, false, false, ie24RGB, false},
    {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false, ie24RGB, false},
    {"gray8_native", PNG_COLOR_TYPE_GRAY, 8, true, false, ie8g, false},
    {"gray8_native_trns", PNG_COLOR_TYPE_GRAY, 8, true, true, ie8g, true},
    {"gray16", PNG_COLOR_TYPE_GRAY, 16, false, false, ie24RGB, false},
    {"gray16_native", PNG_COLOR_TYPE_GRAY, 16, true, false, ie16g, false},
    {"gray4_native", PNG_COLOR_TYPE_GRAY, 4, true, false, ie24RGB, false},
    {"pal1", PNG_COLOR_TYPE_PALETTE, 1, false, false, ie24RGB, false},
    {"pal1_trns", PNG_COLOR_TYPE_PALETTE, 1, false, true, ie24RGB, true},
    {"pal2_trns", PNG_COLOR_TYPE_PALETTE, 2, false, true, ie24RGB, true},
    {"pal8", PNG_COLOR_TYPE_PALETTE, 8, false, false, ie24RGB, false},
    {"pal8_native", PNG_COLOR_TYPE_PALETTE, 8, true, false, ie8p, false},
    {"pal8_native_trns", PNG_COLOR_TYPE_PALETTE, 8, true, true, ie8p, true},
    {"pal4_native", PNG_COLOR_TYPE_PALETTE, 4, true, false, ie24RGB, false},
    {"graya8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, ie24RGB, true},
    {"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, false, true, ie24RGB, true},
    {"rgba16_native", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, ie24RGB, true},
};

// libpng's own RGBA decode (its simplified API takes 16-bit files as linear
// light, so it serves the lower depths only).
std::vector<uint8_t> LibpngRgba(const Bytes& file) {
  png_image ref{};
  ref.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> px;
  // A failure returns an empty vector, which the caller's size check then reports.
  if (!png_image_begin_read_from_memory(&ref, file.data(), file.size())) return px;
  // The format has to be set before the size is taken, since PNG_IMAGE_SIZE depends on it: 19 x 11
  // pixels of 4 bytes give 836.
  ref.format = PNG_FORMAT_RGBA;
  px.resize(PNG_IMAGE_SIZE(ref));
  if (!png_image_finish_read(&ref, nullptr, px.data(), 0, nullptr)) px.clear();
  png_image_free(&ref);
  return px;
}

// RGBA of a 16-bit picture as high bytes, straight from its rows.
std::vector<uint8_t> Expected16(const PngPicture& s) {
  std::vector<uint8_t> px;
  const int n = Channels(s.ColorType);
  for (const Bytes& r : s.Rows)
    for (int x = 0; x < s.Width; ++x) {
      // PNG stores 16-bit samples high byte first, so p[0], p[2] and p[4] are the high bytes of
      // the first three samples.
      const uint8_t* p = &r[static_cast<size_t>(x) * n * 2];
      auto sample = [p](int i) { return static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]); };
      const bool gray = n <= 2;
      const uint8_t rgb[3] = {p[0], gray ? p[0] : p[2], gray ? p[0] : p[4]};
      uint8_t a = 255;
      // Alpha is the last sample: p[2] for gray with alpha, p[6] for RGBA.
      if (n == 2 || n == 4) a = p[2 * (n - 1)];
      // The key is compared at all 16 bits. A pixel that shares just the high bytes with it stays
      // opaque, which a reader that first reduces to 8 bits would get wrong.
      if (s.TransColor &&
          (gray ? sample(0) == s.TransColor->gray
                : sample(0) == s.TransColor->red && sample(1) == s.TransColor->green &&
                      sample(2) == s.TransColor->blue))
        a = 0;
      px.insert(px.end(), {rgb[0], rgb[1], rgb[2], a});
    }
  return px;
}

class PngFormat : public ::testing::TestWithParam<FormatCase> {};

// Each choice of pixel format, non-interlaced and interlaced, gives the same
// pixels as libpng's own RGBA decode of the file.
TEST_P(PngFormat, PixelFormatAndPixelsMatchLibpng) {
  const FormatCase& c = GetParam();
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    PngPicture s = Pattern(19, 11, c.ColorType, c.BitDepth, interlaced);
    // s keeps a pointer to this, so it must live until WritePng has run.
    png_color_16 key{};
    if (c.Trns && c.ColorType == PNG_COLOR_TYPE_PALETTE) {
      s.Trans = {0, 90, 255, 17};
      // tRNS may not have more entries than the palette: the one-bit case keeps 0 and 90. In
      // larger palettes the entries after the fourth have no value and count as opaque.
      s.Trans.resize(std::min<size_t>(s.Trans.size(), s.Palette.size()));
    } else if (c.Trns) {
      // The value of the first sample, so that the key is met.
      const Bytes& r = s.Rows[0];
      // Below 16 bits the first sample sits in the top bits of the first byte, so one-bit gray
      // takes r[0] >> 7. The key cases at those depths are gray, so green and blue can stay 0.
      const uint16_t v = c.BitDepth == 16 ? static_cast<uint16_t>(r[0] << 8 | r[1])
                                          : static_cast<uint16_t>(r[0] >> (8 - c.BitDepth));
      key.gray = key.red = v;
      key.green = c.BitDepth == 16 ? static_cast<uint16_t>(r[2] << 8 | r[3]) : 0;
      key.blue = c.BitDepth == 16 ? static_cast<uint16_t>(r[4] << 8 | r[5]) : 0;
      s.TransColor = &key;
    }
    const Bytes file = WritePng(s);
    ASSERT_FALSE(file.empty());
    auto d = Decode(file, c.Native);
    ASSERT_FALSE(d->Aborted) << d->Reason;
    TIEBitmap& b = *d->Bitmap;
    EXPECT_EQ(b.PixelFormat(), c.Expected);
    EXPECT_EQ(b.AlphaChannelOpt() != nullptr, c.Alpha);

    // 16-bit pictures are checked against their own rows and the rest against libpng; both give
    // four 8-bit values per pixel.
    const std::vector<uint8_t> px = c.BitDepth == 16 ? Expected16(s) : LibpngRgba(file);
    ASSERT_EQ(px.size(), static_cast<size_t>(b.Width()) * b.Height() * 4);
    // No new pixel is started after three mismatches, so a wholly wrong picture does not flood the
    // log.
    int bad = 0;
    for (int y = 0; y < b.Height() && bad < 3; ++y)
      for (int x = 0; x < b.Width() && bad < 3; ++x) {
        const auto got = Rgba16(b, x, y);
        for (int ch = 0; ch < 4; ++ch) {
          const int want = px[(static_cast<size_t>(y) * b.Width() + x) * 4 + ch];
          // Colour under full transparency is not defined by the simplified API.
          if (ch < 3 && px[(static_cast<size_t>(y) * b.Width() + x) * 4 + 3] == 0) continue;
          // Rgba16 gives 16-bit channels; the high byte is what the 8-bit reference can be
          // compared with.
          const int have = got[ch] >> 8;
          if (have != want) {
            ADD_FAILURE() << x << "," << y << " channel " << ch << ": " << have << " vs " << want;
            ++bad;
          }
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Png, PngFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PngReader, SixteenBitGrayKeepsItsFullPrecisionInNativeFormat) {
  PngPicture s = Pattern(5, 2, PNG_COLOR_TYPE_GRAY, 16);
  // The first sample becomes 0x1234. A decode that went through 8 bits would lose the low byte
  // 0x34.
  s.Rows[0][0] = 0x12;
  s.Rows[0][1] = 0x34;
  auto d = Decode(WritePng(s), true);
  ASSERT_EQ(d->Bitmap->PixelFormat(), ie16g);
  EXPECT_EQ(d->Bitmap->GetPixels_ie16g(0, 0), 0x1234);
  EXPECT_EQ(d->Params->BitsPerSample, 16);
  EXPECT_EQ(d->Params->SamplesPerPixel, 1);
}

TEST(PngReader, PaletteIsReportedAndCopiedForNativeDecodes) {
  PngPicture s = Pattern(4, 4, PNG_COLOR_TYPE_PALETTE, 8);
  // Shorter than the 256 entries an ie8p bitmap holds. The parameters report the file's 200, and
  // the bitmap's remaining entries must be black.
  s.Palette.resize(200);
  auto d = Decode(WritePng(s), true);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->ColorMapCount(), 200);
  EXPECT_EQ(d->Params->BitsPerSample, 8);
  EXPECT_EQ(d->Bitmap->PaletteUsed(), 256);
  // TRGB lists blue first: entry 5 has red 35, green 250 and blue 16.
  EXPECT_EQ(d->Bitmap->GetPalette(5),
            (TRGB{s.Palette[5].blue, s.Palette[5].green, s.Palette[5].red}));
  EXPECT_EQ(d->Bitmap->GetPalette(250), (TRGB{0, 0, 0}));
}

// --- damaged files ----------------------------------------------------------------------

// Many small IDAT chunks, so that damage late in the data leaves early rows.
Bytes WriteInSmallChunks(const PngPicture& s) {
  // Adam7 has seven passes. Palette, transparency and background of the picture are not written
  // here, so this suits gray and RGB pictures, not palette ones.
  const int passes = s.Interlaced ? 7 : 1;
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point. The caller then gets an empty vector
  // instead of half a file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, nullptr);
  // The compression buffer bounds an IDAT chunk, so each has at most 256 data bytes with its own
  // CRC. Level 0 stores the rows uncompressed, which makes a position in the file match a position
  // in the picture roughly.
  png_set_compression_buffer_size(png, 256);
  png_set_compression_level(png, 0);
  png_set_IHDR(png, info, s.Width, s.Height, s.BitDepth, s.ColorType,
               s.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // After this call libpng expects the full picture once per pass and picks the pixels of that
  // pass itself, which is why the loop sends the same rows again. It must come before the first
  // row.
  png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (const Bytes& r : s.Rows) png_write_row(png, r.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PngReader, DamageInTheImageDataKeepsTheRowsBeforeIt) {
  const PngPicture s = Pattern(40, 30, PNG_COLOR_TYPE_RGB, 8);
  const Bytes good = WriteInSmallChunks(s);
  // The undamaged decode is the reference, so the test does not depend on how pixels are
  // converted.
  auto ref = Decode(good);
  ASSERT_FALSE(ref->Aborted) << ref->Reason;
  const auto want = AllPixels(*ref->Bitmap);

  struct Case {
    const char* Name;
    Bytes File;
    const char* Reason;
  };
  Bytes crc = good;
  crc[good.size() * 3 / 4] ^= 0x40;  // inside an IDAT chunk's data
  // A row takes 121 bytes (a filter byte and 40 x 3), so three quarters of the file lies near row
  // 22 of 30. Checking the first 10 rows leaves room for rows still held back when the error
  // comes.
  const Case cases[] = {
      {"truncated", Bytes(good.begin(), good.begin() + good.size() * 3 / 4),
       "the file is truncated"},
      {"crc", crc, "the PNG file is damaged (IDAT: CRC error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(c.File);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, c.Reason);
    TIEBitmap& b = *d->Bitmap;
    ASSERT_EQ(b.Width(), 40);
    ASSERT_EQ(b.Height(), 30);
    const auto got = AllPixels(b);
    // The first rows are intact, the last row (never delivered) is black.
    for (int i = 0; i < 40 * 10; ++i) ASSERT_EQ(got[i], want[i]) << i;
    // Black here means opaque: the alpha must be 0xFFFF, not 0.
    for (int x = 0; x < 40; ++x)
      EXPECT_EQ(Rgba16(b, x, 29), (std::array<uint16_t, 4>{0, 0, 0, 0xFFFF}));
  }
}

TEST(PngReader, TruncatedInterlacedFileKeepsItsEarlyPassesOverBlack) {
  const PngPicture s = Pattern(32, 32, PNG_COLOR_TYPE_RGB_ALPHA, 8, true);
  const Bytes good = WriteInSmallChunks(s);
  // The last pass holds 2064 of the 4156 uncompressed bytes and ends with row 31, so half of the
  // file stops well before that row.
  auto d = Decode(Bytes(good.begin(), good.begin() + good.size() / 2));
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Reason, "the file is truncated");
  auto ref = Decode(good);
  // Pass 1 (every 8th pixel of every 8th row) came through; row 31 came in
  // the last pass only, so it is still black.
  EXPECT_EQ(Rgba16(*d->Bitmap, 8, 8), Rgba16(*ref->Bitmap, 8, 8));
  EXPECT_EQ(Rgba16(*d->Bitmap, 3, 31), (std::array<uint16_t, 4>{0, 0, 0, 0xFFFF}));
}

TEST(PngReader, WhatFollowsTheImageDataCannotSpoilIt) {
  const Bytes good = WritePng(Pattern(8, 8, PNG_COLOR_TYPE_RGB, 8));
  // An IEND chunk is 12 bytes: length 0, the type and the CRC.
  const Bytes iend(good.end() - 12, good.end());
  Bytes badTrailer(good.begin(), good.end() - 12);
  Bytes text = Chunk("tEXt", Lit("Late\0text"));
  text.back() ^= 1;  // CRC
  badTrailer = Cat({badTrailer, text, iend});
  auto ref = Decode(good);
  // Bytes after the end of the zlib stream, inside the (last) IDAT chunk.
  Bytes extra;
  // Walks the chunks after the 8-byte signature: 4 bytes length, 4 type, the data and 4 CRC, so
  // each step is 12 + len. It stops when no whole chunk can follow.
  for (size_t at = 8; at + 12 <= good.size();) {
    const uint32_t len = good[at] << 24 | good[at + 1] << 16 | good[at + 2] << 8 | good[at + 3];
    const std::string type(good.begin() + at + 4, good.begin() + at + 8);
    const Bytes data(good.begin() + at + 8, good.begin() + at + 8 + len);
    // The IDAT chunk is built again around the longer data, so its length and CRC are right and
    // the five surplus bytes are the one thing odd about it. Other chunks are copied as they are.
    extra = Cat({extra, type == "IDAT" ? Chunk(type, Cat({data, Str("extra")}))
                                       : Bytes(good.begin() + at, good.begin() + at + 12 + len)});
    at += 12 + len;
  }
  extra.insert(extra.begin(), good.begin(), good.begin() + 8);
  // Five more bytes in total shows that exactly one IDAT chunk was found and extended.
  ASSERT_EQ(extra.size(), good.size() + 5);
  // In order: bytes after IEND, a text chunk with a wrong CRC after the image data, no IEND, and
  // surplus bytes inside IDAT. Each must decode without an abort, to the same pixels.
  const Bytes cases[] = {Cat({good, Str("trailing garbage")}), badTrailer,
                         Bytes(good.begin(), good.end() - 12), extra};
  for (const Bytes& file : cases) {
    auto d = Decode(file);
    EXPECT_FALSE(d->Aborted) << d->Reason;
    EXPECT_EQ(d->Bitmap->Width(), 8);
    EXPECT_EQ(AllPixels(*d->Bitmap), AllPixels(*ref->Bitmap));
  }
}

TEST(PngReader, BadFilesFailWithTheirReason) {
  const Bytes good = WritePng(Pattern(8, 8, PNG_COLOR_TYPE_RGB, 8));
  Bytes badIhdr = good;
  // The IHDR data starts at offset 16 and the depth is its ninth byte. The CRC is left as it was,
  // so the expected reason is the CRC and not the depth.
  badIhdr[16 + 8] = 3;  // bit depth 3
  struct Case {
    Bytes File;
    const char* Reason;
  };
  // Three wrong bytes are enough to say it is not a PNG, while an empty file counts as truncated.
  // Twenty bytes end inside the IHDR data.
  const Case cases[] = {
      {Str("GIF89a not a png at all"), "not a PNG file"},
      {Str("GIF"), "not a PNG file"},
      {Bytes(good.begin(), good.begin() + 20), "the file is truncated"},
      {Bytes(), "the file is truncated"},
      {badIhdr, "the PNG file is damaged (IHDR: CRC error)"},
  };
  for (const Case& c : cases) {
    auto d = Decode(c.File);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, c.Reason);
  }
}

// Claims past the hard limit, and claims within it that the compressed data
// cannot fill a quarter of at Deflate's densest: both refused from the header.
TEST(PngReader, ClaimsTheDataCannotFillAreRefusedBeforeAnythingIsAllocated) {
  PngPicture s = Pattern(1, 1, PNG_COLOR_TYPE_RGB, 8);
  Bytes file = WritePng(s);
  // 100000 is the claim past the hard limit. 6000 x 6000 RGB is 108 MB, and Deflate yields at most
  // about 1032 bytes per byte, so the few bytes of a one-pixel file come nowhere near a quarter of
  // it.
  for (uint32_t side : {100000u, 6000u}) {
    SCOPED_TRACE(side);
    // The 13 data bytes of IHDR lie at 16 to 28 and its CRC ends at 33. Width and height are the
    // first two fields, high byte first: 6000 is 00 00 17 70.
    Bytes ihdr(file.begin() + 16, file.begin() + 29);
    for (int at : {0, 4})
      for (int i = 0; i < 4; ++i) ihdr[at + i] = static_cast<uint8_t>(side >> (24 - 8 * i));
    // IHDR is built again instead of patched, so that its CRC fits and the size check is what
    // refuses the file.
    const Bytes huge = Cat({Bytes(file.begin(), file.begin() + 8), Chunk("IHDR", ihdr),
                            Bytes(file.begin() + 33, file.end())});
    auto d = Decode(huge);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Reason, "the picture is larger than this viewer allows");
    EXPECT_TRUE(d->Bitmap->IsEmpty());
    EXPECT_EQ(d->Params->Width, static_cast<int32_t>(side));  // the header is still reported
  }
}

// --- metadata --------------------------------------------------------------------------

// An EXIF block (big-endian TIFF) with orientation 6 and an X resolution of
// 200 per inch.
Bytes ExifBlock() {
  // Offsets in the block count from this header, which says that the directory starts at byte 8.
  Bytes b = Lit("MM\0\x2a\0\0\0\x08");
  b.insert(b.end(), {0, 2});
  // The tag, type 3 (a 16-bit number), a count of 1, then the value 6 at the left of its four-byte
  // field.
  b.insert(b.end(), {0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0});
  // The value is a fraction of 8 bytes, too long for the entry, so the entry gives its offset: 8 +
  // 2 + 2 x 12 + 4 = 38. Adding an entry moves it by 12.
  b.insert(b.end(), {0x01, 0x1A, 0, 5, 0, 0, 0, 1, 0, 0, 0, 38});
  b.insert(b.end(), {0, 0, 0, 0});
  b.insert(b.end(), {0, 0, 0, 200, 0, 0, 0, 1});
  return b;
}

TEST(PngReader, MetadataChunksFillTheParameters) {
  PngPicture s = Pattern(4, 4, PNG_COLOR_TYPE_RGB, 16);
  // The fields are index, red, green, blue and gray. The high bytes are what the parameters hold,
  // FF, 80 and 10, listed blue first in the TRGB below.
  const png_color_16 bkgd{0, 0xFFFF, 0x8000, 0x1000, 0};
  s.Background = &bkgd;
  // Not a real ICC profile: the test asks for the raw bytes back unchanged, and the zeros would
  // cut them short if they were handled as a C string.
  Bytes profile(300);
  for (size_t i = 0; i < profile.size(); ++i)
    profile[i] = static_cast<uint8_t>(i % 7);  // zeros inside
  const Bytes exif = ExifBlock();
  // The layout of a raw profile dump: a name, the byte count, then the bytes in hex. The six bytes
  // are the five characters expected below and a final zero.
  const std::string rawXmp = "\nxmp\n       6\n3c782f3e0a00\n";
  const Bytes chunks = Cat({
      Chunk("pHYs", Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x16, 0x26, 1}),  // 2835 and 5670 per metre
      Chunk("tEXt", Lit("Title\0abc")),
      Chunk("tEXt", Lit("Caf\xe9\0cr\xe8me")),  // Latin-1
      Chunk("zTXt", Cat({Lit("Comment\0\0"), Compress(Str("zipped"))})),
      Chunk("iTXt", Lit("Author\0\0\0de\0Verfasser\0Jos\xc3\xa9")),
      Chunk("iCCP", Cat({Lit("icc\0\0"), Compress(profile)})),
      Chunk("eXIf", exif),
  });
  // The chunks go right behind IHDR because PNG wants pHYs and iCCP ahead of the image data.
  const Bytes file = Cat({InsertAfterIHDR(WritePng(s), chunks)});
  auto d = Decode(file);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  TIOParams& p = *d->Params;
  // 2835 per metre x 0.0254 is 72.009 per inch and 5670 gives 144.018; both are rounded.
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 144);
  EXPECT_EQ(p.PNG_Background, (TRGB{0x10, 0x80, 0xFF}));
  EXPECT_EQ(p.BitsPerSample, 16);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.ImageCount(), 1);
  EXPECT_FALSE(p.PNG_Interlaced);
  // Keys and values come out as UTF-8: the Latin-1 byte E9 becomes C3 A9. For iTXt the key is the
  // keyword Author, not its translation.
  const std::vector<std::string> keys{"Title", "Caf\xc3\xa9", "Comment", "Author"};
  const std::vector<std::string> values{"abc", "cr\xc3\xa8me", "zipped", "Jos\xc3\xa9"};
  EXPECT_EQ(p.PNG_TextKeys, keys);
  EXPECT_EQ(p.PNG_TextValues, values);
  // The chunk list holds the text chunks in file order, with compressed ones unpacked; pHYs, iCCP
  // and eXIf do not appear in it.
  std::vector<std::string> lines;
  for (const TIEPNGChunk& c : p.PNG_Chunks)
    lines.push_back(c.Type + ":" + std::string(c.Data.begin(), c.Data.end()));
  const std::vector<std::string> wantLines{"tEXt:Title=abc", "tEXt:Caf\xc3\xa9=cr\xc3\xa8me",
                                           "zTXt:Comment=zipped", "iTXt:Author=Jos\xc3\xa9"};
  EXPECT_EQ(lines, wantLines);
  ASSERT_TRUE(p.InputICCProfile);
  EXPECT_EQ(p.InputICCProfile->Raw, profile);
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Orientation(), 6);
  EXPECT_EQ(p.DpiX(), 72);  // pHYs comes before the EXIF resolution

  // XMP by its keyword, or as a raw profile dump.
  const Bytes xmpFiles[] = {
      InsertAfterIHDR(file, Chunk("iTXt", Cat({Lit("XML:com.adobe.xmp\0\x01\0\0\0"),
                                               Compress(Str("<x/>\n"))}))),
      InsertAfterIHDR(file, Chunk("tEXt", Cat({Lit("Raw profile type xmp\0"), Str(rawXmp)}))),
  };
  for (const Bytes& f : xmpFiles) {
    auto x = Decode(f);
    // Just the first five characters are compared, since the dump carries a zero after them. The
    // chunk count stays at four: XMP is not listed as text as well.
    EXPECT_EQ(x->Params->XMP_Info.substr(0, 5), "<x/>\n");
    EXPECT_EQ(x->Params->PNG_Chunks.size(), wantLines.size());
  }
}

TEST(PngReader, ExifFromItsChunkOrARawProfileDump) {
  const Bytes picture = WritePng(Pattern(3, 3, PNG_COLOR_TYPE_RGB, 8));
  const Bytes exif = ExifBlock();
  // The dump starts with six bytes, the letters Exif and two zeros, which the eXIf chunk does not
  // have. The stated length therefore is 46 + 6 = 52.
  std::string hex = "\nexif\n    " + std::to_string(exif.size() + 6) + "\n457869660000";
  for (size_t i = 0; i < exif.size(); ++i) {
    static const char* kDigits = "0123456789abcdef";
    // A line holds 36 bytes as 72 digits, so the 46 bytes take two lines and the reader has to
    // skip the break between them.
    if (i % 36 == 0) hex += "\n";
    hex += kDigits[exif[i] >> 4];
    hex += kDigits[exif[i] & 15];
  }
  hex += "\n";
  const Bytes files[] = {
      InsertAfterIHDR(picture, Chunk("eXIf", exif)),
      InsertAfterIHDR(picture,
                      Chunk("zTXt", Cat({Lit("Raw profile type exif\0\0"), Compress(Str(hex))}))),
  };
  for (const Bytes& f : files) {
    auto d = Decode(f);
    ASSERT_FALSE(d->Aborted) << d->Reason;
    EXPECT_TRUE(d->Params->EXIF_HasEXIFData);
    EXPECT_EQ(d->Params->EXIF_Orientation(), 6);
    // Without pHYs the EXIF resolution stands.
    EXPECT_EQ(d->Params->DpiX(), 200);
    EXPECT_TRUE(d->Params->PNG_Chunks.empty());
  }
}

TEST(PngReader, ResolutionAndBackgroundEdgeCases) {
  PngPicture s = Pattern(3, 3, PNG_COLOR_TYPE_GRAY, 4);
  // The last field is gray. At 4 bits 0x0F is the maximum, so it must be scaled to 255 and not
  // stored as 15.
  const png_color_16 bkgd{0, 0, 0, 0, 0x0F};
  s.Background = &bkgd;
  // The unknown unit gives an aspect ratio, not a resolution.
  const Bytes file = InsertAfterIHDR(WritePng(s), Chunk("pHYs", Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0}));
  auto d = Decode(file);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  EXPECT_EQ(d->Params->DpiX(), IEGlobalSettings().DefaultDPIX);
  EXPECT_EQ(d->Params->PNG_Background, (TRGB{255, 255, 255}));  // 4-bit white

  // Without bKGD the background keeps what the caller put there.
  TIOParams params;
  params.PNG_Background = TRGB{1, 2, 3};
  // The caller's colour has to be in the parameters before the read, so this part sets up bitmap,
  // progress and stream itself.
  TIEBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIEMemoryStream stream(WritePng(Pattern(3, 3, PNG_COLOR_TYPE_RGB, 8)));
  ReadPNGImage(stream, bitmap, params, false, progress);
  EXPECT_EQ(params.PNG_Background, (TRGB{1, 2, 3}));
}

TEST(PngReader, ParamsOnlyReadsTheHeaderAlone) {
  // Pattern gives a 4-bit picture 16 palette entries, and they are reported although no pixel is
  // decoded.
  auto d = Decode(WritePng(Pattern(7, 5, PNG_COLOR_TYPE_PALETTE, 4, true)), false, true);
  EXPECT_FALSE(d->Aborted);
  EXPECT_TRUE(d->Bitmap->IsEmpty());
  EXPECT_EQ(d->Params->Width, 7);
  EXPECT_EQ(d->Params->Height, 5);
  EXPECT_TRUE(d->Params->PNG_Interlaced);
  EXPECT_EQ(d->Params->ColorMapCount(), 16);
}

TEST(PngReader, MetadataIsReadFromWhereThePictureStarts) {
  const Bytes png = InsertAfterIHDR(WritePng(Pattern(3, 3, PNG_COLOR_TYPE_RGB, 8)),
                                    Chunk("tEXt", Lit("Title\0abc")));
  const Bytes file = Cat({Str("container header"), png});
  TIEMemoryStream stream(file);
  // The text before the picture is 16 bytes long. Chunk positions must count from here: a search
  // from the start of the stream would meet that text instead of the PNG signature and miss the
  // tEXt chunk.
  stream.Seek(16);
  auto d = DecodeStream(stream);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  ASSERT_EQ(d->Params->PNG_Chunks.size(), 1u);
}

// --- through the load step --------------------------------------------------------------

TEST(PngReader, OpensThroughTheLoaderTable) {
  const Bytes good = WritePng(Pattern(6, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8));
  TGlideIO io;
  TIEMemoryStream stream(good);
  ASSERT_TRUE(io.LoadFromStream(stream, ioPNG)) << io.LastError();
  EXPECT_EQ(io.Params().FileType, ioPNG);
  EXPECT_TRUE(io.IEBitmap()->HasAlphaChannel());

  // A missing IEND alone is accepted, so the cut must reach the image data: 12 bytes of IEND and
  // 18 more from the end of IDAT.
  TIEMemoryStream cut(Bytes(good.begin(), good.end() - 30));
  // The same loader object is used again after a success, so the result and the error text must
  // belong to this second load.
  EXPECT_FALSE(io.LoadFromStream(cut, ioPNG));
  EXPECT_EQ(io.LastError(), "the file is truncated");
}

}  // namespace
