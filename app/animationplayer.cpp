#include "app/animationplayer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace {

class TQtAnimationClock final : public TAnimationClock {
 public:
  TQtAnimationClock() {
    fTimer.setSingleShot(true);
    fTimer.setTimerType(Qt::PreciseTimer);
    fStart.start();
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
      // The call may schedule the next one: run a copy.
      const std::function<void()> due = std::move(fDue);
      fDue = nullptr;
      if (due) due();
    });
  }
  void CallAfter(int Milliseconds, std::function<void()> Due) override {
    fDue = std::move(Due);
    fTimer.start(std::max(0, Milliseconds));
  }
  void Cancel() override {
    fTimer.stop();
    fDue = nullptr;
  }
  int64_t Now() const override { return fStart.elapsed(); }

 private:
  QTimer fTimer;
  QElapsedTimer fStart;
  std::function<void()> fDue;
};

}  // namespace

std::unique_ptr<TAnimationClock> MakeQtAnimationClock() {
  return std::make_unique<TQtAnimationClock>();
}

TAnimationPlayer::TAnimationPlayer(TAnimationFrames& Frames, TAnimationClock& Clock)
    : fFrames(Frames), fClock(Clock) {
  fFrames.OnReady = [this] {
    if (!fWaiting) return;
    fWaiting = false;
    Advance();
  };
}

TAnimationPlayer::~TAnimationPlayer() {
  fFrames.OnReady = nullptr;
  fClock.Cancel();
}

namespace {
int Following(TAnimationFrames& Frames, int Frame) {
  return Frame + 1 < Frames.FrameCount() ? Frame + 1 : 0;
}
}  // namespace

void TAnimationPlayer::Play() {
  Stop();
  fFrame = 0;
  fPlays = 0;
  if (fFrames.FrameCount() < 2) return;
  fPlaying = true;
  fShownAt = fClock.Now();
  fFrames.Prepare(1);
  if (!fPaused) ScheduleNext();
}

void TAnimationPlayer::Stop() {
  fPlaying = false;
  fWaiting = false;
  fClock.Cancel();
}

void TAnimationPlayer::SetPaused(bool Value) {
  if (Value == fPaused) return;
  fPaused = Value;
  if (!fPlaying) return;
  if (fPaused) {
    fClock.Cancel();
  } else {
    fShownAt = fClock.Now();
    ScheduleNext();
  }
}

void TAnimationPlayer::ScheduleNext() {
  const int64_t due = fShownAt + PlayedDelay(fFrames.DelayMilliseconds(fFrame));
  const int64_t now = fClock.Now();
  // A frame that took longer than its delay is late already: the next goes
  // up now, and the schedule starts again from here rather than rushing
  // frames out to catch up.
  if (due < now) fShownAt = now - PlayedDelay(fFrames.DelayMilliseconds(fFrame));
  fClock.CallAfter(static_cast<int>(std::max<int64_t>(due - now, 0)), [this] { Advance(); });
}

void TAnimationPlayer::Advance() {
  if (!fPlaying || fPaused) return;
  const bool wraps = fFrame + 1 >= fFrames.FrameCount();
  // The last frame stays up when the plays are done, as the file intends.
  const int count = fFrames.PlayCount();
  if (wraps && count > 0 && fPlays + 1 >= count) {
    ++fPlays;
    fPlaying = false;
    return;
  }
  const int next = wraps ? 0 : fFrame + 1;
  if (!fFrames.Ready(next)) {
    // Still decoding: the frame shown stays up, and the window goes on.
    fWaiting = true;
    fFrames.Prepare(next);
    return;
  }
  // The frame is due now (or was, if the timer ran late or the frame was
  // late): its delay counts from then, the decode included.
  const int64_t dueAt = fShownAt + PlayedDelay(fFrames.DelayMilliseconds(fFrame));
  if (!fFrames.ShowFrame(next)) {
    fPlaying = false;
    return;
  }
  if (wraps) ++fPlays;
  fFrame = next;
  fShownAt = dueAt;
  fFrames.Prepare(Following(fFrames, next));
  ScheduleNext();
}
