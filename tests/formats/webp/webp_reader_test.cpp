/*
 * Builds WebP files in memory with libwebp's own encoder, loads them through TGlideIO and compares
 * what comes back with the pixels that went in. Encode yields a simple RIFF file, which Extended
 * can rewrap with profile and EXIF chunks and which other tests cut short or corrupt. Load returns
 * the success flag, the error text and the pixels as RGBA, while the TGlideIO passed in keeps the
 * bitmap and parameters for further checks. The animation fixture instead reads a stored file,
 * picks a frame through a suffix on its path and works out the expected canvas by rule.
 */
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "support/core/rgba_reference.h"
#include "support/core/testfolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture whose every pixel differs from its neighbours, with a gradient in
// the alpha: what a lossless round trip must give back exactly (RGBA).
Bytes Pattern(int W, int H, bool Alpha) {
  Bytes p;
  // The casts wrap modulo 256, so wide pictures keep varying: at x = 300 the red starts from 2100
  // mod 256 = 52, and a gradient alpha is 255 - 300 = -45, stored as 211.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      p.insert(p.end(), {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5),
                         static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(Alpha ? 255 - x : 255)});
  return p;
}

// The encoder allocates the output itself, so it is copied into a vector and released with
// WebPFree. A failed encode returns size 0 and gives an empty vector.
Bytes Encode(const Bytes& Rgba, int W, int H, bool Lossless) {
  uint8_t* out = nullptr;
  const size_t n = Lossless ? WebPEncodeLosslessRGBA(Rgba.data(), W, H, W * 4, &out)
                            : WebPEncodeRGBA(Rgba.data(), W, H, W * 4, 90, &out);
  Bytes b(out, out + n);
  WebPFree(out);
  return b;
}

// Appends the low n bytes of v, least significant first: 255 over 3 bytes gives FF 00 00. n must
// not exceed 4, as a shift by 32 is undefined.
void PutLE(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Chunk(const char* Id, const Bytes& Data) {
  Bytes c(Id, Id + 4);
  PutLE(c, static_cast<uint32_t>(Data.size()), 4);
  c.insert(c.end(), Data.begin(), Data.end());
  // RIFF chunks start at even offsets. The pad byte is not counted in the size field written
  // above.
  if (Data.size() & 1) c.push_back(0);
  return c;
}

// The extended format around a simple file's bitstream chunk, with ICCP and
// EXIF chunks before it.
Bytes Extended(const Bytes& Simple, int W, int H, const Bytes& Icc, const Bytes& Exif) {
  Bytes vp8x;
  // The flag byte announces which chunks follow: 0x20 for a profile, 0x08 for EXIF. The alpha bit
  // 0x10 is set whatever the picture holds.
  vp8x.push_back(static_cast<uint8_t>((Icc.empty() ? 0 : 0x20) | (Exif.empty() ? 0 : 0x08) | 0x10));
  vp8x.insert(vp8x.end(), {0, 0, 0});
  // Canvas sizes are stored less one in 24 bits, so a width of 4 is written as 3.
  PutLE(vp8x, W - 1, 3);
  PutLE(vp8x, H - 1, 3);
  Bytes body = {'W', 'E', 'B', 'P'};
  for (const Bytes& c : {Chunk("VP8X", vp8x), Icc.empty() ? Bytes{} : Chunk("ICCP", Icc),
                         Exif.empty() ? Bytes{} : Chunk("EXIF", Exif)})
    body.insert(body.end(), c.begin(), c.end());
  // Drops the simple file's own 12-byte RIFF header, since a new one is written below, and keeps
  // its image chunk whole with size and padding.
  body.insert(body.end(), Simple.begin() + 12, Simple.end());
  Bytes file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows the size field, so it includes the WEBP tag but not the
  // first 8 bytes.
  PutLE(file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

struct TLoaded {
  bool Ok = false;
  std::string Reason;
  TRgbaImage Rgba;
};

TLoaded Load(TGlideIO& Io, const Bytes& File) {
  TIEMemoryStream s(File);
  TLoaded out;
  out.Ok = Io.LoadFromStream(s, ioWEBP);
  out.Reason = Io.LastError();
  // Pixels are taken even when the load failed; the truncation test depends on seeing the partly
  // decoded picture.
  if (!Io.IEBitmap()->IsEmpty()) out.Rgba = ToRgba(*Io.IEBitmap());
  return out;
}

TEST(WebPReader, LosslessPicturesComeBackExactlyWithTheirAlpha) {
  // Odd sizes, and one large enough that the decoder takes several chunks.
  const struct {
    int W, H;
    bool Alpha;
  } cases[] = {{1, 1, false}, {17, 9, true}, {300, 5, false}, {1201, 1203, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    const Bytes rgba = Pattern(c.W, c.H, c.Alpha);
    TGlideIO io;
    const TLoaded got = Load(io, Encode(rgba, c.W, c.H, true));
    ASSERT_TRUE(got.Ok) << got.Reason;
    // Encode is always given RGBA, so an opaque picture must come back with no alpha channel and
    // three samples, not four.
    EXPECT_EQ(io.IEBitmap()->HasAlphaChannel(), c.Alpha);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.Alpha ? 4 : 3);
    EXPECT_TRUE(io.Params().Lossless);
    TRgbaImage ref{c.W, c.H, rgba};
    EXPECT_EQ(CompareRgba(got.Rgba, ref), "");
  }
}

TEST(WebPReader, LossyPictureStaysCloseToItsSource) {
  const Bytes rgba = Pattern(64, 48, false);
  TGlideIO io;
  const TLoaded got = Load(io, Encode(rgba, 64, 48, false));
  ASSERT_TRUE(got.Ok) << got.Reason;
  EXPECT_FALSE(io.Params().Lossless);
  long diff = 0;
  // A mean over all four bytes of a pixel, indexed by the source's size, so both pictures must
  // have the same dimensions.
  for (size_t i = 0; i < rgba.size(); ++i) diff += std::abs(int{rgba[i]} - got.Rgba.Pixels[i]);
  EXPECT_LT(diff / static_cast<double>(rgba.size()), 12.0);
}

TEST(WebPReader, ProfileExifAndOrientationReachTheParameters) {
  const Bytes simple = Encode(Pattern(4, 3, false), 4, 3, true);
  // Filler bytes, not a valid profile: the check is that they reach Raw unchanged.
  Bytes icc(132, 7);
  // A TIFF header and one directory: orientation 6.
  const Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,
                      0, 0, 0, 0};
  TGlideIO io;
  const TLoaded got = Load(io, Extended(simple, 4, 3, icc, exif));
  ASSERT_TRUE(got.Ok) << got.Reason;
  ASSERT_TRUE(io.Params().InputICCProfile);
  EXPECT_EQ(io.Params().InputICCProfile->Raw, icc);
  EXPECT_TRUE(io.Params().EXIF_HasEXIFData);
  // The 6 comes from the directory's one entry: 0x12, 1 is tag 0x0112 in little-endian order,
  // followed by type 3 (a 16-bit number), count 1 and the value.
  EXPECT_EQ(io.Params().EXIF_Orientation(), 6);
}

TEST(WebPReader, TruncatedFileKeepsTheRowsDecodedAndFails) {
  const int w = 256, h = 512;
  const Bytes rgba = Pattern(w, h, false);
  const Bytes file = Encode(rgba, w, h, false);
  TGlideIO io;
  // Two thirds of the file keeps the headers whole, so the size is known and the data ends partway
  // down the picture.
  const TLoaded got = Load(io, Bytes(file.begin(), file.begin() + file.size() * 2 / 3));
  EXPECT_FALSE(got.Ok);
  EXPECT_EQ(got.Reason, "the file is truncated");
  ASSERT_EQ(got.Rgba.Height, h);
  // The top rows hold the picture, the last row is black.
  long top = 0;
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) top += std::abs(int{got.Rgba.At(x, 0)[c]} - rgba[x * 4 + c]);
  EXPECT_LT(top / (w * 3.0), 12.0);
  for (int x = 0; x < w; ++x) EXPECT_EQ(got.Rgba.At(x, h - 1)[0] | got.Rgba.At(x, h - 1)[1], 0);
}

TEST(WebPReader, BadFilesFailWithTheirReason) {
  Bytes huge = Encode(Pattern(2, 2, false), 2, 2, true);
  // The lossless header's 14-bit width and height fields, both at their largest.
  huge[21] = 0xFF;
  huge[22] = 0xFF;
  huge[23] = 0xFF;
  // The two fields take 28 bits after the signature at byte 20: bytes 21 to 23 and the low half of
  // byte 24. Its high half holds other header bits and is kept. Sizes are stored less one, so
  // 0x3FFF means 16384.
  huge[24] = (huge[24] & 0xF0) | 0x0F;
  Bytes damaged = Encode(Pattern(40, 40, false), 40, 40, true);
  // Starting at byte 30 leaves the headers intact, so the failure has to come from the compressed
  // data.
  for (size_t i = 30; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
  const struct {
    const char* Name;
    Bytes File;
    const char* Reason;
  } cases[] = {
      {"not RIFF", Bytes(40, 'x'), "not a WebP file"},
      {"header only", Bytes{'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8'},
       "the WebP header is truncated"},
      {"damaged data", damaged, "the WebP file is damaged"},
      // 16384 x 16384 from a few bytes, at the default limits.
      {"huge picture", huge, "the picture is larger than this viewer allows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGlideIO io;
    const auto start = std::chrono::steady_clock::now();
    const TLoaded got = Load(io, c.File);
    EXPECT_FALSE(got.Ok);
    EXPECT_EQ(got.Reason, c.Reason);
    // Catches a reader that does the heavy work before refusing: 16384 x 16384 pixels at 3 bytes
    // each would take 768 MiB.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// tests/data/webp/good/anim3.webp: 8 x 8, loop count 3, lossless frames of 100,
// 200 and 300 ms: red; a green 4 x 4 square at (2, 2) drawn over it; a blue left
// half with a transparent right half, replacing the canvas (no blending).
class WebPAnimation : public ::testing::Test {
 protected:
  // The "::N" suffix on the path selects a frame, counted from zero.
  static std::string Frame(int N) {
    std::string name = GS_TEST_DATA_DIR;
    name += "/webp/good/anim3.webp::";
    name += std::to_string(N);
    return name;
  }
  static void ExpectFrame(TGlideIO& Io, int Frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << Frame);
    TRgbaImage want{8, 8, {}};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The square covers columns and rows 2 to 5. It is drawn over frame 0, so the red around
        // it must survive in frame 1 and be gone in frame 2.
        const bool square = Frame == 1 && x >= 2 && x < 6 && y >= 2 && y < 6;
        const Bytes px = Frame == 2 ? (x < 4 ? Bytes{0, 0, 255, 255} : Bytes{0, 0, 0, 0})
                         : square   ? Bytes{0, 255, 0, 255}
                                    : Bytes{255, 0, 0, 255};
        want.Pixels.insert(want.Pixels.end(), px.begin(), px.end());
      }
    EXPECT_EQ(CompareRgba(ToRgba(*Io.IEBitmap()), want), "");
  }
};

TEST_F(WebPAnimation, FramesAreComposedWithTheirDelaysAndLoopCount) {
  TGlideIO io;
  for (int frame : {0, 1, 2}) {
    ASSERT_TRUE(io.LoadFromFile(Frame(frame), false)) << io.LastError();
    EXPECT_EQ(io.Params().ImageCount(), 3);
    EXPECT_EQ(io.Params().ImageDelayTime(), 100 * (frame + 1));
    EXPECT_EQ(io.Params().AnimationFrameCount, 3);
    EXPECT_EQ(io.Params().AnimationDelays, std::vector<int32_t>({100, 200, 300}));
    EXPECT_EQ(io.Params().AnimationPlays, 3);
    ExpectFrame(io, frame);
  }
}

TEST_F(WebPAnimation, FramesInAnyOrderAndAgain) {
  TGlideIO io;
  // One object serves all loads, so composed state could leak between them. The order covers a
  // repeat (2, 2), a step back (2, 0) and a jump that skips a frame (0, 2).
  for (int frame : {2, 2, 0, 1, 0, 2}) {
    ASSERT_TRUE(io.LoadFromFile(Frame(frame), false)) << io.LastError();
    ExpectFrame(io, frame);
  }
  EXPECT_FALSE(io.LoadFromFile(Frame(3), false));
  EXPECT_EQ(io.LastError(), "the WebP file has fewer frames than asked for");
}

TEST(WebPReader, OpensByContentUnderAnotherName) {
  gstest::TTestFolder folder("gs_webp_");
  const std::string path = folder.Write("picture.png", Encode(Pattern(5, 4, true), 5, 4, true));
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(path, true)) << io.LastError();
  EXPECT_EQ(io.Params().FileType, ioWEBP);
}

}  // namespace
