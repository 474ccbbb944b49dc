// The animated zoom and the animated scroll, on the fake host's clock.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/view/viewfixture.h"

namespace {

constexpr int64_t kTick = 30;

class AnimationTest : public ViewTest {
 protected:
  AnimationTest() {
    RecordEvents();
    view.OnFinishSmoothTask = [this](TGlideView* v, TIESmoothTask Task) {
      log.push_back(Task == iestZoom ? "finish zoom" : "finish scroll");
      if (Task == iestZoom) {
        zoomFinishedAt.push_back(host.Now());
        EXPECT_FALSE(v->ZoomAnimationRunning()) << "the timer goes before the report";
      } else {
        EXPECT_FALSE(v->ScrollAnimationRunning());
      }
    };
  }

  // Runs the clock until the zoom animation has ended (or a minute has passed).
  void RunZoomToEnd() {
    for (int i = 0; i < 2000 && view.ZoomAnimationRunning(); ++i) host.Advance(kTick);
  }
  void RunScrollToEnd() {
    for (int i = 0; i < 2000 && view.ScrollAnimationRunning(); ++i) host.Advance(kTick);
  }

  // Ticks of an animation that started at time 0 and ended at End: the first
  // tick runs inside the request, the others every 30 ms.
  static int64_t TicksUntil(int64_t End) { return End / kTick + 1; }

  std::vector<int64_t> zoomFinishedAt;
};

}  // namespace

TEST_F(AnimationTest, GlidesTakeTheirCountOfTicksAndEndExactlyOnTheTarget) {
  struct Case {
    double from, to;
    int32_t n;
    int64_t ticks;
    double afterFirstTick;
  } cases[] = {
      {100, 200, 8, 36, 112.5},  // about 1.05 s
      {100, 3000, 8, 61, 462.5},    {100, 25, 8, 34, 90.625},
      {100, 200, 1, 2, 200},  // jumps at once, ends on the next tick
      {100, 200, 32, 147, 103.125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) +
                 " N=" + std::to_string(c.n));
    SetPicture(300, 200);
    view.SetZoom(c.from);
    view.SetGlidescaleValue(c.n);
    log.clear();
    zoomFinishedAt.clear();
    const int64_t start = host.Now();

    view.SetZoomSmooth(c.to, -1, -1);
    EXPECT_DOUBLE_EQ(view.Zoom(), c.afterFirstTick);
    EXPECT_TRUE(view.ZoomAnimationRunning());
    EXPECT_EQ(host.LiveTimers(kTick), 1);
    EXPECT_EQ(host.EnabledTimers(kTick), 1);

    RunZoomToEnd();
    ASSERT_EQ(zoomFinishedAt.size(), 1u);
    EXPECT_EQ(TicksUntil(zoomFinishedAt[0] - start), c.ticks);
    EXPECT_EQ(view.Zoom(), c.to);
    EXPECT_EQ(host.LiveTimers(kTick), 0) << "the timer is released at the end";
    // Every step is a full zoom change, and each stops the (idle) scroll.
    EXPECT_GE(Only("finish scroll").size(), size_t(c.ticks));
    host.Advance(1000);
    EXPECT_EQ(Only("finish zoom").size(), 1u);
  }
}

TEST_F(AnimationTest, ATargetWithinOnePointEndsBeforeTheRequestReturns) {
  SetPicture(300, 200);
  for (double target : {100.0, 100.8, 99.2}) {
    view.SetZoom(100);
    log.clear();
    view.SetZoomSmooth(target, -1, -1);
    EXPECT_EQ(Only("finish zoom").size(), 1u) << target;
    EXPECT_EQ(view.Zoom(), target);
    EXPECT_FALSE(view.ZoomAnimationRunning());
    EXPECT_EQ(host.LiveTimers(kTick), 0);
  }
}

TEST_F(AnimationTest, ASecondRequestRetargetsTheRunningGlideWithOneReport) {
  SetPicture(300, 200);
  view.SetZoomSmooth(200, -1, -1);
  host.Advance(5 * kTick);
  const double reached = view.Zoom();
  ASSERT_GT(reached, 150);
  view.SetZoomSmooth(50, -1, -1);
  EXPECT_EQ(view.Zoom(), reached) << "no extra step inside the retargeting call";
  EXPECT_EQ(view.GlidescaleDest(), 50);
  EXPECT_EQ(host.LiveTimers(kTick), 1);
  host.Advance(kTick);
  EXPECT_DOUBLE_EQ(view.Zoom(), reached - (reached - 50) / 8);
  RunZoomToEnd();
  EXPECT_EQ(view.Zoom(), 50);
  EXPECT_EQ(Only("finish zoom").size(), 1u);
}

TEST_F(AnimationTest, AZoomChangeFromElsewhereOnlyMovesTheStartOfTheNextStep) {
  SetPicture(300, 200);
  view.SetZoomSmooth(200, -1, -1);
  host.Advance(3 * kTick);
  view.SetZoom(150);  // the track bar, dragged during the glide
  host.Advance(kTick);
  EXPECT_DOUBLE_EQ(view.Zoom(), 150 + 50.0 / 8);
  RunZoomToEnd();
  EXPECT_EQ(view.Zoom(), 200);
}

TEST_F(AnimationTest, AResizeHandlerThatSnapsTheZoomInsideAStepDoesNotDerailTheGlide) {
  // The main window snaps the zoom to a whole percentage when a step makes the
  // scroll bars appear; the glide goes on from there.
  SetPicture(600, 400);
  int32_t snaps = 0;
  view.OnResize = [&](TGlideView* v) {
    const double r = std::nearbyint(v->Zoom());
    if (r != v->Zoom()) {
      ++snaps;
      v->SetZoom(r);
    }
  };
  view.SetZoomSmooth(400, -1, -1);
  RunZoomToEnd();
  EXPECT_GT(snaps, 0);
  EXPECT_EQ(view.Zoom(), 400);
  EXPECT_EQ(Only("finish zoom").size(), 1u);
  EXPECT_TRUE(host.Bar(iesbHorizontal).Visible);
}

TEST_F(AnimationTest, AHeldPrimaryButtonEndsTheGlideAfterThatTicksStep) {
  SetPicture(300, 200);
  view.SetZoomSmooth(200, -1, -1);
  host.Advance(2 * kTick);
  const double before = view.Zoom();
  host.SetPrimaryButtonDown(true);
  host.Advance(kTick);
  EXPECT_DOUBLE_EQ(view.Zoom(), before - (before - 200) / 8);
  EXPECT_FALSE(view.ZoomAnimationRunning());
  EXPECT_EQ(host.LiveTimers(kTick), 0);
  EXPECT_EQ(Only("finish zoom").size(), 1u);

  // Within one point of the target the button does not matter: it ends on it.
  view.SetZoomSmooth(view.Zoom() + 0.5, -1, -1);
  EXPECT_EQ(Only("finish zoom").size(), 2u);
  EXPECT_DOUBLE_EQ(view.Zoom(), before - (before - 200) / 8 + 0.5);
}

TEST_F(AnimationTest, StepDivisorsOfZeroAndBelow) {
  SetPicture(300, 200);
  // 0 when a glide is asked for: the zoom jumps, nothing is reported.
  view.SetGlidescaleValue(0);
  view.SetZoomSmooth(150, -1, -1);
  EXPECT_EQ(view.Zoom(), 150);
  EXPECT_TRUE(Only("finish zoom").empty());
  EXPECT_EQ(host.LiveTimers(kTick), 0);

  // Negative when asked for: the glide ends at once, at its target, reported.
  view.SetGlidescaleValue(-4);
  view.SetZoomSmooth(300, -1, -1);
  EXPECT_EQ(view.Zoom(), 300);
  EXPECT_EQ(Only("finish zoom").size(), 1u);
  EXPECT_EQ(host.LiveTimers(kTick), 0);

  // Set to 0 or below while a glide runs: the next tick ends it at its target.
  for (int32_t bad : {0, -1}) {
    log.clear();
    view.SetGlidescaleValue(8);
    view.SetZoomSmooth(100, -1, -1);
    host.Advance(kTick);
    ASSERT_TRUE(view.ZoomAnimationRunning());
    view.SetGlidescaleValue(bad);
    host.Advance(kTick);
    EXPECT_EQ(view.Zoom(), 100) << bad;
    EXPECT_FALSE(view.ZoomAnimationRunning()) << bad;
    EXPECT_EQ(Only("finish zoom").size(), 1u) << bad;
    view.SetZoom(300);
  }

  // A new request with divisor 0 while a glide runs: the new target at once,
  // and the running glide ends there (it does not jump back to its old target).
  log.clear();
  view.SetGlidescaleValue(8);
  view.SetZoomSmooth(100, -1, -1);
  view.SetGlidescaleValue(0);
  view.SetZoomSmooth(250, -1, -1);
  EXPECT_EQ(view.Zoom(), 250);
  EXPECT_FALSE(view.ZoomAnimationRunning());
  host.Advance(10 * kTick);
  EXPECT_EQ(view.Zoom(), 250);
  EXPECT_EQ(Only("finish zoom").size(), 1u);
}

TEST_F(AnimationTest, ATargetTheViewWouldRefuseLeavesTheGlideAlone) {
  SetPicture(300, 200);
  view.SetZoomSmooth(200, -1, -1);
  for (double bad : {0.0, -10.0, double(NAN), double(INFINITY)}) view.SetZoomSmooth(bad, 5, 5);
  EXPECT_EQ(view.GlidescaleDest(), 200);
  EXPECT_EQ(view.GlidescalePos(), (TPoint{-1, -1}));
  RunZoomToEnd();
  EXPECT_EQ(view.Zoom(), 200);
  EXPECT_EQ(Only("finish zoom").size(), 1u);
}

TEST_F(AnimationTest, TheFinishHandlerMayStartTheNextGlide) {
  SetPicture(300, 200);
  std::vector<double> targets = {300, 120};
  view.OnFinishSmoothTask = [&](TGlideView* v, TIESmoothTask Task) {
    if (Task != iestZoom) return;
    log.push_back("finish zoom " + Num(v->Zoom()));
    if (targets.empty()) return;
    const double next = targets.front();
    targets.erase(targets.begin());
    v->SetZoomSmooth(next, -1, -1);
  };
  view.SetZoomSmooth(200, -1, -1);
  RunZoomToEnd();
  EXPECT_EQ(Only("finish zoom"),
            (std::vector<std::string>{"finish zoom 200", "finish zoom 300", "finish zoom 120"}));
  EXPECT_EQ(host.LiveTimers(kTick), 0);
}

TEST_F(AnimationTest, AGlideAboutAControlPointKeepsThatPointInPlace) {
  SetPicture(2000, 1000);  // 100 %: both bars shown
  view.SetViewXY(300, 200);
  view.CalcRenderGeometry();  // as the next paint does
  const int32_t bx = view.XScr2Bmp(100);
  const int32_t by = view.YScr2Bmp(60);
  view.SetZoomSmooth(200, 100, 60);
  EXPECT_EQ(view.GlidescalePos(), (TPoint{100, 60}));
  RunZoomToEnd();
  EXPECT_EQ(view.Zoom(), 200);
  view.CalcRenderGeometry();
  // The picture is drawn from whole picture pixels, so the point may be one off.
  EXPECT_NEAR(view.XScr2Bmp(100), bx, 1);
  EXPECT_NEAR(view.YScr2Bmp(60), by, 1);
}

TEST_F(AnimationTest, TheViewReleasesARunningTimerWhenItGoes) {
  TFakeViewHost h;
  {
    TGlideView v(h);
    h.Attach(&v);
    v.SetZoomSmooth(300, -1, -1);
    ASSERT_EQ(h.LiveTimers(kTick), 1);
  }
  EXPECT_EQ(h.LiveTimers(), 0) << "every timer of the view goes with it";
  h.Attach(nullptr);
  h.Advance(1000);  // a released timer delivers nothing
}

// --- the animated scroll ----------------------------------------------------------

TEST_F(AnimationTest, AnAnimatedScrollEndsWhenAStepMakesNoProgress) {
  SetPicture(2000, 300);  // only the width overflows: the origin can reach 1293
  log.clear();
  view.SetViewXYSmooth(100, 0);
  EXPECT_EQ(view.ViewX(), 12) << "Round(0 + 100 / 8): 12.5 goes to the even 12";
  EXPECT_EQ(host.LiveTimers(kTick), 1);
  int64_t endedAt = -1;
  view.OnFinishSmoothTask = [&](TGlideView*, TIESmoothTask Task) {
    if (Task == iestScroll) endedAt = host.Now();
  };
  RunScrollToEnd();
  EXPECT_EQ(view.ViewX(), 96);
  EXPECT_EQ(view.ViewY(), 0);
  EXPECT_EQ(TicksUntil(endedAt), 24);
  EXPECT_EQ(host.LiveTimers(kTick), 0);
  EXPECT_EQ(host.Bar(iesbHorizontal).Position, view.ScrollBarPositionFor(iesbHorizontal));
}

TEST_F(AnimationTest, AnAnimatedScrollBeyondTheLimitsStopsAtTheLimit) {
  SetPicture(2000, 300);
  int32_t mx, my;
  view.GetMaxViewXY(mx, my);
  view.SetViewXYSmooth(100000, 5000);
  RunScrollToEnd();
  EXPECT_EQ(view.ViewX(), mx);
  EXPECT_EQ(view.ViewY(), 0);
  EXPECT_EQ(Only("finish scroll").size(), 1u);
}

TEST_F(AnimationTest, AnAnimatedScrollIsRetargetedStoppedByAZoomAndByAHeldButton) {
  SetPicture(3000, 3000);
  view.SetViewXYSmooth(800, 800);
  host.Advance(2 * kTick);
  view.SetViewXYSmooth(0, 800);  // retargets; the x origin now comes back
  host.Advance(20 * kTick);
  EXPECT_LT(view.ViewX(), 20);
  EXPECT_GT(view.ViewY(), 700);
  ASSERT_TRUE(view.ScrollAnimationRunning());

  log.clear();
  view.SetZoom(120);  // every zoom change stops the scroll
  EXPECT_FALSE(view.ScrollAnimationRunning());
  EXPECT_EQ(host.LiveTimers(kTick), 0);
  EXPECT_EQ(log.front(), "finish scroll");

  view.SetViewXYSmooth(1500, 1500);
  const int32_t x = view.ViewX();
  host.SetPrimaryButtonDown(true);
  host.Advance(kTick);
  EXPECT_GT(view.ViewX(), x) << "the held button ends the scroll after its step";
  EXPECT_FALSE(view.ScrollAnimationRunning());
}

TEST_F(AnimationTest, ScrollDivisorsOfZeroAndBelowMoveAtOnce) {
  SetPicture(2000, 2000);
  view.SetSmoothScrollValue(0);
  log.clear();
  view.SetViewXYSmooth(300, 200);
  EXPECT_EQ(view.ViewX(), 300);
  EXPECT_EQ(view.ViewY(), 200);
  EXPECT_TRUE(Only("finish scroll").empty());

  view.SetSmoothScrollValue(-2);
  view.SetViewXYSmooth(kIEKeepViewCoordinate, 50);  // keeps x
  EXPECT_EQ(view.ViewX(), 300);
  EXPECT_EQ(view.ViewY(), 50);
  EXPECT_EQ(Only("finish scroll").size(), 1u);

  view.SetSmoothScrollValue(8);
  view.SetViewXYSmooth(kIEKeepViewCoordinate, 500);
  view.SetSmoothScrollValue(0);  // while running: the next tick ends it there
  host.Advance(kTick);
  EXPECT_EQ(view.ViewX(), 300);
  EXPECT_EQ(view.ViewY(), 500);
  EXPECT_FALSE(view.ScrollAnimationRunning());
}
