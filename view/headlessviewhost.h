#pragma once
// A view host without a platform window, for tools and tests. It is fully
// deterministic:
//
// - Scroll bars behave like real ones: showing or hiding one shrinks or grows
//   the client area at once and reports the size change to the attached view
//   before returning, so a view on this host takes the same decisions about
//   its bars as in the window.
// - Timers run on a clock that only Advance moves; posted tasks wait until
//   RunPostedTasks. Nothing sleeps.
// - Invalidations are counted and collected into one pending paint rectangle,
//   which PaintPending hands to the view as the platform's paint request would.
//   What the view copies to the "window" is recorded, and with
//   SetKeepWindowImage also kept as pixels.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "view/viewhost.h"

class TGlideView;
class TIEBitmap;

class TIEHeadlessViewHost : public TIEViewHost {
 public:
  // The width of a vertical bar (and the height of a horizontal one) unless the
  // host is told otherwise.
  static constexpr int32_t kDefaultScrollBarSize = 17;

  struct TBar {
    bool Visible = false;
    bool Enabled = true;
    int32_t Min = 0;
    int32_t Max = 100;
    int32_t Page = 0;
    int32_t Position = 0;
    int32_t ParamsSetCount = 0;
    int32_t PositionSetCount = 0;
  };

  explicit TIEHeadlessViewHost(int32_t Width = 707, int32_t Height = 437,
                               int32_t ScrollBarSize = kDefaultScrollBarSize);
  ~TIEHeadlessViewHost() override;

  // The view that receives the size notifications and the paint requests.
  void Attach(TGlideView* View) { fView = View; }

  // A resize by the parent's layout (a window resize): the notification arrives
  // inside the layout pass, which ends afterwards.
  void ResizeInLayout(int32_t Width, int32_t Height);
  // A resize outside any layout pass.
  void Resize(int32_t Width, int32_t Height);
  void SetHasWindow(bool Value) { fHasWindow = Value; }
  void SetHasParent(bool Value) { fHasParent = Value; }
  int32_t ScrollBarSize() const { return fScrollBarSize; }

  const TBar& Bar(TIEScrollBarKind Kind) const { return fBars[Kind]; }
  int32_t SizeNotifications() const { return fSizeNotifications; }
  int32_t InvalidateCount() const { return fInvalidateCount; }
  const std::vector<TRect>& InvalidatedRects() const { return fInvalidatedRects; }

  // --- painting -----------------------------------------------------------------
  // The part of the client area invalidated since the last paint request
  // (right and bottom exclusive; empty when nothing is pending).
  TRect PendingPaint() const;
  // Delivers the pending paint request to the view, as the platform does when
  // the window thread is idle. Returns false when nothing was pending.
  bool PaintPending();
  // The rectangles the view copied to the window, in order.
  const std::vector<TRect>& CopiedRects() const { return fCopiedRects; }
  void ClearCopiedRects() { fCopiedRects.clear(); }
  // With KeepWindowImage the copies land in WindowImage, an ie24RGB bitmap of
  // the client size (re-allocated, black, when that size changes), so what the
  // window would show can be read back.
  void SetKeepWindowImage(bool Value);
  TIEBitmap* WindowImage() { return fWindowImage.get(); }

  // --- fake clock -----------------------------------------------------------------
  // Moves time forward, firing due timer ticks in time order.
  void Advance(int64_t Milliseconds);
  int64_t Now() const { return fNow; }
  // Timers alive (enabled), all of them or only those of IntervalMs.
  int32_t LiveTimers(int32_t IntervalMs = 0) const;
  int32_t EnabledTimers(int32_t IntervalMs = 0) const;

  void SetPrimaryButtonDown(bool Value) { fPrimaryButtonDown = Value; }
  // Runs the tasks posted so far (and any they post); returns how many ran.
  int32_t RunPostedTasks();

  // TIEViewHost
  bool HasWindow() const override { return fHasWindow; }
  bool HasParent() const override { return fHasParent; }
  int32_t ControlWidth() const override { return fWidth; }
  int32_t ControlHeight() const override { return fHeight; }
  int32_t ClientWidth() const override;
  int32_t ClientHeight() const override;
  bool ScrollBarVisible(TIEScrollBarKind Bar) const override { return fBars[Bar].Visible; }
  void ShowScrollBar(TIEScrollBarKind Bar, bool Visible) override;
  void HideScrollBars() override;
  void EnableScrollBar(TIEScrollBarKind Bar, bool Enabled) override;
  void SetScrollBarParams(TIEScrollBarKind Bar, int32_t Min, int32_t Max, int32_t Page,
                          int32_t Position) override;
  void SetScrollBarPosition(TIEScrollBarKind Bar, int32_t Position) override;
  void Invalidate() override;
  void InvalidateRect(const TRect& Rect) override;
  void PaintNow(const TRect& Rect) override;
  void CopyToWindow(TIEBitmap& BackBuffer, const TRect& Rect) override;
  std::unique_ptr<TIEViewTimer> CreateTimer(int32_t IntervalMs,
                                            std::function<void()> OnTick) override;
  bool PrimaryButtonDown() const override { return fPrimaryButtonDown; }
  void PostTask(std::function<void()> Task) override;

  struct TTimerState;

 private:
  // Applies new bar visibility and size, and notifies the view when the control
  // or client size changed.
  void Apply(bool HorizontalVisible, bool VerticalVisible, int32_t Width, int32_t Height,
             bool InLayout);
  void AddPending(const TRect& Rect);

  TGlideView* fView = nullptr;
  int32_t fWidth;
  int32_t fHeight;
  int32_t fScrollBarSize;
  bool fHasWindow = true;
  bool fHasParent = true;
  bool fInLayout = false;
  TBar fBars[2];
  int32_t fSizeNotifications = 0;
  int32_t fInvalidateCount = 0;
  std::vector<TRect> fInvalidatedRects;
  bool fPrimaryButtonDown = false;

  // The whole client area is pending (its size taken at the paint), or fPending.
  bool fPendingAll = false;
  TRect fPending;
  std::vector<TRect> fCopiedRects;
  bool fKeepWindowImage = false;
  std::unique_ptr<TIEBitmap> fWindowImage;

  int64_t fNow = 0;
  std::vector<std::shared_ptr<TTimerState>> fTimers;

  std::mutex fPostedMutex;
  std::vector<std::function<void()>> fPosted;
};
