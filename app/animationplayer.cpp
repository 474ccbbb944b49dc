/*
 * Steps through an animation with at most one delayed call pending: Advance shows the next frame,
 * then schedules itself again after that frame's delay. Play, Stop and SetPaused start or cancel
 * that chain, and the clock defined here carries it on a single-shot Qt timer.
 */
#include "app/animationplayer.h"

#include <QTimer>
#include <algorithm>

namespace {

class TQtAnimationClock final : public TAnimationClock {
 public:
  TQtAnimationClock() {
    fTimer.setSingleShot(true);
    fTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
      // The call may schedule the next one: run a copy.
      const std::function<void()> due = std::move(fDue);
      // A moved-from std::function has an unspecified value, so it is emptied, and before the
      // call, which may store a new one.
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

 private:
  QTimer fTimer;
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
  // When paused, fPlaying is set all the same, so SetPaused(false) starts the chain.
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
  if (fPaused)
    fClock.Cancel();
  else
    ScheduleNext();
}

void TAnimationPlayer::ScheduleNext() {
  fClock.CallAfter(DelayMilliseconds(fFrames.DelayHundredths(fFrame)), [this] { Advance(); });
}

void TAnimationPlayer::Advance() {
  if (!fPlaying || fPaused) return;
  int next = fFrame + 1;
  // With 3 frames, next becomes 3 after frame 2 and completes a play; a PlayCount of 1 ends there
  // with fFrame still 2.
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
  if (!fFrames.ShowFrame(next)) {
    fPlaying = false;
    return;
  }
  fFrame = next;
  ScheduleNext();
}
