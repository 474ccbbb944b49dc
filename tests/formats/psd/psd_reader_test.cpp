// The Photoshop document reader on documents written by the test: every mode
// and depth of the merged image, raw and RLE data, PSB, the resources it reads,
// and files that are damaged or lie about their size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/psd/psdreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds Photoshop documents in memory and checks what ReadPSDImage makes of them. A test fills a
// Doc, Doc::Write turns it into big-endian bytes through Put16 and Put32, and Read passes those
// bytes to the reader and gathers bitmap, parameters and abort state in a Result. Doc::Write does
// not validate its fields, so the same path also produces bad headers. Tests of damaged data edit
// the bytes after Write, which makes them depend on the exact layout Write produces.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
// Writes the high half first, so 300u << 16 becomes 01 2C 00 00.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// PackBits as a writer would: runs of 3 or more repeat, the rest literal.
Bytes PackBits(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    // Runs stop at 128 because that is the longest repeat one header byte can express.
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 3) {
      // A repeat header is 257 minus the run: 3 gives 254 and 128 gives 129. So {7, 7, 7, 1, 2}
      // packs to 254, 7, 1, 1, 2.
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    // The literal ends where three equal bytes begin; a mere pair stays inside it. The break
    // cannot fire at lit 0, since a run of 3 at i was handled above, so lit is at least 1 and the
    // header below cannot underflow.
    size_t lit = 0;
    while (i + lit < in.size() && lit < 128) {
      if (i + lit + 2 < in.size() && in[i + lit] == in[i + lit + 1] &&
          in[i + lit] == in[i + lit + 2])
        break;
      ++lit;
    }
    // A literal header is the count minus one, so 1 to 128 bytes give 0 to 127.
    out.push_back(static_cast<uint8_t>(lit - 1));
    out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + lit));
    i += lit;
  }
  return out;
}

// One image resource block. Data is given without padding; Doc::Write adds the pad byte.
struct Resource {
  uint16_t Id;
  Bytes Data;
};

// A document with its merged image given as planes: Planes[c] holds the
// stored rows of channel c (each row ceil(w * depth / 8) bytes).
struct Doc {
  // Version 2 is the large format: Write then uses 8-byte section lengths for the layer data and
  // 4-byte RLE row counts.
  uint16_t Version = 1;
  uint16_t Depth = 8;
  uint16_t Mode = 3;
  uint32_t Width = 2, Height = 2;
  // The number of planes is also the channel count in the header, so a test changes that count by
  // adding or dropping planes, even empty ones.
  std::vector<Bytes> Planes;
  // For indexed mode this is the palette: 256 reds, then 256 greens, then 256 blues.
  Bytes ColorData;
  std::vector<Resource> Resources;
  uint16_t Compression = 0;  // 2 ZIP, 3 ZIP with prediction
  // The sign matters: the alpha tests use -1 to say that the merged image has transparency, while
  // 1 does not say so.
  int16_t LayerCount = 0;    // written as a layer info section of no layers when not 0
  // Rewrites the rows in place before they are compressed.
  void Predict(Bytes& all, size_t rowBytes) const;

  Bytes Write() const {
    Bytes b = {'8', 'B', 'P', 'S'};
    Put16(b, Version);
    // Six reserved bytes. With them the header is 26 bytes long, an offset that the damaged
    // resource test counts on.
    b.insert(b.end(), 6, 0);
    Put16(b, static_cast<uint32_t>(Planes.size()));
    Put32(b, Height);
    Put32(b, Width);
    Put16(b, Depth);
    Put16(b, Mode);
    Put32(b, static_cast<uint32_t>(ColorData.size()));
    b.insert(b.end(), ColorData.begin(), ColorData.end());
    Bytes res;
    for (const Resource& r : Resources) {
      res.insert(res.end(), {'8', 'B', 'I', 'M'});
      Put16(res, r.Id);
      Put16(res, 0);  // empty name, padded
      Put32(res, static_cast<uint32_t>(r.Data.size()));
      res.insert(res.end(), r.Data.begin(), r.Data.end());
      // The pad byte is not part of the size written above: five bytes of data are stored as size
      // 5 and take up six.
      if (r.Data.size() & 1) res.push_back(0);
    }
    Put32(b, static_cast<uint32_t>(res.size()));
    b.insert(b.end(), res.begin(), res.end());
    // Layer and mask information: a layer info section holding only its count.
    if (LayerCount != 0) {
      if (Version == 2) Put32(b, 0);
      // The outer length covers the inner length field plus the 2-byte count: 4 + 2 = 6, or 8 + 2
      // = 10 in version 2, where each length is written as a zero high half and a low half.
      Put32(b, Version == 2 ? 10 : 6);
      if (Version == 2) Put32(b, 0);
      Put32(b, 2);
      // The cast keeps the two's complement bits, so -1 is written as FF FF.
      Put16(b, static_cast<uint16_t>(LayerCount));
    } else {
      if (Version == 2) Put32(b, 0);
      Put32(b, 0);  // no layers
    }
    Put16(b, Compression);
    // Rounds up to whole bytes: one 1-bit pixel takes 1 byte, three 16-bit pixels take 6.
    const size_t rowBytes = (Width * Depth + 7) / 8;
    if (Compression >= 2) {
      // All planes go into a single zlib stream, one after another, not one stream per plane.
      Bytes all;
      for (const Bytes& p : Planes) all.insert(all.end(), p.begin(), p.end());
      if (Compression == 3) Predict(all, rowBytes);
      // n goes in as the buffer's capacity and comes back as the compressed size, so only the
      // first n bytes are appended.
      uLongf n = compressBound(static_cast<uLong>(all.size()));
      Bytes z(n);
      compress(z.data(), &n, all.data(), static_cast<uLong>(all.size()));
      b.insert(b.end(), z.begin(), z.begin() + static_cast<long>(n));
    } else if (Compression == 1) {
      // RLE packs each row on its own. The byte counts of all rows of all channels come first,
      // then the packed rows in the same order, so everything must be packed before anything is
      // written.
      std::vector<Bytes> rows;
      for (const Bytes& p : Planes)
        for (uint32_t y = 0; y < Height; ++y)
          rows.push_back(PackBits(Bytes(p.begin() + static_cast<long>(y * rowBytes),
                                        p.begin() + static_cast<long>((y + 1) * rowBytes))));
      for (const Bytes& r : rows) {
        if (Version == 2)
          Put32(b, static_cast<uint32_t>(r.size()));
        else
          Put16(b, static_cast<uint32_t>(r.size()));
      }
      for (const Bytes& r : rows) b.insert(b.end(), r.begin(), r.end());
    } else {
      for (const Bytes& p : Planes) b.insert(b.end(), p.begin(), p.end());
    }
    return b;
  }
};

// The inverse of ZIP prediction, row by row: 8-bit rows as byte differences,
// 16-bit as big-endian word differences, 32-bit as byte planes then bytes.
void Doc::Predict(Bytes& all, size_t rowBytes) const {
  // Each row starts afresh, so no difference crosses from one row or plane to the next. rowBytes
  // must be above zero, as the loop advances by it.
  for (size_t at = 0; at + rowBytes <= all.size(); at += rowBytes) {
    uint8_t* p = all.data() + at;
    if (Depth == 16) {
      // Goes from right to left because each difference needs its left neighbour still unchanged.
      // The words 1234, FF00, 0001 become 1234, ECCC, 0101, wrapping modulo 65536.
      for (size_t x = rowBytes / 2 - 1; x > 0; --x) {
        const uint16_t v = static_cast<uint16_t>(((p[2 * x] << 8) | p[2 * x + 1]) -
                                                 ((p[2 * x - 2] << 8) | p[2 * x - 1]));
        p[2 * x] = static_cast<uint8_t>(v >> 8), p[2 * x + 1] = static_cast<uint8_t>(v);
      }
      // 16-bit rows are finished here; the byte differences below would encode them a second time.
      continue;
    }
    if (Depth == 32) {
      // Gathers the most significant bytes of all samples first, then the second bytes, and so on.
      // The regrouped row then falls through to the byte differences below.
      const size_t w = rowBytes / 4;
      Bytes planes(rowBytes);
      for (size_t x = 0; x < w; ++x)
        for (size_t k = 0; k < 4; ++k) planes[k * w + x] = p[4 * x + k];
      std::memcpy(p, planes.data(), rowBytes);
    }
    // Also right to left, wrapping modulo 256: {10, 200, 30} becomes {10, 190, 86}.
    for (size_t i = rowBytes - 1; i > 0; --i) p[i] = static_cast<uint8_t>(p[i] - p[i - 1]);
  }
}

// What one read leaves behind. Read does not reset Aborted or Reason, so every read needs a fresh
// Result.
struct Result {
  bool Aborted = false;
  std::string Reason;
  TIEBitmap Bitmap;
  TIOParams Params;
};

// Runs the reader over the bytes in memory. The progress record points into r, which is how an
// abort and its reason reach the test. With native false the reader converts most pictures to
// ie24RGB; with native true it keeps the format closest to the file.
void Read(const Bytes& file, Result& r, bool native = false) {
  TIEMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  TProgressRec progress;
  progress.Aborting = &r.Aborted;
  progress.Reason = &r.Reason;
  r.Params.NativePixelFormat = native;
  ReadPSDImage(stream, r.Bitmap, r.Params, progress, false);
}

// Only for bitmaps in ie24RGB, so the tests use it after reads without native.
TRGB Rgb(TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y); }

TEST(PsdReader, RgbRawAndRleGiveTheSamePixels) {
  for (uint16_t compression : {0, 1}) {
    for (uint16_t version : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "compression " << compression << " version " << version);
      Doc d;
      d.Version = version;
      d.Compression = compression;
      d.Width = 300;  // rows long enough for runs and literals
      d.Height = 3;
      for (int c = 0; c < 3; ++c) {
        // The left 150 pixels of a row are constant, which exceeds the 128 limit and packs as runs
        // of 128 and 22. From x = 150 neighbours differ by 7, which gives literals of 128 and 22.
        Bytes p;
        for (uint32_t y = 0; y < d.Height; ++y)
          for (uint32_t x = 0; x < d.Width; ++x)
            p.push_back(static_cast<uint8_t>(x < 150 ? 40 * c + y : (x * 7 + c) & 0xFF));
        d.Planes.push_back(p);
      }
      Result r;
      Read(d.Write(), r);
      ASSERT_FALSE(r.Aborted) << r.Reason;
      ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
      EXPECT_EQ(r.Bitmap.Width(), 300);
      EXPECT_EQ(r.Bitmap.Height(), 3);
      EXPECT_FALSE(r.Bitmap.HasAlphaChannel());
      EXPECT_EQ(Rgb(r.Bitmap, 10, 2), CreateRGB(2, 42, 82));
      // 299 * 7 = 2093, whose low byte is 45, so the pixel is (45, 46, 47).
      EXPECT_EQ(Rgb(r.Bitmap, 299, 1), CreateRGB((299 * 7) & 0xFF, (299 * 7 + 1) & 0xFF,
                                                 (299 * 7 + 2) & 0xFF));
      EXPECT_EQ(r.Params.PSD_LargeDocumentFormat, version == 2);
      // The document has no resolution resource, so this is the default.
      EXPECT_EQ(r.Params.DpiX(), 96);
    }
  }
}

// One pixel of each mode and depth, with the buffer it lands in natively and
// its colour after conversion to RGB.
TEST(PsdReader, ModesAndDepths) {
  struct Case {
    const char* Name;
    // The planes hold values as the file stores them: CMYK is inverted, with 255 meaning no ink,
    // and a set bit in bitmap mode is black.
    uint16_t Mode, Depth;
    std::vector<Bytes> Planes;  // a 1 x 1 picture
    TIEPixelFormat Native;
    TRGB Shown;
    // Alpha is compared at 8 bits, so the 16-bit value 0x1234 is expected as 0x12.
    int Alpha;  // -1: no alpha channel
  } cases[] = {
      {"gray8", 1, 8, {{200}}, ie8g, CreateRGB(200, 200, 200), -1},
      // Opaque and clear alpha: what lies between is un-matted (tested below).
      {"gray8 alpha", 1, 8, {{200}, {255}}, ie8g, CreateRGB(200, 200, 200), 255},
      {"duotone8", 8, 8, {{10}}, ie8g, CreateRGB(10, 10, 10), -1},
      {"gray16", 1, 16, {{0x80, 0x01}}, ie16g, CreateRGB(128, 128, 128), -1},
      {"rgb alpha", 3, 8, {{1}, {2}, {3}, {0}}, ie24RGB, CreateRGB(1, 2, 3), 0},
      {"rgb16", 3, 16, {{0xFF, 0xFF}, {0, 0}, {0x80, 0}}, ie48RGB, CreateRGB(255, 0, 128), -1},
      {"rgb16 alpha", 3, 16, {{0, 0}, {0, 0}, {0, 0}, {0x12, 0x34}}, ie48RGB, CreateRGB(0, 0, 0),
       0x12},
      {"cmyk no ink", 4, 8, {{255}, {255}, {255}, {255}}, ieCMYK, CreateRGB(255, 255, 255), -1},
      {"cmyk16 no ink", 4, 16, {{255, 0}, {255, 0}, {255, 0}, {255, 0}}, ieCMYK,
       CreateRGB(255, 255, 255), -1},
      {"lab white", 9, 8, {{255}, {128}, {128}}, ieCIELab, CreateRGB(255, 255, 255), -1},
      {"bitmap black", 0, 1, {{0x80}}, ie1g, CreateRGB(0, 0, 0), -1},
      {"bitmap white", 0, 1, {{0x00}}, ie1g, CreateRGB(255, 255, 255), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc d;
    d.Mode = c.Mode;
    d.Depth = c.Depth;
    d.Width = d.Height = 1;
    d.Planes = c.Planes;
    for (bool native : {true, false}) {
      Result r;
      Read(d.Write(), r, native);
      ASSERT_FALSE(r.Aborted) << r.Reason;
      // 1-bit pictures stay ie1g even without native; everything else becomes ie24RGB.
      const TIEPixelFormat expected = native || c.Native == ie1g ? c.Native : ie24RGB;
      EXPECT_EQ(r.Bitmap.PixelFormat(), expected) << native;
      EXPECT_EQ(r.Bitmap.HasAlphaChannel(), c.Alpha >= 0);
      if (c.Alpha >= 0) {
        EXPECT_EQ(r.Bitmap.GetAlpha(0, 0), c.Alpha);
      }
      const TRGB got = r.Bitmap.GetPixels(0, 0);
      // The margin of 2 leaves room for rounding in the colour conversions, such as those from Lab
      // and CMYK.
      EXPECT_NEAR(got.r, c.Shown.r, 2) << native;
      EXPECT_NEAR(got.g, c.Shown.g, 2) << native;
      EXPECT_NEAR(got.b, c.Shown.b, 2) << native;
    }
  }
}

TEST(PsdReader, SixteenBitSamplesKeepTheirValue) {
  Doc d;
  d.Depth = 16;
  d.Width = d.Height = 1;
  // The two bytes of each sample differ, so swapped bytes or a lost low byte would show. Only a
  // native read keeps all 16 bits.
  d.Planes = {{0x12, 0x34}, {0xAB, 0xCD}, {0x00, 0x01}};
  Result r;
  Read(d.Write(), r, true);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie48RGB);
  const TRGB48 p = r.Bitmap.GetPixels_ie48RGB(0, 0);
  EXPECT_EQ(p.r, 0x1234);
  EXPECT_EQ(p.g, 0xABCD);
  EXPECT_EQ(p.b, 0x0001);
}

TEST(PsdReader, FloatRgbGetsTheDisplayGamma) {
  // Gives the float's bits as four bytes, most significant first. Going through an integer makes
  // the result independent of the machine's byte order.
  auto f = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return Bytes{uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
  };
  Doc d;
  d.Depth = 32;
  d.Width = d.Height = 1;
  d.Planes = {f(0.5f), f(2.0f), f(-1.0f)};
  Result r;
  Read(d.Write(), r, true);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  const TRGB48 p = r.Bitmap.GetPixels_ie48RGB(0, 0);
  // 0.5 rises to about 0.73 of full scale. The exact comparison fixes both the exponent and the
  // cut to an integer without rounding.
  EXPECT_EQ(p.r, static_cast<uint16_t>(std::pow(0.5, 0.4547069271758437) * 65535.0));
  EXPECT_EQ(p.g, 65535);  // clamped, not wrapped
  EXPECT_EQ(p.b, 0);
}

TEST(PsdReader, IndexedWithPaletteAndTransparentIndex) {
  Doc d;
  d.Mode = 2;
  d.Width = 3;
  d.Height = 1;
  d.ColorData.assign(768, 0);
  // The three colours of index 5 lie 256 bytes apart, at offsets 5, 261 and 517.
  d.ColorData[5] = 250;                // red of index 5
  d.ColorData[256 + 5] = 100;          // green
  d.ColorData[512 + 5] = 50;           // blue
  d.Planes = {{5, 7, 5}};
  // Resource 1047 names the transparent index as a 16-bit value, here 7. The file has one plane
  // only, so the alpha checked below comes from this index.
  d.Resources = {{1047, {0, 7}}};
  Result r;
  Read(d.Write(), r, true);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie8p);
  EXPECT_EQ(r.Bitmap.GetPalette(5), CreateRGB(250, 100, 50));
  ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
  EXPECT_EQ(r.Bitmap.GetAlpha(0, 0), 255);
  EXPECT_EQ(r.Bitmap.GetAlpha(1, 0), 0);
  EXPECT_EQ(r.Bitmap.GetAlpha(2, 0), 255);
}

TEST(PsdReader, ResourcesFillTheParameters) {
  Doc d;
  d.Width = d.Height = 1;
  d.Planes = {{0}, {0}, {0}};
  Bytes res;
  // The resolution is 16.16 fixed point, so 300 sits in the upper half. Different values for the
  // two directions reveal a swap.
  Put32(res, 300u << 16);
  Put32(res, 0x00010002);
  Put32(res, 150u << 16);
  Put32(res, 0x00010002);
  // A marker byte, record 2, data set 120, a 16-bit length of 5 and then the text.
  Bytes iptc = {0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  // The last byte of resource 1057 is the merged image flag that is checked below.
  d.Resources = {{1005, res}, {1028, iptc}, {1060, {'<', 'x', '/', '>'}}, {1057, {0, 0, 0, 1, 1}}};
  Result r;
  Read(d.Write(), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_EQ(r.Params.DpiX(), 300);
  EXPECT_EQ(r.Params.DpiY(), 150);
  ASSERT_EQ(r.Params.IPTC_Info.size(), 1u);
  EXPECT_EQ(r.Params.IPTC_Info[0].DataSet, 120);
  EXPECT_EQ(std::string(r.Params.IPTC_Info[0].Data.begin(), r.Params.IPTC_Info[0].Data.end()),
            "hello");
  EXPECT_EQ(r.Params.XMP_Info, "<x/>");
  EXPECT_TRUE(r.Params.PSD_HasMergedImage);
  EXPECT_EQ(r.Params.SamplesPerPixel, 3);
  EXPECT_EQ(r.Params.BitsPerSample, 8);
}

TEST(PsdReader, TheExifResourceFillsTheExifFieldsAndKeepsTheResolution) {
  Doc d;
  d.Width = d.Height = 1;
  d.Planes = {{0}, {0}, {0}};
  Bytes res;
  Put32(res, 300u << 16);
  Put32(res, 0x00010002);
  Put32(res, 300u << 16);
  Put32(res, 0x00010002);
  // A little-endian TIFF block: one directory with Make = "cam" and an
  // X resolution of 72 that must not replace the document's.
  const Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                      0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'c', 'a', 'm', 0,
                      0x1A, 0x01, 5, 0, 1, 0, 0, 0, 38, 0, 0, 0,
                      0, 0, 0, 0, 72, 0, 0, 0, 1, 0, 0, 0};
  // The resolution comes before the EXIF block, so a reader that let the later block win would
  // report 72. Inside the block the X resolution lies at offset 38: 8 bytes of header, 2 of entry
  // count, two entries of 12 and 4 for the next directory.
  d.Resources = {{1005, res}, {1058, exif}};
  Result r;
  Read(d.Write(), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_TRUE(r.Params.EXIF_HasEXIFData);
  EXPECT_EQ(r.Params.EXIF_Make, "cam");
  EXPECT_EQ(r.Params.DpiX(), 300);
}

TEST(PsdReader, ADamagedResourceEndsTheWalkButNotTheLoad) {
  Doc d;
  d.Width = d.Height = 1;
  d.Planes = {{9}, {8}, {7}};
  // Sixteen zero bytes, so a resolution taken from this block would not be the default of 96
  // expected below.
  d.Resources = {{1005, Bytes(16, 0)}};
  Bytes file = d.Write();
  // The block's signature no longer reads "8BIM".
  const size_t sig = 26 + 4 + 4;
  // The offset skips the 26-byte header, the colour data length and the resource section length;
  // it holds only while ColorData is empty. The section length stays intact, so the image data can
  // still be found.
  file[sig] = 'X';
  Result r;
  Read(file, r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_EQ(r.Params.DpiX(), 96);
  EXPECT_EQ(Rgb(r.Bitmap, 0, 0), CreateRGB(9, 8, 7));
}

TEST(PsdReader, BadHeadersAbort) {
  struct Case {
    const char* Name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*Damage)(Doc&);
  } cases[] = {
      {"version 3", [](Doc& d) { d.Version = 3; }},
      {"depth 0", [](Doc& d) { d.Depth = 0; }},
      {"depth 20", [](Doc& d) { d.Depth = 20; }},
      {"mode 10", [](Doc& d) { d.Mode = 10; }},
      {"no channels", [](Doc& d) { d.Planes.clear(); }},
      {"57 channels", [](Doc& d) { d.Planes.assign(57, Bytes(4, 0)); }},
      {"zero width", [](Doc& d) { d.Width = 0; }},
      {"compression 4", [](Doc& d) { d.Compression = 4; }},
      {"rgb with one channel", [](Doc& d) { d.Planes.resize(1); }},
      {"indexed 16-bit", [](Doc& d) {
         d.Mode = 2;
         d.Depth = 16;
       }},
  };
  for (const Case& c : cases) {
    Doc d;
    // Starts from a valid 2 x 2 RGB document with 4 bytes per plane, so that the change made by
    // Damage is what causes the abort.
    d.Planes.assign(3, Bytes(4, 0));
    c.Damage(d);
    Result r;
    Read(d.Write(), r);
    EXPECT_TRUE(r.Aborted) << c.Name;
    EXPECT_FALSE(r.Reason.empty()) << c.Name;
  }
  Result r;
  // Too short for a header, and the signature is wrong as well.
  Read(Bytes{'8', 'B', 'P', 'X', 0, 1}, r);
  EXPECT_TRUE(r.Aborted);
}

TEST(PsdReader, TruncatedDataKeepsTheRowsRead) {
  for (uint16_t compression : {0, 1}) {
    Doc d;
    d.Mode = 1;
    d.Compression = compression;
    d.Width = 4;
    d.Height = 4;
    d.Planes = {Bytes(16, 200)};
    // Row 0 gets rising values, which RLE stores as a literal of 5 bytes; rows 1 to 3 become runs
    // of 2 bytes each.
    for (int i = 0; i < 4; ++i) d.Planes[0][i] = static_cast<uint8_t>(10 + i);
    Bytes file = d.Write();
    // Raw data loses 6 of 16 bytes, which leaves rows 0 and 1 and half of row 2. The RLE data
    // loses exactly the packed row 3. Either way rows 0 and 1 are whole and the last row is
    // missing.
    file.resize(file.size() - (compression ? 2 : 6));
    Result r;
    Read(file, r, true);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Reason, "the file is truncated");
    // The picture stays available although the load was aborted.
    ASSERT_EQ(r.Bitmap.Width(), 4);
    EXPECT_EQ(r.Bitmap.GetPixels_ie8(3, 0), 13);
    EXPECT_EQ(r.Bitmap.GetPixels_ie8(0, 1), 200);
    EXPECT_EQ(r.Bitmap.GetPixels_ie8(3, 3), 0) << "rows the file lacks are black";
  }
}

TEST(PsdReader, AHugeClaimInATinyFileAllocatesNothing) {
  Doc d;
  d.Version = 2;
  // Three channels of this size would need 270 billion bytes, while the file holds only its
  // headers.
  d.Width = d.Height = 300000;
  // Empty planes keep the channel count at 3 without adding pixels. This relies on raw
  // compression, as the RLE branch of Write would slice rows out of them.
  d.Planes.assign(3, Bytes());
  Bytes file = d.Write();
  Result r;
  Read(file, r);
  EXPECT_TRUE(r.Aborted);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
}

TEST(PsdReader, RleRowsLongerThanTheRowAreClipped) {
  Doc d;
  d.Mode = 1;
  d.Width = 2;
  d.Height = 1;
  d.Planes = {{0, 0}};
  Bytes file = d.Write();
  // Replace the raw data by an RLE row that repeats its byte 100 times.
  file.resize(file.size() - 2 - 2);
  Put16(file, 1);
  Put16(file, 2);
  // The header 157 asks for 100 copies in a row of 2 pixels; the copies beyond the row must be
  // dropped.
  file.insert(file.end(), {static_cast<uint8_t>(257 - 100), 66});
  Result r;
  Read(file, r, true);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_EQ(r.Bitmap.GetPixels_ie8(1, 0), 66);
}

TEST(PsdReader, ZipWithAndWithoutPredictionEqualsRaw) {
  auto f = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return Bytes{uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
  };
  // Joins the samples of one channel into a single plane.
  auto cat = [](std::initializer_list<Bytes> v) {
    Bytes b;
    for (const Bytes& x : v) b.insert(b.end(), x.begin(), x.end());
    return b;
  };
  struct Case {
    const char* Name;
    uint16_t Depth;
    std::vector<Bytes> Planes;  // 3 x 1
  } cases[] = {
      {"8-bit", 8, {{10, 200, 30}, {0, 255, 1}, {7, 7, 250}}},
      {"16-bit", 16, {{0x12, 0x34, 0xFF, 0x00, 0x00, 0x01}, {0, 0, 0x80, 0, 0xFF, 0xFF}, {1, 2, 3, 4, 5, 6}}},
      {"32-bit", 32, {cat({f(0.25f), f(1), f(0)}), cat({f(0.5f), f(0.125f), f(1)}), cat({f(0), f(0.75f), f(0.5f)})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc d;
    d.Depth = c.Depth;
    d.Width = 3, d.Height = 1;
    d.Planes = c.Planes;
    // The uncompressed read is the yardstick: only Compression changes between the reads, so any
    // difference comes from unpacking or from undoing the prediction.
    Result raw;
    Read(d.Write(), raw, true);
    ASSERT_FALSE(raw.Aborted) << raw.Reason;
    for (uint16_t compression : {2, 3}) {
      d.Compression = compression;
      Result zip;
      Read(d.Write(), zip, true);
      ASSERT_FALSE(zip.Aborted) << compression << ": " << zip.Reason;
      ASSERT_EQ(zip.Bitmap.PixelFormat(), raw.Bitmap.PixelFormat());
      // Compares only the bytes that hold pixels, 9 for 24-bit and 18 for 48-bit formats, leaving
      // out any padding of the row. One row is enough, as the pictures are 1 high.
      EXPECT_EQ(std::memcmp(zip.Bitmap.GetScanline(0), raw.Bitmap.GetScanline(0),
                            static_cast<size_t>(3 * IEBitsPerPixel(raw.Bitmap.PixelFormat()) / 8)),
                0)
          << compression;
    }
  }
  // A damaged stream fails.
  Doc d;
  d.Compression = 2;
  d.Planes.assign(3, Bytes(4, 0));
  Bytes file = d.Write();
  // Overwrites the last 8 bytes, which include the zlib checksum. The length stays the same, so
  // this tests damage, not truncation.
  file.resize(file.size() - 8);
  file.insert(file.end(), 8, 0xFF);
  Result r;
  Read(file, r);
  EXPECT_TRUE(r.Aborted);
}

// An extra channel is the merged image's transparency only when the file says
// so; a saved selection is not.
TEST(PsdReader, AlphaOnlyWhereTheFileSaysSo) {
  // Builds a list of names, each preceded by its length in one byte, as resource 1006 holds them.
  auto pascal = [](std::initializer_list<const char*> names) {
    Bytes b;
    for (const std::string n : names) {
      b.push_back(static_cast<uint8_t>(n.size()));
      b.insert(b.end(), n.begin(), n.end());
    }
    return b;
  };
  struct Case {
    const char* Name;
    int Channels;
    std::vector<Resource> Resources;
    int16_t LayerCount;
    // A channel that is named or has an identifier counts as a selection. With five channels and
    // one name, one extra channel is left over as transparency; a negative layer count claims it
    // despite the name.
    bool Alpha;
  } cases[] = {
      {"unnamed extra channel", 4, {}, 0, true},
      {"a saved selection", 4, {{1006, pascal({"Alpha 1"})}}, 0, false},
      {"a saved selection, by identifier", 4, {{1053, {0, 0, 0, 9}}}, 0, false},
      {"a selection, but merged transparency", 4, {{1006, pascal({"Alpha 1"})}}, -1, true},
      {"transparency and a selection", 5, {{1006, pascal({"Alpha 1"})}}, 0, true},
      {"positive layer count, named", 4, {{1045, {0, 0, 0, 1, 0, 'A'}}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc d;
    d.Width = d.Height = 1;
    d.Planes = {{10}, {20}, {30}};
    // The extra channels are all 0. Where one is used as alpha the pixel is fully clear, yet its
    // colour must still come back as stored.
    for (int i = 3; i < c.Channels; ++i) d.Planes.push_back({0});
    d.Resources = c.Resources;
    d.LayerCount = c.LayerCount;
    Result r;
    Read(d.Write(), r);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(r.Bitmap.HasAlphaChannel(), c.Alpha);
    EXPECT_EQ(r.Bitmap.GetPixels(0, 0), CreateRGB(10, 20, 30));
  }
}

// The merged image is composed over white: half-transparent red stored as
// (255, 128, 128) is red again, so that showing it over white gives what the
// editor shows.
TEST(PsdReader, SemiTransparentPixelsAreUnmattedFromWhite) {
  Doc d;
  d.Width = 3, d.Height = 1;
  // One pixel each of half, full and zero alpha; the last plane is the alpha.
  d.Planes = {{255, 255, 40}, {128, 128, 40}, {128, 128, 40}, {128, 255, 0}};
  d.LayerCount = -1;
  Result r;
  Read(d.Write(), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
  const TRGB half = r.Bitmap.GetPixels(0, 0);
  EXPECT_EQ(half.r, 255);
  // Removing the white gives (128 - 127) * 255 / 128, just under 2, not exactly 0.
  EXPECT_LE(half.g, 2);
  EXPECT_LE(half.b, 2);
  EXPECT_EQ(r.Bitmap.GetAlpha(0, 0), 128);
  EXPECT_EQ(r.Bitmap.GetPixels(1, 0), CreateRGB(255, 128, 128));  // opaque: as stored
  EXPECT_EQ(r.Bitmap.GetAlpha(2, 0), 0);

  // 16 bits the same way.
  Doc w;
  w.Depth = 16;
  w.Width = w.Height = 1;
  w.Planes = {{0xFF, 0xFF}, {0x80, 0x00}, {0x80, 0x00}, {0x80, 0x00}};
  w.LayerCount = -1;
  Result r16;
  Read(w.Write(), r16, true);
  ASSERT_FALSE(r16.Aborted) << r16.Reason;
  const TRGB48 p = r16.Bitmap.GetPixels_ie48RGB(0, 0);
  EXPECT_EQ(p.r, 65535);
  // Exact arithmetic gives about 2. With the alpha cut to 8 bits it is 65535 - 32767 * 255 / 128,
  // about 257, so the limit leaves room for both.
  EXPECT_LT(p.g, 600);
}

TEST(PsdReader, FiftySixChannelsAndThirtyTwoBitGray) {
  Doc d;
  d.Mode = 1;
  d.Width = d.Height = 1;
  // 56 is the highest count accepted, as 57 aborts in BadHeadersAbort. The parameters report the
  // file's count, not that of the bitmap.
  d.Planes.assign(56, Bytes{90});
  Result r;
  Read(d.Write(), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_EQ(r.Params.SamplesPerPixel, 56);

  auto f = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return Bytes{uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
  };
  Doc g;
  g.Mode = 1;
  g.Depth = 32;
  g.Width = g.Height = 1;
  g.Planes = {f(0.5f)};
  Result rg;
  Read(g.Write(), rg, true);
  ASSERT_FALSE(rg.Aborted) << rg.Reason;
  ASSERT_EQ(rg.Bitmap.PixelFormat(), ie16g);
  // Float gray follows the same curve as float RGB but lands in a 16-bit gray buffer.
  EXPECT_EQ(rg.Bitmap.GetPixels_ie16g(0, 0), static_cast<uint16_t>(std::pow(0.5, 0.4547069271758437) * 65535.0));
}

}  // namespace
