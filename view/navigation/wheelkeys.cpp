// The mouse wheel and the keyboard. The host hands over its events already
// reduced to a wheel delta or a key with its shift state; every decision about
// what they do is taken here.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IERound;
using iegeom::IETrunc;

namespace {
// A coalesced wheel event may carry several notches; more than this in one
// event is not a hand on a wheel, and must not stall the window.
constexpr int64_t kMaxNotchesPerEvent = 10;

int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min() + 1,
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

bool TGlideView::MouseWheel(int32_t Delta, int32_t X, int32_t Y, TShiftState Shift) {
  const TIEMouseWheelParams& params =
      (Shift & ssCtrl) && fNav.MouseWheelParamsAlt.Action != iemwNone ? fNav.MouseWheelParamsAlt
                                                                      : fNav.MouseWheelParams;
  if (params.Action == iemwNone || params.Action == iemwNavigate) return false;

  // Fine-grained wheels report parts of a notch; they add up to whole notches,
  // and a turn the other way starts afresh.
  if (fNav.WheelRemainder != 0 && (Delta > 0) != (fNav.WheelRemainder > 0)) fNav.WheelRemainder = 0;
  const int64_t total = int64_t(fNav.WheelRemainder) + Delta;
  const int64_t notches = total / kIEWheelDelta;
  fNav.WheelRemainder = static_cast<int32_t>(total - notches * kIEWheelDelta);

  // Away from the user (a positive delta) zooms out or scrolls up.
  int32_t direction = notches > 0 ? -1 : 1;
  if (params.InvertDirection) direction = -direction;
  const int64_t steps = std::min(std::abs(notches), kMaxNotchesPerEvent);
  for (int64_t i = 0; i < steps; ++i) {
    if (params.Action == iemwVScroll)
      WheelScrollStep(params, direction, Shift);
    else
      WheelZoomStep(params, direction, X, Y);
  }
  return true;
}

void TGlideView::WheelZoomStep(const TIEMouseWheelParams& Params, int32_t Direction, int32_t X,
                               int32_t Y) {
  const double zoom = fGeo.X.Zoom;
  const double step = Params.Variation == iemwPercentage
                          ? std::max(IERound(zoom * Params.Value / 100), 1)
                          : double(Params.Value);
  double target = zoom + Direction * step;
  if (fNav.MaxZoom > 0 && target > fNav.MaxZoom) target = fNav.MaxZoom;
  if (target > zoom && OnZoomIn) OnZoomIn(this, target);
  if (target < zoom && OnZoomOut) OnZoomOut(this, target);
  // A target of 0 or below is refused by the zoom itself.
  if (Params.ZoomPosition == iemwCenter)
    SetZoom(target);
  else
    ZoomAt(X, Y, target, false);
}

void TGlideView::WheelScrollStep(const TIEMouseWheelParams& Params, int32_t Direction,
                                 TShiftState Shift) {
  int32_t maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  // Vertically, unless only the width can scroll or Alt asks for the other way.
  const bool horizontal = (Shift & ssAlt) || (maxY <= 0 && maxX > 0);
  int64_t amount;
  if (Params.Variation == iemwPercentage) {
    const int64_t area = horizontal ? ImageAreaWidth() : ImageAreaHeight();
    amount = std::max<int64_t>(area * Params.Value / 100, 1);
  } else {
    amount = std::max<int64_t>(
        IETrunc(Params.Value * (horizontal ? fGeo.X.ZoomD100 : fGeo.Y.ZoomD100)), 1);
  }
  if (horizontal)
    SetViewX(std::max(0, ToInt32(int64_t(fGeo.X.View) + Direction * amount)));
  else
    SetViewY(std::max(0, ToInt32(int64_t(fGeo.Y.View) + Direction * amount)));
}

bool TGlideView::KeyDown(TIEViewKey Key, TShiftState Shift) {
  const bool zoomKeys =
      (fNav.KeyInteract & vkiMiscellaneous) && (Shift & ssCtrl) && !(Shift & ssAlt);
  const int64_t move = (Shift & ssShift) ? 10 : 1;
  const auto scroll = [&](int64_t dx, int64_t dy) {
    if (!(fNav.KeyInteract & vkiScrollView)) return false;
    // Origins are never negative; cutting there keeps the value clear of the
    // marker that keeps a coordinate.
    if (dx != 0) SetViewX(std::max(0, ToInt32(fGeo.X.View + dx)));
    if (dy != 0) SetViewY(std::max(0, ToInt32(fGeo.Y.View + dy)));
    return true;
  };
  switch (Key) {
    case iekLeft:
      return scroll(-move, 0);
    case iekRight:
      return scroll(move, 0);
    case iekUp:
      return scroll(0, -move);
    case iekDown:
      return scroll(0, move);
    case iekPlus:
      if (!zoomKeys) return false;
      ZoomIn(false, -1, -1);
      return true;
    case iekMinus:
      if (!zoomKeys) return false;
      ZoomOut(false, -1, -1);
      return true;
    case iekZero:
      if (!zoomKeys) return false;
      // Toggles between the picture's own size and a fit that never enlarges.
      if (fGeo.X.Zoom != 100)
        SetZoom(100);
      else
        Fit(false, 0);
      return true;
    case iekOther:
      break;
  }
  return false;
}
