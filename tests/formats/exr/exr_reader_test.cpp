// OpenEXR files written by the library itself in every layout the reader
// promises (scan lines and tiles, half, float and uint, RGBA, Y, YA and
// luminance-chroma, several parts, a data window inside the display window),
// the corpus against exrheader's sizes, and damaged or lying files.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfInputFile.h>
#include <ImfTiledRgbaFile.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/common/lineardisplay.h"
#include "formats/exr/exrreader.h"
#include "load/glideio.h"
#include "load/identify.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "support/core/corpus.h"
#include "support/core/testfolder.h"

namespace {

// With the 8 x 8 tiles used below, neither side is a multiple of the tile size: 20 is 8 + 8 + 4
// and 12 is 8 + 4, so the tiled files end in partial tiles on the right and at the bottom.
const int W = 20, H = 12;

// Linear values that differ in every pixel and channel, some above 1.
float Value(int x, int y, int c) { return 0.02f + 0.05f * x + 0.03f * y + 0.2f * c; }
float Alpha(int x, int) { return x < W / 2 ? 1.0f : 0.5f; }

// Turns a linear value into the 8-bit level expected on screen, so tests can state their
// expectations in the linear values they wrote.
int Shown(float v) { return static_cast<int>(std::lround(IESRGBEncode(v) * 255)); }

// Rows run top down with x fastest, so pixel (x, y) is at y * W + x. The strides of 1 and W given
// to setFrameBuffer rely on that order.
std::vector<Imf::Rgba> Pixels(bool WithAlpha) {
  std::vector<Imf::Rgba> p;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float a = WithAlpha ? Alpha(x, y) : 1.0f;
      // Stored premultiplied, as the format wants.
      p.emplace_back(Value(x, y, 0) * a, Value(x, y, 1) * a, Value(x, y, 2) * a, a);
    }
  return p;
}

// The output object lives in an inner block, so its destructor has closed the file before the path
// reaches the caller, who may read it at once.
std::string WriteRgba(const gstest::TTestFolder& Dir, const char* Name, Imf::RgbaChannels Channels,
                      Imf::Compression Compression, bool Tiled) {
  const std::string path = Dir.Path(Name);
  // The channel sets are bit masks: WRITE_RGBA and WRITE_YA contain the A bit and get the
  // half-transparent right side, the others are written with alpha 1.
  std::vector<Imf::Rgba> p = Pixels(Channels & Imf::WRITE_A);
  if (Tiled) {
    Imf::TiledRgbaOutputFile out(path.c_str(), W, H, 8, 8, Imf::ONE_LEVEL, Imf::ROUND_DOWN,
                                 Channels, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Compression);
    out.setFrameBuffer(p.data(), 1, W);
    // Tile ranges are inclusive. For 20 x 12 pixels there are 3 x 2 tiles, so this writes columns
    // 0 to 2 and rows 0 to 1.
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  } else {
    Imf::RgbaOutputFile out(path.c_str(), W, H, Channels, 1, Imath::V2f(0, 0), 1,
                            Imf::INCREASING_Y, Compression);
    out.setFrameBuffer(p.data(), 1, W);
    out.writePixels(H);
  }
  return path;
}

// The bitmap belongs to IO, so a reference from B() must not outlive this object.
struct TLoaded {
  TGlideIO IO;
  bool Ok = false;
  TIEBitmap& B() { return *IO.IEBitmap(); }
};

// ASSERT macros need a void function and only leave that function, not the test that called it.
// The outcome is therefore also kept in L.Ok, which callers check before they touch the bitmap.
void Load(TLoaded& L, const std::string& Path) {
  L.Ok = L.IO.LoadFromFile(Path, true);
  ASSERT_TRUE(L.Ok) << L.IO.LastError();
  ASSERT_EQ(L.IO.Params().FileType, ioEXR);
}

TEST(ExrReader, LayoutsAndCodecsShowTheirPixels) {
  gstest::TTestFolder dir("gs_exr_");
  struct Case {
    const char* Name;
    Imf::RgbaChannels Channels;
    Imf::Compression Compression;
    bool Tiled;
  } cases[] = {
      {"rgba-zip.exr", Imf::WRITE_RGBA, Imf::ZIP_COMPRESSION, false},
      {"rgb-piz.exr", Imf::WRITE_RGB, Imf::PIZ_COMPRESSION, false},
      {"rgb-none-tiled.exr", Imf::WRITE_RGB, Imf::NO_COMPRESSION, true},
      {"rgba-rle-tiled.exr", Imf::WRITE_RGBA, Imf::RLE_COMPRESSION, true},
      {"y.exr", Imf::WRITE_Y, Imf::ZIPS_COMPRESSION, false},
      {"ya.exr", Imf::WRITE_YA, Imf::NO_COMPRESSION, false},
      {"yc.exr", Imf::WRITE_YC, Imf::NO_COMPRESSION, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded l;
    Load(l, WriteRgba(dir, c.Name, c.Channels, c.Compression, c.Tiled));
    if (!l.Ok) continue;
    TIEBitmap& b = l.B();
    ASSERT_EQ(b.Width(), W);
    ASSERT_EQ(b.Height(), H);
    const bool alpha = c.Channels & Imf::WRITE_A;
    // WRITE_YC also has the Y bit, but its chroma makes it a colour picture, so only Y and YA
    // count as grey here.
    const bool luminance = (c.Channels & Imf::WRITE_Y) && !(c.Channels & Imf::WRITE_C);
    EXPECT_EQ(b.HasAlphaChannel(), alpha);
    EXPECT_EQ(b.PixelFormat(), luminance ? ie8g : ie24RGB);
    // Half samples hold about three decimal digits. Chroma is kept at half
    // resolution: there the reference is the library's own reading.
    const bool chroma = c.Channels & Imf::WRITE_C;
    std::vector<Imf::Rgba> ref(static_cast<size_t>(W) * H);
    if (chroma) {
      // The library converts luminance and chroma back to RGB itself, which gives the reference
      // the same loss from the reduced chroma as the file has.
      Imf::RgbaInputFile in(dir.Path(c.Name).c_str());
      in.setFrameBuffer(ref.data(), 1, W);
      in.readPixels(0, H - 1);
    }
    // The reference r is bound even when chroma is false, so ref must have its full W * H size in
    // every case, although only the chroma case fills it.
    auto value = [&](int x, int y, int ch) {
      const Imf::Rgba& r = ref[static_cast<size_t>(y) * W + x];
      return chroma ? float(ch == 0 ? r.r : ch == 1 ? r.g : r.b) : Value(x, y, ch);
    };
    // Chroma gets more room because the reader and the library may rebuild the missing chroma
    // samples with slightly different rounding.
    const int tolerance = chroma ? 4 : 2;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const TRGB px = b.GetPixels(x, y);
        if (luminance) {
          // The library's luminance of the written colour.
          const float Y = 0.2126f * Value(x, y, 0) + 0.7152f * Value(x, y, 1) +
                          0.0722f * Value(x, y, 2);
          ASSERT_NEAR(px.g, Shown(Y), tolerance) << x << "," << y;
        } else {
          // The file holds Value * a but the expectation is plain Value, so alpha must be divided
          // out before encoding. At x = 10, where a is 0.5, a stored 0.26 has to show as 0.52.
          ASSERT_NEAR(px.r, Shown(value(x, y, 0)), tolerance) << x << "," << y;
          ASSERT_NEAR(px.g, Shown(value(x, y, 1)), tolerance) << x << "," << y;
          ASSERT_NEAR(px.b, Shown(value(x, y, 2)), tolerance) << x << "," << y;
        }
        // An alpha of 0.5 gives 127.5, which lround takes to 128; the tolerance of 1 also accepts
        // 127.
        if (alpha) ASSERT_NEAR(b.GetAlpha(x, y), std::lround(Alpha(x, y) * 255), 1);
      }
  }
}

// Each part of a multi-part file opens as file::N, with the part count known.
TEST(ExrReader, PartsOpenByIndex) {
  gstest::TTestFolder dir("gs_exr_");
  const std::string path = dir.Path("parts.exr");
  {
    // Parts share their display window; the second part's data fill only
    // its left part.
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(W + 9, H - 1));
    std::vector<Imf::Header> headers;
    for (int i = 0; i < 2; ++i) {
      // Window corners are inclusive. Part 0 has data at x 0 to 29, as wide as the display window,
      // and part 1 only at x 0 to 19.
      Imf::Header h(display, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(W + 9 - 10 * i, H - 1)));
      // A multi-part file needs a distinct name and an explicit type in each header.
      h.setName("part" + std::to_string(i));
      h.setType(Imf::SCANLINEIMAGE);
      h.channels().insert("Y", Imf::Channel(Imf::FLOAT));
      headers.push_back(h);
    }
    Imf::MultiPartOutputFile out(path.c_str(), headers.data(), 2);
    for (int i = 0; i < 2; ++i) {
      const int w = W + 10 - 10 * i;
      std::vector<float> y(static_cast<size_t>(w) * H, 0.25f * (i + 1));
      Imf::OutputPart part(out, i);
      Imf::FrameBuffer fb;
      // Slice strides are in bytes, unlike the pixel strides of the RGBA classes: 4 per float and
      // 4 * w per row. The buffer start can serve as the base because both data windows begin at
      // (0, 0).
      fb.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(y.data()), 4, 4 * w));
      part.setFrameBuffer(fb);
      part.writePixels(H);
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TLoaded l;
    Load(l, path + "::" + std::to_string(i));
    if (!l.Ok) continue;
    EXPECT_EQ(l.B().Width(), W + 10);
    EXPECT_EQ(l.IO.Params().ImageCount(), 2);
    // Neither part stores alpha. Part 1 gains it because columns 20 to 29 of the display window
    // have no data.
    EXPECT_EQ(l.B().HasAlphaChannel(), i == 1);
    // Pixel (3, 3) is inside both data windows, and the levels 0.25 and 0.5 tell which part was
    // opened.
    EXPECT_NEAR(l.B().GetPixels(3, 3).g, Shown(0.25f * (i + 1)), 1);
  }
  TGlideIO io;
  EXPECT_FALSE(io.LoadFromFile(path + "::2", true));
  EXPECT_EQ(io.LastError(), "there is no such part in the file");
}

// Integer channels are labels or counts: shown scaled to the largest value.
TEST(ExrReader, UintChannelsAreScaledToTheirLargestValue) {
  gstest::TTestFolder dir("gs_exr_");
  const std::string path = dir.Path("ids.exr");
  std::vector<uint32_t> ids(static_cast<size_t>(W) * H);
  // The labels repeat 0, 1000, 2000, 3000, 4000. As W is a multiple of 5, the label in each row
  // depends on x alone.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint32_t>(i % 5) * 1000;
  {
    Imf::Header h(W, H);
    h.channels().insert("id", Imf::Channel(Imf::UINT));
    Imf::OutputFile out(path.c_str(), h);
    Imf::FrameBuffer fb;
    fb.insert("id", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(ids.data()), 4, 4 * W));
    out.setFrameBuffer(fb);
    out.writePixels(H);
  }
  TLoaded l;
  Load(l, path);
  if (!l.Ok) return;
  EXPECT_EQ(l.B().PixelFormat(), ie8g);
  EXPECT_EQ(l.B().GetPixels(4, 0).g, 255);
  EXPECT_EQ(l.B().GetPixels(0, 0).g, 0);
  // Label 2000 of 4000 is 0.5 as a linear value and is then encoded, so about 188 is expected
  // rather than 128.
  EXPECT_NEAR(l.B().GetPixels(2, 0).g, Shown(0.5f), 1);
}

// A data window smaller than the display window sits at its place in it; the
// rest of the display window is transparent. Data outside it is cut off.
TEST(ExrReader, TheDataWindowSitsInTheDisplayWindow) {
  gstest::TTestFolder dir("gs_exr_");
  const std::string path = dir.Path("framed.exr");
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(W - 1, H - 1));
  const Imath::Box2i data(Imath::V2i(5, 3), Imath::V2i(W + 4, 7));  // runs past the right edge
  {
    Imf::Header h(display, data);
    Imf::RgbaOutputFile out(path.c_str(), h, Imf::WRITE_RGB);
    const int dw = data.max.x - data.min.x + 1, dh = data.max.y - data.min.y + 1;
    std::vector<Imf::Rgba> p(static_cast<size_t>(dw) * dh, Imf::Rgba(0.5f, 0.5f, 0.5f, 1));
    // The library finds pixel (x, y) at base + x + y * dw in absolute coordinates, so the base is
    // moved back by 5 + 3 * 20 = 65 for pixel (5, 3) to land on p[0].
    out.setFrameBuffer(p.data() - data.min.x - data.min.y * dw, 1, dw);
    out.writePixels(dh);
  }
  TLoaded l;
  Load(l, path);
  if (!l.Ok) return;
  TIEBitmap& b = l.B();
  EXPECT_EQ(b.Width(), W);
  EXPECT_EQ(b.Height(), H);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(2, 2), 0);
  EXPECT_EQ(b.GetAlpha(5, 3), 255);
  // Row 7 is the last data row, so this check and the next one pin the bottom edge to the exact
  // row, in the last visible column.
  EXPECT_EQ(b.GetAlpha(W - 1, 7), 255);
  EXPECT_EQ(b.GetAlpha(W - 1, 8), 0);
  EXPECT_NEAR(b.GetPixels(6, 4).g, Shown(0.5f), 1);
}

std::vector<uint8_t> ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ExrReader, DamagedFilesFailWithAReasonAndKeepWhatWasRead) {
  gstest::TTestFolder dir("gs_exr_");
  // Without compression each row is its own block of 8 + 20 * 3 * 2 = 128 bytes. Cutting 300 bytes
  // from the end therefore damages rows 9 to 11 and leaves rows 0 to 8 whole.
  const std::vector<uint8_t> good =
      ReadAll(WriteRgba(dir, "good.exr", Imf::WRITE_RGB, Imf::NO_COMPRESSION, false));
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
  } cases[] = {
      {"empty", {}},
      {"magic only", {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.Write("bad.exr", c.Data);
    TGlideIO io;
    EXPECT_FALSE(io.LoadFromFile(path, true));
    EXPECT_FALSE(io.LastError().empty());
  }
  // The first rows of the cut file are there.
  TIEMemoryStream s(cases[3].Data.data(), static_cast<int64_t>(cases[3].Data.size()));
  TIEBitmap b;
  TIOParams p;
  bool aborted = false;
  std::string reason;
  TProgressRec pr;
  pr.Aborting = &aborted;
  pr.Reason = &reason;
  // Calling the reader directly gives access to the partly filled bitmap. Failure is reported
  // through the two pointers in pr, so both locals must outlive the call. The data are cases[3],
  // which ties this to the order of the table.
  IELoadEXR(s, b, p, pr);
  EXPECT_TRUE(aborted);
  ASSERT_EQ(b.Height(), H) << reason;
  EXPECT_NEAR(b.GetPixels(3, 0).r, Shown(Value(3, 0, 0)), 2);
}

// A few hundred bytes claiming a picture of 60000 x 60000 or 30000 x 8000
// pixels are refused from the header, within the default limits.
TEST(ExrReader, AHugeClaimIsRefusedAtTheDefaultLimits) {
  gstest::TTestFolder dir("gs_exr_");
  for (int w : {60000, 30000}) {
    SCOPED_TRACE(w);
    const std::string path = dir.Path("huge.exr");
    {
      Imf::Header h(w, w == 60000 ? 60000 : 8000);
      h.compression() = Imf::ZIP_COMPRESSION;
      h.channels().insert("Y", Imf::Channel(Imf::HALF));
      Imf::OutputFile out(path.c_str(), h);  // no pixels written: the offsets stay empty
    }
    const auto t0 = std::chrono::steady_clock::now();
    TGlideIO io;
    EXPECT_FALSE(io.LoadFromFile(path, true));
    // The file has no pixel data and would fail to load anyway, so the exact message is what
    // proves that the size was the reason.
    EXPECT_EQ(io.LastError(), "the picture is larger than this viewer allows");
    // The time limit catches a reader that allocates or walks the claimed picture before it
    // refuses.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  }
}

TEST(ExrReader, OpensByContentUnderAnyName) {
  gstest::TTestFolder dir("gs_exr_");
  const std::string path = WriteRgba(dir, "picture.bin", Imf::WRITE_RGB, Imf::ZIP_COMPRESSION, false);
  EXPECT_EQ(IEIdentifyFileFormat(path, 0), ioEXR);
}

// --- the corpus ------------------------------------------------------------------

// Sizes (display windows) as exrheader prints them.
TEST(ExrCorpus, SizesMatchExrheader) {
  GS_SKIP_WITHOUT_CORPUS("exr");
  struct Case {
    const char* File;
    int W, H;
    bool Alpha;
  } cases[] = {
      {"kimageformats/read/exr/gray.exr", 32, 32, false},
      {"kimageformats/read/exr/rgb-gimp.exr", 32, 32, false},
      {"kimageformats/write/format/exr/Format_RGBA8888.exr", 96, 96, true},
      {"kimageformats/write/format/exr/Format_RGBA32FPx4.exr", 96, 96, true},
      {"kimageformats/write/format/exr/Format_Indexed8.exr", 96, 96, true},
      {"image-rs/images/overexposed gradient - data window equals display window.exr", 20, 12, true},
      {"image-rs/images/cropping - data window differs display window.exr", 1920, 1920, true},
      {"image-rs/images/cropping - uncropped original.exr", 1920, 1920, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TLoaded l;
    Load(l, (CorpusDir() / "exr" / c.File).string());
    if (!l.Ok) continue;
    EXPECT_EQ(l.B().Width(), c.W);
    EXPECT_EQ(l.B().Height(), c.H);
    EXPECT_EQ(l.B().HasAlphaChannel(), c.Alpha);
  }
}

// The cropped file holds the middle of the uncropped one: where both have
// data they show the same pixels.
TEST(ExrCorpus, TheCroppedFileMatchesTheOriginalInsideItsDataWindow) {
  GS_SKIP_WITHOUT_CORPUS("exr");
  // Two separate loaders, because both bitmaps must stay alive for the comparison.
  TLoaded crop, full;
  Load(crop, (CorpusDir() / "exr/image-rs/images/cropping - data window differs display window.exr").string());
  Load(full, (CorpusDir() / "exr/image-rs/images/cropping - uncropped original.exr").string());
  if (!crop.Ok || !full.Ok) return;
  int compared = 0, worst = 0;
  for (int y = 0; y < crop.B().Height(); y += 3)
    for (int x = 0; x < crop.B().Width(); x += 3) {
      // Alpha 0 marks places outside the cropped file's data window, where there is nothing to
      // compare.
      if (crop.B().GetAlpha(x, y) == 0) continue;
      const TRGB a = crop.B().GetPixels(x, y), b = full.B().GetPixels(x, y);
      // The channel differences are computed as int, so a negative one does not wrap before abs.
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      ++compared;
    }
  // Guards against a pass with almost nothing compared, for example if the cropped picture came
  // out fully transparent.
  EXPECT_GT(compared, 300);
  EXPECT_LE(worst, 1);
}

}  // namespace
