#pragma once
// A clock for the animation player that the test moves by hand.
#include <functional>

#include "app/animationplayer.h"

namespace gstest {

class TFakeClock final : public TAnimationClock {
 public:
  void CallAfter(int Milliseconds, std::function<void()> Due) override {
    fDueAt = fNow + Milliseconds;
    fDue = std::move(Due);
  }
  void Cancel() override { fDue = nullptr; }
  // Moves time on, firing every call that falls due on the way.
  void Advance(int Milliseconds) {
    const long end = fNow + Milliseconds;
    while (fDue && fDueAt <= end) {
      fNow = fDueAt;
      auto due = std::move(fDue);
      fDue = nullptr;
      due();
    }
    fNow = end;
  }
  bool Pending() const { return bool(fDue); }
  long Now() const { return fNow; }

 private:
  long fNow = 0;
  long fDueAt = 0;
  std::function<void()> fDue;
};

}  // namespace gstest
