// The update sequence, the size-change order, the lock counters, auto-fit
// suspension, the start-up picture and the input component's link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "tests/view/viewfixture.h"

namespace {
constexpr double kFit1024x768 = 437 / 7.68;

std::vector<std::string> Without(std::vector<std::string> Log, const std::string& Entry) {
  std::erase(Log, Entry);
  return Log;
}
}  // namespace

using UpdateTest = ViewTest;

TEST_F(UpdateTest, AZoomChangeStopsTheScrollAnnouncesAndReportsInOrder) {
  SetPicture(300, 200);
  RecordEvents();
  view.SetZoom(150);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "finish scroll");
  EXPECT_EQ(log[1], "changing 2 150");
  EXPECT_EQ(log.back(), "change 1");
  // The centre-keeping step stops the scroll once more.
  EXPECT_EQ(Only("finish scroll").size(), 2u);
  EXPECT_TRUE(view.TempDisableAutoFit());
  EXPECT_EQ(view.ViewStable(), view.DelayZoomTime());
  EXPECT_EQ(view.LockPaintCount(), 0);
  EXPECT_EQ(view.UpdateReason(), ieurDefault);
}

TEST_F(UpdateTest, ScrollBarsAppearingInsideUpdateRaiseOnResizeWithTheNewZoom) {
  SetPicture(1024, 768);
  view.Fit(true, 0);
  ASSERT_FALSE(host.Bar(iesbVertical).Visible);
  RecordEvents();
  view.SetZoom(200);
  const auto resizes = Only("resize");
  ASSERT_FALSE(resizes.empty());
  EXPECT_EQ(resizes.front().substr(0, 11), "resize 200 ");
  // Raised before the zoom change returns.
  const auto firstResize = std::find(log.begin(), log.end(), resizes.front());
  const auto change = std::find(log.begin(), log.end(), "change 1");
  EXPECT_LT(firstResize, change);
  EXPECT_EQ(resizes.back(), "resize 200 690x420") << "both bars end up shown";
  EXPECT_TRUE(host.Bar(iesbHorizontal).Visible);
  EXPECT_TRUE(host.Bar(iesbVertical).Visible);
}

TEST_F(UpdateTest, FitRaisesOnResizeWithTheOldZoomBeforeComputingTheFit) {
  SetPicture(1024, 768);  // 100 %, both bars shown
  RecordEvents();
  view.Fit(true, 0);
  const auto resizes = Only("resize");
  ASSERT_GE(resizes.size(), 2u);
  // Hiding the bars is the first size change; the view's own update at the old
  // zoom shows them again, and the fit zoom hides them for good.
  EXPECT_EQ(resizes.front(), "resize 100 707x437");
  EXPECT_EQ(resizes.back(), "resize " + Num(kFit1024x768) + " 707x437");
  const auto changing = std::find(log.begin(), log.end(), "changing 2 " + Num(kFit1024x768));
  EXPECT_LT(std::find(log.begin(), log.end(), resizes.front()), changing);
}

TEST_F(UpdateTest, AWindowResizeRaisesOnResizeAfterTheViewsOwnUpdate) {
  view.SetAutoShrink(true);
  SetPicture(1024, 768);
  ASSERT_DOUBLE_EQ(view.Zoom(), kFit1024x768);
  RecordEvents();
  host.ResizeInLayout(512, 400);
  // min(512 / 10.24, 400 / 7.68) = 50: auto-fit ran before the event.
  EXPECT_EQ(Without(log, "finish scroll"),
            (std::vector<std::string>{"changing 2 " + Num(kFit1024x768), "change 0",
                                      "resize 50 512x400"}));
}

TEST_F(UpdateTest, AResizeInALayoutPassRaisesOnResizeOnceEvenWhenBarsChange) {
  SetPicture(800, 500);
  ASSERT_TRUE(host.Bar(iesbVertical).Visible);
  RecordEvents();
  host.ResizeInLayout(900, 600);  // the picture now fits: the bars go
  EXPECT_EQ(Only("resize"), (std::vector<std::string>{"resize 100 900x600"}));
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
  EXPECT_GT(host.SizeNotifications(), 1);
}

TEST_F(UpdateTest, AResizeOutsideALayoutPassRaisesOnResizeBeforeUpdating) {
  SetPicture(800, 500);
  std::vector<bool> barsWhenRaised;
  view.OnResize = [&](TGlideView*) { barsWhenRaised.push_back(host.Bar(iesbVertical).Visible); };
  host.Resize(900, 600);
  // Raised at once, before the update hid the bars; hiding each bar is a
  // further size change with its own event (horizontal first).
  EXPECT_EQ(barsWhenRaised, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
}

TEST_F(UpdateTest, AHandlerMayChangeTheZoomFromInsideAnUpdate) {
  // The main window snaps a fit zoom to a whole percentage from its resize
  // handler; that nested zoom change must run to its end and win.
  SetPicture(1024, 768);
  view.OnResize = [](TGlideView* v) {
    const double r = std::nearbyint(v->Zoom());
    if (r != v->Zoom()) v->SetZoom(r);
  };
  view.Fit(true, 0);
  EXPECT_EQ(view.Zoom(), 57);
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
  EXPECT_FALSE(view.TempDisableAutoFit());
  EXPECT_FALSE(view.IsUpdating());
  EXPECT_EQ(view.LockPaintCount(), 0);
}

TEST_F(UpdateTest, UpdateReportsAnOriginBeyondTheNewLimits) {
  SetPicture(2000, 2000);
  view.SetViewXY(1000, 1000);
  RecordEvents();
  host.ResizeInLayout(1500, 1500);
  int32_t mx, my;
  view.GetMaxViewXY(mx, my);
  EXPECT_EQ(view.ViewX(), mx);
  EXPECT_EQ(view.ViewY(), my);
  const std::vector<std::string> expected{"changing 0 " + std::to_string(mx),
                                          "changing 1 " + std::to_string(my), "change 0"};
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), expected);
}

TEST_F(UpdateTest, LockUpdateMakesUpdateANoOpUntilUnlocked) {
  EXPECT_EQ(view.LockUpdate(), 1);
  EXPECT_EQ(view.LockUpdate(), 2);
  SetPicture(1000, 1000);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
  EXPECT_EQ(view.UnlockUpdate(), 1);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
  EXPECT_EQ(view.UnlockUpdate(), 0);
  EXPECT_TRUE(host.Bar(iesbVertical).Visible);
  EXPECT_EQ(view.UnlockUpdate(), 0);  // stops at 0
}

TEST_F(UpdateTest, UnlockPaintUpdatesAndNPUnlockPaintDoesNot) {
  SetPicture(300, 200);
  view.LockPaint();
  view.LockPaint();
  view.IEBitmap()->Allocate(1000, 1000, ie24RGB, clWhite);
  EXPECT_EQ(view.NPUnlockPaint(), 1);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
  EXPECT_EQ(view.UnlockPaint(), 0);
  EXPECT_TRUE(host.Bar(iesbVertical).Visible);
  EXPECT_EQ(view.NPUnlockPaint(), 0);
  EXPECT_EQ(view.UnlockPaint(), 0);
}

TEST_F(UpdateTest, UpdateInvalidatesAndFlagsTheBackBuffer) {
  SetPicture(300, 200);
  const int32_t before = host.InvalidateCount();
  view.Update();
  EXPECT_EQ(host.InvalidateCount(), before + 1);
  EXPECT_TRUE(view.UpdateBackBuffer());
  EXPECT_TRUE(view.FullUpdateRequest());
  EXPECT_FALSE(view.IsUpdating());
}

TEST_F(UpdateTest, AUserZoomSuspendsAutoFitUntilAFitOrANewPicture) {
  view.SetAutoShrink(true);
  SetPicture(1024, 768);
  view.SetZoom(80);
  EXPECT_TRUE(view.TempDisableAutoFit());
  host.ResizeInLayout(800, 500);
  EXPECT_EQ(view.Zoom(), 80);

  // A new picture: the load's own update still sees the suspension, the
  // image-change report lifts it, and the next update fits.
  view.IEBitmap()->Allocate(2048, 1536, ie24RGB, clWhite);
  view.IOUpdateView();
  EXPECT_EQ(view.Zoom(), 80);
  view.IOImageChanged();
  EXPECT_FALSE(view.TempDisableAutoFit());
  view.Update();
  EXPECT_DOUBLE_EQ(view.Zoom(), 500 / 15.36);

  view.SetZoom(30);
  view.SetAutoShrink(true);  // writing the flag lifts the suspension too
  EXPECT_FALSE(view.TempDisableAutoFit());
}

TEST_F(UpdateTest, WithDisableAutoFitWhenZoomAUserZoomClearsTheFlags) {
  view.SetDisplayOptions(view.DisplayOptions() | iedoDisableAutoFitWhenZoom);
  view.SetAutoFit(true);
  SetPicture(300, 200);
  view.SetZoom(50);
  EXPECT_FALSE(view.AutoShrink());
  EXPECT_FALSE(view.AutoStretch());
  EXPECT_FALSE(view.TempDisableAutoFit());
  view.SetAutoShrink(true);  // with this option setting the flag refits at once
  EXPECT_EQ(view.Zoom(), 100);
}

TEST_F(UpdateTest, TheLoadsOwnUpdateRunsWithReasonIO) {
  SetPicture(300, 200);
  TIEUpdateReason seen = ieurDefault;
  view.OnResize = [&](TGlideView* v) { seen = v->UpdateReason(); };
  view.IEBitmap()->Allocate(1000, 1000, ie24RGB, clWhite);
  view.IOUpdateView();
  EXPECT_EQ(seen, ieurIO);
  EXPECT_EQ(view.UpdateReason(), ieurDefault);
  EXPECT_EQ(view.IOTargetBitmap(), view.IEBitmap());
  view.IEBitmap()->SetModified(true);
  view.IOClearModified();
  EXPECT_FALSE(view.IEBitmap()->Modified());
}

TEST_F(UpdateTest, PostedTasksRunOnTheHostsThread) {
  int ran = 0;
  std::thread worker([&] { view.PostToViewThread([&] { ++ran; }); });
  worker.join();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(host.RunPostedTasks(), 1);
  EXPECT_EQ(ran, 1);
}

TEST_F(UpdateTest, WhileLoadingEverySizeChangeRecreatesAWhiteStartPicture) {
  view.SetLegacyBitmap(true);
  EXPECT_EQ(view.IEBitmap()->Location(), ieTBitmap);
  RecordEvents();
  view.BeginLoading();
  host.Resize(300, 100);
  host.ResizeInLayout(707, 437);
  TIEBitmap* pic = view.IEBitmap();
  EXPECT_EQ(pic->Width(), 707);
  EXPECT_EQ(pic->Height(), 437);
  EXPECT_EQ(pic->PixelFormat(), ie24RGB);
  for (int32_t row : {0, 436}) {
    const uint8_t* line = pic->GetScanline(row);
    EXPECT_TRUE(std::all_of(line, line + 707 * 3, [](uint8_t b) { return b == 255; })) << row;
  }
  EXPECT_FALSE(pic->Modified());
  EXPECT_TRUE(log.empty()) << "nothing is raised while the design is applied";
  view.Loaded();
  EXPECT_EQ(view.Zoom(), 100);
  EXPECT_EQ(view.OffsetX(), 0);
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);

  host.ResizeInLayout(900, 600);  // after loading the picture stays
  EXPECT_EQ(pic->Width(), 707);
  EXPECT_EQ(view.OffsetX(), (900 - 707) / 2);
}

TEST_F(UpdateTest, EndScrollAnimationReportsEvenWhenNothingScrolls) {
  RecordEvents();
  view.EndScrollAnimation();
  EXPECT_EQ(log, (std::vector<std::string>{"finish scroll"}));
  view.OnFinishSmoothTask = nullptr;
  view.EndScrollAnimation();  // no handler: nothing to report to
}

TEST_F(UpdateTest, AnAnimatedZoomEndsAtItsTargetWithOneReport) {
  SetPicture(300, 200);
  RecordEvents();
  view.SetZoomSmooth(200, -1, -1);
  host.Advance(5000);
  EXPECT_EQ(view.Zoom(), 200);
  EXPECT_EQ(Only("finish zoom").size(), 1u);

  log.clear();
  view.SetGlidescaleValue(0);  // no animation: the zoom jumps, no report
  view.SetZoomSmooth(50, -1, -1);
  host.Advance(5000);
  EXPECT_EQ(view.Zoom(), 50);
  EXPECT_TRUE(Only("finish zoom").empty());
}
