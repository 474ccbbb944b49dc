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
  fPaint.ViewStable = fPaint.DelayZoomTicks;
  fPaint.SelStable = fPaint.DelayAniSelTicks;
}

void TGlideView::StabilityTick(bool /*FromTimer*/) {
  if (!fHost.HasWindow() || !fHost.HasParent()) return;
  if (!fPaint.DrawSelTimer) fPaint.DrawSelTimer = NewDrawSelTimer();
  if (fPaint.DrawSelTimer)
    fPaint.DrawSelTimer->SetEnabled(fPaint.ViewStable > 0 || fPaint.SelStable > 0);
  if (fPaint.ViewStable > 0) {
    --fPaint.ViewStable;
    if (fPaint.ViewStable == 0) Update();
  }
  if (fPaint.SelStable > 0) --fPaint.SelStable;
}
