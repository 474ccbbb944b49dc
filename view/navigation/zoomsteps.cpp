// Zoom-in and zoom-out steps, and the zoom about a control point.
#include <algorithm>
#include <cmath>

#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IERound;
using iegeom::IETrunc;

namespace {

// The levels below 150 %; above, the steps are 100 points, from 500 % on 250.
constexpr int32_t kZoomLevels[] = {1, 5, 10, 25, 33, 50, 75, 100, 150};

// 2^53: below it every whole zoom is exact and its steps are representable.
constexpr double kExactWhole = 9007199254740992.0;

double NextLevelUp(double e) {
  if (e < 150) {
    for (int32_t level : kZoomLevels)
      if (level > e) return level;
  }
  const int64_t s = e < 500 ? 100 : 250;
  // Past 2^53 a step of a few hundred is below the spacing of doubles, and the
  // whole part no longer fits the integer arithmetic: the zoom stays where it is
  // rather than wrapping round to some unrelated level.
  const double whole = std::trunc(e);
  if (!(whole < kExactWhole)) return e;
  return double((int64_t(whole) / s) * s + s);
}

double NextLevelDown(double e) {
  if (e <= 200) {
    for (auto it = std::rbegin(kZoomLevels); it != std::rend(kZoomLevels); ++it)
      if (*it < e) return *it;
    return 1;
  }
  const int64_t s = e <= 500 ? 100 : 250;
  const double whole = std::trunc(e - 1);
  if (!(whole < kExactWhole)) return e;
  return double((int64_t(whole) / s) * s);
}

// The fit zoom takes the place of the next level when it lies strictly
// between the whole parts of the current zoom and that level.
double WithFitZoom(double e, double z, double fit) {
  if (!(fit > 0) || std::trunc(fit) == std::trunc(e)) return z;
  const double lo = std::trunc(std::min(e, z));
  const double hi = std::trunc(std::max(e, z));
  return lo < fit && fit < hi ? fit : z;
}

}  // namespace

void TGlideView::ApplyZoomStep(double Value, int32_t X, int32_t Y) {
  if (X == -1 && Y == -1)
    SetZoom(Value);
  else
    ZoomAt(X, Y, Value, false);
}

void TGlideView::ZoomIn(bool FitAndFullOnly, int32_t X, int32_t Y) {
  const double e = fGeo.X.Zoom;
  const double fit = GetIdealZoom(0);
  double z;
  if (FitAndFullOnly) {
    // Only the fit and the picture's own size; above both the zoom stays.
    const double lo = std::min(fit, 100.0), hi = std::max(fit, 100.0);
    z = lo > e && lo > 0 ? lo : hi > e ? hi : e;
  } else {
    z = WithFitZoom(e, NextLevelUp(e), fit);
  }
  if (fNav.MaxZoom > 0 && z > fNav.MaxZoom) z = fNav.MaxZoom;
  if (OnZoomIn) OnZoomIn(this, z);
  ApplyZoomStep(z, X, Y);
}

void TGlideView::ZoomOut(bool FitAndFullOnly, int32_t X, int32_t Y) {
  const double e = fGeo.X.Zoom;
  const double fit = GetIdealZoom(0);
  double z;
  if (FitAndFullOnly) {
    const double lo = std::min(fit, 100.0), hi = std::max(fit, 100.0);
    z = hi < e ? hi : lo < e && lo > 0 ? lo : e;
  } else {
    z = WithFitZoom(e, NextLevelDown(e), fit);
  }
  if (OnZoomOut) OnZoomOut(this, z);
  ApplyZoomStep(z, X, Y);
}

void TGlideView::ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center) {
  // The picture point under (x, y), at the old zoom and offset.
  const double px = (double(fGeo.X.View) + x - fGeo.X.Offset) * fGeo.X.D100Zoom;
  const double py = (double(fGeo.Y.View) + y - fGeo.Y.Offset) * fGeo.Y.D100Zoom;
  const double before = fGeo.X.Zoom;
  SetZoomEx(iezdBoth, ZoomVal);
  if (fGeo.X.Zoom == before && !Center) return;  // refused or unchanged
  // The zoom change kept the centre; now bring the point where it belongs,
  // with the offset and the limits of the new zoom.
  const int32_t tx = Center ? ImageAreaWidth() / 2 : x;
  const int32_t ty = Center ? ImageAreaHeight() / 2 : y;
  const int32_t nx = std::max(0, IERound(px * fGeo.X.ZoomD100 - (double(tx) - fGeo.X.Offset)));
  const int32_t ny = std::max(0, IERound(py * fGeo.Y.ZoomD100 - (double(ty) - fGeo.Y.Offset)));
  SetViewXY(nx, ny);
}
