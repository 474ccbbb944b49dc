// The renderer against a slow, obvious reference over random seeded cases:
// sizes, rectangles, update rectangles, caller tables, formats, blending and
// display adjustments. The reference follows the rules pixel by pixel with no
// tables of its own beyond the coordinate tables, and no shortcuts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "bitmap/colorspace.h"
#include "bitmap/iebitmap.h"
#include "tests/bitmap/render_support.h"

namespace {

using namespace rendertest;

// Conversion to an integer drops the fraction toward zero, so -1.5 gives -1.
int64_t Trunc(double v) { return static_cast<int64_t>(v); }
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
// clipping depends on this.
int64_t Round(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(hi, v)); }

// Maps B..W linearly onto 0..255. The two early returns also cover odd ranges: with W equal to or
// below B, values up to B give 0 and values above it give 255, so the division by d is not reached
// with d zero or negative.
uint8_t RefLevels(double v, double B, double W) {
  const double d = W - B, m = (W + B) / 2;
  if (v <= m - d / 2) return 0;
  if (v > m + d / 2) return 255;
  return static_cast<uint8_t>(
      Clamp(static_cast<int64_t>(std::floor(((v - m) / d + 0.5) * 255 + 0.5)), 0, 255));
}

// Positive contrast grows linearly, 10 giving 2; negative contrast follows a square root, -25
// giving 0.5 and -100 giving 0.
double Factor(int32_t c) { return c < 0 ? 1 - std::sqrt(-double(c)) / 10 : double(c) / 10 + 1; }

struct Pixel {
  int32_t r, g, b;
};

// The source pixel (x, y) as the opaque renderers write it, adjustments included.
Pixel SourcePixel(TIEBitmap& s, int32_t x, int32_t y, bool adjust, bool contrastStep, bool levels) {
  const uint8_t* row = s.GetScanline(y);
  const double B = s.BlackValue(), W = s.WhiteValue();
  // Works in 16.16 fixed point, and the division truncates toward zero where a shift would round
  // down. With contrast -25 and v = 127, -32768 / 65536 is 0 and the result is 128; a shift would
  // give 127.
  auto contrast8 = [&](int32_t v, int32_t o) {
    const int64_t w = Trunc(Factor(s.Contrast()) * 65536);
    return static_cast<int32_t>(Clamp(w * (v + o - 128) / 65536 + 128, 0, 255));
  };
  // For 8-bit channels contrast and offsets come first and levels work on the clamped result. The
  // 48-bit case below uses the opposite order.
  auto rgb8 = [&](int32_t r, int32_t g, int32_t b) {
    Pixel p{r, g, b};
    if (adjust && contrastStep) {
      p.r = contrast8(p.r, s.GetChannelOffset(0));
      p.g = contrast8(p.g, s.GetChannelOffset(1));
      p.b = contrast8(p.b, s.GetChannelOffset(2));
    }
    if (adjust && levels) {
      p.r = RefLevels(p.r, B, W);
      p.g = RefLevels(p.g, B, W);
      p.b = RefLevels(p.b, B, W);
    }
    return p;
  };
  auto gray = [](int32_t v) { return Pixel{v, v, v}; };
  switch (s.PixelFormat()) {
    case ie24RGB:
      return rgb8(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case ie32RGB:
      return rgb8(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    case ie1g:
      // The leftmost pixel is the highest bit: x = 10 is tested with 0x20 in the second byte.
      return gray((row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0);
    case ie8g:
      return gray(levels ? RefLevels(row[x], B, W) : row[x]);
    case ie8p: {
      // Levels do not touch palette colours.
      const TRGB c = s.GetPalette(row[x]);
      return Pixel{c.r, c.g, c.b};
    }
    case ie16g: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      // Without levels the high byte is taken, with no rounding: 0x80FF gives 128.
      return gray(levels ? RefLevels(v, B, W) : v >> 8);
    }
    case ie32f: {
      float v;
      std::memcpy(&v, row + 4 * x, 4);
      if (levels) return gray(RefLevels(v, B, W));
      // Values outside 0..1 are cut off and the rest truncated, so 0.999 gives 254.
      return gray(v < 0 ? 0 : (v > 1 ? 255 : static_cast<int32_t>(Trunc(v * 255.0))));
    }
    case ieCMYK: {
      // The plain formula is enough, because the random sources carry no colour profile.
      const TRGB c = IECMYK2RGB(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]);
      return Pixel{c.r, c.g, c.b};
    }
    case ieCIELab: {
      // L is an unsigned byte, while a and b are signed.
      const TRGB c = IELab2RGB(row[3 * x], static_cast<int8_t>(row[3 * x + 1]),
                               static_cast<int8_t>(row[3 * x + 2]));
      return Pixel{c.r, c.g, c.b};
    }
    case ie48RGB: {
      uint16_t v[3];
      std::memcpy(v, row + 6 * x, 6);
      auto ch = [&](uint16_t c, int32_t o) -> int32_t {
        double d = c;
        // Levels yield 8 bits, and the factor 257 spreads them over 16, so that 255 becomes 65535.
        if (adjust && levels) d = RefLevels(d, B, W) * 257.0;
        // The offset is added in 16-bit units around 32768, so an offset of 80 moves the result by
        // less than one 8-bit step.
        if (adjust && contrastStep)
          return static_cast<int32_t>(
              Clamp(Trunc((d + o - 32768) * Factor(s.Contrast()) + 32768) / 256, 0, 255));
        return static_cast<int32_t>(d) >> 8;
      };
      return Pixel{ch(v[0], s.GetChannelOffset(0)), ch(v[1], s.GetChannelOffset(1)),
                   ch(v[2], s.GetChannelOffset(2))};
    }
    default:
      return Pixel{0, 0, 0};
  }
}

// s is the source channel and d the destination channel, and the order matters for the division.
// Operation values without a case of their own return the source, as ielNormal does.
int32_t Operate(TIERenderOperation op, int32_t s, int32_t d) {
  switch (op) {
    case ielAdd:
      return std::min(s + d, 255);
    case ielSub:
      return std::abs(d - s);
    case ielDiv:
      return d / std::max(s, 1);
    case ielMul:
      return (s * d) >> 8;
    case ielOR:
      return s | d;
    case ielAND:
      return s & d;
    case ielXOR:
      return s ^ d;
    default:
      return s;
  }
}

struct RefTables {
  std::vector<int32_t> cols, rows;  // computed tables, when the reference computed them
};

// Returns the tables it computed (empty when it drew nothing or copied rows).
RefTables ReferenceRender(TIEBitmap& s, TIEBitmap& d, const RenderArgs& a) {
  RefTables out;
  if (a.dxDst <= 0 || a.dyDst <= 0 || a.dxSrc <= 0 || a.dySrc <= 0) return out;
  const int64_t WD = d.Width(), HD = d.Height(), WS = s.Width(), HS = s.Height();
  if (a.yDst > HD - 1 || a.xDst > WD - 1) return out;
  // The ratios come from the sizes before clipping and are kept for the coordinate tables, so
  // clipping does not change the zoom.
  const double ry = double(a.dySrc) / a.dyDst, rx = double(a.dxSrc) / a.dxDst;
  int64_t xd = a.xDst, yd = a.yDst, dxd = a.dxDst, dyd = a.dyDst;
  int64_t xs = a.xSrc, ys = a.ySrc, dxs = a.dxSrc, dys = a.dySrc;
  // The part above the destination is cut and the source start moves by the same share, rounded.
  // With yDst = -4, dyDst = 8 and dySrc = 4, the ratio is 0.5: four destination rows and two
  // source rows are dropped.
  if (yd < 0) {
    const int64_t k = Round(-yd * ry);
    dyd += yd;
    yd = 0;
    dys -= k;
    ys += k;
  }
  if (xd < 0) {
    const int64_t k = Round(-xd * rx);
    dxd += xd;
    xd = 0;
    dxs -= k;
    xs += k;
  }
  // At the far edges the source share is truncated, not rounded. The excess must be taken before
  // dyd is overwritten.
  if (yd + dyd > HD) {
    const int64_t e = yd + dyd - HD;
    dyd = HD - yd;
    dys -= Trunc(e * ry);
  }
  if (xd + dxd > WD) {
    const int64_t e = xd + dxd - WD;
    dxd = WD - xd;
    dxs -= Trunc(e * rx);
  }
  // Now the source side is clipped: rows before the picture push the destination start down. With
  // ys = -3 and a ratio of 0.5, six destination rows are skipped. dys has to absorb the negative
  // ys before it is set to 0.
  if (ys < 0) {
    const int64_t k = Round(-ys / ry);
    dys += ys;
    yd += k;
    dyd -= k;
    ys = 0;
  }
  if (xs < 0) {
    const int64_t k = Round(-xs / rx);
    dxs += xs;
    xd += k;
    dxd -= k;
    xs = 0;
  }
  if (ys + dys > HS) {
    const int64_t e = ys + dys - HS;
    dys = HS - ys;
    dyd -= Trunc(e / ry);
  }
  if (xs + dxs > WS) {
    const int64_t e = xs + dxs - WS;
    dxs = WS - xs;
    dxd -= Trunc(e / rx);
  }
  // The steps above can leave a start outside its picture or a negative size. Clamping turns
  // negative sizes into 0, and the check after it then draws nothing.
  xd = Clamp(xd, 0, WD - 1);
  yd = Clamp(yd, 0, HD - 1);
  dxd = Clamp(dxd, 0, WD);
  dyd = Clamp(dyd, 0, HD);
  xs = Clamp(xs, 0, WS - 1);
  ys = Clamp(ys, 0, HS - 1);
  dxs = Clamp(dxs, 0, WS);
  dys = Clamp(dys, 0, HS);
  if (dxd == 0 || dyd == 0 || dxs == 0 || dys == 0) return out;

  // Steps are 14-bit fixed point, 16384 meaning one to one, and use the clipped sizes. They can be
  // exactly one when the original ratio is not: 30 source columns on 31, with 20 cut at the right,
  // leave 11 on 11.
  const int64_t stepY = Trunc(double(dys) / dyd * 16384), stepX = Trunc(double(dxs) / dxd * 16384);
  // These bounds stand for no update rectangle; the intersection below replaces them with the
  // clipped area.
  int64_t x1 = -1000000, y1 = -1000000, x2 = 1000000, y2 = 1000000;
  if (a.UpdRect) {
    x1 = a.UpdRect->Left;
    y1 = a.UpdRect->Top;
    x2 = a.UpdRect->Right;
    y2 = a.UpdRect->Bottom;
  }
  // All four bounds are inclusive, hence the - 1. A reversed update rectangle ends at the
  // following test.
  x1 = std::max(x1, xd);
  x2 = std::min(x2, std::min(xd + dxd - 1, WD - 1));
  y1 = std::max(y1, yd);
  y2 = std::min(y2, std::min(yd + dyd - 1, HD - 1));
  if (x2 < x1 || y2 < y1) return out;
  x1 = Clamp(x1, 0, WD - 1);
  x2 = Clamp(x2, 0, WD - 1);
  y1 = Clamp(y1, 0, HD - 1);
  y2 = Clamp(y2, 0, HD - 1);
  // Only entries at the end of a caller's table are trimmed. The index counts from the clipped
  // start yd, not from the update rectangle.
  if (a.YLUT)
    while (y2 >= y1 && a.YLUT[y2 - yd] >= HS) --y2;
  if (a.XLUT)
    while (x2 >= x1 && a.XLUT[x2 - xd] >= WS) --x2;
  if (x2 < x1 || y2 < y1) return out;

  const TIEPixelFormat pf = s.PixelFormat();
  const bool rgb = pf == ie24RGB || pf == ie32RGB || pf == ie48RGB;
  // Alpha inside the pixels wins over the separate alpha channel, and a channel marked Full is
  // ignored whatever its pixels hold.
  const bool rgba = a.EnableAlpha && s.AlphaLocation() == iaRGBA;
  TIEBitmap* alpha = s.AlphaChannelOpt();
  const bool channel = a.EnableAlpha && !rgba && alpha && !alpha->Full();
  const bool blend = a.Transparency < 255 || a.Opacity < 1 || rgba || channel;
  // Either the switch or a contrast turns on the whole step, offsets included. Only the three RGB
  // formats take it.
  const bool contrastStep = rgb && (s.EnableChannelOffset() || s.Contrast() != 0);
  const bool levels = s.BlackValue() != s.WhiteValue();
  const TIERenderOperation op = rgb ? a.Operation : ielNormal;
  const bool adjust = contrastStep || (rgb && levels) || op != ielNormal || !s.ColorMap().empty();

  // A plain 24-bit copy shifts columns and rows by a fixed offset, ignores the caller's tables and
  // reports none. In the 30 on 31 example, column 1 reads source column 1, while the ratio would
  // give Trunc(0.97) = 0. Black and white must both be 0 here; equal values other than 0 change no
  // pixel but still take the road with tables.
  const bool skip = stepX == 16384 && stepY == 16384 && pf == ie24RGB && !blend &&
                    !s.EnableChannelOffset() && s.Contrast() == 0 && a.Operation == ielNormal &&
                    s.BlackValue() == 0 && s.WhiteValue() == 0 && s.ColorMap().empty();
  auto column = [&](int64_t x) -> int64_t {
    if (skip) return x - xd + xs;
    if (a.XLUT) return a.XLUT[x - xd];
    return Clamp(Trunc((x - xd) * rx + xs), 0, WS - 1);
  };
  auto row = [&](int64_t y) -> int64_t {
    if (skip) return y - yd + ys;
    if (a.YLUT) return a.YLUT[y - yd];
    return Clamp(Trunc((y - yd) * ry + ys), 0, HS - 1);
  };
  // The recorded tables cover just the painted columns and rows, x1..x2 and y1..y2.
  if (!skip) {
    if (!a.XLUT)
      for (int64_t x = x1; x <= x2; ++x) out.cols.push_back(int32_t(column(x)));
    if (!a.YLUT)
      for (int64_t y = y1; y <= y2; ++y) out.rows.push_back(int32_t(row(y)));
  }
  // An empty palette paints nothing, but the tables are already computed and must be returned, so
  // this test comes after them.
  if (pf == ie8p && s.PaletteLength() == 0) return out;

  const double T = a.Transparency, O = a.Opacity;
  // This stands in for a pixel alpha and passes through the same formula below, so opacity enters
  // twice: T = 200 and O = 0.5 give 100 here and 50 as the final weight.
  const int64_t constAlpha = Clamp(Trunc(T * O), 0, 255);
  const std::vector<TRGB>& map = s.ColorMap();
  auto mapped = [&](int32_t r, int32_t g, int32_t b) {
    const int32_t gr = IEGray8(r, g, b);
    // A map of another size is scaled: gray 200 in a map of 10 entries uses entry 7. As gray stays
    // below 256, the index stays below the size.
    return map.size() == 256 ? map[gr] : map[static_cast<size_t>(Trunc(gr / 256.0 * map.size()))];
  };
  for (int64_t y = y1; y <= y2; ++y)
    for (int64_t x = x1; x <= x2; ++x) {
      const int32_t sx = int32_t(column(x)), sy = int32_t(row(y));
      Pixel p = SourcePixel(s, sx, sy, adjust, contrastStep, levels);
      uint8_t* dp = d.GetScanline(int32_t(y)) + 3 * x;
      // The order is fixed: combine with the old destination, blend toward the result, then apply
      // the map.
      if (op != ielNormal) {
        p.r = Operate(op, p.r, dp[2]);
        p.g = Operate(op, p.g, dp[1]);
        p.b = Operate(op, p.b, dp[0]);
      }
      if (blend) {
        int64_t al = constAlpha;
        if (rgba) al = s.GetScanline(sy)[4 * sx + 3];
        if (channel) al = alpha->GetScanline(sy)[sx];
        // Transparency is an upper limit for the pixel's alpha and opacity scales what remains:
        // alpha 200 with T = 255 and O = 0.5 gives 100.
        const int32_t e = int32_t(Clamp(Trunc(O * std::min<double>(T, double(al))), 0, 255));
        // The shift divides by 256 and rounds down, so weight 255 does not quite arrive: from 100
        // toward 200 it reaches 100 + (25500 >> 8) = 199.
        dp[2] = uint8_t(dp[2] + ((e * (p.r - dp[2])) >> 8));
        dp[1] = uint8_t(dp[1] + ((e * (p.g - dp[1])) >> 8));
        dp[0] = uint8_t(dp[0] + ((e * (p.b - dp[0])) >> 8));
        p = Pixel{dp[2], dp[1], dp[0]};
      }
      if (!map.empty()) {
        const TRGB c = mapped(p.r, p.g, p.b);
        p = Pixel{c.r, c.g, c.b};
      }
      dp[2] = uint8_t(p.r);
      dp[1] = uint8_t(p.g);
      dp[0] = uint8_t(p.b);
    }
  return out;
}

// --- random cases ------------------------------------------------------------------

class Case {
 public:
  // All choices come from one generator, so adding, removing or moving a draw changes everything
  // drawn after it for the same seed. Distributions differ between standard libraries, so a
  // failing seed is best repeated with the same toolchain.
  explicit Case(uint32_t seed) : fRng(seed) {}

  // Both ends are included, and lo must not exceed hi.
  int32_t Int(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(fRng);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(fRng); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(fRng); }

  std::unique_ptr<TIEBitmap> Source(TIEPixelFormat pf = ieNull, int32_t maxWidth = 24) {
    const TIEPixelFormat formats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                      ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};
    // ieNull asks for a random format; a given format uses no draw.
    if (pf == ieNull) pf = formats[Int(0, 9)];
    auto s = MakeBitmap(Int(1, maxWidth), Int(1, 24), pf);
    for (int32_t y = 0; y < s->Height(); ++y) {
      uint8_t* row = s->GetScanline(y);
      if (pf == ie32f) {
        for (int32_t x = 0; x < s->Width(); ++x) {
          // Reaches a little outside 0..1 so that both cut-offs are used.
          const float v = static_cast<float>(Real(-0.2, 1.2));
          std::memcpy(row + 4 * x, &v, 4);
        }
      } else {
        for (int64_t i = 0; i < s->RowLen(); ++i) row[i] = static_cast<uint8_t>(Int(0, 255));
      }
    }
    if (pf == ie8p)
      for (int i = 0; i < 256; ++i)
        s->SetPalette(i,
                      CreateRGB(uint8_t(Int(0, 255)), uint8_t(Int(0, 255)), uint8_t(Int(0, 255))));
    if (Chance(0.4)) {
      TIEBitmap* a = s->AlphaChannel();
      for (int32_t y = 0; y < a->Height(); ++y)
        for (int32_t x = 0; x < a->Width(); ++x)
          a->GetScanline(y)[x] = static_cast<uint8_t>(Chance(0.3) ? 255 : Int(0, 255));
      // The flag is set regardless of the pixels, so a renderer that reads a channel marked Full
      // gives itself away.
      a->SetFull(Chance(0.2));
    }
    if (pf == ie32RGB && Chance(0.4)) s->SetAlphaLocation(iaRGBA);
    if (Chance(0.35)) Adjust(*s);
    return s;
  }

  void Adjust(TIEBitmap& s) {
    const TIEPixelFormat pf = s.PixelFormat();
    if (Chance(0.4)) s.SetContrast(Int(-60, 60));
    if (Chance(0.4)) {
      // Offsets are also stored with the switch off, when they may count only together with
      // contrast.
      s.SetEnableChannelOffset(Chance(0.7));
      for (int c = 0; c < 3; ++c) s.SetChannelOffset(c, Int(-80, 80));
    }
    if (Chance(0.4)) {
      const double unit = pf == ie16g || pf == ie48RGB ? 65535 : (pf == ie32f ? 1 : 255);
      // The two ranges overlap, so black can land above white.
      s.SetBlackValue(std::floor(Real(0, 0.6) * unit));
      s.SetWhiteValue(std::floor(Real(0.4, 1.0) * unit));
    }
    if (Chance(0.3)) {
      // Half the maps have 256 entries, which are indexed directly; the others exercise the scaled
      // lookup, down to a single entry.
      std::vector<TRGB> map(Chance(0.5) ? 256 : Int(1, 300));
      for (TRGB& c : map)
        c = CreateRGB(uint8_t(Int(0, 255)), uint8_t(Int(0, 255)), uint8_t(Int(0, 255)));
      s.AssignColorMap(map);
    }
  }

 private:
  std::mt19937 fRng;
};

TEST(RenderReference, RandomCasesMatchTheReference) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    Case c(seed);
    auto src = c.Source();
    const int32_t WS = src->Width(), HS = src->Height();
    const int32_t WD = c.Int(1, 40), HD = c.Int(1, 40);

    RenderArgs a;
    a.dxSrc = c.Int(1, 30);
    a.dySrc = c.Int(1, 30);
    a.xSrc = c.Int(-10, WS + 3);
    a.ySrc = c.Int(-10, HS + 3);
    // Equal sizes would be rare by chance, and the copy without tables needs them.
    if (c.Chance(0.3)) {
      a.dxDst = a.dxSrc;
      a.dyDst = a.dySrc;
    } else {
      a.dxDst = c.Int(1, 60);
      a.dyDst = c.Int(1, 60);
    }
    a.xDst = c.Int(-25, WD + 2);
    a.yDst = c.Int(-25, HD + 2);
    // Declared outside the block because a.UpdRect points to it during both renders.
    TRect upd;
    if (c.Chance(0.5)) {
      upd = TRect{c.Int(-10, WD + 5), c.Int(-10, HD + 5), 0, 0};
      // Right and Bottom are inclusive: a difference of 0 is one pixel, and a negative one is an
      // empty rectangle.
      upd.Right = upd.Left + c.Int(-2, 40);
      upd.Bottom = upd.Top + c.Int(-2, 40);
      a.UpdRect = &upd;
    }
    std::vector<int32_t> xt, yt;
    if (c.Chance(0.3)) {
      // Indexed from the clipped xDst, which is never beyond the destination.
      xt.resize(WD + 64);
      yt.resize(HD + 64);
      for (int32_t& v : xt) v = c.Int(0, WS - 1);
      for (int32_t& v : yt) v = c.Int(0, HS - 1);
      // A tail beyond the source, which shortens the painted area.
      for (int32_t i = c.Int(0, WD + 63); i < WD + 64; ++i) xt[i] = WS + c.Int(0, 3);
      for (int32_t i = c.Int(0, HD + 63); i < HD + 64; ++i) yt[i] = HS + c.Int(0, 3);
      a.XLUT = xt.data();
      a.YLUT = yt.data();
    }
    a.EnableAlpha = c.Chance(0.7);
    a.SolidBackground = c.Chance(0.5);
    a.Transparency = c.Chance(0.6) ? 255 : c.Int(0, 255);
    a.Opacity = c.Chance(0.7) ? 1.0 : c.Real(0, 1);
    a.FreeTables = c.Chance(0.5);
    a.Operation = c.Chance(0.8) ? ielNormal : static_cast<TIERenderOperation>(c.Int(0, 10));
    // A filter changes nothing at equal sizes; differing sizes take the
    // filtered road, which the resampler tests check.
    const bool filtered = !c.Chance(0.8);
    a.Filter = filtered && a.dxSrc == a.dxDst && a.dySrc == a.dyDst ? rfBilinear : rfNone;

    // A uniform background is what SolidBackground promises; otherwise noise.
    auto dst = MakeBitmap(WD, HD, ie24RGB);
    const TRGB bg =
        CreateRGB(uint8_t(c.Int(0, 255)), uint8_t(c.Int(0, 255)), uint8_t(c.Int(0, 255)));
    for (int32_t y = 0; y < HD; ++y)
      for (int32_t x = 0; x < WD; ++x)
        SetRGB(*dst, x, y,
               a.SolidBackground ? bg
                                 : CreateRGB(uint8_t(c.Int(0, 255)), uint8_t(c.Int(0, 255)),
                                             uint8_t(c.Int(0, 255))));
    // Both pictures must start out equal, because blending and operations read the old pixels.
    auto expected = MakeBitmap(WD, HD, ie24RGB);
    for (int32_t y = 0; y < HD; ++y)
      std::memcpy(expected->GetScanline(y), dst->GetScanline(y), dst->RowLen());

    // The reference runs first because Render can leave its own tables in a. Afterwards the
    // reference would take those for tables of the caller.
    const RefTables ref = ReferenceRender(*src, *expected, a);
    Render(*src, *dst, a);

    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << " " << IEPixelFormatName(src->PixelFormat()));
    for (int32_t y = 0; y < HD; ++y)
      for (int32_t x = 0; x < WD; ++x)
        ASSERT_EQ(GetRGB(*dst, x, y), GetRGB(*expected, x, y)) << "at " << x << "," << y;
    // With FreeTables off, computed tables stay in a and belong to the test, which compares and
    // then frees them. Comparing pointers tells them from the caller's vectors, which must not be
    // freed.
    if (!a.FreeTables) {
      if (a.XLUT && !xt.empty() && a.XLUT == xt.data()) {
        // the caller's table stays the caller's
      } else if (a.XLUT) {
        ASSERT_EQ(std::vector<int32_t>(a.XLUT, a.XLUT + ref.cols.size()), ref.cols);
        IEFreeLUT(a.XLUT);
      } else {
        // No table left behind means that nothing was painted or that rows were copied, so the
        // reference must have none either.
        ASSERT_TRUE(ref.cols.empty());
      }
      if (a.YLUT && !(yt.size() && a.YLUT == yt.data())) {
        ASSERT_EQ(std::vector<int32_t>(a.YLUT, a.YLUT + ref.rows.size()), ref.rows);
        IEFreeLUT(a.YLUT);
      }
    }
  }
}

TEST(RenderReference, OneToOneAcrossMatchesTheReference) {
  // Columns that map one to one take loops without tables; wide enough rows
  // reach their four-pixel groups and the tails after them.
  const TIEPixelFormat formats[] = {ie32RGB, ie24RGB, ie8p, ie8g};
  for (uint32_t seed = 1; seed <= 800; ++seed) {
    // The multiplier keeps these seeds apart from the 1 to 3000 of the test above.
    Case c(seed * 7919u);
    auto src = c.Source(formats[seed % 4], 48);
    const int32_t WS = src->Width(), HS = src->Height();
    RenderArgs a;
    a.xSrc = c.Int(-3, WS - 1);
    a.dxSrc = c.Int(1, WS + 3);
    // Equal widths give a ratio of exactly 1, and clipping then removes the same number of columns
    // on both sides. The height is drawn separately, so rows may still repeat or be skipped.
    a.dxDst = a.dxSrc;
    a.ySrc = c.Int(0, HS - 1);
    a.dySrc = c.Int(1, HS);
    a.dyDst = c.Int(1, 40);
    const int32_t WD = c.Int(1, 56), HD = c.Int(1, 40);
    a.xDst = c.Int(-4, WD - 1);
    a.yDst = c.Int(-4, HD - 1);
    a.EnableAlpha = c.Chance(0.8);
    // The destination is noise, so a uniform background must not be promised.
    a.SolidBackground = false;
    a.Transparency = c.Chance(0.5) ? 255 : c.Int(0, 255);
    a.Opacity = c.Chance(0.6) ? 1.0 : c.Real(0, 1);
    auto dst = MakeBitmap(WD, HD, ie24RGB);
    for (int32_t y = 0; y < HD; ++y)
      for (int32_t x = 0; x < WD; ++x)
        SetRGB(*dst, x, y,
               CreateRGB(uint8_t(c.Int(0, 255)), uint8_t(c.Int(0, 255)), uint8_t(c.Int(0, 255))));
    auto expected = MakeBitmap(WD, HD, ie24RGB);
    for (int32_t y = 0; y < HD; ++y)
      std::memcpy(expected->GetScanline(y), dst->GetScanline(y), dst->RowLen());
    ReferenceRender(*src, *expected, a);
    Render(*src, *dst, a);
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << " " << IEPixelFormatName(src->PixelFormat()));
    for (int32_t y = 0; y < HD; ++y)
      for (int32_t x = 0; x < WD; ++x)
        ASSERT_EQ(GetRGB(*dst, x, y), GetRGB(*expected, x, y)) << "at " << x << "," << y;
  }
}

}  // namespace
