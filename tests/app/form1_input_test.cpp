// The wheel, the keys and the scroll bars in the main window: they reach the
// view once it has the focus, and leave the zoom displays alone unless the
// view's scroll bars appear or vanish.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <QWindow>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "view/glideview.h"

namespace {

class Form1InputTest : public ::testing::Test {
 protected:
  Form1InputTest() {
    form.SetThousandsSeparator(",");
    form.SetMessageSink([](const QString&) {});
    form.show();
    form.activateWindow();
    QDeadlineTimer deadline(5000);
    while (QApplication::activeWindow() != &form && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(View()->IEBitmap()->Allocate(2000, 1500, ie24RGB, clWhite));
    View()->Update();  // both bars appear: the displays read 100 %
  }

  TGlideView* View() { return form.View(); }
  TGlideViewWidget* Widget() { return form.GlideView1; }

  // In the window's coordinates, a point inside the view's picture.
  QPoint InView() const { return form.GlideView1->geometry().topLeft() + QPoint(100, 100); }

  void ClickView(Qt::MouseButton Button) {
    const QPoint at(100, 100);
    QMouseEvent press(QEvent::MouseButtonPress, at, Widget()->mapToGlobal(QPointF(at)), Button,
                      Button, Qt::NoModifier);
    QApplication::sendEvent(Widget(), &press);
  }
  void PressKey(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(form.windowHandle(), &press);
  }
  void TurnWheel(int DeltaY) {
    QWheelEvent wheel(InView(), form.mapToGlobal(InView()), QPoint(), QPoint(0, DeltaY),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.windowHandle(), &wheel);
  }

  QString Panel(int i) const { return form.StatusBar1->PanelText(i); }

  TForm1 form;
};

}  // namespace

TEST_F(Form1InputTest, KeysReachTheViewOnceAClickHasFocusedItTheWheelAlways) {
  ASSERT_EQ(QApplication::activeWindow(), &form);
  form.ComboBox1->setFocus();
  PressKey(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(View()->Zoom(), 100) << "the focus is elsewhere";
  TurnWheel(-120);  // toward the user
  EXPECT_EQ(View()->Zoom(), 108) << "the wheel goes to the view under the pointer";

  ClickView(Qt::RightButton);
  ASSERT_TRUE(Widget()->hasFocus());
  PressKey(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(View()->Zoom(), 150);
  // The bars stayed, so the displays keep the zoom of the last refresh.
  EXPECT_EQ(form.TrackBar1->value(), 100);
  EXPECT_EQ(Panel(2), "Zoom: 100%");

  const int32_t x = View()->ViewX();
  PressKey(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(View()->ViewX(), x + 10);
}

TEST_F(Form1InputTest, AZoomByKeyThatHidesTheBarsRefreshesTheDisplays) {
  ClickView(Qt::LeftButton);
  View()->SetZoom(50);  // 1000 x 750 in the 707 x 437 view: bars still shown
  PressKey(Qt::Key_Minus, Qt::ControlModifier);
  // 33 %: 660 x 495 needs no horizontal bar any more; its vanishing is a
  // resize, and the resize handler refreshes the displays.
  EXPECT_EQ(View()->Zoom(), 33);
  EXPECT_FALSE(Widget()->ScrollBar(iesbHorizontal)->isVisible());
  EXPECT_TRUE(Widget()->ScrollBar(iesbVertical)->isVisible());
  EXPECT_EQ(form.TrackBar1->value(), 33);
  EXPECT_EQ(Panel(2), "Zoom: 33%");
}

TEST_F(Form1InputTest, AScrollBarUserActionScrollsAndLeavesTheDisplays) {
  QScrollBar* v = Widget()->ScrollBar(iesbVertical);
  ASSERT_TRUE(v->isVisible());
  v->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(View()->ViewY(), Widget()->ClientHeight());
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(View()->ViewY(), Widget()->ClientHeight() + 1);
  EXPECT_EQ(View()->Zoom(), 100);
  EXPECT_EQ(form.TrackBar1->value(), 100);
}
