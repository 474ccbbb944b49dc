// The animated zoom: each tick of a 30 ms timer covers a fixed fraction of the
// distance left, so the glide starts fast and slows down toward its target.
#include <cmath>

#include "view/glideview.h"

namespace {
constexpr int32_t kGlideIntervalMs = 30;
}  // namespace

void TGlideView::ApplyGlideZoom(double Value) {
  if (fAnim.GlidescalePos.X == -1 && fAnim.GlidescalePos.Y == -1)
    SetZoom(Value);
  else
    ZoomAt(fAnim.GlidescalePos.X, fAnim.GlidescalePos.Y, Value, false);
}

void TGlideView::SetZoomSmooth(double Zoom, int32_t ZoomX, int32_t ZoomY) {
  // A target the view would refuse is refused here as the zoom refuses it, and
  // leaves a running glide alone: a glide toward it could never arrive.
  if (!(Zoom > 0) || !std::isfinite(Zoom)) {
    if (ZoomX == -1 && ZoomY == -1)
      SetZoom(Zoom);
    else
      ZoomAt(ZoomX, ZoomY, Zoom, false);
    return;
  }
  fAnim.GlidescalePos = TPoint{ZoomX, ZoomY};
  const int32_t n = fAnim.GlidescaleValue;
  if (n == 0 && !fAnim.GlidescaleTimer) {
    ApplyGlideZoom(Zoom);
    return;
  }
  fAnim.GlidescaleDest = Zoom;
  if (n <= 0) {
    // No steps can be taken (a negative divisor would move away from the
    // target for ever): the glide, running or not, ends at its target now.
    ApplyGlideZoom(Zoom);
    EndZoomAnimation();
    return;
  }
  // A running glide carries on from where it is toward the new target.
  if (fAnim.GlidescaleTimer) return;
  StartZoomAnimation();
}

void TGlideView::StartZoomAnimation() {
  ++fAnim.GlidescaleRun;
  fAnim.GlidescaleTimer = fHost.CreateTimer(kGlideIntervalMs, [this] { ZoomAnimationTick(); });
  fAnim.GlidescaleTimer->SetEnabled(true);
  ZoomAnimationTick();
}

void TGlideView::ZoomAnimationTick() {
  if (!fAnim.GlidescaleTimer) return;
  const uint64_t run = fAnim.GlidescaleRun;
  const double dest = fAnim.GlidescaleDest;
  // Handlers run inside every zoom change (a resize when a scroll bar appears
  // or vanishes); one of them may end this glide, start another or retarget.
  const auto undisturbed = [&] {
    return fAnim.GlidescaleTimer && fAnim.GlidescaleRun == run && fAnim.GlidescaleDest == dest;
  };

  const int32_t n = fAnim.GlidescaleValue;
  if (n <= 0) {
    // The divisor was set to 0 or below while the glide ran.
    ApplyGlideZoom(dest);
    if (undisturbed()) EndZoomAnimation();
    return;
  }
  // The step is taken from the zoom found now, so a zoom change from elsewhere
  // (the track bar, a fit) only moves the start of this step.
  const double z = fGeo.X.Zoom;
  const double step = (z - dest) / n;
  ApplyGlideZoom(z - step);
  if (!undisturbed()) return;
  if (std::abs(step) <= 1.0 / n) {
    // The distance was at most one point: finish exactly on the target.
    ApplyGlideZoom(dest);
    if (undisturbed()) EndZoomAnimation();
  } else if (PrimaryButtonDown()) {
    EndZoomAnimation();
  }
}

void TGlideView::EndZoomAnimation() {
  // Released before the report: the handler may start a new glide.
  fAnim.GlidescaleTimer.reset();
  if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestZoom);
}
