#pragma once
// A deterministic stand-in for the view's platform window. Scroll bars behave
// like real ones: showing or hiding one shrinks or grows the client area at
// once and reports the size change to the attached view before returning.
// Timers run on a fake clock that only Advance moves; posted tasks wait until
// RunPostedTasks. Nothing sleeps.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "view/viewhost.h"

class TGlideView;

class TFakeViewHost : public TIEViewHost {
 public:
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

  explicit TFakeViewHost(int32_t Width = 707, int32_t Height = 437, int32_t ScrollBarSize = 17);
  ~TFakeViewHost() override;

  // The view that receives the size notifications.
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

  // Fake clock: moves time forward, firing due timer ticks in time order.
  void Advance(int64_t Milliseconds);
  int64_t Now() const { return fNow; }
  int32_t LiveTimers() const;
  int32_t EnabledTimers() const;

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
  void Invalidate() override { ++fInvalidateCount; }
  void InvalidateRect(const TRect& Rect) override { fInvalidatedRects.push_back(Rect); }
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

  int64_t fNow = 0;
  std::vector<std::shared_ptr<TTimerState>> fTimers;

  std::mutex fPostedMutex;
  std::vector<std::function<void()>> fPosted;
};
