// The animated scroll. Its stop step runs at the start of every zoom change.
#include "view/glideview.h"

void TGlideView::EndScrollAnimation() {
  fSmoothScrollTimer.reset();
  if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestScroll);
}
