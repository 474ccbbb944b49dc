// The animated scroll. Its stop step runs at the start of every zoom change.
#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IERound;

namespace {
constexpr int32_t kScrollIntervalMs = 30;

// A step never lands on the marker that tells SetViewXY to keep a coordinate.
int32_t NotKeepMarker(int32_t v) { return v == kIEKeepViewCoordinate ? v + 1 : v; }
}  // namespace

void TGlideView::SetViewXYSmooth(int32_t x, int32_t y) {
  const int32_t n = fAnim.SmoothScrollValue;
  if (n == 0 && !fAnim.SmoothScrollTimer) {
    SetViewXY(x, y);
    return;
  }
  // A kept coordinate is a target too: the one it has now.
  fAnim.SmoothScrollDestX = x == kIEKeepViewCoordinate ? fGeo.X.View : x;
  fAnim.SmoothScrollDestY = y == kIEKeepViewCoordinate ? fGeo.Y.View : y;
  if (n <= 0) {
    // No steps can be taken: the scroll, running or not, ends at its target now.
    SetViewXY(x, y);
    EndScrollAnimation();
    return;
  }
  if (fAnim.SmoothScrollTimer) return;
  StartScrollAnimation();
}

void TGlideView::StartScrollAnimation() {
  ++fAnim.SmoothScrollRun;
  fAnim.SmoothScrollTimer = fHost.CreateTimer(kScrollIntervalMs, [this] { ScrollAnimationTick(); });
  fAnim.SmoothScrollTimer->SetEnabled(true);
  ScrollAnimationTick();
}

void TGlideView::ScrollAnimationTick() {
  if (!fAnim.SmoothScrollTimer) return;
  const uint64_t run = fAnim.SmoothScrollRun;
  // An origin change raises events whose handlers may end this scroll or start another.
  const auto undisturbed = [&] { return fAnim.SmoothScrollTimer && fAnim.SmoothScrollRun == run; };

  const int32_t n = fAnim.SmoothScrollValue;
  if (n <= 0) {
    SetViewXY(fAnim.SmoothScrollDestX, fAnim.SmoothScrollDestY);
    if (undisturbed()) EndScrollAnimation();
    return;
  }
  const int32_t ox = fGeo.X.View;
  const int32_t oy = fGeo.Y.View;
  const int32_t nx = NotKeepMarker(IERound(ox - (double(ox) - fAnim.SmoothScrollDestX) / n));
  const int32_t ny = NotKeepMarker(IERound(oy - (double(oy) - fAnim.SmoothScrollDestY) / n));
  SetViewXY(nx, ny);
  if (!undisturbed()) return;
  // No progress: the distance left is below N / 2, or a limit blocks the way.
  if ((fGeo.X.View == ox && fGeo.Y.View == oy) || PrimaryButtonDown()) EndScrollAnimation();
}

void TGlideView::EndScrollAnimation() {
  fAnim.SmoothScrollTimer.reset();
  if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestScroll);
}
