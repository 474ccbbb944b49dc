// The animated zoom.
#include "view/glideview.h"

void TGlideView::SetZoomSmooth(double Zoom, int32_t /*ZoomX*/, int32_t /*ZoomY*/) {
  // Provisional: without the timed steps the zoom goes to its target in one step
  // about the centre, and the end is reported as the end of an animation would
  // be (a step divisor of 0 means no animation, hence no report).
  SetZoom(Zoom);
  if (fGlidescaleValue != 0 && OnFinishSmoothTask) OnFinishSmoothTask(this, iestZoom);
}
