/*
 * Simulates a window for the view without a display or real time. Size and scroll bar changes go
 * through Apply, which notifies the attached view only when the outer or client size really
 * changes. Timers share their state with the host, and Advance moves the clock from one due tick
 * to the next, calling handlers on the calling thread. Posted tasks wait in a locked queue until
 * RunPostedTasks drains it.
 */
#include "support/core/fakeviewhost.h"

#include <algorithm>
#include <limits>

#include "view/glideview.h"

// Held by both the host's list and the timer handle, so it outlives whichever lets go first.
// NextTick is an absolute time on the host's clock and counts only while Enabled is set.
struct TFakeViewHost::TTimerState {
  bool Alive = true;
  bool Enabled = false;
  int32_t Interval = 0;
  int64_t NextTick = 0;
  std::function<void()> OnTick;
};

namespace {

class TFakeTimer : public TIEViewTimer {
 public:
  TFakeTimer(std::shared_ptr<TFakeViewHost::TTimerState> State, const int64_t& Now)
      : fState(std::move(State)), fNow(Now) {}
  // Only marks the state; Advance drops it from the list later, so a handler can destroy timers
  // during a tick.
  ~TFakeTimer() override { fState->Alive = false; }
  void SetEnabled(bool Value) override {
    // Only a change from off to on starts a new wait, so enabling a running timer does not
    // postpone it. The minimum of 1 keeps a zero interval from firing endlessly at the same
    // instant.
    if (Value && !fState->Enabled) fState->NextTick = fNow + std::max(1, fState->Interval);
    fState->Enabled = Value;
  }
  bool Enabled() const override { return fState->Enabled; }
  void SetInterval(int32_t Milliseconds) override {
    fState->Interval = Milliseconds;
    // Changing the interval of a running timer restarts its wait from the current time.
    if (fState->Enabled) fState->NextTick = fNow + std::max(1, Milliseconds);
  }
  int32_t Interval() const override { return fState->Interval; }

 private:
  std::shared_ptr<TFakeViewHost::TTimerState> fState;
  // Refers to the host's own clock, so the host must outlive any use of SetEnabled or SetInterval.
  const int64_t& fNow;
};

}  // namespace

TFakeViewHost::TFakeViewHost(int32_t Width, int32_t Height, int32_t ScrollBarSize)
    : fWidth(Width), fHeight(Height), fScrollBarSize(ScrollBarSize) {}

TFakeViewHost::~TFakeViewHost() = default;

int32_t TFakeViewHost::ClientWidth() const {
  return std::max(0, fWidth - (fBars[iesbVertical].Visible ? fScrollBarSize : 0));
}

int32_t TFakeViewHost::ClientHeight() const {
  return std::max(0, fHeight - (fBars[iesbHorizontal].Visible ? fScrollBarSize : 0));
}

void TFakeViewHost::Apply(bool HorizontalVisible, bool VerticalVisible, int32_t Width,
                          int32_t Height, bool InLayout) {
  // The old client size has to be read before the flags change, because it is computed from them.
  // With bars 16 wide, showing the vertical one turns a client width of 200 into 184.
  const int32_t oldW = fWidth, oldH = fHeight, oldCW = ClientWidth(), oldCH = ClientHeight();
  fBars[iesbHorizontal].Visible = HorizontalVisible;
  fBars[iesbVertical].Visible = VerticalVisible;
  fWidth = Width;
  fHeight = Height;
  if (oldW == fWidth && oldH == fHeight && oldCW == ClientWidth() && oldCH == ClientHeight())
    return;
  ++fSizeNotifications;
  // All new values are stored by now, so a view that queries the host or changes the bars from
  // this call sees the current state.
  if (fView) fView->SizeChanged(InLayout);
}

void TFakeViewHost::ResizeInLayout(int32_t Width, int32_t Height) {
  // The flag stays up during the notification, so bars changed from within it also report being in
  // layout. It is lowered before the view hears that the layout has ended.
  fInLayout = true;
  Apply(fBars[iesbHorizontal].Visible, fBars[iesbVertical].Visible, Width, Height, true);
  fInLayout = false;
  if (fView) fView->ParentLayoutEnded();
}

void TFakeViewHost::Resize(int32_t Width, int32_t Height) {
  Apply(fBars[iesbHorizontal].Visible, fBars[iesbVertical].Visible, Width, Height, fInLayout);
}

void TFakeViewHost::ShowScrollBar(TIEScrollBarKind Bar, bool Visible) {
  const bool h = Bar == iesbHorizontal ? Visible : fBars[iesbHorizontal].Visible;
  const bool v = Bar == iesbVertical ? Visible : fBars[iesbVertical].Visible;
  Apply(h, v, fWidth, fHeight, fInLayout);
}

void TFakeViewHost::HideScrollBars() { Apply(false, false, fWidth, fHeight, fInLayout); }

void TFakeViewHost::EnableScrollBar(TIEScrollBarKind Bar, bool Enabled) {
  fBars[Bar].Enabled = Enabled;
}

void TFakeViewHost::SetScrollBarParams(TIEScrollBarKind Bar, int32_t Min, int32_t Max, int32_t Page,
                                       int32_t Position) {
  TBar& b = fBars[Bar];
  b.Min = Min;
  b.Max = Max;
  b.Page = Page;
  b.Position = Position;
  ++b.ParamsSetCount;
}

void TFakeViewHost::SetScrollBarPosition(TIEScrollBarKind Bar, int32_t Position) {
  fBars[Bar].Position = Position;
  ++fBars[Bar].PositionSetCount;
}

std::unique_ptr<TIEViewTimer> TFakeViewHost::CreateTimer(int32_t IntervalMs,
                                                         std::function<void()> OnTick) {
  auto state = std::make_shared<TTimerState>();
  // The timer starts disabled; nothing fires until the caller enables it.
  state->Interval = IntervalMs;
  state->OnTick = std::move(OnTick);
  fTimers.push_back(state);
  return std::make_unique<TFakeTimer>(state, fNow);
}

// Fires due ticks in time order with the clock set to each one's time. A 30 ms timer enabled at 0
// fires at 30, 60 and 90 during Advance(100), and the clock then ends at 100.
void TFakeViewHost::Advance(int64_t Milliseconds) {
  const int64_t end = fNow + Milliseconds;
  for (;;) {
    std::erase_if(fTimers, [](const auto& t) { return !t->Alive; });
    std::shared_ptr<TTimerState> next;
    // The strict comparison lets the timer created first win when two are due at the same time.
    for (const auto& t : fTimers)
      if (t->Enabled && t->NextTick <= end && (!next || t->NextTick < next->NextTick)) next = t;
    if (!next) break;
    fNow = next->NextTick;
    // The next tick is set before the handler runs, so a handler that changes the interval or
    // restarts the timer has the last word.
    next->NextTick = fNow + std::max(1, next->Interval);
    // The handler may destroy its own timer: keep the state alive for the call.
    const auto keep = next;
    const std::function<void()> tick = keep->OnTick;
    tick();
  }
  fNow = end;
}

// Destroyed timers can stay in the list until the next Advance, so they are filtered out here.
int32_t TFakeViewHost::LiveTimers() const {
  return static_cast<int32_t>(
      std::count_if(fTimers.begin(), fTimers.end(), [](const auto& t) { return t->Alive; }));
}

int32_t TFakeViewHost::EnabledTimers() const {
  return static_cast<int32_t>(std::count_if(fTimers.begin(), fTimers.end(),
                                            [](const auto& t) { return t->Alive && t->Enabled; }));
}

void TFakeViewHost::PostTask(std::function<void()> Task) {
  std::lock_guard<std::mutex> lock(fPostedMutex);
  fPosted.push_back(std::move(Task));
}

int32_t TFakeViewHost::RunPostedTasks() {
  int32_t count = 0;
  for (;;) {
    // The queue is swapped out so that tasks run without the lock; a task that posts another would
    // otherwise block on it. New tasks run in the next round and are counted too, so a task that
    // keeps reposting itself never lets this return.
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(fPostedMutex);
      batch.swap(fPosted);
    }
    if (batch.empty()) return count;
    for (auto& task : batch) {
      task();
      ++count;
    }
  }
}
