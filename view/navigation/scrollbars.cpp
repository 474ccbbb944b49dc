// Scroll commands and the user's actions on the scroll bars. The bars count
// in their own units (0 to 65535); fGeo.X.ScrollUnit and fGeo.Y.ScrollUnit turn them into
// origin units.
#include <algorithm>
#include <limits>

#include "view/geometry/rounding.h"
#include "view/glideview.h"

using iegeom::IERound;
using iegeom::IETrunc;

bool TGlideView::DoHorizScroll(TIEScrollCommand Command, int32_t Position) {
  return DoScroll(iesbHorizontal, Command, Position);
}

bool TGlideView::DoVertScroll(TIEScrollCommand Command, int32_t Position) {
  return DoScroll(iesbVertical, Command, Position);
}

// Reduces each command to a target origin in 64-bit arithmetic, so that adding or subtracting a
// large step cannot overflow, then hands the clamped value to SetViewX or SetViewY. Position is
// read only for iescPosition.
bool TGlideView::DoScroll(TIEScrollBarKind Bar, TIEScrollCommand Command, int32_t Position) {
  const bool horizontal = Bar == iesbHorizontal;
  const TIEScrollBarParams& params = horizontal ? fNav.HScrollBarParams : fNav.VScrollBarParams;
  // One picture pixel at 100 % and above, one screen pixel below.
  const TIEViewAxis& axis = Axis(Bar);
  // The scale is truncated to a whole number: a ZoomD100 of 2.5 gives a unit of 2, while 0.4
  // truncates to 0 and is raised to 1 so that a default line step still moves.
  const int64_t unit = std::max(IETrunc(axis.ZoomD100), 1);
  const int64_t line = params.LineStep == -1 ? unit : unit * params.LineStep;
  // The default page is the image area, already in origin units, so it is not multiplied by unit.
  // A set PageStep of 50 with a unit of 2 moves 100.
  const int64_t page = params.PageStep == -1 ? int64_t(ImageAreaSize(Bar)) : unit * params.PageStep;
  const int32_t origin = axis.View;

  int32_t minX, minY;
  GetMinViewXY(minX, minY);
  int64_t target = 0;
  switch (Command) {
    case iescPosition:
      target = Position;
      break;
    case iescBottom: {
      int32_t maxX, maxY;
      GetMaxViewXY(maxX, maxY);
      target = horizontal ? maxX : maxY;
      break;
    }
    case iescTop:
      target = horizontal ? minX : minY;
      break;
    case iescLineDown:
      target = int64_t(origin) + line;
      break;
    case iescLineUp:
      target = int64_t(origin) - line;
      break;
    case iescPageDown:
      target = int64_t(origin) + page;
      break;
    case iescPageUp:
      target = int64_t(origin) - page;
      break;
    case iescEndScroll:
      target = origin;
      break;
  }
  // SetViewXY clamps to the limits; cutting at the lower one first keeps the
  // value in range and clear of the marker that keeps a coordinate.
  const int32_t lower = horizontal ? minX : minY;
  const int32_t value =
      static_cast<int32_t>(std::clamp<int64_t>(target, lower, std::numeric_limits<int32_t>::max()));
  if (horizontal)
    SetViewX(value);
  else
    SetViewY(value);
  // True only when the origin really moved; a line down at the far limit returns false.
  return axis.View != origin;
}

bool TGlideView::ScrollBarAction(TIEScrollBarKind Bar, TIEScrollBarCode Code,
                                 int32_t ThumbPosition) {
  const bool horizontal = Bar == iesbHorizontal;
  const TIEScrollBarParams& params = horizontal ? fNav.HScrollBarParams : fNav.VScrollBarParams;
  TIEScrollCommand command;
  const TIEViewAxis& axis = Axis(Bar);
  // Only the thumb codes replace this value; the other commands ignore it.
  int32_t position = axis.View;
  switch (Code) {
    case iesbcLineUp:
      command = iescLineUp;
      break;
    case iesbcLineDown:
      command = iescLineDown;
      break;
    case iesbcPageUp:
      command = iescPageUp;
      break;
    case iesbcPageDown:
      command = iescPageDown;
      break;
    case iesbcTop:
      command = iescTop;
      break;
    case iesbcBottom:
      command = iescBottom;
      break;
    case iesbcEndScroll:
      command = iescEndScroll;
      break;
    case iesbcThumbTrack:
      // With Tracking off a drag is dropped here, and the later iesbcThumbPosition does the
      // scroll.
      if (!params.Tracking) return false;
      [[fallthrough]];
    case iesbcThumbPosition:
      command = iescPosition;
      // From bar units to origin units: with a ScrollUnit of 0.5, thumb position 300 becomes
      // origin 150.
      position = IERound(ThumbPosition * axis.ScrollUnit);
      break;
    default:
      return false;
  }
  return DoScroll(Bar, command, position);
}

// The inverse of the thumb conversion, but truncated: origin 10 with a ScrollUnit of 4 gives 2,
// which converts back to 8. ScrollUnit is the divisor, so it must not be zero.
int32_t TGlideView::ScrollBarPositionFor(TIEScrollBarKind Bar) const {
  const TIEViewAxis& axis = Axis(Bar);
  return IETrunc(axis.View / axis.ScrollUnit);
}
