#pragma once
// The state of the view's two animations, the scroll and the zoom, each
// driven by a timer of its own.
#include <cstdint>
#include <memory>

#include "common/rect.h"
#include "view/viewhost.h"

struct TIEViewAnimation {
  std::unique_ptr<TIEViewTimer> SmoothScrollTimer;
  int32_t SmoothScrollValue = 8;
  int32_t SmoothScrollDestX = 0;
  int32_t SmoothScrollDestY = 0;
  // Counts started scrolls, so that a tick can tell that a handler it ran
  // ended its scroll or started another.
  uint64_t SmoothScrollRun = 0;

  std::unique_ptr<TIEViewTimer> GlidescaleTimer;
  int32_t GlidescaleValue = 8;
  double GlidescaleDest = 100;
  TPoint GlidescalePos{-1, -1};
  uint64_t GlidescaleRun = 0;
};
