// The window's quality zoom: a picture shown smaller is smoothed once the view
// is still, drawn by nearest pixel while it moves, and in exact pixels from
// 100 % up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>

#include <cmath>
#include <functional>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "view/glideview.h"

namespace {

class QualityZoomTest : public ::testing::Test {
 protected:
  QualityZoomTest() {
    form.SetThousandsSeparator(",");
    form.SetMessageSink([](const QString&) {});
    form.GlideView1->SetManualTimers(true);
    form.resize(900, 700);
    form.show();
    QApplication::processEvents();
    // One-pixel black and white columns: any four of them average to gray,
    // while every fourth column, which nearest pixels pick at 25 %, is white.
    TIEBitmap* b = View()->IEBitmap();
    // Large enough that Fit shows it well below half its size.
    EXPECT_TRUE(b->Allocate(1800, 1400, ie24RGB));
    for (int32_t y = 0; y < 1400; ++y)
      for (int32_t x = 0; x < 1800; ++x) b->SetPixels_ie24RGB(x, y, (x & 1) ? TRGB{} : TRGB{255, 255, 255});
    View()->Update();
  }

  TGlideView* View() { return form.View(); }

  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // The countdown's timer ticks until the view counts as still.
  void RunCountdown() {
    for (int i = 0; i < 10 && View()->ViewStable() > 0; ++i) form.GlideView1->StepTimers(210);
    Settle();
  }

  // The gray level at the middle of the drawn picture.
  int MiddleLevel() {
    Settle();
    const QImage shot = form.GlideView1->grab().toImage();
    View()->CalcRenderGeometry();
    const int x = View()->OffsetX() + View()->DrawnWidth() / 2;
    const int y = View()->OffsetY() + View()->DrawnHeight() / 2;
    return qGreen(shot.pixel(x, y));
  }

  // The standard deviation of the green levels over the middle half of the
  // drawn picture, each way.
  double MiddleSpread() {
    Settle();
    const QImage shot = form.GlideView1->grab().toImage();
    View()->CalcRenderGeometry();
    const int w = View()->DrawnWidth(), h = View()->DrawnHeight();
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = View()->OffsetY() + h / 4; y < View()->OffsetY() + 3 * h / 4; ++y)
      for (int x = View()->OffsetX() + w / 4; x < View()->OffsetX() + 3 * w / 4; ++x) {
        const double v = qGreen(shot.pixel(x, y));
        sum += v, sum2 += v * v, ++n;
      }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
  }

  void Paint(const std::function<bool(int32_t x, int32_t y)>& White) {
    TIEBitmap* b = View()->IEBitmap();
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x)
        b->SetPixels_ie24RGB(x, y, White(x, y) ? TRGB{255, 255, 255} : TRGB{});
    View()->Update();
  }

  TForm1 form;
};

TEST_F(QualityZoomTest, AStillViewBelowFullSizeIsSmoothedAndOneAboveIsExact) {
  View()->SetZoom(25);
  EXPECT_EQ(MiddleLevel(), 255) << "while the countdown runs, nearest pixels";
  RunCountdown();
  ASSERT_EQ(View()->ViewStable(), 0);
  EXPECT_NEAR(MiddleLevel(), 128, 1);

  View()->SetZoom(200);
  RunCountdown();
  const int level = MiddleLevel();
  EXPECT_TRUE(level == 0 || level == 255) << level;
}

TEST_F(QualityZoomTest, AGlideIsDrawnByNearestPixelUntilTheCountdownEnds) {
  form.ComboBox1->setCurrentIndex(4);  // "25"
  emit form.ComboBox1->activated(4);
  ASSERT_TRUE(View()->ZoomAnimationRunning());
  int steps = 0;
  while (View()->ZoomAnimationRunning() && steps < 1000) {
    form.GlideView1->StepTimers(30);
    ++steps;
    const int level = MiddleLevel();
    ASSERT_TRUE(level == 0 || level == 255) << "step " << steps << " at " << View()->Zoom()
                                            << " %: " << level;
  }
  ASSERT_EQ(View()->Zoom(), 25);
  EXPECT_GT(View()->ViewStable(), 0);
  EXPECT_EQ(MiddleLevel(), 255);
  RunCountdown();
  EXPECT_NEAR(MiddleLevel(), 128, 1);
}

TEST_F(QualityZoomTest, WithoutQualityZoomEveryZoomIsExact) {
  View()->SetQualityZoom(false);
  View()->SetZoom(25);
  RunCountdown();
  EXPECT_EQ(MiddleLevel(), 255);
}

// Patterns finer than what the zoomed grid can show must come out as an even
// gray, whatever the zoom: a box average alone lets stripes beat at 33 % and
// shows lines of period 3 as stripes at 25 % and 50 %.
TEST_F(QualityZoomTest, PatternsTooFineForTheZoomComeOutEvenGray) {
  struct Case {
    const char* Name;
    int Zoom;  // 0: Fit
    std::function<bool(int32_t, int32_t)> White;
  };
  const Case cases[] = {
      {"1-pixel columns at 33 %", 33, [](int32_t x, int32_t) { return (x & 1) != 0; }},
      {"1-pixel rows at 33 %", 33, [](int32_t, int32_t y) { return (y & 1) != 0; }},
      {"period-3 columns at 25 %", 25, [](int32_t x, int32_t) { return x % 3 == 0; }},
      {"period-3 columns at 50 %", 50, [](int32_t x, int32_t) { return x % 3 == 0; }},
      {"period-3 rows at 50 %", 50, [](int32_t, int32_t y) { return y % 3 == 0; }},
      {"1-pixel checks at Fit", 0, [](int32_t x, int32_t y) { return ((x ^ y) & 1) != 0; }},
      {"period-3 columns at Fit", 0, [](int32_t x, int32_t) { return x % 3 == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Paint(c.White);
    if (c.Zoom)
      View()->SetZoom(c.Zoom);
    else
      View()->Fit();
    Settle();  // the paint that starts the countdown's timer
    RunCountdown();
    ASSERT_EQ(View()->ViewStable(), 0);
    ASSERT_LT(View()->Zoom(), 100);
    // A box average alone leaves 24 to 60 levels here; the kernel's
    // transition band lets a little of period 3 at 50 % (1.33 times the
    // limit) through.
    EXPECT_LT(MiddleSpread(), 8.0) << "at " << View()->Zoom() << " %";
  }
}

}  // namespace
