// Painting: the back buffer of the client size, its rebuild from background
// and picture, and the copy of the requested rectangle to the window.
//
// A paint rebuilds the buffer only when a change flagged it (fGeo.UpdateBackBuffer),
// and then only inside the requested rectangle; every geometry change also asks
// for a paint of the whole area (fGeo.FullUpdateRequest), so the buffer is complete
// again after the first paint that follows it. Uncovering the window copies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "view/glideview.h"

namespace {

bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// Fills x1..x2, y1..y2 (inclusive, inside the bitmap) of an ie24RGB bitmap
// with one colour: one row of the span is built, then copied into every row.
void FillSpan(TIEBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Colour) {
  const TColor rgb = ColorToRGB(Colour);
  const size_t n = size_t(x2 - x1 + 1);
  std::vector<uint8_t> row(3 * n);
  for (size_t i = 0; i < n; ++i) {
    row[3 * i] = GetBValue(rgb);
    row[3 * i + 1] = GetGValue(rgb);
    row[3 * i + 2] = GetRValue(rgb);
  }
  for (int32_t y = y1; y <= y2; ++y)
    std::memcpy(Bitmap.GetScanline(y) + 3 * size_t(x1), row.data(), row.size());
  Bitmap.Changed();
}

// Trunc into 64 bits, saturating far outside every coordinate range.
int64_t Trunc64(double v) {
  if (!(v == v)) return 0;
  if (v >= 4.0e18) return int64_t(4000000000000000000LL);
  if (v <= -4.0e18) return -int64_t(4000000000000000000LL);
  return static_cast<int64_t>(v);
}

// The picture column (row) that zoomed-picture column v shows, by the rule of
// the geometry's coordinate tables: above 100 % the column that v falls in;
// at 100 % or below the first picture column that lands on v.
int32_t PictureIndexAt(int64_t v, double Zoom, double ZoomD100, double D100Zoom, int32_t Size) {
  const int64_t last = std::max(Size - 1, 0);
  int64_t u;
  if (Zoom > 100) {
    u = Trunc64(double(v) * D100Zoom);
  } else {
    u = Trunc64(std::ceil(double(v) * D100Zoom));
    // The division is inexact: settle on the smallest u with Trunc(u * zoom) = v.
    for (int i = 0; i < 4 && u > 0 && Trunc64(double(u - 1) * ZoomD100) >= v; ++i) --u;
    for (int i = 0; i < 4 && Trunc64(double(u) * ZoomD100) < v; ++i) ++u;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(u, 0, last));
}

// The column (row) table for the Needed painted pixels of one axis: the
// geometry's window when it reaches that far, else one worked out into Lut;
// nullptr when nothing can be drawn.
int32_t* PaintTable(TIEViewAxis& Axis, std::vector<int32_t>& Lut, int32_t Needed,
                    int32_t PictureSize) {
  if (Needed <= 0) return nullptr;
  if (Axis.Scr2Bmp && !Axis.FullScr2Bmp.empty() &&
      size_t(Axis.Scr2Bmp - Axis.FullScr2Bmp.data()) + size_t(Needed) <= Axis.FullScr2Bmp.size())
    return Axis.Scr2Bmp;
  // The geometry builds no tables for a zoomed picture of tens of millions of
  // pixels; the painted ones are then worked out one by one, by the same rule.
  Lut.resize(size_t(Needed));
  const int64_t v0 = Axis.Snap(Axis.View);
  for (int32_t k = 0; k < Needed; ++k)
    Lut[size_t(k)] = PictureIndexAt(v0 + k, Axis.Zoom, Axis.ZoomD100, Axis.D100Zoom, PictureSize);
  return Lut.data();
}

// Whether the renderer blends the picture over what the buffer already holds,
// by the renderer's own test: an alpha channel with any byte below 255, or
// alpha in the fourth byte of ie32RGB pixels. Such a picture covers nothing,
// so the background must lie under every pixel of it.
bool ShowsWhatLiesBehind(TIEBitmap& Picture, bool EnableAlpha) {
  if (!EnableAlpha) return false;
  if (Picture.AlphaLocation() == iaRGBA) return true;
  const TIEBitmap* alpha = Picture.AlphaChannelOpt();
  return alpha && !alpha->Full();
}

}  // namespace

std::unique_ptr<TIEBitmap> IENewBackBuffer() {
  auto buffer = std::make_unique<TIEBitmap>();
  // TBitmap storage: one top-down block with a constant stride that the window
  // can wrap without a copy.
  buffer->SetLocation(ieTBitmap);
  buffer->Allocate(10, 10, ie24RGB);
  return buffer;
}

void TGlideView::RepaintAll() {
  fGeo.UpdateBackBuffer = true;
  fGeo.FullUpdateRequest = true;
  fHost.Invalidate();
}

void TGlideView::SetQualityZoom(bool On) {
  fPaint.ZoomFilterShrinkOnly = On;
  SetZoomFilter(On ? kQualityZoomFilter : rfNone);
}

void TGlideView::SetZoomFilter(TResampleFilter Value) {
  fPaint.ZoomFilter = Value;
  fPaint.ActiveZoomFilter = Value;
  Update();
}

void TGlideView::Paint(const TRect& ClipBox) {
  const int32_t cw = std::max(0, fHost.ClientWidth());
  const int32_t ch = std::max(0, fHost.ClientHeight());
  if ((!fHost.HasWindow() || cw == 0 || ch == 0) && !(fGeo.DisplayOptions & iedoPaintWhenOffScreen))
    return;
  try {
    if (fGeo.LockPaint == 0) {
      TRect rc;
      if (fGeo.FullUpdateRequest) {
        rc = TRect{0, 0, cw, ch};
      } else {
        rc = ClipBox;
        if (rc.Right == 0 || rc.Bottom == 0) {
          rc.Right = cw;
          rc.Bottom = ch;
        }
      }
      rc.Left = std::max(rc.Left, 0);
      rc.Top = std::max(rc.Top, 0);
      rc.Right = std::min(rc.Right, cw);
      rc.Bottom = std::min(rc.Bottom, ch);
      // An empty request must not use up a pending rebuild.
      if (!IsEmptyRect(rc)) PaintRect(rc);
    }
    fGeo.FullUpdateRequest = false;
    StabilityTick(false);
  } catch (const std::exception&) {
    // The flags that asked for this paint stay set: the next one tries again.
  }
}

void TGlideView::PaintRect(const TRect& rc) {
  if (!fHost.HasParent() && !(fGeo.DisplayOptions & iedoPaintWhenOffScreen)) return;
  const int32_t cw = std::max(0, fHost.ClientWidth());
  const int32_t ch = std::max(0, fHost.ClientHeight());
  bool reallocated = false;
  if (fPaint.BackBuffer->Width() != cw || fPaint.BackBuffer->Height() != ch) {
    // Without fill: the rebuild below overwrites every pixel.
    if (!fPaint.BackBuffer->Allocate(cw, ch, ie24RGB, -1, 255)) return;
    fGeo.UpdateBackBuffer = true;
    reallocated = true;
  }
  if (fGeo.UpdateBackBuffer) {
    // A fresh buffer holds nothing valid anywhere, so it is composed in full
    // even when only part of the window asked to be painted.
    const TRect area = reallocated ? TRect{0, 0, cw, ch} : rc;
    const TRect upd{area.Left, area.Top, area.Right - 1, area.Bottom - 1};
    PaintToEx(fPaint.BackBuffer.get(), &upd, true, true);
    ++fPaint.BackBufferRebuilds;
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    fGeo.UpdateBackBuffer = false;
  }
  const int32_t w = std::min(rc.Width(), cw);
  const int32_t h = std::min(rc.Height(), ch);
  if (w > 0 && h > 0)
    fHost.CopyToWindow(*fPaint.BackBuffer, TRect{rc.Left, rc.Top, rc.Left + w, rc.Top + h});
}

void TGlideView::UpdateRect(const TRect& ARect, bool UpdateNow) {
  fGeo.UpdateBackBuffer = true;
  fHost.InvalidateRect(ARect);
  if (UpdateNow) fHost.PaintNow(ARect);
}

void TGlideView::PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground,
                           bool /*drawGadgets*/) {
  if (!ABitmap || ABitmap->IsEmpty()) return;
  ReadLayersRect();
  CalcRenderGeometry();
  TIEBitmap* picture = fIEBitmap.get();
  TIEBitmap* alpha = picture->AlphaChannelOpt();
  // A picture whose alpha channel lags behind its size is drawn once the next
  // update has brought the two into line.
  if (alpha && (alpha->Width() != picture->Width() || alpha->Height() != picture->Height())) return;

  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();
  bool drawn = false;
  if (!(w < fPaint.MinBitmapSize && h < fPaint.MinBitmapSize)) {
    const bool transparent = ShowsWhatLiesBehind(*picture, fPaint.EnableAlphaChannel);

    // While the view settles, and at exactly 100 %, the picture is drawn by
    // nearest pixel whatever the filter.
    TResampleFilter filter = fPaint.ActiveZoomFilter;
    if (fPaint.ViewStable >= 1 || (fGeo.X.Zoom == 100 && fGeo.Y.Zoom == 100)) filter = rfNone;
    if (fPaint.ZoomFilterShrinkOnly && !(fGeo.X.Zoom < 100 && fGeo.Y.Zoom < 100)) filter = rfNone;

    // A picture shrunk to a few pixels each way keeps its pixel count, so that
    // none of its columns or rows is lost to rounding: it is drawn whole, one
    // to one. Evened out in one direction only, the drawn size would outgrow
    // the coordinate tables' mapping and show a picture column (row) twice, so
    // both directions must qualify.
    int32_t dxDst = fGeo.X.Drawn;
    int32_t dyDst = fGeo.Y.Drawn;
    const bool evenX =
        fGeo.X.Zoom < 100 && dxDst < 5 && std::abs(int64_t(dxDst) - fGeo.X.SourceLength) <= 1;
    const bool evenY =
        fGeo.Y.Zoom < 100 && dyDst < 5 && std::abs(int64_t(dyDst) - fGeo.Y.SourceLength) <= 1;
    const bool evened = evenX && evenY;
    if (evened) {
      dxDst = fGeo.X.SourceLength;
      dyDst = fGeo.Y.SourceLength;
    }

    // The renderer reads the entries of the painted columns, counted from
    // xDst = fGeo.X.Offset, and never past the bitmap's edge. The evened-out picture
    // is drawn one to one: the renderer works out its own tables for it.
    const auto needed = [](int32_t Drawn, int32_t Extent, int32_t Offset) {
      return static_cast<int32_t>(
          std::clamp<int64_t>(std::min<int64_t>(Drawn, int64_t(Extent) - Offset), 0, Extent));
    };
    int32_t* xlut = nullptr;
    int32_t* ylut = nullptr;
    if (!evened) {
      xlut =
          PaintTable(fGeo.X, fPaint.PaintXLUT, needed(dxDst, ABitmap->Width(), fGeo.X.Offset), w);
      ylut =
          PaintTable(fGeo.Y, fPaint.PaintYLUT, needed(dyDst, ABitmap->Height(), fGeo.Y.Offset), h);
    }
    const bool render = evened || (xlut && ylut);

    if (drawBackground) {
      // An opaque picture whose visible source lies inside it is drawn over
      // every pixel of its rectangle: only the rest needs the background.
      const bool covers =
          render && !transparent && fGeo.X.SourceStart >= 0 && fGeo.Y.SourceStart >= 0 &&
          fGeo.X.SourceLength > 0 && fGeo.Y.SourceLength > 0 &&
          int64_t(fGeo.X.SourceStart) + fGeo.X.SourceLength <= w &&
          int64_t(fGeo.Y.SourceStart) + fGeo.Y.SourceLength <= h && dxDst > 0 && dyDst > 0;
      if (covers)
        FillAroundPicture(
            ABitmap, UpdRect, fPaint.BackgroundOuter,
            TRect{fGeo.X.Offset, fGeo.Y.Offset, fGeo.X.Offset + dxDst, fGeo.Y.Offset + dyDst});
      else
        PaintBackgroundArea(ABitmap, UpdRect, true, false, fPaint.BackgroundOuter, transparent);
    }
    int32_t xSrc = fGeo.X.SourceStart, ySrc = fGeo.Y.SourceStart;
    int32_t dxSrc = fGeo.X.SourceLength, dySrc = fGeo.Y.SourceLength;
    if (render && ShowsStandIn() && !evened) {
      // A stand-in is drawn stretched over the full picture's place: each
      // full-picture column the tables name maps to the stand-in's column
      // that covers it, and so does the source rectangle of filtered drawing.
      const int32_t sw = picture->Width(), sh = picture->Height();
      const auto scale = [](int32_t v, int32_t from, int32_t to) {
        return int32_t(std::min<int64_t>(int64_t(v) * to / from, to - 1));
      };
      const auto mapTable = [&](const int32_t* lut, std::vector<int32_t>& out, int32_t n,
                                int32_t from, int32_t to) {
        out.resize(size_t(n));
        for (int32_t k = 0; k < n; ++k) out[size_t(k)] = scale(lut[k], from, to);
        return out.data();
      };
      xlut = mapTable(xlut, fPaint.StandInXLUT, needed(dxDst, ABitmap->Width(), fGeo.X.Offset), w,
                      sw);
      ylut = mapTable(ylut, fPaint.StandInYLUT, needed(dyDst, ABitmap->Height(), fGeo.Y.Offset), h,
                      sh);
      const auto span = [&](int32_t& start, int32_t& length, int32_t from, int32_t to) {
        const int32_t s0 = scale(std::max(start, 0), from, to);
        const int64_t end = (int64_t(start) + length) * to;
        const int32_t s1 = int32_t(std::clamp<int64_t>((end + from - 1) / from, s0 + 1, to));
        start = s0;
        length = s1 - s0;
      };
      span(xSrc, dxSrc, w, sw);
      span(ySrc, dySrc, h, sh);
    }
    if (render)
      picture->RenderToTIEBitmap(ABitmap, xlut, ylut, UpdRect, fGeo.X.Offset, fGeo.Y.Offset, dxDst,
                                 dyDst, xSrc, ySrc, dxSrc, dySrc, fPaint.EnableAlphaChannel, true,
                                 255, filter, true, ielNormal, 1.0);
    drawn = true;
  }
  if (!drawn && drawBackground)
    PaintBackgroundArea(ABitmap, UpdRect, false, false, fPaint.BackgroundOuter, false);
}

void TGlideView::FillAroundPicture(TIEBitmap* ABitmap, const TRect* UpdRect, TColor Colour,
                                   const TRect& Picture) {
  const int64_t bw = ABitmap->Width(), bh = ABitmap->Height();
  int64_t x1 = 0, y1 = 0, x2 = bw - 1, y2 = bh - 1;
  if (UpdRect) {
    x1 = std::max<int64_t>(x1, UpdRect->Left);
    y1 = std::max<int64_t>(y1, UpdRect->Top);
    x2 = std::min<int64_t>(x2, UpdRect->Right);
    y2 = std::min<int64_t>(y2, UpdRect->Bottom);
  }
  if (x2 < x1 || y2 < y1) return;
  const TColor c = Colour == clNone ? fPaint.Background : Colour;
  // The picture's rectangle (inclusive) within the area, possibly empty.
  const int64_t px1 = std::max<int64_t>(Picture.Left, x1);
  const int64_t py1 = std::max<int64_t>(Picture.Top, y1);
  const int64_t px2 = std::min<int64_t>(int64_t(Picture.Right) - 1, x2);
  const int64_t py2 = std::min<int64_t>(int64_t(Picture.Bottom) - 1, y2);
  const auto fill = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
    if (l <= r && t <= b) FillSpan(*ABitmap, int32_t(l), int32_t(t), int32_t(r), int32_t(b), c);
  };
  if (px1 > px2 || py1 > py2) {
    fill(x1, y1, x2, y2);
    return;
  }
  fill(x1, y1, x2, py1 - 1);
  fill(x1, py2 + 1, x2, y2);
  fill(x1, py1, px1 - 1, py2);
  fill(px2 + 1, py1, x2, py2);
}

void TGlideView::PaintBackgroundArea(TIEBitmap* ABitmap, const TRect* UpdRect, bool skipIfCovered,
                                     bool imageRectOnly, TColor Colour, bool Transparent) {
  if (!ABitmap || ABitmap->IsEmpty() || ABitmap->PixelFormat() != ie24RGB) return;
  const int32_t bw = ABitmap->Width();
  const int32_t bh = ABitmap->Height();
  // The one image layer sits at (0, 0), unrotated, opaque and drawn normally,
  // so the picture covers the buffer exactly when its drawn rectangle does and
  // no alpha shows the background through.
  if (skipIfCovered && fGeo.X.Offset < 1 && fGeo.Y.Offset < 1 && fGeo.X.Drawn >= bw &&
      fGeo.Y.Drawn >= bh && !(Transparent && fPaint.EnableAlphaChannel))
    return;

  int64_t x1 = 0, y1 = 0, x2 = bw - 1, y2 = bh - 1;
  if (imageRectOnly) {
    x1 = fGeo.X.Offset;
    y1 = fGeo.Y.Offset;
    x2 = int64_t(fGeo.X.Offset) + fGeo.X.Drawn - 1;
    y2 = int64_t(fGeo.Y.Offset) + fGeo.Y.Drawn - 1;
  }
  if (UpdRect) {
    x1 = std::max<int64_t>(x1, UpdRect->Left);
    y1 = std::max<int64_t>(y1, UpdRect->Top);
    x2 = std::min<int64_t>(x2, UpdRect->Right);
    y2 = std::min<int64_t>(y2, UpdRect->Bottom);
  }
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min<int64_t>(x2, bw - 1);
  y2 = std::min<int64_t>(y2, bh - 1);
  if (x2 < x1 || y2 < y1) return;
  FillSpan(*ABitmap, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2),
           Colour == clNone ? fPaint.Background : Colour);
}
