#pragma once
// TAnimationPlayer: plays the frames of an animated picture on their own
// delays and loop count. The frames come from a small source interface (the
// reader composes them and keeps its cache) and time from a clock interface,
// so the player runs the same on a platform timer and on a test's clock.
#include <functional>
#include <memory>

class TAnimationFrames {
 public:
  virtual ~TAnimationFrames() = default;
  virtual int FrameCount() = 0;
  // The delay after Frame, in hundredths of a second, as the file gives it.
  virtual int DelayHundredths(int Frame) = 0;
  // How many times the whole sequence plays; 0 plays without end.
  virtual int PlayCount() = 0;
  // Shows Frame; false when it cannot be had, which ends the playback.
  virtual bool ShowFrame(int Frame) = 0;
};

class TAnimationClock {
 public:
  virtual ~TAnimationClock() = default;
  // Calls Due once, Milliseconds from now, in place of any call pending.
  virtual void CallAfter(int Milliseconds, std::function<void()> Due) = 0;
  virtual void Cancel() = 0;
};

// A clock on the platform's timers.
std::unique_ptr<TAnimationClock> MakeQtAnimationClock();

class TAnimationPlayer {
 public:
  TAnimationPlayer(TAnimationFrames& Frames, TAnimationClock& Clock);
  ~TAnimationPlayer();

  // Delays of 0 and 1 hundredths are what files use to mean "as fast as you
  // like"; browsers play them at 10 frames a second, and so do we.
  static int DelayMilliseconds(int Hundredths) { return Hundredths <= 1 ? 100 : Hundredths * 10; }

  // Starts with frame 0, which the caller has on screen already; a picture
  // of one frame does not play.
  void Play();
  void Stop();
  // Pausing keeps the frame shown; resuming waits that frame's full delay.
  void SetPaused(bool Value);
  bool Paused() const { return fPaused; }
  bool Playing() const { return fPlaying; }
  int Frame() const { return fFrame; }
  // Completed plays of the whole sequence.
  int Plays() const { return fPlays; }

 private:
  void ScheduleNext();
  void Advance();

  TAnimationFrames& fFrames;
  TAnimationClock& fClock;
  bool fPlaying = false;
  bool fPaused = false;
  int fFrame = 0;
  int fPlays = 0;
};
