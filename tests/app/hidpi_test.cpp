// The view at a device pixel ratio above 1. These tests run in their own
// ctest entry with QT_SCALE_FACTOR=2 and skip themselves at a ratio of 1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "bitmap/iebitmap.h"
#include "view/glideview.h"

namespace {

// Checks that the view works in device pixels while Qt's widget sizes and mouse positions are in
// logical ones. One test compares a grab with the picture pixel by pixel, the other drags the
// picture and measures how far the origin moved. Both run in the real main form, shown first so
// that the ratio can be read from its widget.
class HiDpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetMessageSink([](const QString&) {});
    form.show();
    QApplication::processEvents();
    // Skipping in SetUp keeps the test body from running.
    if (Widget()->devicePixelRatioF() == 1) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  }
  TGlideViewWidget* Widget() { return form.GlideView1; }
  TGlideView* View() { return form.View(); }

  TForm1 form;
};

TEST_F(HiDpiTest, AtOneHundredPercentEachPicturePixelIsOneDevicePixel) {
  const qreal dpr = Widget()->devicePixelRatioF();
  // A checkerboard of single pixels: any scaling by the platform blurs or drops it.
  TIEBitmap& picture = *View()->IEBitmap();
  ASSERT_TRUE(picture.Allocate(40, 30, ie24RGB, clWhite));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x + y) % 2) picture.SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  View()->SetZoom(100);
  View()->Update();
  // At a ratio of 2, a widget 400 wide has a client width of 800.
  EXPECT_EQ(Widget()->ClientWidth(), qRound(Widget()->width() * dpr));
  EXPECT_EQ(Widget()->ClientHeight(), qRound(Widget()->height() * dpr));

  const QImage shot = Widget()->grab().toImage();
  ASSERT_EQ(shot.width(), Widget()->ClientWidth());
  // The picture need not start at the client area's corner, so the view is asked where its first
  // pixel lies.
  const int left = View()->XBmp2Scr(0), top = View()->YBmp2Scr(0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const QRgb want = (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
      // The mask drops the alpha byte, so only the colours are compared.
      ASSERT_EQ(shot.pixel(left + x, top + y) & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
    }
}

TEST_F(HiDpiTest, TheMouseSpeaksInDevicePixelsToTheView) {
  const qreal dpr = Widget()->devicePixelRatioF();
  ASSERT_TRUE(View()->IEBitmap()->Allocate(4000, 3000, ie24RGB, clWhite));
  View()->SetZoom(100);
  View()->Update();
  // Starts away from the edges so that the drag is not cut short.
  View()->SetViewXY(500, 500);
  // Positions are logical, as Qt delivers them. A move names no button of its own, only those
  // held.
  const auto mouse = [&](QEvent::Type t, QPoint at, Qt::MouseButtons b) {
    QMouseEvent e(t, at, Widget()->mapToGlobal(QPointF(at)),
                  t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, b, Qt::NoModifier);
    QApplication::sendEvent(Widget(), &e);
  };
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  // Dragging left and up moves the origin right and down: at a ratio of 2, 10 and 20 logical
  // pixels take it from 500, 500 to 520, 540.
  mouse(QEvent::MouseMove, {90, 80}, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {90, 80}, Qt::NoButton);
  EXPECT_EQ(View()->ViewX(), 500 + qRound(10 * dpr));
  EXPECT_EQ(View()->ViewY(), 500 + qRound(20 * dpr));
}

}  // namespace
