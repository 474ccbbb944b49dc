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
  const int32_t n = fSmoothScrollValue;
  if (n == 0 && !fSmoothScrollTimer) {
    SetViewXY(x, y);
    return;
  }
  // A kept coordinate is a target too: the one it has now.
  fSmoothScrollDestX = x == kIEKeepViewCoordinate ? fViewX : x;
  fSmoothScrollDestY = y == kIEKeepViewCoordinate ? fViewY : y;
  if (n <= 0) {
    // No steps can be taken: the scroll, running or not, ends at its target now.
    SetViewXY(x, y);
    EndScrollAnimation();
    return;
  }
  if (fSmoothScrollTimer) return;
  StartScrollAnimation();
}

void TGlideView::StartScrollAnimation() {
  ++fSmoothScrollRun;
  fSmoothScrollTimer = fHost.CreateTimer(kScrollIntervalMs, [this] { ScrollAnimationTick(); });
  fSmoothScrollTimer->SetEnabled(true);
  ScrollAnimationTick();
}

void TGlideView::ScrollAnimationTick() {
  if (!fSmoothScrollTimer) return;
  const uint64_t run = fSmoothScrollRun;
  // An origin change raises events whose handlers may end this scroll or start another.
  const auto undisturbed = [&] { return fSmoothScrollTimer && fSmoothScrollRun == run; };

  const int32_t n = fSmoothScrollValue;
  if (n <= 0) {
    SetViewXY(fSmoothScrollDestX, fSmoothScrollDestY);
    if (undisturbed()) EndScrollAnimation();
    return;
  }
  const int32_t ox = fViewX;
  const int32_t oy = fViewY;
  const int32_t nx = NotKeepMarker(IERound(ox - (double(ox) - fSmoothScrollDestX) / n));
  const int32_t ny = NotKeepMarker(IERound(oy - (double(oy) - fSmoothScrollDestY) / n));
  SetViewXY(nx, ny);
  if (!undisturbed()) return;
  // No progress: the distance left is below N / 2, or a limit blocks the way.
  if ((fViewX == ox && fViewY == oy) || PrimaryButtonDown()) EndScrollAnimation();
}

void TGlideView::EndScrollAnimation() {
  fSmoothScrollTimer.reset();
  if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestScroll);
}
