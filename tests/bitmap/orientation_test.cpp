// ApplyEXIFOrientation against a reference built from plain mirror and
// quarter-turn steps, on every pixel format and both storages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bitmap/colorconvert.h"
#include "bitmap/iebitmap.h"
#include "tests/bitmap/bitmap_test_support.h"

namespace {

class OrientationTest : public BitmapTest {};

// A picture as a grid of cell identifiers.
using Grid = std::vector<std::vector<int>>;

Grid MirrorLR(Grid g) {
  for (auto& row : g) std::reverse(row.begin(), row.end());
  return g;
}
Grid MirrorTB(Grid g) {
  std::reverse(g.begin(), g.end());
  return g;
}
Grid RotateCW(const Grid& g) {
  const size_t h = g.size(), w = g[0].size();
  Grid r(w, std::vector<int>(h));
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) r[x][h - 1 - y] = g[y][x];
  return r;
}
Grid RotateCCW(const Grid& g) { return RotateCW(RotateCW(RotateCW(g))); }

// What a viewer must show for each orientation value: the EXIF meaning of the
// value undone. 5 and 7 are the two diagonal mirrors.
Grid Expected(const Grid& g, int o) {
  switch (o) {
    case 2:
      return MirrorLR(g);
    case 3:
      return MirrorLR(MirrorTB(g));
    case 4:
      return MirrorTB(g);
    case 5:
      return RotateCCW(MirrorLR(g));  // transpose
    case 6:
      return RotateCW(g);
    case 7:
      return RotateCW(MirrorLR(g));  // transverse
    case 8:
      return RotateCCW(g);
    default:
      return g;
  }
}

// Writes cell id v into pixel (x, y) so that every format keeps it distinct
// (1-bit pictures keep only its low bit).
void Put(TIEBitmap& b, int x, int y, int v) {
  const int bytes = b.BitCount() / 8;
  if (b.PixelFormat() == ie1g) {
    b.SetPixels_ie1g(x, y, v & 1);
    return;
  }
  uint8_t* p = b.GetScanline(y) + static_cast<size_t>(x) * bytes;
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v * 7 + i);
}
int Get(TIEBitmap& b, int x, int y) {
  if (b.PixelFormat() == ie1g) return b.GetPixels_ie1g(x, y) ? 1 : 0;
  const int bytes = b.BitCount() / 8;
  const uint8_t* p = b.GetScanline(y) + static_cast<size_t>(x) * bytes;
  for (int i = 1; i < bytes; ++i)
    if (p[i] != static_cast<uint8_t>(p[0] + i)) return -1;  // a pixel torn apart
  return p[0] / 7;
}

TEST_F(OrientationTest, EveryValueOnEveryPixelFormatTurnsPixelsAndAlpha) {
  const TIEPixelFormat formats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                    ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};
  const int w = 11, h = 3;  // 11 columns: the 1-bit rows end inside a byte
  Grid src(h, std::vector<int>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y][x] = y * w + x;
  for (TIELocation loc : {ieMemory, ieFile}) {
    for (TIEPixelFormat pf : formats) {
      for (int o = 0; o <= 9; ++o) {
        SCOPED_TRACE(::testing::Message() << IEPixelFormatName(pf) << " orientation " << o
                                          << (loc == ieFile ? " file" : " memory"));
        TIEBitmap b;
        b.SetLocation(loc);
        ASSERT_TRUE(b.Allocate(w, h, pf));
        if (pf == ie8p) b.SetPalette(3, CreateRGB(1, 2, 3));
        TIEBitmap* a = b.AlphaChannel();
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            Put(b, x, y, src[y][x]);
            a->SetPixels_ie8(x, y, static_cast<uint8_t>(src[y][x]));
          }
        ApplyEXIFOrientation(b, o);
        const Grid want = Expected(src, o);
        ASSERT_EQ(b.Height(), static_cast<int>(want.size()));
        ASSERT_EQ(b.Width(), static_cast<int>(want[0].size()));
        ASSERT_TRUE(b.HasAlphaChannel());
        ASSERT_EQ(b.AlphaChannel()->Width(), b.Width());
        ASSERT_EQ(b.AlphaChannel()->Height(), b.Height());
        EXPECT_EQ(b.PixelFormat(), pf);
        if (pf == ie8p) {
          EXPECT_EQ(b.GetPalette(3), CreateRGB(1, 2, 3));
        }
        for (int y = 0; y < b.Height(); ++y) {
          for (int x = 0; x < b.Width(); ++x) {
            ASSERT_EQ(Get(b, x, y), pf == ie1g ? want[y][x] & 1 : want[y][x]) << x << "," << y;
            ASSERT_EQ(b.AlphaChannel()->GetPixels_ie8(x, y), want[y][x]) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(OrientationTest, SixTurnsClockwise) {
  // 4 x 2 becomes 2 x 4 whose top row is the left column read bottom to top.
  TIEBitmap b(4, 2, ie8g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixels_ie8(x, y, static_cast<uint8_t>(10 * y + x));
  ApplyEXIFOrientation(b, 6);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 4);
  EXPECT_EQ(b.GetPixels_ie8(0, 0), 10);
  EXPECT_EQ(b.GetPixels_ie8(1, 0), 0);
  EXPECT_EQ(b.GetPixels_ie8(0, 3), 13);
}

}  // namespace
