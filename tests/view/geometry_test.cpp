// Zoom, fit, origin limits, placement and the coordinate tables.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/view/viewfixture.h"

namespace {
// Height decides: 437 view pixels over 768 rows give 56.90 %, while the width would allow 707 /
// 10.24 = 69.04 %.
constexpr double kFit1024x768 = 437 / 7.68;  // 56.90...
}  // namespace

using GeometryTest = ViewTest;

TEST_F(GeometryTest, StartsAtZoom100WithTheOriginAtZero) {
  EXPECT_EQ(view.Zoom(), 100);
  EXPECT_EQ(view.ViewX(), 0);
  EXPECT_EQ(view.ViewY(), 0);
  EXPECT_FALSE(view.AutoShrink());
  EXPECT_FALSE(view.AutoStretch());
  EXPECT_TRUE(view.Center());
  EXPECT_TRUE(view.UpdateBackBuffer());
  EXPECT_TRUE(view.FullUpdateRequest());
}

TEST_F(GeometryTest, FitShrinksALargePictureByTheTighterDirection) {
  SetPicture(1024, 768);
  // Both bars must show before the fit. If the fit measured the area beside them, it would give
  // 420 / 7.68 = 54.69 instead of 56.90.
  ASSERT_TRUE(host.Bar(iesbHorizontal).Visible);
  ASSERT_TRUE(host.Bar(iesbVertical).Visible);
  view.Fit(true, 0);
  EXPECT_DOUBLE_EQ(view.Zoom(), kFit1024x768);
  EXPECT_NEAR(view.Zoom(), 56.9010, 1e-4);
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
  EXPECT_EQ(host.ClientWidth(), 707);
  EXPECT_FALSE(view.TempDisableAutoFit());  // a fit does not suspend auto-fit
}

TEST_F(GeometryTest, AutoShrinkLetsTheHeightDecideForA1024x768Picture) {
  view.SetAutoShrink(true);
  SetPicture(1024, 768);
  EXPECT_DOUBLE_EQ(view.Zoom(), kFit1024x768);
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
}

TEST_F(GeometryTest, AutoShrinkShowsASmallPictureAt100Centred) {
  view.SetAutoShrink(true);
  SetPicture(300, 200);
  EXPECT_EQ(view.Zoom(), 100);
  // Half of the free space, rounded down: (707 - 300) / 2 = 203 and (437 - 200) / 2 = 118.
  EXPECT_EQ(view.OffsetX(), 203);
  EXPECT_EQ(view.OffsetY(), 118);
  EXPECT_EQ(view.ExtentX(), 300);
  EXPECT_EQ(view.ExtentY(), 200);
}

TEST_F(GeometryTest, AutoFitEnlargesASmallPicture) {
  view.SetAutoFit(true);
  EXPECT_TRUE(view.AutoFit());
  SetPicture(600, 400);
  EXPECT_DOUBLE_EQ(view.Zoom(), 109.25);  // min(707 / 6, 437 / 4)
}

TEST_F(GeometryTest, FitWithoutStretchKeepsASmallPictureAt100) {
  SetPicture(300, 200);
  // Moves away from the start zoom, so the 100 below has to come from Fit.
  view.SetZoom(50);
  view.Fit(false, 0);
  EXPECT_EQ(view.Zoom(), 100);
  view.Fit(true, 0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 218.5);  // min(707 / 3, 437 / 2)
}

TEST_F(GeometryTest, IdealZoomsPerDirection) {
  SetPicture(1024, 768);  // both bars shown: the image area is 690 x 420
  double x, y;
  // True measures the area left beside the bars, false the area as if they were hidden.
  view.GetIdealZoom(x, y, true);
  EXPECT_DOUBLE_EQ(x, 690 / 10.24);
  EXPECT_DOUBLE_EQ(y, 420 / 7.68);
  view.GetIdealZoom(x, y, false);
  EXPECT_DOUBLE_EQ(x, 707 / 10.24);
  EXPECT_DOUBLE_EQ(y, 437 / 7.68);
  // With 0 the two directions are combined: the smaller of 69.04 and 56.90, measured without bars.
  EXPECT_DOUBLE_EQ(view.GetIdealZoom(0), 437 / 7.68);
}

TEST_F(GeometryTest, AutoFitModesFollowTheirDirection) {
  struct Case {
    TIEFitMode mode;
    double expected;
  } cases[] = {
      {iefmBoth, 437 / 4.0},  // 109.25
      // The width alone: 707 / 6 makes the height overflow, the vertical bar
      // appears, and the nested update fits into the 690 pixels left.
      {iefmWidth, 690 / 6.0},
      {iefmHeight, 437 / 4.0},
  };
  // A new host and view per case, so no zoom or bar state carries over from the previous mode.
  for (const auto& c : cases) {
    TFakeViewHost h(707, 437);
    TGlideView v(h);
    h.Attach(&v);
    v.SetFitMode(c.mode);
    v.SetAutoFit(true);
    ASSERT_TRUE(v.IEBitmap()->Allocate(600, 400, ie24RGB, clWhite));
    v.Update();
    // The width case settles at 115 %: the height is then 460, still more than 437, so the
    // vertical bar stays and 690 remains the right width.
    EXPECT_DOUBLE_EQ(v.Zoom(), c.expected) << c.mode;
  }
}

TEST_F(GeometryTest, AutoFitOfATinyOrEmptyPicture) {
  view.SetAutoFit(true);
  SetPicture(1, 100);  // narrower than 2 pixels: 100 %
  EXPECT_EQ(view.Zoom(), 100);

  view.SetAutoFit(false);
  // 40 differs from both the start zoom and the 100 % given to tiny pictures, so keeping it shows
  // that the update left the zoom alone.
  view.SetZoom(40);
  view.IEBitmap()->Clear();  // empty: auto-fit does not run at all
  view.SetAutoFit(true);
  view.Update();
  EXPECT_EQ(view.Zoom(), 40);
}

TEST(GeometryLimits, AutoFitNeverGoesBelowOneHundredthPercent) {
  // One view pixel for 20000 columns would be 0.005 %, which is below the floor of 0.01.
  TFakeViewHost host(1, 1);
  TGlideView view(host);
  host.Attach(&view);
  view.SetAutoShrink(true);
  ASSERT_TRUE(view.IEBitmap()->Allocate(20000, 2, ie24RGB, clWhite));
  view.Update();
  EXPECT_DOUBLE_EQ(view.Zoom(), 0.01);
}

TEST_F(GeometryTest, ZoomAboutTheCentreKeepsTheCentrePicturePoint) {
  TFakeViewHost h(700, 400);
  TGlideView v(h);
  h.Attach(&v);
  ASSERT_TRUE(v.IEBitmap()->Allocate(1000, 100, ie24RGB, clWhite));
  v.Update();
  ASSERT_EQ(v.ImageAreaWidth(), 700);  // only the horizontal bar is shown
  // Neither origin in this test meets a limit: 150 is well below 1000 - 700, and 650 is below 2000
  // - 700. A clamp would hide the centring arithmetic.
  v.SetViewX(150);
  ASSERT_EQ(v.ViewX(), 150);
  v.SetZoom(200);
  // bx = Round(150 + 350) = 500; Trunc(500 * 2 - 350) = 650
  EXPECT_EQ(v.ViewX(), 650);
  EXPECT_EQ(v.Zoom(), 200);
}

TEST_F(GeometryTest, RefusesZoomsThatAreNotPositive) {
  SetPicture(300, 200);
  RecordEvents();
  // NaN compares false with everything, so a plain "<= 0" check would let it through, and infinity
  // is positive; both need a refusal of their own.
  for (double bad : {0.0, -5.0, double(NAN), double(INFINITY)}) {
    log.clear();
    view.SetZoom(bad);
    EXPECT_EQ(view.Zoom(), 100) << bad;
    EXPECT_TRUE(Only("change ").empty()) << bad;
    EXPECT_EQ(log.front(), "finish scroll");
    // A refused zoom still finishes the scroll and announces the attempt once, but no change event
    // follows.
    EXPECT_EQ(Only("changing 2").size(), 1u);
  }
  // An accepted SetZoom suspends auto-fit; a refused one must not.
  EXPECT_FALSE(view.TempDisableAutoFit());
}

TEST_F(GeometryTest, FitsDoNothingOnPicturesBelowTwoPixels) {
  // Only the width is below two pixels, yet that is enough to stop FitToHeight as well.
  SetPicture(1, 300);
  RecordEvents();
  view.Fit(true, 0);
  view.FitToWidth();
  view.FitToHeight();
  EXPECT_EQ(view.Zoom(), 100);
  // Unlike a refused SetZoom, these calls return before they report anything.
  EXPECT_TRUE(log.empty());
}

TEST_F(GeometryTest, FitToWidthUsesTheWidthLeftBesideTheVerticalBar) {
  SetPicture(100, 1000);
  ASSERT_TRUE(host.Bar(iesbVertical).Visible);
  view.FitToWidth();
  // First pass (707 - 2 * 8) / 1 = 691 %; the picture still overflows in height,
  // so the vertical bar stays and the second pass fits into 690 pixels.
  EXPECT_DOUBLE_EQ(view.Zoom(), 690);
  EXPECT_TRUE(host.Bar(iesbVertical).Visible);
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);
  // FitToWidth has to release each paint lock it takes, on both passes.
  EXPECT_EQ(view.LockPaintCount(), 0);
}

TEST_F(GeometryTest, FitToHeightUsesTheHeightLeftAboveTheHorizontalBar) {
  SetPicture(1000, 100);
  ASSERT_TRUE(host.Bar(iesbHorizontal).Visible);
  view.FitToHeight();
  // 420 rows are left above the bar for 100 picture rows. The width is then 4200, so the
  // horizontal bar stays.
  EXPECT_DOUBLE_EQ(view.Zoom(), 420);
  EXPECT_TRUE(host.Bar(iesbHorizontal).Visible);
  EXPECT_FALSE(host.Bar(iesbVertical).Visible);
}

TEST_F(GeometryTest, AMaximumOriginThatShowsNothingNewIsZero) {
  SetPicture(24, 10);
  // Each picture pixel now covers 30 screen pixels, so an overflow of 13 is less than one column.
  // The height, 300, fits.
  view.SetZoom(3000);
  // W = 720 and 720 - 707 = 13, but control column 13 still shows picture
  // column 0 at origin 0.
  int32_t mx, my;
  view.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
  EXPECT_EQ(view.XScr2Bmp(13), 0);
  view.Update();
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);
  view.SetViewX(13);
  EXPECT_EQ(view.ViewX(), 0);
}

TEST_F(GeometryTest, ALargePictureMayScrollOnePixelFurther) {
  SetPicture(2000, 2000);  // image area 690 x 420
  int32_t mx, my;
  view.GetMaxViewXY(mx, my);
  // The limit is the zoomed size plus one, less the image area: 1311 across and 1581 down.
  EXPECT_EQ(mx, 2001 - 690);
  EXPECT_EQ(my, 2001 - 420);
  view.SetViewXY(5000, 5000);
  EXPECT_EQ(view.ViewX(), 1311);
  EXPECT_EQ(view.ViewY(), 1581);
  view.SetViewXY(-20, -20);
  EXPECT_EQ(view.ViewX(), 0);
  EXPECT_EQ(view.ViewY(), 0);
}

TEST_F(GeometryTest, ScrollBarsAreSetUpInUnitsOf65535) {
  SetPicture(2000, 2000);
  // This has to be a reference to the live bar, since Position is read again after the scroll
  // below.
  const auto& hb = host.Bar(iesbHorizontal);
  EXPECT_TRUE(hb.Visible);
  EXPECT_TRUE(hb.Enabled);
  EXPECT_EQ(hb.Min, 0);
  EXPECT_EQ(hb.Max, 65535);
  EXPECT_EQ(hb.Page, 22598);  // Trunc(690 * 65535 / 2001)
  EXPECT_DOUBLE_EQ(view.RXScroll(), 2001 / 65535.0);
  // At the maximum origin the thumb reaches the end of its track: 42936 + 22598 = 65534, one short
  // of 65535 through truncation.
  view.SetViewX(1311);
  EXPECT_EQ(hb.Position, 42936);  // Trunc(1311 * 65535 / 2001)
}

TEST_F(GeometryTest, SetViewXYKeepsACoordinateGivenAsTheMarker) {
  SetPicture(2000, 2000);
  // A start away from zero tells a kept x apart from one reset to 0.
  view.SetViewXY(100, 100);
  RecordEvents();
  const int32_t hPositions = host.Bar(iesbHorizontal).PositionSetCount;
  const int32_t vPositions = host.Bar(iesbVertical).PositionSetCount;
  view.SetViewXY(kIEKeepViewCoordinate, 40);
  EXPECT_EQ(view.ViewX(), 100);
  EXPECT_EQ(view.ViewY(), 40);
  EXPECT_EQ(host.Bar(iesbHorizontal).PositionSetCount, hPositions);
  EXPECT_EQ(host.Bar(iesbVertical).PositionSetCount, vPositions + 1);
  EXPECT_EQ(log, (std::vector<std::string>{"changing 1 40", "change 0"}));
  EXPECT_EQ(view.ViewStable(), view.DelayZoomTime());
}

TEST_F(GeometryTest, SetViewXYToTheSameOrAClampedSameOriginDoesNothing) {
  SetPicture(2000, 2000);
  RecordEvents();
  const int32_t invalidations = host.InvalidateCount();
  view.SetViewXY(0, 0);
  // Clamping has to come before the comparison with the current origin; otherwise -5 would count
  // as a move and cause a repaint.
  view.SetViewXY(-5, -5);  // clamps back to (0, 0)
  EXPECT_EQ(host.InvalidateCount(), invalidations);
  EXPECT_TRUE(Only("change ").empty());
}

TEST_F(GeometryTest, ShrinkingMapsAZoomedColumnToTheFirstPictureColumnOnIt) {
  SetPicture(3, 4);
  view.SetZoom(50);
  ASSERT_EQ(view.ZoomedWidth(), 2);  // Round(1.5) = 2, ties to even
  ASSERT_EQ(view.OffsetX(), (707 - 2) / 2);
  EXPECT_EQ(view.XScr2Bmp(view.OffsetX() + 0), 0);
  // Zoomed column 1 stands for 1 / 0.5 = 2, so picture column 1 is skipped.
  EXPECT_EQ(view.XScr2Bmp(view.OffsetX() + 1), 2);
  // Stops the test before the raw table is read past its end. Its indices count from the picture's
  // left edge, without OffsetX.
  ASSERT_GE(view.XScr2BmpSize(), 2);
  EXPECT_EQ(view.XScr2BmpTable()[0], 0);
  EXPECT_EQ(view.XScr2BmpTable()[1], 2);
}

TEST_F(GeometryTest, EnlargingMapsAZoomedColumnToThePictureColumnItFallsIn) {
  SetPicture(3, 4);
  view.SetZoom(300);
  const int32_t off = view.OffsetX();
  ASSERT_EQ(off, (707 - 9) / 2);
  const int32_t expected[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(view.XScr2Bmp(off + i), expected[i]) << i;
  // The reverse mapping gives the first of the three screen columns: 349, 352 and 355.
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(view.XBmp2Scr(c), off + 3 * c) << c;
  EXPECT_EQ(view.DrawnWidth(), 9);
  EXPECT_EQ(view.VisibleSource(), (TRect{0, 0, 3, 4}));
}

TEST_F(GeometryTest, ScrollingMovesTheWindowsWithoutRebuildingTheTables) {
  SetPicture(400, 400);
  view.SetZoom(400);
  const int64_t builds = view.CoordTableBuilds();
  ASSERT_GT(builds, 0);
  // The origin is snapped to whole picture pixels: origins 8 to 11 all start
  // at picture column 2.
  for (int32_t origin : {8, 9, 11}) {
    view.SetViewX(origin);
    // Runs the geometry step of a paint by hand, so the mapping below reflects the new origin.
    view.CalcRenderGeometry();
    EXPECT_EQ(view.XScr2Bmp(0), 2) << origin;
    EXPECT_EQ(view.VisibleSource().Left, 2) << origin;
  }
  view.SetViewX(12);
  view.CalcRenderGeometry();
  EXPECT_EQ(view.XScr2Bmp(0), 3);
  // The origin only selects a window into the tables; the zoom changes their contents, so the
  // count may rise only after SetZoom.
  EXPECT_EQ(view.CoordTableBuilds(), builds);
  view.SetZoom(500);
  EXPECT_GT(view.CoordTableBuilds(), builds);
}

TEST_F(GeometryTest, TheLastPartlyVisibleColumnIsDrawnWhole) {
  SetPicture(1000, 50);
  view.SetZoom(500);  // 707 / 5 = 141.4 columns fit: Round gives 141, 705 pixels
  view.SetViewX(0);
  view.CalcRenderGeometry();
  ASSERT_FALSE(host.Bar(iesbVertical).Visible);
  const TRect src = view.VisibleSource();
  EXPECT_EQ(src.Left, 0);
  // One column more than the rounded 141; without it the last two pixels of the 707 would stay
  // uncovered.
  EXPECT_EQ(src.Width(), 142);
  EXPECT_EQ(view.DrawnWidth(), 710);  // reaches past the 707-pixel area
}

TEST_F(GeometryTest, ConversionsOutsideTheTablesFallBackToArithmetic) {
  SetPicture(100, 100);
  view.SetZoom(200);
  const int32_t off = view.OffsetX();
  // The result is not clamped to 0: -10 / 2 = -5, so a point outside the picture can be
  // recognised.
  EXPECT_EQ(view.XScr2Bmp(off - 10), -5);  // left of the picture
  EXPECT_EQ(view.XBmp2Scr(150), off + 300);
}

TEST_F(GeometryTest, AHugeZoomBuildsNoTablesAndStaysSafe) {
  SetPicture(1000, 1000);
  // Even 1e7 % means 1e8 zoomed columns, and the larger zooms exceed 32-bit integers, so
  // conversions must work without tables and stay within the picture's range.
  for (double z : {1e7, 1e9, 1e300}) {
    view.SetZoom(z);
    EXPECT_EQ(view.Zoom(), z);
    EXPECT_EQ(view.XScr2BmpTable(), nullptr);
    EXPECT_EQ(view.XScr2BmpSize(), 0);
    EXPECT_GE(view.XScr2Bmp(300), 0);
    EXPECT_LE(view.XScr2Bmp(300), 1000);
  }
  view.SetZoom(100);
  EXPECT_NE(view.XScr2BmpTable(), nullptr);
}

TEST_F(GeometryTest, AlignmentPlacesASmallPicture) {
  struct Case {
    TIEHAlign h;
    TIEVAlign v;
    int32_t offX, offY;
  } cases[] = {
      {iehLeft, ievTop, 0, 0},
      {iehCenter, ievCenter, 203, 118},
      {iehRight, ievBottom, 407, 237},
  };
  // The offsets are zero, half or all of the free space, which is 707 - 300 = 407 across and 437 -
  // 200 = 237 down.
  SetPicture(300, 200);
  for (const auto& c : cases) {
    view.SetImageHorizAlignment(c.h);
    view.SetImageVertAlignment(c.v);
    view.Update();
    EXPECT_EQ(view.OffsetX(), c.offX);
    EXPECT_EQ(view.OffsetY(), c.offY);
  }
}

TEST(GeometryWithoutWindow, TheImageAreaIsAFiftyPixelStandIn) {
  TFakeViewHost host(707, 437);
  host.SetHasParent(false);
  TGlideView view(host);
  host.Attach(&view);
  ASSERT_TRUE(view.IEBitmap()->Allocate(1000, 1000, ie24RGB, clWhite));
  view.Update();
  EXPECT_EQ(view.ImageAreaWidth(), 50);
  EXPECT_EQ(view.ImageAreaHeight(), 50);
  EXPECT_FALSE(host.Bar(iesbHorizontal).Visible);  // no bars without a parent
  EXPECT_EQ(host.InvalidateCount(), 0);
  // The option is added to those already set. The area becomes the client width at once, without
  // an Update, and is 707 rather than 690 because no bar is shown.
  view.SetDisplayOptions(view.DisplayOptions() | iedoPaintWhenOffScreen);
  EXPECT_EQ(view.ImageAreaWidth(), 707);
}
