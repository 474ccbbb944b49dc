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
  fGeo.X.FullScr2Bmp.clear();
  fGeo.Y.FullScr2Bmp.clear();
  fGeo.X.FullBmp2Scr.clear();
  fGeo.Y.FullBmp2Scr.clear();
  fGeo.X.Scr2Bmp = fGeo.Y.Scr2Bmp = fGeo.X.Bmp2Scr = fGeo.Y.Bmp2Scr = nullptr;
  fGeo.X.Scr2BmpSize = fGeo.Y.Scr2BmpSize = fGeo.X.Bmp2ScrSize = fGeo.Y.Bmp2ScrSize = 0;
  // The key describes tables that exist; without tables nothing may match it.
  fGeo.X.LutZoom = fGeo.Y.LutZoom = -1;
  fGeo.X.LutDrawn = fGeo.Y.LutDrawn = -1;
  fGeo.X.LutPictureSize = fGeo.Y.LutPictureSize = -1;
}

int32_t TGlideView::SnapViewX(int32_t v) {
  v = std::max(v, 0);
  if (v >= fGeo.X.Zoomed || fGeo.X.FullScr2Bmp.size() < size_t(v) + 1) return v;
  const int32_t column = fGeo.X.FullScr2Bmp[v];
  if (column < 0 || size_t(column) >= fGeo.X.FullBmp2Scr.size()) return v;
  return fGeo.X.FullBmp2Scr[column];
}

int32_t TGlideView::SnapViewY(int32_t v) {
  v = std::max(v, 0);
  if (v >= fGeo.Y.Zoomed || fGeo.Y.FullScr2Bmp.size() < size_t(v) + 1) return v;
  const int32_t row = fGeo.Y.FullScr2Bmp[v];
  if (row < 0 || size_t(row) >= fGeo.Y.FullBmp2Scr.size()) return v;
  return fGeo.Y.FullBmp2Scr[row];
}

void TGlideView::CalcRenderGeometry() {
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();

  // Visible source. The origin is snapped to a whole picture pixel first.
  if (fGeo.X.Zoomed != 0) {
    const double r = double(w) / fGeo.X.Zoomed;
    fGeo.X.SourceStart = IERound(SnapViewX(fGeo.X.View) * r);
    fGeo.X.SourceLength = IERound(r * fGeo.X.Extent);
    if (int64_t(w) < int64_t(fGeo.X.SourceStart) + fGeo.X.SourceLength) --fGeo.X.SourceLength;
  } else {
    fGeo.X.SourceStart = fGeo.X.SourceLength = 0;
  }
  if (fGeo.X.Zoom > 100) {
    fGeo.X.Drawn = IETrunc(fGeo.X.SourceLength * fGeo.X.ZoomD100);
    // The last, partly visible picture column is drawn whole.
    if (fGeo.X.Drawn < fGeo.X.Extent &&
        int64_t(w) >= int64_t(fGeo.X.SourceStart) + fGeo.X.SourceLength + 1) {
      ++fGeo.X.SourceLength;
      fGeo.X.Drawn = IETrunc(fGeo.X.SourceLength * fGeo.X.ZoomD100);
    }
  } else {
    fGeo.X.Drawn = std::max(0, fGeo.X.Extent);
  }

  if (fGeo.Y.Zoomed != 0) {
    const double r = double(h) / fGeo.Y.Zoomed;
    fGeo.Y.SourceStart = IERound(SnapViewY(fGeo.Y.View) * r);
    fGeo.Y.SourceLength = IERound(r * fGeo.Y.Extent);
    if (int64_t(h) < int64_t(fGeo.Y.SourceStart) + fGeo.Y.SourceLength) --fGeo.Y.SourceLength;
  } else {
    fGeo.Y.SourceStart = fGeo.Y.SourceLength = 0;
  }
  if (fGeo.Y.Zoom > 100) {
    fGeo.Y.Drawn = IETrunc(fGeo.Y.SourceLength * fGeo.Y.ZoomD100);
    if (fGeo.Y.Drawn < fGeo.Y.Extent &&
        int64_t(h) >= int64_t(fGeo.Y.SourceStart) + fGeo.Y.SourceLength + 1) {
      ++fGeo.Y.SourceLength;
      fGeo.Y.Drawn = IETrunc(fGeo.Y.SourceLength * fGeo.Y.ZoomD100);
    }
  } else {
    fGeo.Y.Drawn = std::max(0, fGeo.Y.Extent);
  }

  const bool keyHolds = fGeo.X.Zoom == fGeo.X.LutZoom && fGeo.Y.Zoom == fGeo.Y.LutZoom &&
                        fGeo.X.Drawn == fGeo.X.LutDrawn && fGeo.Y.Drawn == fGeo.Y.LutDrawn &&
                        w == fGeo.X.LutPictureSize && h == fGeo.Y.LutPictureSize;
  if (!keyHolds) {
    FreeCoordTables();
    if (fGeo.X.Drawn == 0 || fGeo.Y.Drawn == 0 || w == 0 || h == 0) return;
    if (!BuildAxisTables(fGeo.X.FullScr2Bmp, fGeo.X.FullBmp2Scr, w, fGeo.X.Zoomed, fGeo.X.Drawn,
                         fGeo.X.Zoom, fGeo.X.ZoomD100, fGeo.X.D100Zoom) ||
        !BuildAxisTables(fGeo.Y.FullScr2Bmp, fGeo.Y.FullBmp2Scr, h, fGeo.Y.Zoomed, fGeo.Y.Drawn,
                         fGeo.Y.Zoom, fGeo.Y.ZoomD100, fGeo.Y.D100Zoom)) {
      FreeCoordTables();
      return;
    }
    fGeo.X.Scr2BmpSize = fGeo.X.Drawn;
    fGeo.X.Bmp2ScrSize = IETrunc(fGeo.X.Drawn * fGeo.X.D100Zoom);
    fGeo.Y.Scr2BmpSize = fGeo.Y.Drawn;
    fGeo.Y.Bmp2ScrSize = IETrunc(fGeo.Y.Drawn * fGeo.Y.D100Zoom);
    fGeo.X.LutZoom = fGeo.X.Zoom;
    fGeo.Y.LutZoom = fGeo.Y.Zoom;
    fGeo.X.LutDrawn = fGeo.X.Drawn;
    fGeo.Y.LutDrawn = fGeo.Y.Drawn;
    fGeo.X.LutPictureSize = w;
    fGeo.Y.LutPictureSize = h;
    ++fGeo.CoordTableBuilds;
  }
  PlaceCoordTableWindows();
}

void TGlideView::PlaceCoordTableWindows() {
  if (fGeo.X.Scr2BmpSize <= 0 || fGeo.X.FullScr2Bmp.empty() || fGeo.Y.FullScr2Bmp.empty()) return;
  // A window never reaches past its table, whatever origin it is asked for.
  const auto place = [](int64_t Start, int64_t Length, size_t TableSize) {
    const int64_t last = std::max<int64_t>(0, int64_t(TableSize) - Length);
    return static_cast<size_t>(std::clamp<int64_t>(Start, 0, last));
  };
  const size_t c = place(SnapViewX(fGeo.X.View), fGeo.X.Scr2BmpSize, fGeo.X.FullScr2Bmp.size());
  const size_t e = place(SnapViewY(fGeo.Y.View), fGeo.Y.Scr2BmpSize, fGeo.Y.FullScr2Bmp.size());
  const size_t xb = place(int64_t(fGeo.X.FullScr2Bmp[c]) - fGeo.X.SourceStart, fGeo.X.Bmp2ScrSize,
                          fGeo.X.FullBmp2Scr.size());
  const size_t yb = place(int64_t(fGeo.Y.FullScr2Bmp[e]) - fGeo.Y.SourceStart, fGeo.Y.Bmp2ScrSize,
                          fGeo.Y.FullBmp2Scr.size());
  fGeo.X.Scr2Bmp = fGeo.X.FullScr2Bmp.data() + c;
  fGeo.Y.Scr2Bmp = fGeo.Y.FullScr2Bmp.data() + e;
  fGeo.X.Bmp2Scr = fGeo.X.FullBmp2Scr.data() + xb;
  fGeo.Y.Bmp2Scr = fGeo.Y.FullBmp2Scr.data() + yb;
}

int32_t TGlideView::XScr2Bmp(int32_t x, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(x) - fGeo.X.Offset;
  if (d >= 0 && d < fGeo.X.Scr2BmpSize && fGeo.X.Scr2Bmp) return fGeo.X.Scr2Bmp[d];
  return IETrunc(d * fGeo.X.D100Zoom + fGeo.X.SourceStart);
}

int32_t TGlideView::YScr2Bmp(int32_t y, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(y) - fGeo.Y.Offset;
  if (d >= 0 && d < fGeo.Y.Scr2BmpSize && fGeo.Y.Scr2Bmp) return fGeo.Y.Scr2Bmp[d];
  return IETrunc(d * fGeo.Y.D100Zoom + fGeo.Y.SourceStart);
}

int32_t TGlideView::XBmp2Scr(int32_t x, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(x) - fGeo.X.SourceStart;
  if (d >= 0 && d < fGeo.X.Bmp2ScrSize && fGeo.X.Bmp2Scr) return fGeo.X.Bmp2Scr[d] + fGeo.X.Offset;
  return IERound((double(x) + IERound(-SnapViewX(fGeo.X.View) * fGeo.X.D100Zoom)) *
                     fGeo.X.ZoomD100 +
                 fGeo.X.Offset);
}

int32_t TGlideView::YBmp2Scr(int32_t y, bool /*CurrentLayer*/) {
  const int64_t d = int64_t(y) - fGeo.Y.SourceStart;
  if (d >= 0 && d < fGeo.Y.Bmp2ScrSize && fGeo.Y.Bmp2Scr) return fGeo.Y.Bmp2Scr[d] + fGeo.Y.Offset;
  return IERound((double(y) + IERound(-SnapViewY(fGeo.Y.View) * fGeo.Y.D100Zoom)) *
                     fGeo.Y.ZoomD100 +
                 fGeo.Y.Offset);
}
