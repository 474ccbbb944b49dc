#pragma once
// The types of the view's direct navigation: scroll-bar commands, the
// parameters of the scroll bars and the mouse wheel, keys and shift state.
// They are platform-neutral; the host translates its own events into them.
#include <cstdint>
#include <functional>

class TGlideView;

// A scroll command, whatever produced it (a scroll bar, a key).
enum TIEScrollCommand : int32_t {
  iescPosition = 0,  // to the given position
  iescBottom = 1,    // to the largest origin
  iescTop = 2,       // to the smallest origin
  iescLineDown = 3,
  iescLineUp = 4,
  iescPageDown = 5,
  iescPageUp = 6,
  iescEndScroll = 7,  // the user let go; stays where it is
};

// What a scroll bar reports about the user's action on it. Down and up stand
// for right and left on a horizontal bar.
enum TIEScrollBarCode : int32_t {
  iesbcLineUp = 0,
  iesbcLineDown = 1,
  iesbcPageUp = 2,
  iesbcPageDown = 3,
  iesbcThumbPosition = 4,  // the thumb was released at the given position
  iesbcThumbTrack = 5,     // the thumb is being dragged through the given position
  iesbcTop = 6,
  iesbcBottom = 7,
  iesbcEndScroll = 8,
};

// Steps of one scroll bar; -1 selects the default (one picture pixel for a
// line, the image area for a page). A set step counts in picture pixels.
struct TIEScrollBarParams {
  int32_t LineStep = -1;
  int32_t PageStep = -1;
  // Whether dragging the thumb scrolls while it moves, or only on release.
  bool Tracking = true;
};

enum TIEMouseWheelParamsAction : int32_t {
  iemwNone = 0,
  iemwVScroll = 1,
  iemwZoom = 2,
  iemwNavigate = 3,  // moves between the pages of a document; a single picture has none
  iemwZoomView = 4,
};
enum TIEMouseWheelParamsVariation : int32_t { iemwAbsolute = 0, iemwPercentage = 1 };
enum TIEMouseWheelParamsZoomPosition : int32_t { iemwCenter = 0, iemwMouse = 1 };

// What one notch of the mouse wheel does.
struct TIEMouseWheelParams {
  bool InvertDirection = false;
  TIEMouseWheelParamsAction Action = iemwZoom;
  // The action the parameters were created with.
  TIEMouseWheelParamsAction ActionDefault = iemwZoom;
  TIEMouseWheelParamsVariation Variation = iemwPercentage;
  // Percent of the zoom (or of the image area when scrolling), or an absolute
  // zoom step in points (or picture pixels when scrolling).
  int32_t Value = 8;
  TIEMouseWheelParamsZoomPosition ZoomPosition = iemwCenter;
};

// The platform's wheel delta of one notch; finer wheels report fractions of it.
constexpr int32_t kIEWheelDelta = 120;

// Which kinds of keyboard handling the view does, a set of bits.
using TIEKeyInteract = uint32_t;
constexpr TIEKeyInteract vkiScrollView = 1u << 0;
constexpr TIEKeyInteract vkiMoveSelection = 1u << 1;
constexpr TIEKeyInteract vkiInteractiveTools = 1u << 2;
constexpr TIEKeyInteract vkiLayerEditing = 1u << 3;
constexpr TIEKeyInteract vkiPdfViewer = 1u << 4;
constexpr TIEKeyInteract vkiMiscellaneous = 1u << 5;
constexpr TIEKeyInteract kIEAllKeyInteract = (1u << 6) - 1;

// Modifier keys held with a key, a wheel turn or a click, a set of bits.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1u << 0;
constexpr TShiftState ssAlt = 1u << 1;
constexpr TShiftState ssCtrl = 1u << 2;

// The keys the view acts on. The host maps its key codes to these.
enum TIEViewKey : int32_t {
  iekOther = 0,
  iekLeft,
  iekRight,
  iekUp,
  iekDown,
  iekPlus,   // the main keyboard's key that carries = and +
  iekMinus,  // the main keyboard's minus key
  iekZero,   // the main keyboard's 0
};

// Raised before a zoom-in or zoom-out step with the zoom it is about to set.
using TIEZoomEvent = std::function<void(TGlideView* Sender, double NewZoom)>;
