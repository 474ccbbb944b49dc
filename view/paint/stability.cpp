// The stability countdown: after a zoom or origin change the view is drawn
// once more in full when it has been still for a few timer ticks.
#include "view/glideview.h"

void TGlideView::MarkViewUnstable() {
  fViewStable = fDelayZoomTicks;
  fSelStable = fDelayAniSelTicks;
}
