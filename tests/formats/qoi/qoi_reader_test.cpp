#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/qoi/qoireader.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "support/core/rgba_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint32_t W, uint32_t H, uint8_t Channels, uint8_t ColorSpace = 0) {
  Bytes b = {'q', 'o', 'i', 'f'};
  for (uint32_t v : {W, H})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  b.push_back(Channels);
  b.push_back(ColorSpace);
  return b;
}

Bytes Qoi(uint32_t W, uint32_t H, uint8_t Channels, const Bytes& Ops, bool EndMarker = true) {
  Bytes b = Header(W, H, Channels);
  b.insert(b.end(), Ops.begin(), Ops.end());
  if (EndMarker) b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

struct TLoaded {
  bool Ok = false;
  std::string Reason;
  TRgbaImage Rgba;
  int32_t ColorSpace = -1;
  int32_t Samples = 0;
};

TLoaded Load(const Bytes& File) {
  TGlideIO io;
  TIEMemoryStream s(File);
  TLoaded out;
  out.Ok = io.LoadFromStream(s, ioQOI);
  out.Reason = io.LastError();
  out.ColorSpace = io.Params().QOI_ColorSpace;
  out.Samples = io.Params().SamplesPerPixel;
  if (!io.IEBitmap()->IsEmpty()) out.Rgba = ToRgba(*io.IEBitmap());
  return out;
}

// One case per operation, each following pixels whose value it builds on;
// the expected picture is RGBA, row by row.
struct TOpCase {
  const char* Name;
  uint32_t W, H;
  uint8_t Channels;
  Bytes Ops;
  Bytes Expected;
};

const TOpCase kOpCases[] = {
    {"RGB keeps the alpha before it", 2, 1, 4, {0xFF, 1, 2, 3, 100, 0xFE, 10, 20, 30},
     {1, 2, 3, 100, 10, 20, 30, 100}},
    // Differences wrap around: 0 - 2 is 254, 255 + 1 is 0.
    {"difference wraps", 2, 1, 3, {0xFE, 0, 255, 7, 0x40 | 0 << 4 | 3 << 2 | 2},
     {0, 255, 7, 255, 254, 0, 7, 255}},
    // Green +5, red (dr - dg) -3, blue (db - dg) +7.
    {"luma", 2, 1, 3, {0xFE, 100, 100, 100, 0x80 | (5 + 32), (-3 + 8) << 4 | (7 + 8)},
     {100, 100, 100, 255, 102, 105, 112, 255}},
    // A run of 3 crosses from the first row into the second.
    {"run across rows", 2, 2, 3, {0xFE, 9, 8, 7, 0xC0 | 2},
     {9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255}},
    // Hash of (10, 20, 30, 255): (30 + 100 + 210 + 2805) % 64 = 9.
    {"index of a seen pixel", 3, 1, 4, {0xFE, 10, 20, 30, 0xFE, 1, 1, 1, 0x00 | 9},
     {10, 20, 30, 255, 1, 1, 1, 255, 10, 20, 30, 255}},
    // The table starts as transparent black.
    {"index before any pixel", 1, 1, 4, {0x00 | 5}, {0, 0, 0, 0}},
};

TEST(QoiReader, EveryOperationDecodes) {
  for (const TOpCase& c : kOpCases) {
    SCOPED_TRACE(c.Name);
    const TLoaded got = Load(Qoi(c.W, c.H, c.Channels, c.Ops));
    ASSERT_TRUE(got.Ok) << got.Reason;
    ASSERT_EQ(got.Rgba.Width, static_cast<int>(c.W));
    ASSERT_EQ(got.Rgba.Height, static_cast<int>(c.H));
    Bytes expected = c.Expected;
    // Three-channel files show opaque whatever alpha the stream carries.
    if (c.Channels == 3)
      for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    EXPECT_EQ(got.Rgba.Pixels, expected);
    EXPECT_EQ(got.Samples, c.Channels);
  }
}

TEST(QoiReader, ColourSpaceByteIsRecorded) {
  for (uint8_t cs : {0, 1}) {
    Bytes f = Header(1, 1, 3, cs);
    f.insert(f.end(), {0xFE, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(Load(f).ColorSpace, cs);
  }
}

TEST(QoiReader, MissingEndMarkerAfterEveryPixelStillLoads) {
  const TLoaded got = Load(Qoi(1, 1, 3, {0xFE, 4, 5, 6}, false));
  EXPECT_TRUE(got.Ok) << got.Reason;
}

TEST(QoiReader, TruncatedDataKeepsItsRowsAndTheRestIsBlack) {
  // Two full rows of four, then one pixel of the third row, then the file ends
  // inside an RGB operation.
  const Bytes f = Qoi(4, 4, 3, {0xFE, 50, 60, 70, 0xC0 | 6, 0xFE, 1, 2, 3, 0xFE, 9}, false);
  const TLoaded got = Load(f);
  EXPECT_FALSE(got.Ok);
  EXPECT_EQ(got.Reason, "the file is truncated");
  ASSERT_EQ(got.Rgba.Height, 4);
  EXPECT_EQ(0, std::memcmp(got.Rgba.At(3, 1), Bytes({50, 60, 70, 255}).data(), 4));
  EXPECT_EQ(0, std::memcmp(got.Rgba.At(0, 2), Bytes({1, 2, 3, 255}).data(), 4));
  EXPECT_EQ(0, std::memcmp(got.Rgba.At(1, 2), Bytes({0, 0, 0, 255}).data(), 4));
  EXPECT_EQ(0, std::memcmp(got.Rgba.At(3, 3), Bytes({0, 0, 0, 255}).data(), 4));
}

Bytes WrongMagic() {
  Bytes b = Qoi(1, 1, 3, {0xFE, 0, 0, 0});
  b[0] = 'Q';
  return b;
}

TEST(QoiReader, BadHeadersFailWithTheirReason) {
  const struct {
    const char* Name;
    Bytes File;
    const char* Reason;
  } cases[] = {
      {"short header", Bytes{'q', 'o', 'i', 'f', 0, 0}, "the QOI header is truncated"},
      {"wrong magic", WrongMagic(), "not a QOI file"},
      {"two channels", Qoi(1, 1, 2, {0xFE, 0, 0, 0}),
       "the QOI header gives a channel count other than 3 or 4"},
      {"width 0", Qoi(0, 1, 3, {}), "the QOI picture size is not valid"},
      {"height above 2^31", Qoi(1, 0x80000000u, 3, {}), "the QOI picture size is not valid"},
      // The bound at the default limits: 60000 x 60000 from a few bytes.
      {"huge picture", Qoi(60000, 60000, 4, {0xC0 | 61}),
       "the picture is larger than this viewer allows"},
      // 400 MB that a few bytes of runs could never fill a quarter of.
      {"implausible picture", Qoi(10000, 10000, 4, {0xC0 | 61}),
       "the picture is larger than this viewer allows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLoaded got = Load(c.File);
    EXPECT_FALSE(got.Ok);
    EXPECT_EQ(got.Reason, c.Reason);
  }
}

TEST(QoiReader, ParamsOnlyReadsTheHeaderAlone) {
  TIEBitmap b;
  TIOParams p;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  const Bytes f = Header(640, 480, 4, 1);  // no pixel data at all
  TIEMemoryStream s(f);
  ReadQOIImage(s, b, p, true, progress);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(p.SamplesPerPixel, 4);
  EXPECT_EQ(p.QOI_ColorSpace, 1);
  EXPECT_TRUE(b.IsEmpty());
}

}  // namespace
