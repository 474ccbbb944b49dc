// Scaled rendering of a TIEBitmap into an ie24RGB TIEBitmap: clipping, the
// painted area, the coordinate tables and the choice of row renderer. The row
// renderers themselves are in render_rows.cpp.
#include "bitmap/render.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/pixelrules.h"
#include "bitmap/resample.h"
#include "common/exception.h"
#include "common/parallel.h"
#include "common/settings.h"

namespace {

using namespace ierender;

using TRowRenderer = void (*)(TIERenderJob&);

// Opaque and blending renderer of each source format, by format ordinal.
constexpr TRowRenderer kRenderers[kPixelFormatCount][2] = {
    {nullptr, nullptr},                             // ieNull
    {RenderRow_ie1g, RenderRowBlend_ie1g},          // ie1g
    {RenderRow_ie8p, RenderRowBlend_ie8p},          // ie8p
    {RenderRow_ie8g, RenderRowBlend_ie8g},          // ie8g
    {RenderRow_ie16g, RenderRowBlend_ie16g},        // ie16g
    {RenderRow_ie24RGB, RenderRowBlend_ie24RGB},    // ie24RGB
    {RenderRow_ie32f, RenderRowBlend_ie32f},        // ie32f
    {RenderRow_ieCMYK, RenderRowBlend_ieCMYK},      // ieCMYK
    {RenderRow_ie48RGB, RenderRowBlend_ie48RGB},    // ie48RGB
    {RenderRow_ieCIELab, RenderRowBlend_ieCIELab},  // ieCIELab
    {RenderRow_ie32RGB, RenderRowBlend_ie32RGB},    // ie32RGB
};

constexpr int32_t kUnitStep = 16384;  // 1:1 in the 14-bit fixed-point steps

using iepixel::ClampByte;
using iepixel::RoundSat;
using iepixel::TruncSat;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The alpha channel at the image's size, by nearest pixel like the picture
// on this road.
std::unique_ptr<TIEBitmap> AlphaAtSize(TIEBitmap* alpha, int32_t w, int32_t h) {
  auto a = std::make_unique<TIEBitmap>();
  if (!a->Allocate(w, h, ie8g)) return nullptr;
  IEResampleNearest(*alpha, *a);
  return a;
}

bool IsRGBFormat(TIEPixelFormat f) { return f == ie24RGB || f == ie32RGB || f == ie48RGB; }

// The display adjustments of Src that apply to its format, into Job.
void SetUpAdjustments(TIEBitmap* src, TIERenderOperation op, TIERenderJob& job) {
  const TIEPixelFormat pf = src->PixelFormat();
  const bool rgb = IsRGBFormat(pf);
  const bool levels = src->BlackValue() != src->WhiteValue();
  job.Contrast = rgb && (src->EnableChannelOffset() || src->Contrast() != 0);
  job.Levels = levels && (rgb || pf == ie8g || pf == ie16g || pf == ie32f);
  job.BlackValue = src->BlackValue();
  job.WhiteValue = src->WhiteValue();
  job.Operation = rgb ? op : ielNormal;
  job.ColorMapOn = !src->ColorMap().empty();
  job.Adjust = job.Contrast || job.Levels || job.Operation != ielNormal || job.ColorMapOn;

  // The offsets are added whenever the contrast step runs.
  job.Offset[0] = src->GetChannelOffset(2);  // blue
  job.Offset[1] = src->GetChannelOffset(1);  // green
  job.Offset[2] = src->GetChannelOffset(0);  // red
  job.ContrastFactor = IEContrastFactor(src->Contrast());

  // 8-bit channels: contrast, offsets and levels fold into one table per channel.
  if ((pf == ie24RGB || pf == ie32RGB) && (job.Contrast || job.Levels)) {
    job.ChannelLUT = true;
    // A weight beyond 2^30 saturates every channel anyway; the bound keeps the
    // product inside 64 bits.
    const int64_t w =
        Clamp(TruncSat(job.ContrastFactor * 65536), -(int64_t(1) << 30), int64_t(1) << 30);
    for (int ch = 0; ch < 3; ++ch)
      for (int v = 0; v < 256; ++v) {
        int64_t x = v;
        if (job.Contrast) x = Clamp(w * (x + job.Offset[ch] - 128) / 65536 + 128, 0, 255);
        if (job.Levels) x = IELevels(static_cast<double>(x), job.BlackValue, job.WhiteValue);
        job.Lut[ch][v] = static_cast<uint8_t>(x);
      }
  } else if (pf == ie8g && job.Levels) {
    job.ChannelLUT = true;
    for (int v = 0; v < 256; ++v)
      job.Lut[0][v] = job.Lut[1][v] = job.Lut[2][v] = IELevels(v, job.BlackValue, job.WhiteValue);
  }

  if (job.ColorMapOn) {
    const std::vector<TRGB>& map = src->ColorMap();
    const size_t n = map.size();
    for (size_t g = 0; g < 256; ++g) {
      const TRGB c = n == 256 ? map[g] : map[static_cast<size_t>(g / 256.0 * n)];
      job.ColorMap[g] = c.b | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16);
    }
    job.Gray = IEGrayWeights();
  }
}

}  // namespace

// Large painted areas are split into bands of rows drawn at once on the
// processor cores: scaled rendering of a big picture is bound by memory
// traffic, which one core cannot saturate. Bitmaps in file storage hand out one
// live row at a time, and colour transforms keep a cache of their own, so those
// renders stay on the calling thread. Band(first, last) draws the painted rows
// first .. last, counted from the painted area's top.
template <class BandFn>
static void ForEachBand(int32_t Rows, int64_t Pixels, bool Parallel, BandFn&& Band) {
  constexpr int64_t kMinParallelPixels = int64_t{1} << 18;
  constexpr int32_t kMinBandRows = 32;
  const int32_t bands = std::min(IEParallelThreads(), Rows / kMinBandRows);
  if (!Parallel || Pixels < kMinParallelPixels || bands < 2) {
    Band(0, Rows - 1);
    return;
  }
  IEParallelFor(bands, [&](int32_t b) {
    const int32_t first = static_cast<int32_t>(int64_t{Rows} * b / bands);
    const int32_t last = static_cast<int32_t>(int64_t{Rows} * (b + 1) / bands) - 1;
    try {
      Band(first, last);
    } catch (const std::exception&) {
      // As on the calling thread: what was drawn stays.
    }
  });
}

static bool InMemoryOrTBitmap(TIEBitmap* b) { return !b || b->Location() != ieFile; }

static void RunRenderer(TRowRenderer Renderer, TIERenderJob& j) {
  const int32_t rows = j.y2 - j.y1 + 1;
  const bool parallel = InMemoryOrTBitmap(j.Src) && InMemoryOrTBitmap(j.Dest) &&
                        InMemoryOrTBitmap(j.Alpha) && !j.CMYKTransform;
  ForEachBand(rows, int64_t{rows} * (j.x2 - j.x1 + 1), parallel, [&](int32_t first, int32_t last) {
    if (first == 0 && last == rows - 1) {
      Renderer(j);
      return;
    }
    TIERenderJob band = j;
    band.y1 = j.y1 + first;
    band.y2 = j.y1 + last;
    band.Rows.assign(j.Rows.begin() + first, j.Rows.begin() + last + 1);
    Renderer(band);
  });
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* Dest, int32_t*& XLUT, int32_t*& YLUT,
                                  const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst,
                                  int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                                  int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                                  int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                  TIERenderOperation RenderOperation, double Opacity) {
  iebitmap_detail::AccessScope access(*this, iedRead);
  if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0) return;
  if (!Dest || Dest->PixelFormat() != ie24RGB) throw EIEException("Dest bitmap must be ie24RGB");
  const int64_t WD = Dest->Width(), HD = Dest->Height();
  if (yDst > HD - 1 || xDst > WD - 1) return;
  const int64_t WS = Width(), HS = Height();
  const TIEPixelFormat pf = PixelFormat();
  if (WS <= 0 || HS <= 0 || pf <= ieNull || pf >= kPixelFormatCount) return;

  const double ry = static_cast<double>(dySrc) / dyDst;
  const double rx = static_cast<double>(dxSrc) / dxDst;

  // Clipping, in 64 bits so that no sum of 32-bit arguments overflows.
  int64_t xd = xDst, yd = yDst, dxd = dxDst, dyd = dyDst;
  int64_t xs = xSrc, ys = ySrc, dxs = dxSrc, dys = dySrc;
  if (yd < 0) {
    const int64_t k = RoundSat(-yd * ry);
    dyd += yd;
    yd = 0;
    dys -= k;
    ys += k;
  }
  if (xd < 0) {
    const int64_t k = RoundSat(-xd * rx);
    dxd += xd;
    xd = 0;
    dxs -= k;
    xs += k;
  }
  if (yd + dyd > HD) {
    const int64_t e = yd + dyd - HD;
    dyd = HD - yd;
    dys -= TruncSat(e * ry);
  }
  if (xd + dxd > WD) {
    const int64_t e = xd + dxd - WD;
    dxd = WD - xd;
    dxs -= TruncSat(e * rx);
  }
  if (ys < 0) {
    const int64_t k = RoundSat(-ys / ry);
    dys += ys;
    yd += k;
    dyd -= k;
    ys = 0;
  }
  if (xs < 0) {
    const int64_t k = RoundSat(-xs / rx);
    dxs += xs;
    xd += k;
    dxd -= k;
    xs = 0;
  }
  if (ys + dys > HS) {
    const int64_t e = ys + dys - HS;
    dys = HS - ys;
    dyd -= TruncSat(e / ry);
  }
  if (xs + dxs > WS) {
    const int64_t e = xs + dxs - WS;
    dxs = WS - xs;
    dxd -= TruncSat(e / rx);
  }
  xd = Clamp(xd, 0, WD - 1);
  yd = Clamp(yd, 0, HD - 1);
  dxd = Clamp(dxd, 0, WD);
  dyd = Clamp(dyd, 0, HD);
  xs = Clamp(xs, 0, WS - 1);
  ys = Clamp(ys, 0, HS - 1);
  dxs = Clamp(dxs, 0, WS);
  dys = Clamp(dys, 0, HS);
  if (dxd == 0 || dyd == 0 || dxs == 0 || dys == 0) return;

  // Differing sizes with a filter take the filtered road, which resamples the
  // needed source part to the destination size and renders that at 1:1.
  if (Filter != rfNone && !(dxs == dxd && dys == dyd)) {
    try {
      IERenderFiltered(*this, *Dest, UpdRect, static_cast<int32_t>(xd), static_cast<int32_t>(yd),
                       static_cast<int32_t>(dxd), static_cast<int32_t>(dyd),
                       static_cast<int32_t>(xs), static_cast<int32_t>(ys),
                       static_cast<int32_t>(dxs), static_cast<int32_t>(dys), rx, ry, EnableAlpha,
                       SolidBackground, Transparency, Filter, RenderOperation, Opacity);
    } catch (const std::exception&) {
      // As on the lookup road: whatever was drawn stays.
    }
    return;
  }

  // The painted area.
  const int64_t stepY = TruncSat(static_cast<double>(dys) / dyd * kUnitStep);
  const int64_t stepX = TruncSat(static_cast<double>(dxs) / dxd * kUnitStep);
  const int64_t right = std::min(xd + dxd - 1, WD - 1);
  const int64_t bottom = std::min(yd + dyd - 1, HD - 1);
  int64_t x1 = std::numeric_limits<int32_t>::min(), y1 = x1;
  int64_t x2 = std::numeric_limits<int32_t>::max(), y2 = x2;
  if (UpdRect) {
    x1 = UpdRect->Left;
    y1 = UpdRect->Top;
    x2 = UpdRect->Right;
    y2 = UpdRect->Bottom;
  }
  x1 = std::max(x1, xd);
  x2 = std::min(x2, right);
  y1 = std::max(y1, yd);
  y2 = std::min(y2, bottom);
  // Tested before the clamp as well: an update rectangle left of or above the
  // destination would otherwise be clamped onto its first column or row.
  if (x2 < x1 || y2 < y1) return;
  x1 = Clamp(x1, 0, WD - 1);
  x2 = Clamp(x2, 0, WD - 1);
  y1 = Clamp(y1, 0, HD - 1);
  y2 = Clamp(y2, 0, HD - 1);
  if (x2 < x1 || y2 < y1) return;
  if (YLUT)
    while (y2 >= y1 && YLUT[y2 - yd] >= HS) --y2;
  if (XLUT)
    while (x2 >= x1 && XLUT[x2 - xd] >= WS) --x2;
  if (x2 < x1 || y2 < y1) return;

  // Blending.
  TIEBitmap* alpha = AlphaChannelOpt();
  TIEAlphaSource alphaSource = iasConstant;
  if (EnableAlpha) {
    if (AlphaLocation() == iaRGBA)
      alphaSource = iasRGBA;
    else if (alpha && !alpha->Full() && alpha->BitCount() == 8)
      alphaSource = iasChannel;
  }
  const bool blend = Transparency < 255 || Opacity < 1 || alphaSource != iasConstant;

  // Exactly 1:1 with nothing to convert or adjust: plain row copies.
  if (stepX == kUnitStep && stepY == kUnitStep && pf == ie24RGB && !blend &&
      !EnableChannelOffset() && Contrast() == 0 && RenderOperation == ielNormal &&
      BlackValue() == 0 && WhiteValue() == 0 && ColorMap().empty()) {
    const int64_t sx = x1 - xd + xs, sy = y1 - yd + ys, n = x2 - x1 + 1;
    if (sx >= 0 && sx + n <= WS && sy >= 0 && sy + (y2 - y1) < HS) {
      const int32_t rows = static_cast<int32_t>(y2 - y1 + 1);
      try {
        ForEachBand(rows, rows * n, InMemoryOrTBitmap(this) && InMemoryOrTBitmap(Dest),
                    [&](int32_t first, int32_t last) {
                      for (int64_t y = y1 + first; y <= y1 + last; ++y) {
                        const uint8_t* s = GetScanline(static_cast<int32_t>(y - y1 + sy)) + 3 * sx;
                        std::memcpy(Dest->GetScanline(static_cast<int32_t>(y)) + 3 * x1, s, 3 * n);
                      }
                    });
      } catch (const std::exception&) {
        // A file-storage row that cannot be mapped: as on the other roads, the
        // rows copied so far stay and the destination learns that it changed.
      }
      Dest->Changed();
      return;
    }
  }

  auto job = std::make_unique<TIERenderJob>();
  std::unique_ptr<TIEBitmap> sizedAlpha;
  try {
    TIERenderJob& j = *job;
    j.Src = this;
    j.Dest = Dest;
    j.x1 = static_cast<int32_t>(x1);
    j.x2 = static_cast<int32_t>(x2);
    j.y1 = static_cast<int32_t>(y1);
    j.y2 = static_cast<int32_t>(y2);
    const int32_t n = j.x2 - j.x1 + 1, rows = j.y2 - j.y1 + 1;

    // Coordinate tables. A caller's table is read from its entry for x1 counted
    // from xDst; its entries are limited to the source here, so a wrong table
    // can show wrong pixels but never reach outside the source.
    j.Cols.resize(n);
    j.Rows.resize(rows);
    for (int32_t k = 0; k < n; ++k) {
      const int64_t x = x1 + k;
      const int64_t c = XLUT ? XLUT[x - xd] : TruncSat((x - xd) * rx + xs);
      j.Cols[k] = static_cast<int32_t>(Clamp(c, 0, WS - 1));
    }
    for (int32_t k = 0; k < rows; ++k) {
      const int64_t y = y1 + k;
      const int64_t r = YLUT ? YLUT[y - yd] : TruncSat((y - yd) * ry + ys);
      j.Rows[k] = static_cast<int32_t>(Clamp(r, 0, HS - 1));
    }
    if (!FreeTables) {
      if (!XLUT) {
        XLUT = new int32_t[n];
        std::memcpy(XLUT, j.Cols.data(), sizeof(int32_t) * n);
      }
      if (!YLUT) {
        YLUT = new int32_t[rows];
        std::memcpy(YLUT, j.Rows.data(), sizeof(int32_t) * rows);
      }
    }

    j.ContiguousCols = true;
    for (int32_t k = 1; k < n && j.ContiguousCols; ++k)
      j.ContiguousCols = j.Cols[k] == j.Cols[0] + k;
    if (pf == ie24RGB) {
      // The fourth byte read for a pixel stays inside the row when the row has
      // padding or the pixel is not the last one.
      j.Fast24Count = n;
      if (RowLen() < 3 * WS + 1)
        for (int32_t k = 0; k < n; ++k)
          if (j.Cols[k] == WS - 1) {
            j.Fast24Count = k;
            break;
          }
    }

    j.AlphaSource = alphaSource;
    if (alphaSource == iasChannel) {
      if (alpha->Width() != WS || alpha->Height() != HS) {
        sizedAlpha = AlphaAtSize(alpha, static_cast<int32_t>(WS), static_cast<int32_t>(HS));
        if (!sizedAlpha) throw std::bad_alloc();
        alpha = sizedAlpha.get();
      }
      j.Alpha = alpha;
    }
    const double t = Transparency;
    for (int a = 0; a < 256; ++a)
      j.Weight[a] = ClampByte(TruncSat(Opacity * std::min(t, double(a))));
    j.IdentityWeight = true;
    for (int a = 0; a < 256; ++a) j.IdentityWeight = j.IdentityWeight && j.Weight[a] == a;
    const uint8_t constAlpha = ClampByte(TruncSat(t * Opacity));
    j.ConstWeight = ClampByte(TruncSat(Opacity * std::min(t, double(constAlpha))));

    SetUpAdjustments(this, RenderOperation, j);

    if (pf == ie8p) {
      const int32_t len = std::min(PaletteLength(), 256);
      const TRGB* pal = PaletteBuffer();
      for (int32_t i = 0; i < len; ++i)
        j.Palette[i] = pal[i].b | (uint32_t(pal[i].g) << 8) | (uint32_t(pal[i].r) << 16);
    }
    if (pf == ieCMYK && IEGlobalSettings().ApplyColorProfileOnRendering && ColorProfile())
      j.CMYKTransform = ColorProfile()->CMYKToSRGBTransform();

    // The row copy of a uniform background: the whole row for these sources; the
    // adjusted ie24RGB renderer only while levels are off. Opaque renderers whose
    // result depends on the source alone may always copy their own columns.
    j.WholeRowCopy = SolidBackground && (pf == ie24RGB || pf == ie32RGB || pf == ie1g) &&
                     !(pf == ie24RGB && j.Adjust && j.Levels);
    j.SpanCopy = !j.WholeRowCopy && !blend && j.Operation == ielNormal;

    RunRenderer(kRenderers[pf][blend ? 1 : 0], j);
  } catch (const std::exception&) {
    // Whatever was drawn stays; the destination still learns that it changed.
  }
  Dest->Changed();
}

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                                    int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                                    int32_t dySrc, bool EnableAlpha, int32_t Transparency,
                                    TResampleFilter Filter, TIERenderOperation RenderOperation,
                                    double Opacity) {
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  RenderToTIEBitmap(Dest, xlut, ylut, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    EnableAlpha, false, Transparency, Filter, true, RenderOperation, Opacity);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest) {
  RenderToTIEBitmapEx(Dest, XDest, YDest, Width(), Height(), 0, 0, Width(), Height(), true, 255,
                      rfNone, ielNormal, 1.0);
}
