// The resamplers against slow, obvious references over random seeded cases:
// whole-raster passes with every intermediate kept, one pixel at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bitmap/resample.h"
#include "common/settings.h"
#include "render_support.h"

namespace {

using namespace rendertest;

// A raster of N channels per pixel, row-major, as plain integers.
struct Raster {
  int32_t W = 0, H = 0, N = 1;
  std::vector<int64_t> v;
  // Samples lie channel by channel within a pixel and row after row: with W = 4 and N = 3, pixel
  // (2, 1) channel 1 is v[(4 + 2) * 3 + 1] = v[19]. There is no range check, so callers clamp
  // their indices first.
  int64_t& at(int32_t x, int32_t y, int32_t c) { return v[(size_t(y) * W + x) * N + c]; }
};

// Bytes, or 16-bit words for a picture of 16 bits a channel.
Raster Read(TIEBitmap& b, int32_t N) {
  Raster r{b.Width(), b.Height(), N, {}};
  r.v.resize(size_t(r.W) * r.H * N);
  // The picture's depth tells bytes from words: 48 bits with N = 3 is words, 24 bits with N = 3 or
  // 32 bits with N = 4 is bytes. N must therefore be the format's real channel count.
  const bool words = b.BitCount() == 16 * N;
  for (int32_t y = 0; y < r.H; ++y)
    for (int32_t x = 0; x < r.W; ++x)
      for (int32_t c = 0; c < N; ++c)
        r.at(x, y, c) = words ? reinterpret_cast<const uint16_t*>(b.GetScanline(y))[x * N + c]
                              : b.GetScanline(y)[x * N + c];
  return r;
}

std::unique_ptr<TIEBitmap> RandomBitmap(std::mt19937& rng, int32_t w, int32_t h, TIEPixelFormat pf) {
  auto b = MakeBitmap(w, h, pf);
  const int32_t n = pf == ie24RGB ? 3 : pf == ie32RGB ? 4 : 1;
  // Smooth areas and edges both: random noise alone hides rounding faults.
  std::uniform_int_distribution<int> byte(0, 255), coin(0, 3);
  // x counts samples, not pixels. One sample in four is random; the others climb by 7 and wrap, so
  // an edge comes by itself: in row 0, sample 36 is 252 and sample 37 is 3.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w * n; ++x)
      b->GetScanline(y)[x] = coin(rng) == 0 ? uint8_t(byte(rng)) : uint8_t((x * 7 + y * 13) & 255);
  return b;
}

int64_t Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The kernel resampler as its definition reads.
Raster KernelReference(Raster s, int32_t DW, int32_t DH, TResampleFilter f) {
  const double fw = IEFilterSupport(f);
  // Lists the source pixels that feed destination pixel i when S pixels become D, each with its
  // weight in 256ths. Both passes use it, once for widths and once for heights.
  auto contrib = [&](int32_t S, int32_t D, int32_t i) {
    // End pixels map onto end pixels: 2 to 4 gives scale 3 and centres 0, 1/3, 2/3, 1. With one
    // pixel on either side that formula would divide by zero or give scale 0, hence the plain
    // ratio there.
    const double scale = (S == 1 || D == 1) ? double(D) / S : double(D - 1) / (S - 1);
    std::vector<std::pair<int64_t, int64_t>> list;
    // When reducing, the filter is stretched by 1 / scale so that no source pixel falls between
    // two windows.
    const double width = scale < 1 ? fw / scale : fw, center = i / scale;
    for (int64_t j = int64_t(std::floor(center - width)); j <= int64_t(std::ceil(center + width)); ++j) {
      // The extra factor scale makes up for the wider window and keeps the sum near 256. Triangle,
      // 9 to 5, i = 1: scale 0.5, centre 2, and pixels 1, 2, 3 weigh 64, 128, 64.
      const double w = scale < 1 ? IEFilterKernel(f, (center - j) * scale) * 256 * scale
                                 : IEFilterKernel(f, center - j) * 256;
      const int64_t wi = int64_t(std::nearbyint(w));
      if (wi == 0) continue;
      // The two borders mirror differently: -1 reads pixel 1, while S reads S - 1, repeating the
      // last pixel. The clamp below catches windows wider than the picture, such as S = 1, where
      // -1 would give 1. One pixel may be listed twice; its weights simply add up in the sums.
      int64_t n = j < 0 ? -j : (j >= S ? 2 * S - j - 1 : j);
      n = std::clamp<int64_t>(n, 0, S - 1);
      list.push_back({n, wi});
    }
    return list;
  };
  Raster h{DW, s.H, s.N, {}};
  h.v.resize(size_t(DW) * s.H * s.N);
  for (int32_t y = 0; y < s.H; ++y)
    for (int32_t i = 0; i < DW; ++i) {
      const auto list = contrib(s.W, DW, i);
      int64_t t = 0;
      // Rounded weights need not add up to exactly 256, so the sum is divided by their real total;
      // otherwise a flat area could shift in value. A total of 0 is replaced to keep the division
      // defined.
      for (auto& [p, w] : list) t += w;
      if (t == 0) t = 256;
      for (int32_t c = 0; c < s.N; ++c) {
        int64_t sum = 0;
        for (auto& [p, w] : list) sum += w * s.at(int32_t(p), y, c);
        // Integer division truncates towards zero, and the clamp is needed because some kernels
        // have negative weights. Clamping here, before the second pass, is part of the expected
        // result: keeping the overshoot would give other final values.
        h.at(i, y, c) = Clamp255(sum / t);
      }
    }
  Raster d{DW, DH, s.N, {}};
  d.v.resize(size_t(DW) * DH * s.N);
  for (int32_t y = 0; y < DH; ++y) {
    // The vertical pass reads h, the finished first pass, and its weights depend on the row alone,
    // so one list serves the whole row.
    const auto list = contrib(s.H, DH, y);
    int64_t t = 0;
    for (auto& [p, w] : list) t += w;
    if (t == 0) t = 256;
    for (int32_t i = 0; i < DW; ++i)
      for (int32_t c = 0; c < s.N; ++c) {
        int64_t sum = 0;
        for (auto& [p, w] : list) sum += w * h.at(i, int32_t(p), c);
        d.at(i, y, c) = Clamp255(sum / t);
      }
  }
  return d;
}

// The fast linear routine with its full intermediate; Gray selects the
// one-channel variant.
Raster FastLinearReference(Raster s, int32_t DW, int32_t DH, bool Gray) {
  const double a = double(DW) / s.W, b = double(DH) / s.H;
  // Colour enlargements are shifted by about half an enlarged source pixel: a = 4 gives
  // nearbyint(1.5) = 2, a = 2 gives nearbyint(0.5) = 0, since ties go to the even number. Gray is
  // not shifted.
  const int64_t ox = !Gray && a > 1 ? int64_t(std::nearbyint(a * 0.5 - 0.5)) : 0;
  const int64_t oy = !Gray && b > 1 ? int64_t(std::nearbyint(b * 0.5 - 0.5)) : 0;
  // First source column for destination column i, rounded for gray and truncated for colour.
  // Rounding can step past the end, hence the limit: 2 to 4, i = 3 gives 1.5, rounded to 2, held
  // at 1.
  auto x0 = [&](int64_t i) {
    return std::min<int64_t>(Gray ? int64_t(std::nearbyint(i / a)) : int64_t(i / a), s.W - 1);
  };
  // Last source column of a reduced pixel. Colour stops before the next pixel's start, gray
  // includes it: 10 to 5, i = 1 averages columns 2..3 in colour and 2..4 in gray. For the last
  // pixel i + 1 is held at DW - 1, so in colour i = 4 reads column 8 alone. The 1e-10 lifts
  // quotients that land just under a whole number.
  auto x1 = [&](int64_t i) {
    const double p = std::min<int64_t>(i + 1, DW - 1) / a + 1e-10;
    const int64_t r = Gray ? int64_t(std::nearbyint(p)) : std::max(x0(i), int64_t(p) - 1);
    return std::clamp<int64_t>(r, x0(i), s.W - 1);
  };
  Raster h{DW, s.H, s.N, {}};
  h.v.resize(size_t(DW) * s.H * s.N);
  for (int32_t y = 0; y < s.H; ++y)
    for (int32_t x = 0; x < DW; ++x)
      for (int32_t c = 0; c < s.N; ++c) {
        if (a > 1) {
          // The first ox pixels all take k = 0 and so repeat the first column; at the right edge
          // u1 equals u and the weight has no effect.
          const int64_t k = std::max<int64_t>(0, x - ox), u = x0(k), u1 = std::min<int64_t>(u + 1, s.W - 1);
          const double w = k / a - u;
          int64_t v = int64_t(std::nearbyint(s.at(int32_t(u), y, c) +
                                             w * (s.at(int32_t(u1), y, c) - s.at(int32_t(u), y, c))));
          // Gray rounds u, so w can be negative and the line runs beyond its two samples: a = 2, k
          // = 3 gives u = 2, w = -0.5, and samples 0 and 255 yield -128, clamped to 0. In colour w
          // stays within 0 and 1, so v cannot leave the byte range.
          h.at(x, y, c) = Gray ? Clamp255(v) : v;
        } else {
          int64_t sum = 0;
          for (int64_t u = x0(x); u <= x1(x); ++u) sum += s.at(int32_t(u), y, c);
          h.at(x, y, c) = sum / (x1(x) - x0(x) + 1);
        }
      }
  Raster d{DW, DH, s.N, {}};
  d.v.resize(size_t(DW) * DH * s.N);
  for (int32_t y = 0; y < DH; ++y)
    for (int32_t x = 0; x < DW; ++x)
      for (int32_t c = 0; c < s.N; ++c) {
        if (b > 1) {
          // Unlike the horizontal pass, t is not held at 0. With b = 4, oy is 2 and row 0 has t =
          // -0.5, u = 0: values 100 and 200 in the first two rows extrapolate to 50. That is why
          // the result below is clamped for colour too.
          const double t = (y - oy) / b;
          const int64_t u = std::clamp<int64_t>(int64_t(t), 0, s.H - 1);
          const int64_t u1 = u + 1 < s.H ? u + 1 : u;
          const double A = double(h.at(x, int32_t(u), c)), B = double(h.at(x, int32_t(u1), c));
          d.at(x, y, c) = Clamp255(int64_t(std::nearbyint(A + (B - A) * (t - u))));
        } else {
          int64_t r0, r1;
          // The same footprints as for columns, but without the 1e-10.
          if (Gray) {
            r0 = int64_t(std::nearbyint(y / b));
            r1 = int64_t(std::nearbyint(std::min(y + 1, DH - 1) / b));
          } else {
            r0 = int64_t(y / b);
            r1 = std::max(r0, int64_t(std::min(y + 1, DH - 1) / b) - 1);
          }
          r0 = std::clamp<int64_t>(r0, 0, s.H - 1);
          // Keeping r1 at or above r0 leaves at least one row in the window, so the average never
          // divides by zero.
          r1 = std::clamp<int64_t>(r1, r0, s.H - 1);
          int64_t sum = 0;
          for (int64_t r = r0; r <= r1; ++r) sum += h.at(x, int32_t(r), c);
          d.at(x, y, c) = Clamp255(sum / (r1 - r0 + 1));
        }
      }
  return d;
}

// The exact area average of each destination pixel's footprint, unrounded.
std::vector<double> AreaReference(Raster s, int32_t DW, int32_t DH) {
  // Size of one destination pixel measured in source pixels. For 5 to 2, gx is 2.5: pixel 0 covers
  // columns 0 and 1 whole and half of column 2, so they weigh 1, 1 and 0.5 before the division by
  // the area.
  const double gx = double(s.W) / DW, gy = double(s.H) / DH;
  auto overlap = [](double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
  };
  // Left as doubles so that the caller can tell a rounding tie from an ordinary value.
  std::vector<double> d(size_t(DW) * DH * s.N);
  for (int32_t j = 0; j < DH; ++j)
    for (int32_t i = 0; i < DW; ++i)
      for (int32_t c = 0; c < s.N; ++c) {
        double sum = 0;
        for (int32_t y = 0; y < s.H; ++y) {
          const double oy = overlap(j * gy, (j + 1) * gy, y, y + 1);
          if (oy == 0) continue;
          for (int32_t x = 0; x < s.W; ++x)
            sum += overlap(i * gx, (i + 1) * gx, x, x + 1) * oy * s.at(x, y, c);
        }
        d[(size_t(j) * DW + i) * s.N + c] = sum / (gx * gy);
      }
  return d;
}

// Samples of a 16-bit picture: gradients, noise, and coarse levels (multiples
// of 256 plus 0 or 1) whose averages over two pixels often fall on a tie.
std::unique_ptr<TIEBitmap> RandomWords(std::mt19937& rng, int32_t w, int32_t h, TIEPixelFormat pf) {
  auto b = MakeBitmap(w, h, pf);
  const int32_t n = pf == ie48RGB ? 3 : 1;
  std::uniform_int_distribution<int> word(0, 65535), coin(0, 3);
  for (int32_t y = 0; y < h; ++y) {
    auto* r = reinterpret_cast<uint16_t*>(b->GetScanline(y));
    for (int32_t x = 0; x < w * n; ++x) {
      const int pick = coin(rng);
      // One sample in four is noise, one a coarse level, the rest a gradient that wraps at 65536.
      // Neighbours in a channel differ in the parity of x, so coarse levels 512 and 769 average to
      // 640.5, a tie.
      r[x] = pick == 0   ? uint16_t(word(rng))
             : pick == 1 ? uint16_t((word(rng) & 0xFF00) | (x & 1))
                         : uint16_t(x * 1031 + y * 4099);
    }
  }
  return b;
}

struct Case {
  std::unique_ptr<TIEBitmap> src;
  int32_t DW, DH;
};

Case RandomCase(std::mt19937& rng, TIEPixelFormat pf, int32_t maxSide) {
  std::uniform_int_distribution<int32_t> side(1, maxSide);
  const int32_t sw = side(rng), sh = side(rng);
  // The braces evaluate from left to right: the picture's samples are drawn before DW and DH.
  // Changing the number or order of draws gives every seed a different case.
  Case c{RandomBitmap(rng, sw, sh, pf), side(rng), side(rng)};
  return c;
}

void ExpectRaster(const Raster& got, const Raster& want, int64_t tolerance) {
  // A failed ASSERT leaves only this helper, not the calling test, so the caller's loop goes on.
  // Equal sizes must be established first, as the loop indexes both vectors by the same k.
  ASSERT_EQ(got.v.size(), want.v.size());
  for (size_t k = 0; k < got.v.size(); ++k)
    ASSERT_LE(std::llabs(got.v[k] - want.v[k]), tolerance)
        << "pixel " << (k / got.N) % got.W << "," << (k / got.N) / got.W << " channel " << k % got.N
        << ": " << got.v[k] << " against " << want.v[k];
}

TEST(ResampleReference, KernelFiltersMatchTheDefinition) {
  for (int f = rfTriangle; f <= rfLinear; ++f)
    for (TIEPixelFormat pf : {ie24RGB, ie8g})
      for (int seed = 0; seed < 12; ++seed) {
        std::mt19937 rng(seed * 31 + f);
        Case c = RandomCase(rng, pf, 24);
        const int32_t n = pf == ie24RGB ? 3 : 1;
        SCOPED_TRACE(testing::Message() << "filter " << f << " seed " << seed << " "
                                        << c.src->Width() << "x" << c.src->Height() << " to "
                                        << c.DW << "x" << c.DH << " channels " << n);
        TIEBitmap dst(c.DW, c.DH, pf);
        IEResampleEx(*c.src, dst, nullptr, nullptr, static_cast<TResampleFilter>(f));
        if (c.src->Width() * c.src->Height() == 1) continue;  // filled with its pixel, checked apart
        ExpectRaster(Read(dst, n), KernelReference(Read(*c.src, n), c.DW, c.DH,
                                                   static_cast<TResampleFilter>(f)),
                     0);
      }
}

TEST(ResampleReference, FastLinearMatchesTheDefinitionInsideAnyUpdateRectangle) {
  for (TIEPixelFormat pf : {ie24RGB, ie8g})
    for (int seed = 0; seed < 60; ++seed) {
      std::mt19937 rng(seed);
      Case c = RandomCase(rng, pf, 40);
      if (c.src->Width() * c.src->Height() == 1) continue;
      const int32_t n = pf == ie24RGB ? 3 : 1;
      std::uniform_int_distribution<int32_t> px(0, c.DW - 1), py(0, c.DH - 1);
      int32_t l = px(rng), r = px(rng), t = py(rng), b = py(rng);
      // The rectangle's corners are inclusive, so equal corners still update one pixel; the swaps
      // put them in order.
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      const TRect upd{l, t, r, b};
      SCOPED_TRACE(testing::Message() << "seed " << seed << " " << c.src->Width() << "x"
                                      << c.src->Height() << " to " << c.DW << "x" << c.DH);
      // Starting from 0 makes a stray write visible: pixels outside the rectangle must still be 0,
      // those inside must equal the reference for the whole picture.
      TIEBitmap dst(c.DW, c.DH, pf, 0);
      IEResampleEx(*c.src, dst, nullptr, &upd, rfFastLinear);
      Raster got = Read(dst, n);
      Raster want = FastLinearReference(Read(*c.src, n), c.DW, c.DH, pf == ie8g);
      for (int32_t y = 0; y < c.DH; ++y)
        for (int32_t x = 0; x < c.DW; ++x)
          for (int32_t ch = 0; ch < n; ++ch) {
            const bool inside = x >= l && x <= r && y >= t && y <= b;
            ASSERT_EQ(got.at(x, y, ch), inside ? want.at(x, y, ch) : 0)
                << "at " << x << "," << y << (inside ? " inside" : " outside");
          }
    }
}

// Both axes reducing, the area interpolator gives the exact area average,
// rounded, in every format it takes. Its sums (single precision for bytes,
// double for 16-bit words) may land on either side of a value on a rounding
// tie, and only there; half the cases halve an axis, where ties are common.
TEST(ResampleReference, AreaReductionIsTheAreaAverage) {
  const struct {
    TIEPixelFormat pf;
    int32_t n, max;
  } formats[] = {{ie8g, 1, 255},    {ie24RGB, 3, 255},  {ie32RGB, 4, 255},
                 {ie16g, 1, 65535}, {ie48RGB, 3, 65535}};
  for (const auto& fm : formats) {
    int64_t ties = 0;
    for (TResampleFilter f : {rfBilinear, rfBicubic})
      for (int seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed + 1000);
        // Drawn as 24-bit colour for every format only to fix the source size; other formats then
        // get a new picture of that size, and both destination sides are replaced so that neither
        // axis enlarges.
        Case c = RandomCase(rng, ie24RGB, 40);
        const int32_t sw = c.src->Width(), sh = c.src->Height();
        if (sw * sh == 1) continue;
        if (fm.pf != ie24RGB)
          c.src = fm.max == 65535 ? RandomWords(rng, sw, sh, fm.pf) : RandomBitmap(rng, sw, sh, fm.pf);
        // Four seeds in a row cover the combinations: seed 0 halves the height, 1 both axes, 2
        // neither, 3 the width. A side of 1 is not halved, as it would become 0.
        if (seed % 2 && sw > 1) c.DW = sw / 2;
        else c.DW = std::uniform_int_distribution<int32_t>(1, sw)(rng);
        c.DH = seed % 4 < 2 && sh > 1 ? sh / 2 : std::uniform_int_distribution<int32_t>(1, sh)(rng);
        SCOPED_TRACE(testing::Message() << IEPixelFormatName(fm.pf) << " filter " << f << " seed "
                                        << seed << " " << sw << "x" << sh << " to " << c.DW << "x"
                                        << c.DH);
        TIEBitmap dst(c.DW, c.DH, fm.pf);
        IEResampleEx(*c.src, dst, nullptr, nullptr, f);
        ASSERT_EQ(dst.PixelFormat(), fm.pf);
        const Raster got = Read(dst, fm.n);
        const std::vector<double> exact = AreaReference(Read(*c.src, fm.n), c.DW, c.DH);
        for (size_t k = 0; k < exact.size(); ++k) {
          // nearbyint sends 640.5 to the even 640, while the resampler's sum may end just above it
          // and give 641; one step of difference is allowed here and nowhere else.
          const bool tie = std::fabs(exact[k] - std::floor(exact[k]) - 0.5) < 1e-4;
          ties += tie;
          const int64_t want = std::clamp<int64_t>(int64_t(std::nearbyint(exact[k])), 0, fm.max);
          ASSERT_LE(std::llabs(got.v[k] - want), tie ? 1 : 0)
              << "sample " << k << ": " << got.v[k] << " for " << exact[k];
        }
      }
    // Without enough ties the tolerance above would go untried.
    EXPECT_GT(ties, 100) << IEPixelFormatName(fm.pf) << ": the cases must hold ties";
  }
}

// The 1-bit box of any source rectangle, against its definition: each gray
// is 255 x the set bits of its window, divided by the window's bits and
// truncated, the windows centred on the destination pixels over whole bits.
TEST(ResampleReference, OneBitBoxIsTheShareOfSetBitsInItsWindow) {
  for (int seed = 0; seed < 60; ++seed) {
    std::mt19937 rng(seed + 77);
    std::uniform_int_distribution<int32_t> side(1, 70);
    const int32_t sw = side(rng), sh = side(rng);
    TIEBitmap page(sw, sh, ie1g, 0);
    std::uniform_int_distribution<int> coin(0, 2);
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) page.SetPixels_ie1g(x, y, coin(rng) == 0 || (x / 3 + y) % 4 == 0);
    std::uniform_int_distribution<int32_t> px(0, sw - 1), py(0, sh - 1);
    int32_t x1 = px(rng), x2 = px(rng), y1 = py(rng), y2 = py(rng);
    // Every third seed takes the whole page; the others take a random rectangle with inclusive
    // corners.
    if (seed % 3 == 0) x1 = y1 = 0, x2 = sw - 1, y2 = sh - 1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The destination is at most as large as the rectangle, so g and h below are never less than
    // 1.
    const int32_t dw = std::uniform_int_distribution<int32_t>(1, x2 - x1 + 1)(rng);
    const int32_t dh = std::uniform_int_distribution<int32_t>(1, y2 - y1 + 1)(rng);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " " << sw << "x" << sh << " rectangle "
                                    << x1 << "," << y1 << " .. " << x2 << "," << y2 << " to "
                                    << dw << "x" << dh);
    TIEBitmap dst(dw, dh, ie24RGB);
    IEResample1BitBox(page, x1, y1, x2, y2, dst);
    const double g = double(y2 - y1 + 1) / dh, h = double(x2 - x1 + 1) / dw;
    for (int32_t j = 0; j < dh; ++j)
      for (int32_t k = 0; k < dw; ++k) {
        // Windows are clamped to the page, not to the rectangle, so they may take in pixels around
        // it. With g = 4 and y1 = 0, row j = 1 reads source rows 2..6.
        const int64_t ra = std::clamp<int64_t>(y1 + int64_t(g * j - g / 2), 0, sh - 1);
        // Rows truncate g before halving it, columns halve h as it is, and the two can differ: at
        // a ratio of 3.75, index 3 ends at row 12 (1.5 + 11.25) but at column 13 (1.875 + 11.25).
        const int64_t rb = std::clamp<int64_t>(y1 + int64_t(double(int64_t(g)) / 2 + g * j), ra, sh - 1);
        const int64_t ca = std::clamp<int64_t>(x1 + int64_t(h * k - h / 2), 0, sw - 1);
        const int64_t cb = std::clamp<int64_t>(x1 + int64_t(h / 2 + h * k), ca, sw - 1);
        int64_t set = 0;
        for (int64_t y = ra; y <= rb; ++y)
          for (int64_t x = ca; x <= cb; ++x) set += page.GetPixels_ie1g(int32_t(x), int32_t(y));
        // Multiplying before dividing keeps the fraction: 2 set bits of 4 give 510 / 4 = 127.
        const int64_t want = 255 * set / ((rb - ra + 1) * (cb - ca + 1));
        ASSERT_EQ(GetRGB(dst, k, j), Gray(uint8_t(want))) << "at " << k << "," << j;
      }
  }
}

// Threads split the rows; they must not change a single pixel.
TEST(ResampleReference, ThreadedPassesEqualTheSingleThreadedOnes) {
  TIEGlobalSettings& g = IEGlobalSettings();
  // The settings are global, so they are copied here and put back at the end; otherwise later
  // tests would run with this test's thread limits.
  const TIEGlobalSettings saved = g;
  std::mt19937 rng(7);
  auto src = RandomBitmap(rng, 803, 611, ie24RGB);
  for (TResampleFilter f : {rfLanczos3, rfTriangle, rfFastLinear, rfBilinear, rfBicubic}) {
    SCOPED_TRACE(testing::Message() << "filter " << f);
    TIEBitmap one(597, 433, ie24RGB), many(597, 433, ie24RGB);
    // The first run allows one thread and sets a minimum size far above this picture; the second
    // allows 16 and a minimum that any picture meets. Both must be set before each call, since the
    // loop comes back with the other run's values.
    g.ImageProcMaxThreads = 1;
    g.ImageProcThreadsMinSize = 1 << 30;
    IEResampleEx(*src, one, nullptr, nullptr, f);
    g.ImageProcMaxThreads = 16;
    g.ImageProcThreadsMinSize = 1;
    IEResampleEx(*src, many, nullptr, nullptr, f);
    ExpectRaster(Read(many, 3), Read(one, 3), 0);
  }
  g = saved;
}

}  // namespace
