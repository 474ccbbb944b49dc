#pragma once
// A clock for the animation player that the test moves by hand.
#include <cstdint>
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
    const int64_t end = fNow + Milliseconds;
    while (fDue && fDueAt <= end) {
      fNow = fDueAt;
      auto due = std::move(fDue);
      fDue = nullptr;
      due();
    }
    fNow = end;
  }
  // Time passing inside a call (a frame's decode), firing nothing.
  void Spend(int Milliseconds) { fNow += Milliseconds; }
  bool Pending() const { return bool(fDue); }
  int64_t Now() const override { return fNow; }

 private:
  int64_t fNow = 0;
  int64_t fDueAt = 0;
  std::function<void()> fDue;
};

}  // namespace gstest
