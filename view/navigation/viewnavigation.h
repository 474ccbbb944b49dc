#pragma once
// The navigation state: the zoom limit of the steps, and how the scroll bars,
// the wheel and the keys move the view.
#include <cstdint>

#include "view/navigation/navtypes.h"

struct TIEViewNavigation {
  // Zoom-in steps and wheel zooming stop here; 0 means no limit.
  int32_t MaxZoom = 0;
  TIEScrollBarParams HScrollBarParams;
  TIEScrollBarParams VScrollBarParams;
  TIEMouseWheelParams MouseWheelParams;
  // With Ctrl the wheel does what it does without it, unless this says otherwise.
  TIEMouseWheelParams MouseWheelParamsAlt = [] {
    TIEMouseWheelParams p;
    p.Action = p.ActionDefault = iemwNone;
    return p;
  }();
  TIEKeyInteract KeyInteract = kIEAllKeyInteract;
  // The part of a notch that a fine-grained wheel has turned so far.
  int32_t WheelRemainder = 0;
};
