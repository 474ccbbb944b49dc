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

void TIEViewAxis::SetZoom(double Value) {
  Zoom = Value;
  ZoomD100 = Value / 100;
  D100Zoom = 100 / Value;
}

void TIEViewAxis::FreeTables() {
  FullScr2Bmp.clear();
  FullBmp2Scr.clear();
  Scr2Bmp = Bmp2Scr = nullptr;
  Scr2BmpSize = Bmp2ScrSize = 0;
  // The key describes tables that exist; without tables nothing may match it.
  LutZoom = -1;
  LutDrawn = -1;
  LutPictureSize = -1;
}

int32_t TIEViewAxis::Snap(int32_t v) const {
  v = std::max(v, 0);
  if (v >= Zoomed || FullScr2Bmp.size() < size_t(v) + 1) return v;
  const int32_t pixel = FullScr2Bmp[v];
  if (pixel < 0 || size_t(pixel) >= FullBmp2Scr.size()) return v;
  return FullBmp2Scr[pixel];
}

void TIEViewAxis::CalcSource(int32_t PictureSize) {
  // The origin is snapped to a whole picture pixel first.
  if (Zoomed != 0) {
    const double r = double(PictureSize) / Zoomed;
    SourceStart = IERound(Snap(View) * r);
    SourceLength = IERound(r * Extent);
    if (int64_t(PictureSize) < int64_t(SourceStart) + SourceLength) --SourceLength;
  } else {
    SourceStart = SourceLength = 0;
  }
  if (Zoom > 100) {
    Drawn = IETrunc(SourceLength * ZoomD100);
    // The last, partly visible picture pixel is drawn whole.
    if (Drawn < Extent && int64_t(PictureSize) >= int64_t(SourceStart) + SourceLength + 1) {
      ++SourceLength;
      Drawn = IETrunc(SourceLength * ZoomD100);
    }
  } else {
    Drawn = std::max(0, Extent);
  }
}

bool TIEViewAxis::TablesMatch(int32_t PictureSize) const {
  return Zoom == LutZoom && Drawn == LutDrawn && PictureSize == LutPictureSize;
}

bool TIEViewAxis::BuildTables(int32_t PictureSize) {
  if (!BuildAxisTables(FullScr2Bmp, FullBmp2Scr, PictureSize, Zoomed, Drawn, Zoom, ZoomD100,
                       D100Zoom))
    return false;
  Scr2BmpSize = Drawn;
  Bmp2ScrSize = IETrunc(Drawn * D100Zoom);
  LutZoom = Zoom;
  LutDrawn = Drawn;
  LutPictureSize = PictureSize;
  return true;
}

void TIEViewAxis::PlaceWindows() {
  // A window never reaches past its table, whatever origin it is asked for.
  const auto place = [](int64_t Start, int64_t Length, size_t TableSize) {
    const int64_t last = std::max<int64_t>(0, int64_t(TableSize) - Length);
    return static_cast<size_t>(std::clamp<int64_t>(Start, 0, last));
  };
  const size_t s = place(Snap(View), Scr2BmpSize, FullScr2Bmp.size());
  const size_t b = place(int64_t(FullScr2Bmp[s]) - SourceStart, Bmp2ScrSize, FullBmp2Scr.size());
  Scr2Bmp = FullScr2Bmp.data() + s;
  Bmp2Scr = FullBmp2Scr.data() + b;
}

int32_t TIEViewAxis::ToPicture(int32_t v) const {
  const int64_t d = int64_t(v) - Offset;
  if (d >= 0 && d < Scr2BmpSize && Scr2Bmp) return Scr2Bmp[d];
  return IETrunc(d * D100Zoom + SourceStart);
}

int32_t TIEViewAxis::ToControl(int32_t v) const {
  const int64_t d = int64_t(v) - SourceStart;
  if (d >= 0 && d < Bmp2ScrSize && Bmp2Scr) return Bmp2Scr[d] + Offset;
  return IERound((double(v) + IERound(-Snap(View) * D100Zoom)) * ZoomD100 + Offset);
}

void TGlideView::FreeCoordTables() {
  fGeo.X.FreeTables();
  fGeo.Y.FreeTables();
}

void TGlideView::CalcRenderGeometry() {
  const int32_t w = fGeo.LayersRect.Width();
  const int32_t h = fGeo.LayersRect.Height();
  fGeo.X.CalcSource(w);
  fGeo.Y.CalcSource(h);
  if (!fGeo.X.TablesMatch(w) || !fGeo.Y.TablesMatch(h)) {
    FreeCoordTables();
    if (fGeo.X.Drawn == 0 || fGeo.Y.Drawn == 0 || w == 0 || h == 0) return;
    // The tables of one axis are no use without those of the other.
    if (!fGeo.X.BuildTables(w) || !fGeo.Y.BuildTables(h)) {
      FreeCoordTables();
      return;
    }
    ++fGeo.CoordTableBuilds;
  }
  PlaceCoordTableWindows();
}

void TGlideView::PlaceCoordTableWindows() {
  if (fGeo.X.Scr2BmpSize <= 0 || fGeo.X.FullScr2Bmp.empty() || fGeo.Y.FullScr2Bmp.empty()) return;
  fGeo.X.PlaceWindows();
  fGeo.Y.PlaceWindows();
}

int32_t TGlideView::XScr2Bmp(int32_t x, bool /*CurrentLayer*/) { return fGeo.X.ToPicture(x); }
int32_t TGlideView::YScr2Bmp(int32_t y, bool /*CurrentLayer*/) { return fGeo.Y.ToPicture(y); }
int32_t TGlideView::XBmp2Scr(int32_t x, bool /*CurrentLayer*/) { return fGeo.X.ToControl(x); }
int32_t TGlideView::YBmp2Scr(int32_t y, bool /*CurrentLayer*/) { return fGeo.Y.ToControl(y); }
