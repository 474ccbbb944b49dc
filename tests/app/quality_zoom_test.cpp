// The window's quality zoom: a picture shown smaller is smoothed once the view
// is still, drawn by nearest pixel while it moves, and in exact pixels from
// 100 % up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>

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
    EXPECT_TRUE(b->Allocate(800, 600, ie24RGB));
    for (int32_t y = 0; y < 600; ++y)
      for (int32_t x = 0; x < 800; ++x) b->SetPixels_ie24RGB(x, y, (x & 1) ? TRGB{} : TRGB{255, 255, 255});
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

}  // namespace
