// The origin and its limits, the update sequence, the scroll-bar set-up and
// the placement of the picture in the image area.
#include <algorithm>

#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IEClamp;
using iegeom::IERound;
using iegeom::IETrunc;

namespace {
// Scroll bars work in these units whatever the picture's size; fRXScroll and
// fRYScroll convert them to origin units.
constexpr int32_t kScrollRange = 65535;
}  // namespace

bool TGlideView::ScrollBarAllowed(TIEScrollBarKind Bar) const {
  if (Bar == iesbHorizontal) return fScrollBars == iessHorizontal || fScrollBars == iessBoth;
  return fScrollBars == iessVertical || fScrollBars == iessBoth;
}

void TGlideView::ReadLayersRect() {
  fLayersRect = TRect{0, 0, fIEBitmap->Width(), fIEBitmap->Height()};
}

void TGlideView::GetMinViewXY(int32_t& mx, int32_t& my, bool /*AllowNegative*/) {
  // Negative origins exist only for views of several layers.
  mx = 0;
  my = 0;
}

void TGlideView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  const int32_t w = fLayersRect.Width();
  const int32_t h = fLayersRect.Height();
  int32_t zw = IETrunc(w * fZoomD100X);
  int32_t zh = IETrunc(h * fZoomD100Y);
  const int32_t areaW = ImageAreaWidth();
  const int32_t areaH = ImageAreaHeight();
  // A picture that overflows clearly in both directions may be scrolled one
  // picture pixel further, so that its last column and row come fully into view.
  if (int64_t(areaW) + 10 < zw && int64_t(areaH) + 10 < zh && fScrollBars != iessNone) {
    zw = IETrunc((w + 1.0) * fZoomD100X);
    zh = IETrunc((h + 1.0) * fZoomD100Y);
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
  if (keepX) x = fViewX;
  if (keepY) y = fViewY;
  if (x == fViewX && y == fViewY) return;

  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY);
  GetMaxViewXY(maxX, maxY);
  const int32_t nx = IEClamp(x, minX, maxX);
  const int32_t ny = IEClamp(y, minY, maxY);
  if (nx == fViewX && ny == fViewY) return;
  fViewX = nx;
  fViewY = ny;

  MarkViewUnstable();
  fUpdateBackBuffer = true;
  fFullUpdateRequest = true;
  fHost.Invalidate();
  if (!keepX && ScrollBarAllowed(iesbHorizontal))
    fHost.SetScrollBarPosition(iesbHorizontal, IETrunc(fViewX / fRXScroll));
  if (!keepY && ScrollBarAllowed(iesbVertical))
    fHost.SetScrollBarPosition(iesbVertical, IETrunc(fViewY / fRYScroll));
  DoViewChange(kIEChangeOrigin);
}

void TGlideView::UpdateScrollBar(TIEScrollBarKind Bar, int32_t MaxOrigin) {
  if (MaxOrigin < 1) {
    fHost.ShowScrollBar(Bar, false);
    return;
  }
  int32_t page, position;
  if (Bar == iesbHorizontal) {
    fRXScroll = (double(ImageAreaWidth()) + MaxOrigin) / kScrollRange;
    page = IETrunc(ImageAreaWidth() / fRXScroll);
    position = IETrunc(fViewX / fRXScroll);
  } else {
    fRYScroll = (double(ImageAreaHeight()) + MaxOrigin) / kScrollRange;
    page = IETrunc(ImageAreaHeight() / fRYScroll);
    position = IETrunc(fViewY / fRYScroll);
  }
  fHost.SetScrollBarParams(Bar, 0, kScrollRange, page, position);
  fHost.EnableScrollBar(Bar, true);
  fHost.ShowScrollBar(Bar, true);
}

void TGlideView::Update() {
  if (fLockUpdate > 0) return;
  if (fLoading || fDestroying) return;

  struct TUpdateEnd {
    TGlideView& View;
    ~TUpdateEnd() {
      View.fIsUpdating = false;
      View.fUpdateReason = ieurDefault;
    }
  } end{*this};
  fIsUpdating = true;

  if (fLegacyBitmap) fIEBitmap->UpdateFromTBitmap();
  ReadLayersRect();
  const int32_t w = fLayersRect.Width();
  const int32_t h = fLayersRect.Height();

  // Auto-fit changes the zoom directly, not through SetZoomEx, so it neither
  // suspends itself nor locks painting.
  if ((fAutoStretch || fAutoShrink) && !fTempDisableAutoFit && w != 0 && h != 0) {
    DoViewChanging(kIEChangingZoom, fZoomX);
    double z = GetIdealZoom(fAutoStretch, fAutoShrink, fFitMode);
    if (z < 0.01) z = 0.01;
    SetZoomKeepCenter(iezdBoth, z);
    CalcRenderGeometry();
    DoViewChange(kIEChangeOrigin);
    fViewStable = 0;
  }

  if (w != fLastImageWidth || h != fLastImageHeight) {
    fLastImageWidth = w;
    fLastImageHeight = h;
    TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt();
    if (alpha && (alpha->Width() != w || alpha->Height() != h)) fIEBitmap->SyncAlphaChannel();
  }

  if (!HasClientSize()) return;

  const int32_t notedW = fHost.ClientWidth();
  const int32_t notedH = fHost.ClientHeight();
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  bool originChanged = false;
  if (maxX < fViewX) {
    DoViewChanging(kIEChangingViewX, maxX);
    fViewX = maxX;
    originChanged = true;
  }
  if (maxY < fViewY) {
    DoViewChanging(kIEChangingViewY, maxY);
    fViewY = maxY;
    originChanged = true;
  }
  if (originChanged) DoViewChange(kIEChangeOrigin);

  // Showing or hiding a bar changes the client area at once, and the host
  // reports that (OnResize may run from here).
  if (ScrollBarAllowed(iesbHorizontal)) UpdateScrollBar(iesbHorizontal, maxX);
  if (ScrollBarAllowed(iesbVertical)) UpdateScrollBar(iesbVertical, maxY);

  // A bar that appeared or vanished changed the image area that the limits and
  // the bars were computed for: one more pass settles them.
  if ((fHost.ClientWidth() != notedW || fHost.ClientHeight() != notedH) && !fUpdateInsideUpdate) {
    struct TNestedEnd {
      bool& Flag;
      ~TNestedEnd() { Flag = false; }
    } nested{fUpdateInsideUpdate};
    fUpdateInsideUpdate = true;
    Update();
  }

  CalcImagePlacement();
  fUpdateBackBuffer = true;
  fFullUpdateRequest = true;
  if (fHost.HasParent() && !fBlockPaint && fUpdateInvalidate) fHost.Invalidate();
}

void TGlideView::CalcImagePlacement() {
  const int32_t w = fLayersRect.Width();
  const int32_t h = fLayersRect.Height();
  fZZWW = IERound(w * fZoomD100X);
  fZZHH = IERound(h * fZoomD100Y);
  const int32_t areaW = ImageAreaWidth();
  const int32_t areaH = ImageAreaHeight();
  fExtX = std::min(fZZWW, areaW);
  fExtY = std::min(fZZHH, areaH);

  if (fExtX < areaW) {
    switch (fImageHorizAlignment) {
      case iehLeft:
        fOffX = 0;
        break;
      case iehCenter:
        fOffX = (areaW - fExtX) / 2;
        break;
      case iehRight:
        fOffX = areaW - fZZWW;
        break;
    }
  } else {
    fOffX = 0;
  }
  fOffX -= fLayersRect.Left;

  if (fExtY < areaH) {
    switch (fImageVertAlignment) {
      case ievTop:
        fOffY = 0;
        break;
      case ievCenter:
        fOffY = (areaH - fExtY) / 2;
        break;
      case ievBottom:
        fOffY = areaH - fZZHH;
        break;
    }
  } else {
    fOffY = 0;
  }
  fOffY -= fLayersRect.Top;
}
