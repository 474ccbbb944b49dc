// The zoom model: fit zooms, zoom changes about the centre, the fit operations
// and the auto-fit flags.
#include <algorithm>
#include <cmath>

#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IEClamp;
using iegeom::IERound;
using iegeom::IETrunc;

bool TGlideView::HasClientSize() { return fHost.HasWindow() && fHost.HasParent(); }

int32_t TGlideView::ImageAreaWidth() {
  if (HasClientSize()) return std::max(0, fHost.ClientWidth());
  return (fGeo.DisplayOptions & iedoPaintWhenOffScreen) ? fHost.ControlWidth() : 50;
}

int32_t TGlideView::ImageAreaHeight() {
  if (HasClientSize()) return std::max(0, fHost.ClientHeight());
  return (fGeo.DisplayOptions & iedoPaintWhenOffScreen) ? fHost.ControlHeight() : 50;
}

int32_t TGlideView::ImageAreaSize(TIEScrollBarKind Bar) {
  return Bar == iesbHorizontal ? ImageAreaWidth() : ImageAreaHeight();
}

void TGlideView::CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge,
                           int32_t& BottomEdge, bool NoVertSB, bool NoHorizSB) {
  // The view has no border, so without a scroll bar there is no edge at all. With
  // one, the edge is half of what the bar takes from the control on each side.
  LeftEdge = RightEdge = NoVertSB ? 0 : (fHost.ControlWidth() - fHost.ClientWidth()) / 2;
  TopEdge = BottomEdge = NoHorizSB ? 0 : (fHost.ControlHeight() - fHost.ClientHeight()) / 2;
}

double TGlideView::GetIdealZoom(double Cropping) {
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();
  if (w == 0 || h == 0) return 0;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, true);
  const double zx = (fHost.ControlWidth() - l - r) / (w / 100.0);
  const double zy = (fHost.ControlHeight() - t - b) / (h / 100.0);
  const double whole = std::min(zx, zy);
  if (Cropping <= 0) return whole;
  // Cropping 1 fills the control and crops the overflowing direction; values in
  // between go part of the way.
  return whole + (std::max(zx, zy) - whole) * std::min(Cropping, 1.0);
}

void TGlideView::GetIdealZoom(double& x, double& y, bool IgnoreScrollBars) {
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();
  if (w == 0 || h == 0) {
    x = y = 0;
    return;
  }
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, true);
  const int32_t areaW = IgnoreScrollBars ? ImageAreaWidth() : fHost.ControlWidth();
  const int32_t areaH = IgnoreScrollBars ? ImageAreaHeight() : fHost.ControlHeight();
  x = (areaW - l - r) / (w / 100.0);
  y = (areaH - t - b) / (h / 100.0);
}

double TGlideView::GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode) {
  double result = 100;
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, false, false);
  const int32_t availW = fHost.ClientWidth() - l - r;
  const int32_t availH = fHost.ClientHeight() - t - b;
  if (availW < 1 || availH < 1 || w < 2 || h < 2) return result;

  // The side that decides: the one the mode names, or for both the one that
  // overflows more.
  const bool widthDecides =
      Mode == iefmWidth || (Mode == iefmBoth && double(w) / availW > double(h) / availH);
  if (!widthDecides && Mode != iefmBoth && Mode != iefmHeight) return result;
  double z;
  if (Mode == iefmBoth) {
    z = GetIdealZoom(fGeo.FitCropping);
  } else {
    double x, y;
    GetIdealZoom(x, y, true);
    z = widthDecides ? x : y;
  }
  const bool overflows = widthDecides ? w > availW : h > availH;
  if (overflows ? CanShrink : CanStretch) result = z;
  return result;
}

void TGlideView::StoreZoom(TIEZoomDirection Which, double Value) {
  if (Which != iezdY) fGeo.X.SetZoom(Value);
  if (Which != iezdX) fGeo.Y.SetZoom(Value);
}

void TGlideView::SetZoomEx(TIEZoomDirection Which, double Value) {
  EndScrollAnimation();
  DoViewChanging(kIEChangingZoom, Value);
  const bool changed =
      (Which != iezdY && Value != fGeo.X.Zoom) || (Which != iezdX && Value != fGeo.Y.Zoom);
  // Not-a-number and infinity are refused with the non-positive zooms: either
  // would poison every derived factor.
  if (!(Value > 0) || !std::isfinite(Value) || !changed) return;

  if (fGeo.DisplayOptions & iedoDisableAutoFitWhenZoom) {
    fGeo.AutoShrink = false;
    fGeo.AutoStretch = false;
  } else {
    fGeo.TempDisableAutoFit = true;
  }
  MarkViewUnstable();
  LockPaint();
  SetZoomKeepCenter(Which, Value);
  // The first pass may show or hide scroll bars, which changes the image area;
  // the second settles the origin and the bars for that area.
  fGeo.UpdateReason = ieurZoomed;
  Update();
  fGeo.UpdateReason = ieurZoomed;
  Update();
  CalcRenderGeometry();
  NPUnlockPaint();
  fHost.Invalidate();
  DoViewChange(kIEChangeZoom);
}

void TGlideView::SetZoomKeepCenter(TIEZoomDirection Which, double Value) {
  EndScrollAnimation();
  const double a = Value / 100;
  const int32_t hw = ImageAreaWidth() / 2;
  const int32_t hh = ImageAreaHeight() / 2;
  // The picture point under the centre, with the old zoom and the old offset.
  const int32_t bx = IERound((double(fGeo.X.View) + hw - fGeo.X.Offset) * fGeo.X.D100Zoom);
  const int32_t by = IERound((double(fGeo.Y.View) + hh - fGeo.Y.Offset) * fGeo.Y.D100Zoom);
  const int32_t nx = IETrunc(bx * a - hw);
  const int32_t ny = IETrunc(by * a - hh);
  StoreZoom(Which, Value);
  // Limits for the new zoom, but still with the old client size.
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY);
  GetMaxViewXY(maxX, maxY);
  if (Which != iezdY) fGeo.X.View = IEClamp(nx, minX, maxX);
  if (Which != iezdX) fGeo.Y.View = IEClamp(ny, minY, maxY);
}

void TGlideView::Fit(bool StretchSmall, double Cropping) {
  if (fGeo.LayersRect.Width() < 2 || fGeo.LayersRect.Height() < 2) return;
  // The fit zoom is computed for the whole control; hiding the bars first lets
  // the zoom change decide afresh which bars it needs.
  fHost.HideScrollBars();
  double z = GetIdealZoom(Cropping);
  if (!StretchSmall && z > 100) z = 100;
  SetZoomEx(iezdBoth, z);
  fGeo.TempDisableAutoFit = false;
}

void TGlideView::FitToWidth() { FitToSide(iesbHorizontal); }

void TGlideView::FitToHeight() { FitToSide(iesbVertical); }

void TGlideView::FitToSide(TIEScrollBarKind Bar) {
  const bool horizontal = Bar == iesbHorizontal;
  // The width counts the edges that the vertical bar takes from it, the
  // height those of the horizontal bar.
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, !horizontal, horizontal);
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();
  if (w < 2 || h < 2) return;
  const double onePercent = (horizontal ? w : h) / 100.0;
  const int32_t control = horizontal ? fHost.ControlWidth() - l - r : fHost.ControlHeight() - t - b;
  LockPaint();
  SetZoomEx(iezdBoth, control / onePercent);
  // The first zoom may have shown or hidden the bar across the fitted side:
  // fit again into the length that is left.
  SetZoomEx(iezdBoth, ImageAreaSize(Bar) / onePercent);
  UnlockPaint();
}

void TGlideView::SetAutoShrink(bool Value) {
  if (Value == fGeo.AutoShrink && !fGeo.TempDisableAutoFit) return;
  fGeo.AutoShrink = Value;
  fGeo.TempDisableAutoFit = false;
  if (fGeo.DisplayOptions & iedoDisableAutoFitWhenZoom) {
    if (Value)
      Update();
    else if (fGeo.X.Zoom < 100)
      SetZoomEx(iezdBoth, 100);
  }
}

void TGlideView::SetAutoStretch(bool Value) {
  if (Value == fGeo.AutoStretch && !fGeo.TempDisableAutoFit) return;
  fGeo.AutoStretch = Value;
  fGeo.TempDisableAutoFit = false;
  if (fGeo.DisplayOptions & iedoDisableAutoFitWhenZoom) {
    if (Value)
      Update();
    else if (fGeo.X.Zoom > 100)
      SetZoomEx(iezdBoth, 100);
  }
}

void TGlideView::SetAutoFit(bool Value) {
  const bool old = AutoFit();
  fGeo.AutoShrink = Value;
  fGeo.AutoStretch = Value;
  if (old != Value) fGeo.TempDisableAutoFit = false;
}
