#pragma once
// What the view needs of the platform window it lives in. The Qt widget
// implements it; so does a deterministic fake in the tests. The view never asks
// the platform anything beyond this, so its geometry, animation and painting
// can be exercised without a window.
//
// Scroll bars behave like the platform's: changing the visibility of a bar
// changes the client area before the call returns, and the host reports the
// change to the view (TGlideView::SizeChanged) synchronously from inside the
// call. Hosts report a size change only when the control or client size really
// changed.
#include <cstdint>
#include <functional>
#include <memory>

#include "common/rect.h"

class TIEBitmap;

enum TIEScrollBarKind : int32_t { iesbHorizontal = 0, iesbVertical = 1 };

// A platform timer of the window thread. It is created disabled; destroying it
// stops it, and a destroyed timer delivers no further ticks (a tick handler may
// destroy its own timer).
class TIEViewTimer {
 public:
  virtual ~TIEViewTimer() = default;
  virtual void SetEnabled(bool Value) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetInterval(int32_t Milliseconds) = 0;
  virtual int32_t Interval() const = 0;
};

class TIEViewHost {
 public:
  virtual ~TIEViewHost() = default;

  // --- the control --------------------------------------------------------------
  // Whether the control has a platform window, and whether that window has a
  // parent window. Without both the view does no geometry that needs a client size.
  virtual bool HasWindow() const = 0;
  virtual bool HasParent() const = 0;
  // The control's outer size, scroll bars included.
  virtual int32_t ControlWidth() const = 0;
  virtual int32_t ControlHeight() const = 0;
  // The client area: the control less the scroll bars that are shown.
  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;

  // --- scroll bars --------------------------------------------------------------
  // Bars use the platform's convention: a range Min..Max, a page, and a position
  // that runs from Min to Max - Page + 1.
  virtual bool ScrollBarVisible(TIEScrollBarKind Bar) const = 0;
  virtual void ShowScrollBar(TIEScrollBarKind Bar, bool Visible) = 0;
  // Hides both bars as one change of the client area.
  virtual void HideScrollBars() = 0;
  virtual void EnableScrollBar(TIEScrollBarKind Bar, bool Enabled) = 0;
  virtual void SetScrollBarParams(TIEScrollBarKind Bar, int32_t Min, int32_t Max, int32_t Page,
                                  int32_t Position) = 0;
  virtual void SetScrollBarPosition(TIEScrollBarKind Bar, int32_t Position) = 0;

  // --- painting -----------------------------------------------------------------
  virtual void Invalidate() = 0;
  // Rect in client coordinates, right and bottom exclusive.
  virtual void InvalidateRect(const TRect& Rect) = 0;
  // Delivers the paint request for Rect (already invalidated) before returning,
  // so that the view's Paint runs from inside the call. A host without a
  // window has nothing to paint.
  virtual void PaintNow(const TRect& /*Rect*/) {}
  // Copies Rect (client coordinates, right and bottom exclusive, inside the
  // buffer) of the view's back buffer, an ie24RGB bitmap of the client size,
  // to the same place in the window. Called only from inside the view's Paint,
  // which the host calls when the platform asks it to paint.
  virtual void CopyToWindow(TIEBitmap& /*BackBuffer*/, const TRect& /*Rect*/) {}

  // --- timers, input, threads ---------------------------------------------------
  virtual std::unique_ptr<TIEViewTimer> CreateTimer(int32_t IntervalMs,
                                                    std::function<void()> OnTick) = 0;
  // True while the primary mouse button (the one the user clicks with) is held.
  virtual bool PrimaryButtonDown() const = 0;
  // Runs Task later on the window thread. Safe to call from any thread.
  virtual void PostTask(std::function<void()> Task) = 0;
};
