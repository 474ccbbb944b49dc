// The visible source rectangle and the coordinate tables that map control
// pixels to picture pixels and back.
//
// The tables are the nearest-pixel fast path of painting: built once per zoom,
// drawn size and picture size, and reused while scrolling, which only moves the
// windows into them. They cover the whole zoomed width plus the drawn width, so
// that every origin within the limits finds its window inside them.
#include <algorithm>

#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IERound;
using iegeom::IETrunc;

namespace {

// Tables longer than this are not built: a zoom that makes the zoomed picture
// this wide would need gigabytes for a table of which only a window is ever
// used. The conversions then fall back to arithmetic.
constexpr int64_t kMaxCoordTableEntries = int64_t(1) << 26;

// One direction's tables. Returns false (and leaves both tables empty) when they
// would be too large.
bool BuildAxisTables(std::vector<int32_t>& Scr2Bmp, std::vector<int32_t>& Bmp2Scr,
                     int32_t PictureSize, int32_t ZoomedSize, int32_t DrawnSize, double Zoom,
                     double ZoomD100, double D100Zoom) {
  const int64_t n = int64_t(ZoomedSize) + DrawnSize + 1;
  const int64_t bmpEntries = int64_t(IETrunc(n * D100Zoom)) + 2;
  if (n + 1 > kMaxCoordTableEntries || bmpEntries > kMaxCoordTableEntries) return false;
  Scr2Bmp.assign(static_cast<size_t>(n + 1), 0);
  Bmp2Scr.assign(static_cast<size_t>(bmpEntries), 0);
  const int32_t lastColumn = std::max(PictureSize - 1, 0);

  if (Zoom > 100) {
    // Each zoomed column maps to the picture column it falls in, each picture
    // column to its first zoomed column (the loop runs backwards so that the
    // first one is written last).
    for (int64_t i = n - 1; i >= 0; --i) {
      const int32_t c = IETrunc(i * D100Zoom);
      if (c >= 0 && c < bmpEntries) Bmp2Scr[c] = static_cast<int32_t>(i);
      Scr2Bmp[i] = std::min(c, lastColumn);
    }
  } else {
    // Each picture column maps to its zoomed column, each zoomed column to the
    // first picture column that lands on it.
    const int64_t m = bmpEntries - 1;
    for (int64_t u = m - 1; u >= 0; --u) {
      const int32_t s = IETrunc(u * ZoomD100);
      Bmp2Scr[u] = s;
      if (s >= 0 && s <= n) Scr2Bmp[s] = static_cast<int32_t>(std::min<int64_t>(u, lastColumn));
    }
  }
  return true;
}

}  // namespace

void TGlideView::FreeCoordTables() {
  fGXScr2Bmp.clear();
  fGYScr2Bmp.clear();
  fGXBmp2Scr.clear();
  fGYBmp2Scr.clear();
  fXScr2Bmp = fYScr2Bmp = fXBmp2Scr = fYBmp2Scr = nullptr;
  fXScr2BmpSize = fYScr2BmpSize = fXBmp2ScrSize = fYBmp2ScrSize = 0;
  // The key describes tables that exist; without tables nothing may match it.
  fLutLastZoomX = fLutLastZoomY = -1;
  fLutLastRW = fLutLastRH = -1;
  fLutLastMaxLayerWidth = fLutLastMaxLayerHeight = -1;
}

int32_t TGlideView::SnapViewX(int32_t v) {
  v = std::max(v, 0);
  if (v >= fZZWW || fGXScr2Bmp.size() < size_t(v) + 1) return v;
  const int32_t column = fGXScr2Bmp[v];
  if (column < 0 || size_t(column) >= fGXBmp2Scr.size()) return v;
  return fGXBmp2Scr[column];
}

int32_t TGlideView::SnapViewY(int32_t v) {
  v = std::max(v, 0);
  if (v >= fZZHH || fGYScr2Bmp.size() < size_t(v) + 1) return v;
  const int32_t row = fGYScr2Bmp[v];
  if (row < 0 || size_t(row) >= fGYBmp2Scr.size()) return v;
  return fGYBmp2Scr[row];
}

void TGlideView::CalcRenderGeometry() {
  const int32_t w = fLayersRect.Width();
  const int32_t h = fLayersRect.Height();

  // Visible source. The origin is snapped to a whole picture pixel first.
  if (fZZWW != 0) {
    const double r = double(w) / fZZWW;
    fScX = IERound(SnapViewX(fViewX) * r);
    fScW = IERound(r * fExtX);
    if (int64_t(w) < int64_t(fScX) + fScW) --fScW;
  } else {
    fScX = fScW = 0;
  }
  if (fZoomX > 100) {
    fRW = IETrunc(fScW * fZoomD100X);
    // The last, partly visible picture column is drawn whole.
    if (fRW < fExtX && int64_t(w) >= int64_t(fScX) + fScW + 1) {
      ++fScW;
      fRW = IETrunc(fScW * fZoomD100X);
    }
  } else {
    fRW = std::max(0, fExtX);
  }

  if (fZZHH != 0) {
    const double r = double(h) / fZZHH;
    fScY = IERound(SnapViewY(fViewY) * r);
    fScH = IERound(r * fExtY);
    if (int64_t(h) < int64_t(fScY) + fScH) --fScH;
  } else {
    fScY = fScH = 0;
  }
  if (fZoomY > 100) {
    fRH = IETrunc(fScH * fZoomD100Y);
    if (fRH < fExtY && int64_t(h) >= int64_t(fScY) + fScH + 1) {
      ++fScH;
      fRH = IETrunc(fScH * fZoomD100Y);
    }
  } else {
    fRH = std::max(0, fExtY);
  }

  const bool keyHolds = fZoomX == fLutLastZoomX && fZoomY == fLutLastZoomY && fRW == fLutLastRW &&
                        fRH == fLutLastRH && w == fLutLastMaxLayerWidth &&
                        h == fLutLastMaxLayerHeight;
  if (!keyHolds) {
    FreeCoordTables();
    if (fRW == 0 || fRH == 0 || w == 0 || h == 0) return;
    if (!BuildAxisTables(fGXScr2Bmp, fGXBmp2Scr, w, fZZWW, fRW, fZoomX, fZoomD100X, f100DZoomX) ||
        !BuildAxisTables(fGYScr2Bmp, fGYBmp2Scr, h, fZZHH, fRH, fZoomY, fZoomD100Y, f100DZoomY)) {
      FreeCoordTables();
      return;
    }
    fXScr2BmpSize = fRW;
    fXBmp2ScrSize = IETrunc(fRW * f100DZoomX);
    fYScr2BmpSize = fRH;
    fYBmp2ScrSize = IETrunc(fRH * f100DZoomY);
    fLutLastZoomX = fZoomX;
    fLutLastZoomY = fZoomY;
    fLutLastRW = fRW;
    fLutLastRH = fRH;
    fLutLastMaxLayerWidth = w;
    fLutLastMaxLayerHeight = h;
    ++fCoordTableBuilds;
  }
  PlaceCoordTableWindows();
}

void TGlideView::PlaceCoordTableWindows() {
  if (fXScr2BmpSize <= 0 || fGXScr2Bmp.empty() || fGYScr2Bmp.empty()) return;
  // A window never reaches past its table, whatever origin it is asked for.
  const auto place = [](int64_t Start, int64_t Length, size_t TableSize) {
    const int64_t last = std::max<int64_t>(0, int64_t(TableSize) - Length);
    return static_cast<size_t>(std::clamp<int64_t>(Start, 0, last));
  };
  const size_t c = place(SnapViewX(fViewX), fXScr2BmpSize, fGXScr2Bmp.size());
  const size_t e = place(SnapViewY(fViewY), fYScr2BmpSize, fGYScr2Bmp.size());
  const size_t xb = place(int64_t(fGXScr2Bmp[c]) - fScX, fXBmp2ScrSize, fGXBmp2Scr.size());
  const size_t yb = place(int64_t(fGYScr2Bmp[e]) - fScY, fYBmp2ScrSize, fGYBmp2Scr.size());
  fXScr2Bmp = fGXScr2Bmp.data() + c;
  fYScr2Bmp = fGYScr2Bmp.data() + e;
  fXBmp2Scr = fGXBmp2Scr.data() + xb;
  fYBmp2Scr = fGYBmp2Scr.data() + yb;
}

int32_t TGlideView::XScr2Bmp(int32_t x, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(x) - fOffX;
  if (d >= 0 && d < fXScr2BmpSize && fXScr2Bmp) return fXScr2Bmp[d];
  return IETrunc(d * f100DZoomX + fScX);
}

int32_t TGlideView::YScr2Bmp(int32_t y, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(y) - fOffY;
  if (d >= 0 && d < fYScr2BmpSize && fYScr2Bmp) return fYScr2Bmp[d];
  return IETrunc(d * f100DZoomY + fScY);
}

int32_t TGlideView::XBmp2Scr(int32_t x, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(x) - fScX;
  if (d >= 0 && d < fXBmp2ScrSize && fXBmp2Scr) return fXBmp2Scr[d] + fOffX;
  return IERound((double(x) + IERound(-SnapViewX(fViewX) * f100DZoomX)) * fZoomD100X + fOffX);
}

int32_t TGlideView::YBmp2Scr(int32_t y, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(y) - fScY;
  if (d >= 0 && d < fYBmp2ScrSize && fYBmp2Scr) return fYBmp2Scr[d] + fOffY;
  return IERound((double(y) + IERound(-SnapViewY(fViewY) * f100DZoomY)) * fZoomD100Y + fOffY);
}
