#pragma once
// TAnimationPlayer: plays the frames of an animated picture on their own
// delays and loop count, whatever its format. The frames come from a small
// source interface (app/frameanimation.h gives one for every reader that
// describes its frames in the image parameters) and time from a clock
// interface, so the player runs the same on a platform timer and on a
// test's clock.
//
// Each frame is due one delay after the previous frame was due, not after it
// was drawn: the time a frame takes to decode comes out of its delay, so a
// 25 fps animation plays at 25 fps while its frames decode in under 40 ms.
#include <cstdint>
#include <functional>
#include <memory>

class TAnimationFrames {
 public:
  virtual ~TAnimationFrames() = default;
  virtual int FrameCount() = 0;
  // How long Frame stays up, in milliseconds, as the file gives it.
  virtual int DelayMilliseconds(int Frame) = 0;
  // How many times the whole sequence plays; 0 plays without end.
  virtual int PlayCount() = 0;
  // Shows Frame; false when it cannot be had, which ends the playback.
  virtual bool ShowFrame(int Frame) = 0;
  // Frames that decode on a worker: Prepare asks for Frame ahead of its
  // time, Ready says whether it can be shown now, and OnReady (set by the
  // player) is called on the window's thread when a frame asked for is.
  virtual void Prepare(int) {}
  virtual bool Ready(int) { return true; }
  // What frames are read with changed (a DICOM window chosen): frames
  // decoded ahead are decoded again.
  virtual void Invalidate() {}
  std::function<void()> OnReady;
};

class TAnimationClock {
 public:
  virtual ~TAnimationClock() = default;
  // Calls Due once, Milliseconds from now, in place of any call pending.
  virtual void CallAfter(int Milliseconds, std::function<void()> Due) = 0;
  virtual void Cancel() = 0;
  // A monotonic time in milliseconds.
  virtual int64_t Now() const = 0;
};

// A clock on the platform's timers.
std::unique_ptr<TAnimationClock> MakeQtAnimationClock();

class TAnimationPlayer {
 public:
  TAnimationPlayer(TAnimationFrames& Frames, TAnimationClock& Clock);
  ~TAnimationPlayer();

  // Delays up to 10 ms are what files use to mean "as fast as you like";
  // browsers play them at 10 frames a second, and so do we.
  static int PlayedDelay(int Milliseconds) { return Milliseconds <= 10 ? 100 : Milliseconds; }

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
  // Schedules the frame after the current one, which went up at fShownAt.
  void ScheduleNext();
  void Advance();

  TAnimationFrames& fFrames;
  TAnimationClock& fClock;
  bool fPlaying = false;
  bool fPaused = false;
  int fFrame = 0;
  int fPlays = 0;
  int64_t fShownAt = 0;
  // The next frame was due but not decoded yet: it goes up when it is.
  bool fWaiting = false;
};
