// The animation player on a clock the test moves by hand.
#include "app/animationplayer.h"

#include <gtest/gtest.h>

#include "tests/app/fakeclock.h"

#include <vector>

namespace {

using gstest::TFakeClock;

class TFakeFrames final : public TAnimationFrames {
 public:
  TFakeFrames(std::vector<int> Delays, int Plays) : fDelays(std::move(Delays)), fPlays(Plays) {}
  int FrameCount() override { return int(fDelays.size()); }
  int DelayMilliseconds(int Frame) override { return fDelays.at(size_t(Frame)); }
  int PlayCount() override { return fPlays; }
  void Prepare(int Frame) override { asked.push_back(Frame); }
  bool Ready(int Frame) override { return Frame != notReady; }
  bool ShowFrame(int Frame) override {
    shown.push_back({Frame, clock ? clock->Now() : -1});
    if (clock) clock->Spend(decodeMs);
    return Frame != failingFrame;
  }
  struct TShown {
    int Frame;
    int64_t At;
    bool operator==(const TShown&) const = default;
  };
  std::vector<TShown> shown;
  TFakeClock* clock = nullptr;
  int failingFrame = -1;
  int decodeMs = 0;  // what showing a frame costs
  int notReady = -1;  // a frame whose decode on the worker has not ended
  std::vector<int> asked;

 private:
  std::vector<int> fDelays;
  int fPlays;
};

using Shown = std::vector<TFakeFrames::TShown>;

TEST(AnimationPlayer, FramesFollowTheirDelaysAndFastDelaysPlayAtTenPerSecond) {
  TFakeClock clock;
  TFakeFrames frames({50, 0, 10, 200}, 0);
  frames.clock = &clock;
  TAnimationPlayer player(frames, clock);
  player.Play();
  clock.Advance(49);
  EXPECT_TRUE(frames.shown.empty());
  clock.Advance(1000);
  // 50 ms, then 100 for each of the fast delays, then 200, and round again.
  EXPECT_EQ(frames.shown, (Shown{{1, 50},
                                 {2, 150},
                                 {3, 250},
                                 {0, 450},
                                 {1, 500},
                                 {2, 600},
                                 {3, 700},
                                 {0, 900},
                                 {1, 950}}));
  EXPECT_TRUE(player.Playing());
  EXPECT_EQ(player.Plays(), 2);
}

// Each frame is due one delay after the one before was due: the decode time
// comes out of the delay, and a decode slower than the delay shows frames
// back to back without rushing the ones after it.
TEST(AnimationPlayer, FramesAreDueFromTheStartOfTheFrameBefore) {
  const struct {
    int DecodeMs;
    Shown Expected;
  } cases[] = {
      {30, {{1, 40}, {2, 80}, {3, 120}, {0, 160}, {1, 200}}},
      {0, {{1, 40}, {2, 80}, {3, 120}, {0, 160}, {1, 200}}},
      {50, {{1, 40}, {2, 90}, {3, 140}, {0, 190}}},
  };
  for (const auto& c : cases) {
    TFakeClock clock;
    TFakeFrames frames({40, 40, 40, 40}, 0);  // 25 frames a second
    frames.clock = &clock;
    frames.decodeMs = c.DecodeMs;
    TAnimationPlayer player(frames, clock);
    player.Play();
    clock.Advance(200);
    EXPECT_EQ(frames.shown, c.Expected) << "decode " << c.DecodeMs << " ms";
  }
}

TEST(AnimationPlayer, StopsOnTheLastFrameAfterItsPlays) {
  TFakeClock clock;
  TFakeFrames frames({100, 100, 100}, 2);
  TAnimationPlayer player(frames, clock);
  player.Play();
  clock.Advance(10000);
  // Frame 0 is on screen when playback starts: two plays show 1 2 0 1 2.
  std::vector<int> order;
  for (const auto& s : frames.shown) order.push_back(s.Frame);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1, 2}));
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.Frame(), 2);
  EXPECT_FALSE(clock.Pending());
}

TEST(AnimationPlayer, PausingHoldsTheFrameAndResumingWaitsItsDelay) {
  TFakeClock clock;
  TFakeFrames frames({100, 300}, 0);
  frames.clock = &clock;
  TAnimationPlayer player(frames, clock);
  player.Play();
  clock.Advance(150);  // frame 1 at 100
  player.SetPaused(true);
  clock.Advance(5000);
  EXPECT_EQ(frames.shown, (Shown{{1, 100}}));
  player.SetPaused(false);
  clock.Advance(300);
  EXPECT_EQ(frames.shown, (Shown{{1, 100}, {0, 5450}}));
}

TEST(AnimationPlayer, OneFrameOrAFailingFrameEndsPlayback) {
  TFakeClock clock;
  TFakeFrames still({100}, 0);
  TAnimationPlayer stillPlayer(still, clock);
  stillPlayer.Play();
  EXPECT_FALSE(stillPlayer.Playing());
  EXPECT_FALSE(clock.Pending());

  TFakeFrames broken({100, 100, 100}, 0);
  broken.failingFrame = 2;
  TAnimationPlayer player(broken, clock);
  player.Play();
  clock.Advance(1000);
  EXPECT_EQ(broken.shown.size(), 2u);
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.Frame(), 1);
}

// A frame still decoding on the worker when it is due: the frame before
// stays up, the frame is asked for, and it goes up when the worker says it
// is ready; the one after follows its delay from then, and the plays count
// once.
TEST(AnimationPlayer, AFrameNotYetDecodedGoesUpWhenReady) {
  TFakeClock clock;
  TFakeFrames frames({100, 100}, 2);
  frames.clock = &clock;
  TAnimationPlayer player(frames, clock);
  frames.notReady = 1;
  player.Play();
  EXPECT_EQ(frames.asked, (std::vector<int>{1}));
  clock.Advance(500);
  EXPECT_TRUE(frames.shown.empty());
  EXPECT_EQ(player.Frame(), 0);
  frames.notReady = -1;
  frames.OnReady();
  EXPECT_EQ(frames.shown, (Shown{{1, 500}}));
  // Late: the next goes up at once (its delay ran while it waited), then on time.
  clock.Advance(0);
  clock.Advance(100);
  EXPECT_EQ(frames.shown, (Shown{{1, 500}, {0, 500}, {1, 600}}));
  EXPECT_EQ(frames.asked, (std::vector<int>{1, 1, 0, 1, 0}));
  clock.Advance(1000);
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.Plays(), 2);
  frames.OnReady();  // a late report changes nothing
  EXPECT_EQ(frames.shown.size(), 3u);
}

}  // namespace
