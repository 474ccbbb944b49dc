// The stability countdown: after a zoom or origin change the view is drawn
// once more in full when it has been still for a few ticks of its housekeeping
// timer. While the countdown runs the picture is drawn by nearest pixel, so a
// zoom filter costs nothing in the middle of a glide or a scroll.
#include "view/glideview.h"

namespace {
constexpr int32_t kDrawSelIntervalMs = 210;
}  // namespace

std::unique_ptr<TIEViewTimer> TGlideView::NewDrawSelTimer() {
  // Started with the view; its first tick stops it unless a countdown runs.
  auto timer = fHost.CreateTimer(kDrawSelIntervalMs, [this] { StabilityTick(true); });
  if (timer) timer->SetEnabled(true);
  return timer;
}

void TGlideView::MarkViewUnstable() {
  fViewStable = fDelayZoomTicks;
  fSelStable = fDelayAniSelTicks;
}

void TGlideView::StabilityTick(bool /*FromTimer*/) {
  if (!fHost.HasWindow() || !fHost.HasParent()) return;
  if (!fDrawSelTimer) fDrawSelTimer = NewDrawSelTimer();
  if (fDrawSelTimer) fDrawSelTimer->SetEnabled(fViewStable > 0 || fSelStable > 0);
  if (fViewStable > 0) {
    --fViewStable;
    if (fViewStable == 0) Update();
  }
  if (fSelStable > 0) --fSelStable;
}
