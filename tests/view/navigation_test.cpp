// Scroll commands and bars, the mouse wheel, the keys and the zoom steps.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/view/viewfixture.h"

namespace {
constexpr double kFit1024x768 = 437 / 7.68;  // 56.90 in the 707 x 437 view
}  // namespace

using NavigationTest = ViewTest;

TEST_F(NavigationTest, LineAndPageStepsFollowTheZoomAndTheParameters) {
  struct Case {
    double zoom;
    int32_t lineStep, pageStep;
    int32_t line, page;  // expected moves in screen pixels
  } cases[] = {
      {400, -1, -1, 4, 690},  // a line is one picture pixel; a page the image area
      {100, -1, -1, 1, 690}, {57, -1, -1, 1, 690},  // below 100 %: one screen pixel
      {250, -1, -1, 2, 690}, {400, 3, 5, 12, 20},   // set steps count in picture pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    SetPicture(4000, 4000);
    view.SetZoom(c.zoom);
    view.HScrollBarParams() = TIEScrollBarParams{c.lineStep, c.pageStep, true};
    ASSERT_EQ(view.ImageAreaWidth(), 690);
    view.SetViewX(500);
    ASSERT_EQ(view.ViewX(), 500);
    const int32_t y = view.ViewY();
    EXPECT_TRUE(view.DoHorizScroll(iescLineDown, 0));
    EXPECT_EQ(view.ViewX(), 500 + c.line);
    EXPECT_TRUE(view.DoHorizScroll(iescLineUp, 0));
    EXPECT_EQ(view.ViewX(), 500);
    EXPECT_TRUE(view.DoHorizScroll(iescPageDown, 0));
    EXPECT_EQ(view.ViewX(), 500 + c.page);
    EXPECT_TRUE(view.DoHorizScroll(iescPageUp, 0));
    EXPECT_EQ(view.ViewX(), 500);
    EXPECT_EQ(view.ViewY(), y) << "a horizontal command leaves y alone";
  }
}

TEST_F(NavigationTest, ScrollCommandsStayWithinTheLimitsAndReportMovement) {
  SetPicture(2000, 1500);
  int32_t mx, my;
  view.GetMaxViewXY(mx, my);
  EXPECT_TRUE(view.DoVertScroll(iescBottom, 0));
  EXPECT_EQ(view.ViewY(), my);
  EXPECT_FALSE(view.DoVertScroll(iescLineDown, 0)) << "clamped: nothing moved";
  EXPECT_FALSE(view.DoVertScroll(iescEndScroll, 0));
  EXPECT_TRUE(view.DoVertScroll(iescTop, 0));
  EXPECT_EQ(view.ViewY(), 0);
  EXPECT_FALSE(view.DoVertScroll(iescPageUp, 0));
  EXPECT_TRUE(view.DoVertScroll(iescPosition, 333));
  EXPECT_EQ(view.ViewY(), 333);
  // The value that tells SetViewXY to keep a coordinate is just far too low here.
  EXPECT_TRUE(view.DoVertScroll(iescPosition, kIEKeepViewCoordinate));
  EXPECT_EQ(view.ViewY(), 0);
  EXPECT_TRUE(view.DoHorizScroll(iescPosition, 2147483647));
  EXPECT_EQ(view.ViewX(), mx);
  // The bars show the origin.
  EXPECT_EQ(host.Bar(iesbHorizontal).Position, view.ScrollBarPositionFor(iesbHorizontal));
}

TEST_F(NavigationTest, ScrollBarActionsBecomeScrollCommands) {
  SetPicture(2000, 1500);  // 100 %: both bars
  const double rx = view.RXScroll();
  ASSERT_GT(rx, 0.01);
  struct Case {
    TIEScrollBarCode code;
    int32_t thumb;
    int32_t expectedX;
  } cases[] = {
      {iesbcLineDown, 0, 501},
      {iesbcLineUp, 0, 499},
      {iesbcPageDown, 0, 500 + 690},
      {iesbcPageUp, 0, 0},
      {iesbcTop, 0, 0},
      {iesbcBottom, 0, 2001 - 690},  // clearly overflowing: one pixel more
      {iesbcEndScroll, 0, 500},
      {iesbcThumbTrack, 10000, int32_t(std::nearbyint(10000 * rx))},
      {iesbcThumbPosition, 20000, int32_t(std::nearbyint(20000 * rx))},
      {iesbcThumbPosition, 65535, 2001 - 690},  // clamped
  };
  for (const auto& c : cases) {
    view.SetViewX(500);
    view.ScrollBarAction(iesbHorizontal, c.code, c.thumb);
    EXPECT_EQ(view.ViewX(), c.expectedX) << c.code;
    EXPECT_EQ(host.Bar(iesbHorizontal).Position, view.ScrollBarPositionFor(iesbHorizontal))
        << c.code;
  }

  // Without tracking, dragging the thumb waits for the release.
  view.SetViewY(0);
  view.VScrollBarParams().Tracking = false;
  EXPECT_FALSE(view.ScrollBarAction(iesbVertical, iesbcThumbTrack, 30000));
  EXPECT_EQ(view.ViewY(), 0);
  EXPECT_TRUE(view.ScrollBarAction(iesbVertical, iesbcThumbPosition, 30000));
  EXPECT_EQ(view.ViewY(), int32_t(std::nearbyint(30000 * view.RYScroll())));
}

TEST_F(NavigationTest, TheWheelZoomsByEightPercentOfTheZoom) {
  SetPicture(1024, 768);
  struct Case {
    double zoom;
    int32_t delta;
    double expected;
  } cases[] = {
      {57, -kIEWheelDelta, 62},  // toward the user: Round(57 * 8 / 100) = 5 more
      {57, kIEWheelDelta, 52},   // away: 5 less
      {100, -kIEWheelDelta, 108},
      {10, kIEWheelDelta, 9},  // at least one point
      {1, kIEWheelDelta, 1},   // 0 is refused
      {56.9, -kIEWheelDelta, 61.9},
      {57, -2 * kIEWheelDelta, 67},  // a coalesced event of two notches
  };
  for (const auto& c : cases) {
    view.SetZoom(c.zoom);
    EXPECT_TRUE(view.MouseWheel(c.delta, 10, 10, 0));
    EXPECT_DOUBLE_EQ(view.Zoom(), c.expected) << c.zoom << " " << c.delta;
  }
}

TEST_F(NavigationTest, WheelParametersAndLimits) {
  SetPicture(1024, 768);
  view.SetZoom(100);
  std::vector<double> zoomIns, zoomOuts;
  view.OnZoomIn = [&](TGlideView*, double z) { zoomIns.push_back(z); };
  view.OnZoomOut = [&](TGlideView*, double z) { zoomOuts.push_back(z); };

  view.SetMaxZoom(104);
  view.MouseWheel(-kIEWheelDelta, 0, 0, 0);
  EXPECT_EQ(view.Zoom(), 104);
  view.SetMaxZoom(0);

  view.MouseWheelParams().InvertDirection = true;
  view.MouseWheel(-kIEWheelDelta, 0, 0, 0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 96);
  view.MouseWheelParams().InvertDirection = false;

  view.MouseWheelParams().Variation = iemwAbsolute;
  view.MouseWheelParams().Value = 20;
  view.MouseWheel(kIEWheelDelta, 0, 0, 0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 76);
  EXPECT_EQ(zoomIns, (std::vector<double>{104}));
  EXPECT_EQ(zoomOuts, (std::vector<double>{96, 76}));

  // Ctrl picks the alternative parameters only when they do something.
  view.MouseWheel(kIEWheelDelta, 0, 0, ssCtrl);
  EXPECT_DOUBLE_EQ(view.Zoom(), 56);
  view.MouseWheelParamsAlt().Action = iemwNone;
  view.MouseWheelParams().Action = iemwNone;
  EXPECT_FALSE(view.MouseWheel(kIEWheelDelta, 0, 0, 0));
  EXPECT_DOUBLE_EQ(view.Zoom(), 56);
}

TEST_F(NavigationTest, FineWheelsAddUpToWholeNotches) {
  SetPicture(1024, 768);
  view.SetZoom(100);
  for (int i = 0; i < 3; ++i) view.MouseWheel(-40, 0, 0, 0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 108);
  view.MouseWheel(-60, 0, 0, 0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 108) << "half a notch";
  view.MouseWheel(60, 0, 0, 0);  // the other way starts afresh
  EXPECT_DOUBLE_EQ(view.Zoom(), 108);
  view.MouseWheel(60, 0, 0, 0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 99);
  // A hostile delta does a bounded number of steps.
  view.MouseWheel(-2147483647, 0, 0, 0);
  EXPECT_LT(view.Zoom(), 300);
}

TEST_F(NavigationTest, TheWheelCanZoomAboutTheCursorOrScroll) {
  SetPicture(2000, 1000);
  view.SetViewXY(300, 200);
  view.CalcRenderGeometry();  // as the next paint does
  const int32_t bx = view.XScr2Bmp(150), by = view.YScr2Bmp(90);
  view.MouseWheelParams().ZoomPosition = iemwMouse;
  view.MouseWheel(-kIEWheelDelta, 150, 90, 0);
  EXPECT_EQ(view.Zoom(), 108);
  view.CalcRenderGeometry();
  // The picture is drawn from whole picture pixels, so the point may be one off.
  EXPECT_NEAR(view.XScr2Bmp(150), bx, 1);
  EXPECT_NEAR(view.YScr2Bmp(90), by, 1);

  view.SetZoom(100);
  view.SetViewXY(300, 200);
  view.MouseWheelParams().Action = iemwVScroll;
  view.MouseWheel(-kIEWheelDelta, 0, 0, 0);  // toward the user: down by 8 % of the area
  EXPECT_EQ(view.ViewY(), 200 + 420 * 8 / 100);
  view.MouseWheel(kIEWheelDelta, 0, 0, ssAlt);  // Alt: sideways
  EXPECT_EQ(view.ViewX(), 300 - 690 * 8 / 100);
  view.MouseWheelParams().Variation = iemwAbsolute;
  view.MouseWheelParams().Value = 3;
  view.SetZoom(400);
  const int32_t y = view.ViewY();
  view.MouseWheel(-kIEWheelDelta, 0, 0, 0);
  EXPECT_EQ(view.ViewY(), y + 12) << "three picture pixels at 400 %";
}

TEST_F(NavigationTest, ZoomInAndOutStepThroughTheLevels) {
  // The start picture's fit zoom is 100 itself, so it never steps in between.
  SetPicture(707, 437);
  std::vector<double> ins, outs;
  for (int i = 0; i < 7; ++i) {
    view.ZoomIn();
    ins.push_back(view.Zoom());
  }
  EXPECT_EQ(ins, (std::vector<double>{150, 200, 300, 400, 500, 750, 1000}));
  view.SetZoom(100);
  for (int i = 0; i < 8; ++i) {
    view.ZoomOut();
    outs.push_back(view.Zoom());
  }
  EXPECT_EQ(outs, (std::vector<double>{75, 50, 33, 25, 10, 5, 1, 1}));

  struct Case {
    double from, in, out;
  } cases[] = {{1234, 1250, 1000}, {510, 750, 500}, {500, 750, 400},   {200, 300, 150},
               {149.5, 150, 100},  {0.5, 1, 1},     {3000, 3250, 2750}};
  for (const auto& c : cases) {
    view.SetZoom(c.from);
    view.ZoomIn();
    EXPECT_EQ(view.Zoom(), c.in) << c.from;
    view.SetZoom(c.from);
    view.ZoomOut();
    EXPECT_EQ(view.Zoom(), c.out) << c.from;
  }

  view.SetMaxZoom(400);
  view.SetZoom(300);
  view.ZoomIn();
  view.ZoomIn();
  EXPECT_EQ(view.Zoom(), 400);
}

TEST_F(NavigationTest, TheFitZoomTakesThePlaceOfTheNextLevelInBetween) {
  SetPicture(1024, 768);
  std::vector<double> outs;
  for (int i = 0; i < 4; ++i) {
    view.ZoomOut();
    outs.push_back(view.Zoom());
  }
  EXPECT_EQ(outs, (std::vector<double>{75, kFit1024x768, 50, 33}));
  std::vector<double> ins;
  for (int i = 0; i < 4; ++i) {
    view.ZoomIn();
    ins.push_back(view.Zoom());
  }
  EXPECT_EQ(ins, (std::vector<double>{50, kFit1024x768, 75, 100}));

  // Fit and full size only.
  view.SetZoom(20);
  view.ZoomIn(true);
  EXPECT_EQ(view.Zoom(), kFit1024x768);
  view.ZoomIn(true);
  EXPECT_EQ(view.Zoom(), 100);
  view.ZoomIn(true);
  EXPECT_EQ(view.Zoom(), 100);
  view.ZoomOut(true);
  EXPECT_EQ(view.Zoom(), kFit1024x768);
}

TEST_F(NavigationTest, ZoomStepsAtHugeZoomsNeverJumpAcrossTheRange) {
  // The whole part of these zooms does not fit the step arithmetic's integers;
  // a step must neither wrap round (to the fit zoom, 56.9 here) nor go the
  // wrong way.
  SetPicture(1024, 768);
  struct Case {
    double from, in, out;
  } cases[] = {{1e15, 1e15 + 250, 1e15 - 250},
               {9007199254740992.0, 9007199254740992.0, 9007199254740750.0},
               {1e19, 1e19, 1e19},
               {1e300, 1e300, 1e300}};
  for (const auto& c : cases) {
    view.SetZoom(c.from);
    ASSERT_EQ(view.Zoom(), c.from);
    view.ZoomIn();
    EXPECT_EQ(view.Zoom(), c.in) << c.from;
    view.SetZoom(c.from);
    view.ZoomOut();
    EXPECT_EQ(view.Zoom(), c.out) << c.from;
  }
}

TEST_F(NavigationTest, ArrowKeysScrollAndControlKeysZoom) {
  SetPicture(2000, 1500);
  view.SetViewXY(100, 100);
  struct Case {
    TIEViewKey key;
    TShiftState shift;
    int32_t x, y;
  } moves[] = {
      {iekRight, 0, 101, 100},  {iekDown, 0, 101, 101},       {iekLeft, ssShift, 91, 101},
      {iekUp, ssShift, 91, 91}, {iekRight, ssShift, 101, 91}, {iekLeft, 0, 100, 91},
  };
  for (const auto& c : moves) {
    EXPECT_TRUE(view.KeyDown(c.key, c.shift));
    EXPECT_EQ(view.ViewX(), c.x) << c.key;
    EXPECT_EQ(view.ViewY(), c.y) << c.key;
  }
  view.SetViewXY(0, 0);
  EXPECT_TRUE(view.KeyDown(iekUp, ssShift));  // at the limit: taken, nothing moves
  EXPECT_EQ(view.ViewY(), 0);

  EXPECT_TRUE(view.KeyDown(iekPlus, ssCtrl));
  EXPECT_EQ(view.Zoom(), 150);
  EXPECT_TRUE(view.KeyDown(iekPlus, ssCtrl | ssShift));  // + is a shifted = on many layouts
  EXPECT_EQ(view.Zoom(), 200);
  EXPECT_TRUE(view.KeyDown(iekMinus, ssCtrl));
  EXPECT_EQ(view.Zoom(), 150);
  EXPECT_FALSE(view.KeyDown(iekPlus, 0));
  EXPECT_FALSE(view.KeyDown(iekMinus, ssCtrl | ssAlt));
  EXPECT_FALSE(view.KeyDown(iekOther, ssCtrl));
  EXPECT_EQ(view.Zoom(), 150);

  EXPECT_TRUE(view.KeyDown(iekZero, ssCtrl));  // not 100: to 100
  EXPECT_EQ(view.Zoom(), 100);
  EXPECT_TRUE(view.KeyDown(iekZero, ssCtrl));  // at 100: the fit, never enlarging
  EXPECT_DOUBLE_EQ(view.Zoom(), 437 / 15.0);

  view.SetKeyInteract(kIEAllKeyInteract & ~(vkiScrollView | vkiMiscellaneous));
  EXPECT_FALSE(view.KeyDown(iekRight, 0));
  EXPECT_FALSE(view.KeyDown(iekPlus, ssCtrl));
}

TEST_F(NavigationTest, ControlZeroOnASmallPictureAtFullSizeStaysThere) {
  SetPicture(300, 200);
  EXPECT_TRUE(view.KeyDown(iekZero, ssCtrl));
  EXPECT_EQ(view.Zoom(), 100);
}

TEST_F(NavigationTest, ZoomAtKeepsThePointUnderTheCursorOrCentresIt) {
  SetPicture(2000, 1000);
  view.SetViewXY(300, 200);
  view.CalcRenderGeometry();  // as the next paint does
  ASSERT_EQ(view.XScr2Bmp(100), 400);
  ASSERT_EQ(view.YScr2Bmp(50), 250);
  view.ZoomAt(100, 50, 200);
  EXPECT_EQ(view.ViewX(), 700);
  EXPECT_EQ(view.ViewY(), 450);
  view.CalcRenderGeometry();
  EXPECT_EQ(view.XScr2Bmp(100), 400);

  view.ZoomAt(100, 50, 200, true);  // same zoom: only brings the point to the centre
  view.CalcRenderGeometry();
  // The origin snaps to whole picture pixels: within one of the point.
  EXPECT_NEAR(view.XScr2Bmp(view.ImageAreaWidth() / 2), 400, 1);
  EXPECT_NEAR(view.YScr2Bmp(view.ImageAreaHeight() / 2), 250, 1);

  const int32_t x = view.ViewX();
  view.ZoomAt(10, 10, 0);  // refused
  EXPECT_EQ(view.Zoom(), 200);
  EXPECT_EQ(view.ViewX(), x);
}
