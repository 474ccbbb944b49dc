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
    : fFrames(Frames), fClock(Clock) {}

TAnimationPlayer::~TAnimationPlayer() { fClock.Cancel(); }

void TAnimationPlayer::Play() {
  Stop();
  fFrame = 0;
  fPlays = 0;
  if (fFrames.FrameCount() < 2) return;
  fPlaying = true;
  fShownAt = fClock.Now();
  if (!fPaused) ScheduleNext();
}

void TAnimationPlayer::Stop() {
  fPlaying = false;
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
  int next = fFrame + 1;
  if (next >= fFrames.FrameCount()) {
    ++fPlays;
    // The last frame stays up when the plays are done, as the file intends.
    const int count = fFrames.PlayCount();
    if (count > 0 && fPlays >= count) {
      fPlaying = false;
      return;
    }
    next = 0;
  }
  // The frame is due now (or was, if the timer ran late): its delay counts
  // from then, the decode below included.
  const int64_t dueAt = fShownAt + PlayedDelay(fFrames.DelayMilliseconds(fFrame));
  if (!fFrames.ShowFrame(next)) {
    fPlaying = false;
    return;
  }
  fFrame = next;
  fShownAt = dueAt;
  ScheduleNext();
}
