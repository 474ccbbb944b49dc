// The Qt widget's input side: scroll-bar actions, the wheel, keys, the focus
// rule, and the manual timers that tests step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

#include "app/glideviewwidget.h"

namespace {

// The interval of the animation timers (the view has a housekeeping timer too).
constexpr int kGlideTick = 30;

// One top-level window holds the view and a line edit that can take the focus away from it. The
// window is declared first, so it exists before the two children are made with it as parent, and
// it deletes them when it goes; the raw pointers own nothing.
class GlideViewInputTest : public ::testing::Test {
 protected:
  GlideViewInputTest() : other(new QLineEdit(&window)), widget(new TGlideViewWidget(&window)) {
    window.resize(800, 600);
    other->setGeometry(600, 560, 100, 24);
    // The view covers only the top left 400 x 300, clear of the line edit, and starts at the
    // window's origin, so a point such as (100, 100) means the same in both.
    widget->SetBounds(QRect(0, 0, 400, 300));
    window.show();
    // A widget has the keyboard focus only while its window is the active one, and activation may
    // arrive late, so events are run until it does, for at most 5 seconds.
    window.activateWindow();
    QDeadlineTimer deadline(5000);
    while (QApplication::activeWindow() != &window && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    view = widget->View();
    // 2000 x 1500 is larger than the widget both ways, so at 100 % there is room to scroll on
    // either axis and both bars are needed.
    EXPECT_TRUE(view->IEBitmap()->Allocate(2000, 1500, ie24RGB, clWhite));
    view->Update();
  }

  // The ASSERT ends only this helper, not the test that called it; the failure is still recorded.
  void FocusOther() {
    other->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(other->hasFocus());
  }

  // Events are sent to the window, which hands them on as the platform's
  // would: keys to the focus widget, the wheel to the widget under the cursor.
  void PressKey(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(window.windowHandle(), &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Modifiers);
    QApplication::sendEvent(window.windowHandle(), &release);
  }
  // DeltaY is Qt's angle delta, 120 for one notch of an ordinary wheel. The pixel delta stays
  // empty, so the view has only the angle to go by.
  void TurnWheel(QPoint At, int DeltaY, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWheelEvent wheel(At, window.mapToGlobal(At), QPoint(), QPoint(0, DeltaY), Qt::NoButton,
                      Modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.windowHandle(), &wheel);
  }
  // Goes straight to Target, unlike the keys and the wheel, so At is in Target's own coordinates.
  // The release names Button as its cause but no longer lists it as held.
  void Click(QWidget* Target, QPoint At, Qt::MouseButton Button) {
    const QPointF global = Target->mapToGlobal(QPointF(At));
    QMouseEvent press(QEvent::MouseButtonPress, At, global, Button, Button, Qt::NoModifier);
    QApplication::sendEvent(Target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, At, global, Button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Target, &release);
  }

  QWidget window;
  QLineEdit* other;
  TGlideViewWidget* widget;
  TGlideView* view = nullptr;
};

}  // namespace

TEST_F(GlideViewInputTest, AClickWithAnyButtonGivesTheViewTheFocus) {
  ASSERT_EQ(QApplication::activeWindow(), &window);
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    // The focus is taken away again each round, or the first button's click would let the others
    // pass.
    FocusOther();
    Click(widget, QPoint(50, 50), button);
    EXPECT_TRUE(widget->hasFocus()) << button;
  }
  FocusOther();
  Click(widget->ScrollBar(iesbVertical), QPoint(5, 5), Qt::RightButton);
  EXPECT_TRUE(widget->hasFocus()) << "the bars are the view's";
  EXPECT_FALSE(widget->focusPolicy() & Qt::TabFocus);
}

TEST_F(GlideViewInputTest, KeysReachTheViewOnlyWhileItHasTheFocus) {
  // Starting away from the edges leaves room for a move in either direction. The plain arrow then
  // moves one pixel, 100 to 101, and the one with Shift ten, 100 to 110.
  view->SetViewXY(100, 100);
  FocusOther();
  PressKey(Qt::Key_Right);
  EXPECT_EQ(view->ViewX(), 100);

  widget->setFocus();
  ASSERT_TRUE(widget->hasFocus());
  PressKey(Qt::Key_Right);
  EXPECT_EQ(view->ViewX(), 101);
  PressKey(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(view->ViewY(), 110);
  PressKey(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(view->Zoom(), 150);
  PressKey(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(view->Zoom(), 200);
  PressKey(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(view->Zoom(), 150);
  PressKey(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);  // not the keypad's
  EXPECT_EQ(view->Zoom(), 150);
  PressKey(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(view->Zoom(), 100);
  PressKey(Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(view->Zoom(), view->GetIdealZoom(0)) << "at 100: the fit";
}

TEST_F(GlideViewInputTest, ShiftIsIgnoredByTheZoomKeysWhateverSymbolItGives) {
  // With Shift held the platform names what the key types: '_' for the minus
  // key, ')' for the zero key, '+' for the equals key.
  widget->setFocus();
  ASSERT_TRUE(widget->hasFocus());
  const auto shifted = Qt::ControlModifier | Qt::ShiftModifier;
  PressKey(Qt::Key_Plus, shifted);
  EXPECT_EQ(view->Zoom(), 150);
  PressKey(Qt::Key_Underscore, shifted);
  EXPECT_EQ(view->Zoom(), 100);
  PressKey(Qt::Key_Underscore, shifted);
  EXPECT_EQ(view->Zoom(), 75);
  PressKey(Qt::Key_ParenRight, shifted);
  EXPECT_EQ(view->Zoom(), 100);
  PressKey(Qt::Key_ParenRight, shifted);
  EXPECT_DOUBLE_EQ(view->Zoom(), view->GetIdealZoom(0)) << "at 100: the fit";
  // Without Shift those symbols come from keys of their own.
  view->SetZoom(100);
  PressKey(Qt::Key_Underscore, Qt::ControlModifier);
  PressKey(Qt::Key_ParenRight, Qt::ControlModifier);
  EXPECT_EQ(view->Zoom(), 100);
}

TEST_F(GlideViewInputTest, TheWheelZoomsTheViewUnderThePointerFocusOrNot) {
  FocusOther();
  TurnWheel(QPoint(100, 100), 120);  // away from the user: out by 8 %
  EXPECT_EQ(view->Zoom(), 92);
  EXPECT_FALSE(widget->hasFocus()) << "the wheel takes no focus";

  widget->setFocus();
  TurnWheel(QPoint(100, 100), -120);
  EXPECT_DOUBLE_EQ(view->Zoom(), 99);                            // Round(92 * 8 / 100) = 7
  // Four turns of -30 add up to -120, and Round(99 * 8 / 100) = 8 takes the zoom from 99 to 107.
  for (int i = 0; i < 4; ++i) TurnWheel(QPoint(100, 100), -30);  // a fine wheel: one notch
  EXPECT_DOUBLE_EQ(view->Zoom(), 107);

  // Over a scroll bar the wheel does what it does over the picture.
  QScrollBar* v = widget->ScrollBar(iesbVertical);
  ASSERT_TRUE(v->isVisible());
  TurnWheel(v->geometry().center(), 120);
  // Round(107 * 8 / 100) = 9, so one notch out gives 98.
  EXPECT_DOUBLE_EQ(view->Zoom(), 98);
}

TEST_F(GlideViewInputTest, ScrollBarUserActionsScrollAndTheBarShowsTheOrigin) {
  QScrollBar* h = widget->ScrollBar(iesbHorizontal);
  ASSERT_TRUE(h->isVisible());
  const int client = widget->ClientWidth();

  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view->ViewX(), 1);
  // The bar counts in units of its own, not in picture pixels, so its value is compared with the
  // position the view works out for its origin.
  EXPECT_EQ(h->value(), view->ScrollBarPositionFor(iesbHorizontal));
  h->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view->ViewX(), 1 + client);
  h->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(view->ViewX(), client);
  h->triggerAction(QAbstractSlider::SliderToMaximum);
  int32_t mx, my;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(view->ViewX(), mx);
  EXPECT_EQ(h->value(), view->ScrollBarPositionFor(iesbHorizontal));
  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // at the end: the bar stays too
  EXPECT_EQ(view->ViewX(), mx);
  EXPECT_EQ(h->value(), view->ScrollBarPositionFor(iesbHorizontal));
  h->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(view->ViewX(), 0);

  // Dragging the thumb scrolls as it moves; the release settles the origin.
  h->setSliderDown(true);
  // A bar position times RXScroll, rounded, gives the origin in pixels; it must follow while the
  // thumb is still held.
  h->setSliderPosition(20000);
  EXPECT_EQ(view->ViewX(), int32_t(std::nearbyint(20000 * view->RXScroll())));
  h->setSliderPosition(30000);
  h->setSliderDown(false);
  EXPECT_EQ(view->ViewX(), int32_t(std::nearbyint(30000 * view->RXScroll())));
  EXPECT_EQ(h->value(), view->ScrollBarPositionFor(iesbHorizontal));

  // A real click in the trough beyond the thumb pages.
  const int x = view->ViewX();
  // 40 pixels from the right end lies beyond the thumb. The release follows with no events run in
  // between, so the bar's auto-repeat cannot add a second page.
  Click(h, QPoint(h->width() - 40, h->height() / 2), Qt::LeftButton);
  EXPECT_EQ(view->ViewX(), x + client);
}

TEST_F(GlideViewInputTest, TheProgramsOwnBarSetUpDoesNotScroll) {
  view->SetViewXY(300, 200);
  QScrollBar* h = widget->ScrollBar(iesbHorizontal);
  const int value = h->value();
  // Both calls move the bar well away from the origin at 300; if the view took them for a user's
  // action, ViewX would change.
  widget->SetScrollBarParams(iesbHorizontal, 0, 65535, 1000, 40000);
  widget->SetScrollBarPosition(iesbHorizontal, 50000);
  view->Update();
  EXPECT_EQ(view->ViewX(), 300);
  EXPECT_EQ(h->value(), value) << "the update sets the bar back from the origin";
}

TEST_F(GlideViewInputTest, ManualTimersRunOnlyWhenStepped) {
  // Must come before the zoom starts, so that its timer never runs by itself.
  widget->SetManualTimers(true);
  view->SetZoomSmooth(200, -1, -1);
  const double first = view->Zoom();
  // The call itself takes the first step, an eighth of the way: 100 + (200 - 100) / 8 = 112.5.
  EXPECT_EQ(first, 112.5);
  EXPECT_EQ(widget->RunningTimers(kGlideTick), 1);
  QDeadlineTimer wait(100);
  while (!wait.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(view->Zoom(), first) << "no tick on its own";
  EXPECT_EQ(widget->StepTimers(kGlideTick), 1);
  EXPECT_DOUBLE_EQ(view->Zoom(), 112.5 + 87.5 / 8);
  int steps = 1;
  // The limit of 1000 keeps a zoom that never settles from hanging the test.
  while (widget->RunningTimers(kGlideTick) > 0 && steps < 1000) {
    widget->StepTimers(kGlideTick);
    ++steps;
  }
  // The added one is the step taken inside SetZoomSmooth, so 35 come from the timer. Eighths of
  // the rest alone would leave about 0.8 after 36 steps, so reaching exactly 200 shows that the
  // last step lands on the target.
  EXPECT_EQ(steps + 1, 36);
  EXPECT_EQ(view->Zoom(), 200);
  // The animation has stopped its timer, so there is nothing left to step.
  EXPECT_EQ(widget->StepTimers(kGlideTick), 0);
}
