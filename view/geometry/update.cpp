// The origin and its limits, the update sequence, the scroll-bar set-up and
// the placement of the picture in the image area.
#include <algorithm>

#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IEClamp;
using iegeom::IERound;
using iegeom::IETrunc;

namespace {
// Scroll bars work in these units whatever the picture's size; fGeo.X.ScrollUnit and
// fGeo.Y.ScrollUnit convert them to origin units.
constexpr int32_t kScrollRange = 65535;
}  // namespace

bool TGlideView::ScrollBarAllowed(TIEScrollBarKind Bar) const {
  if (Bar == iesbHorizontal)
    return fGeo.ScrollBars == iessHorizontal || fGeo.ScrollBars == iessBoth;
  return fGeo.ScrollBars == iessVertical || fGeo.ScrollBars == iessBoth;
}

void TGlideView::ReadLayersRect() {
  fGeo.LayersRect = TRect{0, 0, PictureWidth(), PictureHeight()};
}

void TGlideView::GetMinViewXY(int32_t& mx, int32_t& my, bool /*AllowNegative*/) {
  // Negative origins exist only for views of several layers.
  mx = 0;
  my = 0;
}

void TGlideView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();
  int32_t zw = IETrunc(w * fGeo.X.ZoomD100);
  int32_t zh = IETrunc(h * fGeo.Y.ZoomD100);
  const int32_t areaW = ImageAreaWidth();
  const int32_t areaH = ImageAreaHeight();
  // A picture that overflows clearly in both directions may be scrolled one
  // picture pixel further, so that its last column and row come fully into view.
  if (int64_t(areaW) + 10 < zw && int64_t(areaH) + 10 < zh && fGeo.ScrollBars != iessNone) {
    zw = IETrunc((w + 1.0) * fGeo.X.ZoomD100);
    zh = IETrunc((h + 1.0) * fGeo.Y.ZoomD100);
  }
  mx = 0;
  my = 0;
  if (zw <= 0 || zh <= 0) return;
  mx = zw - areaW;
  my = zh - areaH;
  // An origin whose first control column still shows picture column 0 scrolls
  // nothing into view.
  if (mx < 0 || XScr2Bmp(mx) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my) == 0) my = 0;
  if (fHost.ControlWidth() >= zw && fHost.ControlHeight() >= zh) {
    mx = 0;
    my = 0;
  }
}

void TGlideView::SetViewXY(int32_t x, int32_t y) {
  const bool keepX = x == kIEKeepViewCoordinate;
  const bool keepY = y == kIEKeepViewCoordinate;
  if (!keepX) DoViewChanging(kIEChangingViewX, x);
  if (!keepY) DoViewChanging(kIEChangingViewY, y);
  if (keepX) x = fGeo.X.View;
  if (keepY) y = fGeo.Y.View;
  if (x == fGeo.X.View && y == fGeo.Y.View) return;

  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY);
  GetMaxViewXY(maxX, maxY);
  const int32_t nx = IEClamp(x, minX, maxX);
  const int32_t ny = IEClamp(y, minY, maxY);
  if (nx == fGeo.X.View && ny == fGeo.Y.View) return;
  fGeo.X.View = nx;
  fGeo.Y.View = ny;

  MarkViewUnstable();
  fGeo.UpdateBackBuffer = true;
  fGeo.FullUpdateRequest = true;
  fHost.Invalidate();
  if (!keepX && ScrollBarAllowed(iesbHorizontal))
    fHost.SetScrollBarPosition(iesbHorizontal, IETrunc(fGeo.X.View / fGeo.X.ScrollUnit));
  if (!keepY && ScrollBarAllowed(iesbVertical))
    fHost.SetScrollBarPosition(iesbVertical, IETrunc(fGeo.Y.View / fGeo.Y.ScrollUnit));
  DoViewChange(kIEChangeOrigin);
}

void TGlideView::UpdateScrollBar(TIEScrollBarKind Bar, int32_t MaxOrigin) {
  if (MaxOrigin < 1) {
    fHost.ShowScrollBar(Bar, false);
    return;
  }
  TIEViewAxis& axis = Axis(Bar);
  const int32_t area = ImageAreaSize(Bar);
  axis.ScrollUnit = (double(area) + MaxOrigin) / kScrollRange;
  const int32_t page = IETrunc(area / axis.ScrollUnit);
  const int32_t position = IETrunc(axis.View / axis.ScrollUnit);
  fHost.SetScrollBarParams(Bar, 0, kScrollRange, page, position);
  fHost.EnableScrollBar(Bar, true);
  fHost.ShowScrollBar(Bar, true);
}

void TGlideView::Update() {
  if (fGeo.LockUpdate > 0) return;
  if (fLoading || fDestroying) return;

  struct TUpdateEnd {
    TGlideView& View;
    ~TUpdateEnd() {
      View.fGeo.IsUpdating = false;
      View.fGeo.UpdateReason = ieurDefault;
    }
  } end{*this};
  fGeo.IsUpdating = true;

  if (fLegacyBitmap) fIEBitmap->UpdateFromTBitmap();
  ReadLayersRect();
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();

  // Auto-fit changes the zoom directly, not through SetZoomEx, so it neither
  // suspends itself nor locks painting.
  if ((fGeo.AutoStretch || fGeo.AutoShrink) && !fGeo.TempDisableAutoFit && w != 0 && h != 0) {
    DoViewChanging(kIEChangingZoom, fGeo.X.Zoom);
    double z = GetIdealZoom(fGeo.AutoStretch, fGeo.AutoShrink, fGeo.FitMode);
    if (z < 0.01) z = 0.01;
    SetZoomKeepCenter(iezdBoth, z);
    CalcRenderGeometry();
    DoViewChange(kIEChangeOrigin);
    fPaint.ViewStable = 0;
  }

  if (w != fGeo.LastImageWidth || h != fGeo.LastImageHeight) {
    fGeo.LastImageWidth = w;
    fGeo.LastImageHeight = h;
    TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt();
    if (alpha && (alpha->Width() != fIEBitmap->Width() || alpha->Height() != fIEBitmap->Height()))
      fIEBitmap->SyncAlphaChannel();
  }

  if (!HasClientSize()) return;

  const int32_t notedW = fHost.ClientWidth();
  const int32_t notedH = fHost.ClientHeight();
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  bool originChanged = false;
  if (maxX < fGeo.X.View) {
    DoViewChanging(kIEChangingViewX, maxX);
    fGeo.X.View = maxX;
    originChanged = true;
  }
  if (maxY < fGeo.Y.View) {
    DoViewChanging(kIEChangingViewY, maxY);
    fGeo.Y.View = maxY;
    originChanged = true;
  }
  if (originChanged) DoViewChange(kIEChangeOrigin);

  // Showing or hiding a bar changes the client area at once, and the host
  // reports that (OnResize may run from here).
  if (ScrollBarAllowed(iesbHorizontal)) UpdateScrollBar(iesbHorizontal, maxX);
  if (ScrollBarAllowed(iesbVertical)) UpdateScrollBar(iesbVertical, maxY);

  // A bar that appeared or vanished changed the image area that the limits and
  // the bars were computed for: one more pass settles them.
  if ((fHost.ClientWidth() != notedW || fHost.ClientHeight() != notedH) &&
      !fGeo.UpdateInsideUpdate) {
    struct TNestedEnd {
      bool& Flag;
      ~TNestedEnd() { Flag = false; }
    } nested{fGeo.UpdateInsideUpdate};
    fGeo.UpdateInsideUpdate = true;
    Update();
  }

  CalcImagePlacement();
  fGeo.UpdateBackBuffer = true;
  fGeo.FullUpdateRequest = true;
  if (fHost.HasParent() && !fGeo.BlockPaint && fGeo.UpdateInvalidate) fHost.Invalidate();
}

void TIEViewAxis::Place(int32_t PictureSize, int32_t AreaSize, int32_t Align,
                        int32_t PictureStart) {
  Zoomed = IERound(PictureSize * ZoomD100);
  Extent = std::min(Zoomed, AreaSize);
  if (Extent < AreaSize) {
    switch (Align) {
      case 0:
        Offset = 0;
        break;
      case 1:
        Offset = (AreaSize - Extent) / 2;
        break;
      case 2:
        Offset = AreaSize - Zoomed;
        break;
    }
  } else {
    Offset = 0;
  }
  Offset -= PictureStart;
}

void TGlideView::CalcImagePlacement() {
  static_assert(iehLeft == 0 && iehCenter == 1 && iehRight == 2);
  static_assert(ievTop == 0 && ievCenter == 1 && ievBottom == 2);
  const TRect& r = fGeo.LayersRect;
  fGeo.X.Place(r.Width(), ImageAreaWidth(), fGeo.ImageHorizAlignment, r.Left);
  fGeo.Y.Place(r.Height(), ImageAreaHeight(), fGeo.ImageVertAlignment, r.Top);
}
