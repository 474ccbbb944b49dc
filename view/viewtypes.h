#pragma once
// The enumerations and event types of the image view.
#include <cstdint>
#include <functional>

class TGlideView;

// Why the caller is about to run Update. Set just before Update; Update resets
// it to ieurDefault when it ends.
enum TIEUpdateReason : int32_t {
  ieurDefault = 0,
  ieurScrolled = 1,
  ieurZoomed = 2,
  ieurSelectionChanged = 3,
  ieurComponentStuffChanged = 4,
  ieurImageEdited = 5,
  ieurIO = 6,
};

// Which dimension an automatic fit follows.
enum TIEFitMode : int32_t { iefmBoth = 0, iefmWidth = 1, iefmHeight = 2 };

// The two kinds of animation the view runs on its timers.
enum TIESmoothTask : int32_t { iestScroll = 0, iestZoom = 1 };

// Which zoom factor a zoom request sets.
enum TIEZoomDirection : int32_t { iezdX = 0, iezdY = 1, iezdBoth = 2 };

// Which scroll bars the view may show.
enum TIEScrollStyle : int32_t { iessNone = 0, iessHorizontal = 1, iessVertical = 2, iessBoth = 3 };

// Display options, a set of bits.
using TIEDisplayOptions = uint32_t;
constexpr TIEDisplayOptions iedoDisableAutoFitWhenZoom = 1u << 0;
constexpr TIEDisplayOptions iedoMaintainAROnZoomSelect = 1u << 1;
constexpr TIEDisplayOptions iedoPaintWhenOffScreen = 1u << 2;

// Change codes of OnViewChanging: the value about to be applied is an x origin,
// a y origin or a zoom.
constexpr int32_t kIEChangingViewX = 0;
constexpr int32_t kIEChangingViewY = 1;
constexpr int32_t kIEChangingZoom = 2;
// Change codes of OnViewChange.
constexpr int32_t kIEChangeOrigin = 0;
constexpr int32_t kIEChangeZoom = 1;

// A coordinate argument of SetViewXY that keeps the current value.
constexpr int32_t kIEKeepViewCoordinate = -99887766;

// Events. The first argument is always the view that raises them.
using TIEViewChangingEvent =
    std::function<void(TGlideView* Sender, int32_t Change, double NewValue)>;
using TIEViewChangeEvent = std::function<void(TGlideView* Sender, int32_t Change)>;
using TIENotifyEvent = std::function<void(TGlideView* Sender)>;
using TIEFinishSmoothTaskEvent = std::function<void(TGlideView* Sender, TIESmoothTask Task)>;
