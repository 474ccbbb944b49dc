/*
 * Stands in for a platform window entirely in memory: size, scroll bars, paint requests, clock and
 * task queue are plain state that the caller drives. Size and scroll bar visibility changes pass
 * through Apply, which notifies the view; invalidations gather until PaintPending hands them to
 * the view's Paint. Time moves only in Advance, which fires due timers, and posted tasks wait for
 * RunPostedTasks. The mutex guards the task queue alone.
 */
#include "view/headlessviewhost.h"

#include <algorithm>
#include <cstring>

#include "bitmap/iebitmap.h"
#include "view/glideview.h"

// Shared by the host's list and the timer object, so the host can still read Alive after the timer
// object is gone.
struct TIEHeadlessViewHost::TTimerState {
  bool Alive = true;
  bool Enabled = false;
  int32_t Interval = 0;
  int64_t NextTick = 0;
  std::function<void()> OnTick;
};

namespace {

// The handle given to the view. It reads the host's clock by reference, so the host must outlive
// it; destroying it only marks the state dead, and Advance drops the entry later.
class THeadlessTimer : public TIEViewTimer {
 public:
  THeadlessTimer(std::shared_ptr<TIEHeadlessViewHost::TTimerState> State, const int64_t& Now)
      : fState(std::move(State)), fNow(Now) {}
  ~THeadlessTimer() override { fState->Alive = false; }
  void SetEnabled(bool Value) override {
    // Enabling a timer that already runs does not restart its period. The minimum of 1 ms keeps
    // the next tick after the current time, so the loop in Advance gets past a timer with interval
    // 0.
    if (Value && !fState->Enabled) fState->NextTick = fNow + std::max(1, fState->Interval);
    fState->Enabled = Value;
  }
  bool Enabled() const override { return fState->Enabled; }
  void SetInterval(int32_t Milliseconds) override {
    fState->Interval = Milliseconds;
    // A running timer starts a fresh period: at time 100, a new interval of 30 ticks at 130,
    // whatever was due before.
    if (fState->Enabled) fState->NextTick = fNow + std::max(1, Milliseconds);
  }
  int32_t Interval() const override { return fState->Interval; }

 private:
  std::shared_ptr<TIEHeadlessViewHost::TTimerState> fState;
  const int64_t& fNow;
};

bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

}  // namespace

TIEHeadlessViewHost::TIEHeadlessViewHost(int32_t Width, int32_t Height, int32_t ScrollBarSize)
    : fWidth(Width), fHeight(Height), fScrollBarSize(ScrollBarSize) {}

TIEHeadlessViewHost::~TIEHeadlessViewHost() = default;

// A visible vertical bar takes its thickness from the width: 200 with a bar of 16 leaves 184, and
// a window narrower than the bar gives 0.
int32_t TIEHeadlessViewHost::ClientWidth() const {
  return std::max(0, fWidth - (fBars[iesbVertical].Visible ? fScrollBarSize : 0));
}

int32_t TIEHeadlessViewHost::ClientHeight() const {
  return std::max(0, fHeight - (fBars[iesbHorizontal].Visible ? fScrollBarSize : 0));
}

void TIEHeadlessViewHost::Apply(bool HorizontalVisible, bool VerticalVisible, int32_t Width,
                                int32_t Height, bool InLayout) {
  // Read before the bars change, because the client size is computed from their visibility.
  const int32_t oldW = fWidth, oldH = fHeight, oldCW = ClientWidth(), oldCH = ClientHeight();
  fBars[iesbHorizontal].Visible = HorizontalVisible;
  fBars[iesbVertical].Visible = VerticalVisible;
  fWidth = Width;
  fHeight = Height;
  // The client size is compared too, since showing a bar changes it while the window size stays
  // the same.
  if (oldW == fWidth && oldH == fHeight && oldCW == ClientWidth() && oldCH == ClientHeight())
    return;
  ++fSizeNotifications;
  // A window that changes size is repainted by the platform.
  fPendingAll = true;
  // Called with the new state fully stored, because the view may show or hide bars from here and
  // so re-enter Apply.
  if (fView) fView->SizeChanged(InLayout);
}

void TIEHeadlessViewHost::ResizeInLayout(int32_t Width, int32_t Height) {
  // Stays set during Apply, so that bar changes the view makes in response also count as part of
  // the layout pass. ParentLayoutEnded follows even when the size did not change.
  fInLayout = true;
  Apply(fBars[iesbHorizontal].Visible, fBars[iesbVertical].Visible, Width, Height, true);
  fInLayout = false;
  if (fView) fView->ParentLayoutEnded();
}

void TIEHeadlessViewHost::Resize(int32_t Width, int32_t Height) {
  Apply(fBars[iesbHorizontal].Visible, fBars[iesbVertical].Visible, Width, Height, fInLayout);
}

void TIEHeadlessViewHost::ShowScrollBar(TIEScrollBarKind Bar, bool Visible) {
  const bool h = Bar == iesbHorizontal ? Visible : fBars[iesbHorizontal].Visible;
  const bool v = Bar == iesbVertical ? Visible : fBars[iesbVertical].Visible;
  Apply(h, v, fWidth, fHeight, fInLayout);
}

// Hides both bars in one step, which gives a single size notification where two ShowScrollBar
// calls could give two.
void TIEHeadlessViewHost::HideScrollBars() { Apply(false, false, fWidth, fHeight, fInLayout); }

void TIEHeadlessViewHost::EnableScrollBar(TIEScrollBarKind Bar, bool Enabled) {
  fBars[Bar].Enabled = Enabled;
}

void TIEHeadlessViewHost::SetScrollBarParams(TIEScrollBarKind Bar, int32_t Min, int32_t Max,
                                             int32_t Page, int32_t Position) {
  TBar& b = fBars[Bar];
  b.Min = Min;
  b.Max = Max;
  b.Page = Page;
  b.Position = Position;
  ++b.ParamsSetCount;
}

void TIEHeadlessViewHost::SetScrollBarPosition(TIEScrollBarKind Bar, int32_t Position) {
  fBars[Bar].Position = Position;
  ++fBars[Bar].PositionSetCount;
}

// --- painting -------------------------------------------------------------------

void TIEHeadlessViewHost::Invalidate() {
  ++fInvalidateCount;
  fPendingAll = true;
}

void TIEHeadlessViewHost::InvalidateRect(const TRect& Rect) {
  // The request is recorded as given, even when empty or outside the client area; clipping comes
  // in PendingPaint.
  fInvalidatedRects.push_back(Rect);
  AddPending(Rect);
}

void TIEHeadlessViewHost::AddPending(const TRect& Rect) {
  if (IsEmptyRect(Rect)) return;
  if (IsEmptyRect(fPending)) {
    fPending = Rect;
    return;
  }
  // Pending areas merge into their bounding box: (0, 0, 10, 10) and (90, 90, 100, 100) become (0,
  // 0, 100, 100), including the untouched space between.
  fPending.Left = std::min(fPending.Left, Rect.Left);
  fPending.Top = std::min(fPending.Top, Rect.Top);
  fPending.Right = std::max(fPending.Right, Rect.Right);
  fPending.Bottom = std::max(fPending.Bottom, Rect.Bottom);
}

TRect TIEHeadlessViewHost::PendingPaint() const {
  const TRect client{0, 0, ClientWidth(), ClientHeight()};
  if (fPendingAll) return client;
  // The platform clips paint requests to the window.
  TRect r{std::max(fPending.Left, 0), std::max(fPending.Top, 0),
          std::min(fPending.Right, client.Right), std::min(fPending.Bottom, client.Bottom)};
  return IsEmptyRect(r) ? TRect{} : r;
}

bool TIEHeadlessViewHost::PaintPending() {
  const TRect r = PendingPaint();
  // Cleared before painting, so that an invalidation made during Paint is kept for the next call.
  fPendingAll = false;
  fPending = TRect{};
  if (IsEmptyRect(r)) return false;
  if (fView) fView->Paint(r);
  return true;
}

// Paints whatever else was pending along with Rect.
void TIEHeadlessViewHost::PaintNow(const TRect& Rect) {
  AddPending(Rect);
  PaintPending();
}

void TIEHeadlessViewHost::SetKeepWindowImage(bool Value) {
  fKeepWindowImage = Value;
  if (!Value) fWindowImage.reset();
}

void TIEHeadlessViewHost::CopyToWindow(TIEBitmap& BackBuffer, const TRect& Rect) {
  // Recorded even when no window image is kept.
  fCopiedRects.push_back(Rect);
  if (!fKeepWindowImage) return;
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  if (!fWindowImage) fWindowImage = std::make_unique<TIEBitmap>();
  // A changed client size starts the image again in black, without the earlier contents.
  if (!fWindowImage->IsSize(cw, ch, ie24RGB) && !fWindowImage->Allocate(cw, ch, ie24RGB, clBlack))
    return;
  // The window shows only what lies inside both the buffer and the client area.
  const int32_t x1 = std::max(Rect.Left, 0), y1 = std::max(Rect.Top, 0);
  const int32_t x2 = std::min({Rect.Right, cw, BackBuffer.Width()});
  const int32_t y2 = std::min({Rect.Bottom, ch, BackBuffer.Height()});
  if (x2 <= x1 || y2 <= y1 || BackBuffer.PixelFormat() != ie24RGB) return;
  // Three bytes a pixel: columns 10 to 13 (x1 = 10, x2 = 14) copy 12 bytes from byte 30 of each
  // row.
  for (int32_t y = y1; y < y2; ++y)
    std::memcpy(fWindowImage->GetScanline(y) + 3 * x1, BackBuffer.GetScanline(y) + 3 * x1,
                3 * size_t(x2 - x1));
}

// --- clock and tasks ----------------------------------------------------------------

std::unique_ptr<TIEViewTimer> TIEHeadlessViewHost::CreateTimer(int32_t IntervalMs,
                                                               std::function<void()> OnTick) {
  auto state = std::make_shared<TTimerState>();
  state->Interval = IntervalMs;
  state->OnTick = std::move(OnTick);
  // The new timer is disabled and does not tick until SetEnabled(true).
  fTimers.push_back(state);
  return std::make_unique<THeadlessTimer>(state, fNow);
}

// Fires due ticks in time order. A 30 ms timer enabled at 0 ticks at 30, 60 and 90 during
// Advance(100), and the clock then ends at 100.
void TIEHeadlessViewHost::Advance(int64_t Milliseconds) {
  const int64_t end = fNow + Milliseconds;
  for (;;) {
    // Repeated each round, since a handler may have destroyed timers.
    std::erase_if(fTimers, [](const auto& t) { return !t->Alive; });
    std::shared_ptr<TTimerState> next;
    // The strict comparison gives ticks due at the same time to the timer created first.
    for (const auto& t : fTimers)
      if (t->Enabled && t->NextTick <= end && (!next || t->NextTick < next->NextTick)) next = t;
    if (!next) break;
    fNow = next->NextTick;
    // Set before the handler runs, so that a new interval the handler sets takes precedence.
    next->NextTick = fNow + std::max(1, next->Interval);
    // The handler may destroy its own timer: keep the state alive for the call.
    const auto keep = next;
    const std::function<void()> tick = keep->OnTick;
    tick();
  }
  fNow = end;
}

// An interval of 0 counts timers of every interval. Alive is tested because destroyed timers stay
// listed until the next Advance.
int32_t TIEHeadlessViewHost::LiveTimers(int32_t IntervalMs) const {
  return static_cast<int32_t>(std::count_if(fTimers.begin(), fTimers.end(), [&](const auto& t) {
    return t->Alive && (IntervalMs == 0 || t->Interval == IntervalMs);
  }));
}

int32_t TIEHeadlessViewHost::EnabledTimers(int32_t IntervalMs) const {
  return static_cast<int32_t>(std::count_if(fTimers.begin(), fTimers.end(), [&](const auto& t) {
    return t->Alive && t->Enabled && (IntervalMs == 0 || t->Interval == IntervalMs);
  }));
}

void TIEHeadlessViewHost::PostTask(std::function<void()> Task) {
  std::lock_guard<std::mutex> lock(fPostedMutex);
  fPosted.push_back(std::move(Task));
}

int32_t TIEHeadlessViewHost::RunPostedTasks() {
  int32_t count = 0;
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(fPostedMutex);
      // Taking the whole batch under the lock lets tasks run without it, so a task can post
      // another without deadlock. Such a task runs in the next round, and the call returns once a
      // round finds the queue empty.
      batch.swap(fPosted);
    }
    if (batch.empty()) return count;
    for (auto& task : batch) {
      task();
      ++count;
    }
  }
}
