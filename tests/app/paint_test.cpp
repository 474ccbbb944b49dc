// The painting side of the Qt view widget, in the main window: what grab()
// shows after start-up, after zooms and fits, and that uncovering only copies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QScreen>
#include <QSlider>
#include <functional>
#include <string>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "view/glideview.h"

namespace {

QRgb PictureColour(int32_t x, int32_t y) { return qRgb(x & 255, y & 255, 200 - (x & 63)); }

class PaintWidgetTest : public ::testing::Test {
 protected:
  PaintWidgetTest() {
    form.SetThousandsSeparator(",");
    form.SetMessageSink([](const QString&) {});
    form.GlideView1->SetManualTimers(true);
    form.show();
    QApplication::processEvents();
  }

  TGlideView* View() { return form.View(); }
  TGlideViewWidget* Widget() { return form.GlideView1; }

  void SetPatternPicture(int32_t Width, int32_t Height) {
    TIEBitmap* b = View()->IEBitmap();
    ASSERT_TRUE(b->Allocate(Width, Height, ie24RGB));
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) {
        const QRgb c = PictureColour(x, y);
        b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
      }
    View()->Update();
  }

  void ChoosePreset(int Index) {
    form.ComboBox1->setCurrentIndex(Index);
    emit form.ComboBox1->activated(Index);
  }

  // Lets the window paint what is pending.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  QImage Grab() { return Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Every client pixel of the grab against the view's own mapping from screen
  // to picture: the picture inside its drawn rectangle, the button face around it.
  void ExpectGrabShowsPicture(const std::function<QRgb(int32_t, int32_t)>& Picture) {
    const QImage shot = Grab();
    TGlideView* v = View();
    v->CalcRenderGeometry();
    const int32_t cw = Widget()->ClientWidth(), ch = Widget()->ClientHeight();
    const QRgb face = Widget()->palette().color(QPalette::Button).rgb();
    const int32_t x2 = std::min(cw, v->OffsetX() + v->DrawnWidth());
    const int32_t y2 = std::min(ch, v->OffsetY() + v->DrawnHeight());
    int wrong = 0;
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x) {
        const bool inside = x >= v->OffsetX() && x < x2 && y >= v->OffsetY() && y < y2;
        const QRgb want = inside ? Picture(v->XScr2Bmp(x), v->YScr2Bmp(y)) : face;
        const QRgb got = shot.pixel(x, y) | 0xFF000000u;
        if (got == (want | 0xFF000000u)) continue;
        if (++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << ", wanted "
                        << want;
      }
    EXPECT_EQ(wrong, 0) << "zoom " << v->Zoom();
  }

  TForm1 form;
};

}  // namespace

TEST_F(PaintWidgetTest, NothingIsErasedBeforeThePaint) {
  // A paint while the view's painting is locked draws no pixel of its own, so
  // the window must still show the picture it showed before: any background
  // that Qt or the parent erased the widget to would show through instead.
  SetPatternPicture(900, 600);
  Settle();
  const QRect client(Widget()->mapTo(&form, QPoint(0, 0)),
                     QSize(Widget()->ClientWidth(), Widget()->ClientHeight()));
  const auto onScreen = [&] {
    return QApplication::primaryScreen()
        ->grabWindow(form.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32)
        .copy(client);
  };
  const QImage before = onScreen();
  ASSERT_EQ(before.pixel(0, 0) & 0xFFFFFF,
            PictureColour(View()->XScr2Bmp(0), View()->YScr2Bmp(0)) & 0xFFFFFF);
  View()->LockPaint();
  Widget()->repaint();
  const QImage during = onScreen();
  View()->UnlockPaint();
  EXPECT_TRUE(during == before);
}

TEST_F(PaintWidgetTest, AfterStartUpTheViewShowsItsWhiteStartPicture) {
  const QImage shot = Grab();
  ASSERT_EQ(shot.size(), QSize(707, 437));
  int notWhite = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++notWhite;
  EXPECT_EQ(notWhite, 0);
  EXPECT_GE(View()->BackBufferRebuilds(), 1);
}

TEST_F(PaintWidgetTest, ZoomsFromTheTrackBarRepaintTheRightPixels) {
  SetPatternPicture(40, 30);
  for (int zoom : {300, 1250, 75, 100}) {
    SCOPED_TRACE(zoom);
    form.TrackBar1->setValue(zoom);
    ASSERT_EQ(View()->Zoom(), zoom);
    Settle();
    ExpectGrabShowsPicture(PictureColour);
  }
}

TEST_F(PaintWidgetTest, EveryFitPresetRepaintsThePicture) {
  // Wider than the view, so that each fit gives its own zoom and bars come and go.
  SetPatternPicture(1400, 500);
  for (int preset : {0, 1, 2, 3, 1}) {
    SCOPED_TRACE(form.ComboBox1->itemText(preset).toStdString());
    const int64_t rebuilds = View()->BackBufferRebuilds();
    ChoosePreset(preset);
    Settle();
    EXPECT_GT(View()->BackBufferRebuilds(), rebuilds);
    ExpectGrabShowsPicture(PictureColour);
  }
}

TEST_F(PaintWidgetTest, AGlideRepaintsAtEveryStepAndEndsOnTheTarget) {
  SetPatternPicture(200, 100);
  ChoosePreset(11);  // "400"
  int steps = 0;
  while (View()->ZoomAnimationRunning() && steps < 200) {
    const int64_t rebuilds = View()->BackBufferRebuilds();
    Settle();
    EXPECT_GT(View()->BackBufferRebuilds(), rebuilds) << "step " << steps;
    Widget()->StepTimers(30);
    ++steps;
  }
  ASSERT_EQ(View()->Zoom(), 400);
  Settle();
  ExpectGrabShowsPicture(PictureColour);
}

TEST_F(PaintWidgetTest, UncoveringOnlyCopiesFromTheBackBuffer) {
  SetPatternPicture(300, 200);
  Settle();
  const int64_t rebuilds = View()->BackBufferRebuilds();
  const QImage before = Grab();
  Widget()->repaint(QRect(100, 50, 200, 150));
  Widget()->repaint();
  const QImage after = Grab();
  EXPECT_EQ(View()->BackBufferRebuilds(), rebuilds);
  EXPECT_EQ(before, after);
}

TEST_F(PaintWidgetTest, TheStabilityCountdownEndsInOneMoreRebuild) {
  SetPatternPicture(300, 200);
  form.TrackBar1->setValue(150);
  Settle();
  // The paint after the change took the first step; the timer takes the rest.
  ASSERT_GT(View()->ViewStable(), 0);
  ASSERT_LT(View()->ViewStable(), 4);
  const int64_t rebuilds = View()->BackBufferRebuilds();
  for (int i = 0; i < 10 && View()->ViewStable() > 0; ++i) Widget()->StepTimers(210);
  EXPECT_EQ(View()->ViewStable(), 0);
  Settle();
  EXPECT_EQ(View()->BackBufferRebuilds(), rebuilds + 1);
  ExpectGrabShowsPicture(PictureColour);
}
