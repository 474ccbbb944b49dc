// The view's zoom filter: every resampling filter draws through it once the
// view is still, and the window's quality zoom keeps exact pixels from 100 % up.
#include <gtest/gtest.h>

#include "viewfixture.h"

namespace {

class ZoomFilterTest : public ViewTest {
 protected:
  // Black and white columns one pixel wide: nearest pixels at 25 % show white
  // only, every filter that averages shows something darker.
  void SetStripes() {
    SetPicture(800, 400, false);
    TIEBitmap* b = view.IEBitmap();
    for (int32_t y = 0; y < 400; ++y)
      for (int32_t x = 1; x < 800; x += 2) b->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
    view.Update();
  }
  void SettleAndPaint() {
    for (int32_t i = 0; i <= view.DelayZoomTime() && view.ViewStable() > 0; ++i)
      view.StabilityTick(true);
    view.Paint(TRect{0, 0, host.ClientWidth(), host.ClientHeight()});
  }
  uint8_t Middle() {
    view.CalcRenderGeometry();
    return view.BackBuffer()
        ->GetPixels_ie24RGB(view.OffsetX() + view.DrawnWidth() / 2,
                            view.OffsetY() + view.DrawnHeight() / 2)
        .g;
  }
};

TEST_F(ZoomFilterTest, EveryFilterDrawsThePictureOnceTheViewIsStill) {
  SetStripes();
  for (int f = rfTriangle; f <= rfWICCubicHQ; ++f) {
    view.SetZoomFilter(TResampleFilter(f));
    view.SetZoom(25);
    view.Paint(TRect{0, 0, host.ClientWidth(), host.ClientHeight()});
    EXPECT_EQ(Middle(), 255) << "filter " << f << ": while the countdown runs, nearest pixels";
    SettleAndPaint();
    // Black wins in the projection; white-wins shows white; the rest average.
    if (f == rfProjectBW)
      EXPECT_EQ(Middle(), 0);
    else if (f == rfProjectWB || f == rfWICNearestNeighbor)
      EXPECT_EQ(Middle(), 255) << "filter " << f;
    else
      EXPECT_LT(Middle(), 200) << "filter " << f;
    view.SetZoom(100);
  }
}

TEST_F(ZoomFilterTest, QualityZoomFiltersOnlyBelowFullSize) {
  SetStripes();
  view.SetQualityZoom(true);
  EXPECT_EQ(view.ZoomFilter(), TGlideView::kQualityZoomFilter);
  // One-pixel stripes lie above what a grid below 100 % can show: at whole
  // reductions they must come out as the mean gray, not merely as something
  // between black and white; just below 100 % they are at the limit itself.
  const struct {
    double zoom;
    bool smoothed;
    int tolerance;  // around 128 when smoothed
  } cases[] = {{25, true, 3},   {50, true, 3},    {99, true, 126},
               {100, false, 0}, {150, false, 0},  {400, false, 0}};
  for (const auto& c : cases) {
    view.SetZoom(c.zoom);
    SettleAndPaint();
    const uint8_t m = Middle();
    if (c.smoothed)
      EXPECT_NEAR(m, 128, c.tolerance) << c.zoom << " %";
    else
      EXPECT_TRUE(m == 0 || m == 255) << c.zoom << " %: " << int(m);
  }
  view.SetQualityZoom(false);
  EXPECT_EQ(view.ZoomFilter(), rfNone);
  EXPECT_FALSE(view.ZoomFilterShrinkOnly());
  view.SetZoom(25);
  SettleAndPaint();
  EXPECT_EQ(Middle(), 255);
}

}  // namespace
