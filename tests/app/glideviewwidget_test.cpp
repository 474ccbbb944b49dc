// The Qt host of the view: its scroll bars, size reports, timers and tasks.
#include "app/glideviewwidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <memory>
#include <thread>

namespace {

// Checks how the widget keeps its client size, its real QScrollBars and the view in step, and how
// its timers and posted tasks reach the event loop. The fixture records the client size at each
// OnResize, so a test can check both the sizes and the number of reports. The handler is set only
// after the window is shown and its events are processed, which keeps the start-up sizes out of
// the list.
class GlideViewWidgetTest : public ::testing::Test {
 protected:
  GlideViewWidgetTest() : widget(new TGlideViewWidget(&parent)) {
    parent.resize(800, 600);
    widget->SetBounds(QRect(0, 0, 300, 200));
    parent.show();
    QApplication::processEvents();
    widget->View()->OnResize = [this](TGlideView*) {
      resizes.push_back(QSize(widget->ClientWidth(), widget->ClientHeight()));
    };
  }

  QWidget parent;
  TGlideViewWidget* widget;
  std::vector<QSize> resizes;
};

}  // namespace

TEST_F(GlideViewWidgetTest, ShowingABarShrinksTheClientAreaAtOnceAndReportsIt) {
  // With updates locked the view does not re-decide the bars itself.
  widget->View()->LockUpdate();
  const int ext = widget->ScrollBarExtent();
  ASSERT_GT(ext, 0);
  EXPECT_EQ(widget->ClientWidth(), 300);
  widget->ShowScrollBar(iesbVertical, true);
  EXPECT_EQ(widget->ClientWidth(), 300 - ext);
  // Comparing the whole list also proves that there was just one report.
  EXPECT_EQ(resizes, (std::vector<QSize>{QSize(300 - ext, 200)}));
  QScrollBar* v = widget->ScrollBar(iesbVertical);
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(v->geometry(), QRect(300 - ext, 0, ext, 200));

  widget->ShowScrollBar(iesbHorizontal, true);
  // With both bars shown, the bottom right corner belongs to neither. With an extent of 15 the
  // horizontal bar is 285 wide and the vertical one shrinks from 200 to 185.
  EXPECT_EQ(widget->ScrollBar(iesbHorizontal)->geometry(), QRect(0, 200 - ext, 300 - ext, ext));
  EXPECT_EQ(v->geometry(), QRect(300 - ext, 0, ext, 200 - ext));
  widget->ShowScrollBar(iesbHorizontal, true);  // no change, no report
  EXPECT_EQ(resizes.size(), 2u);

  widget->HideScrollBars();  // both at once: one report
  EXPECT_EQ(resizes.size(), 3u);
  EXPECT_EQ(resizes.back(), QSize(300, 200));
  EXPECT_FALSE(v->isVisible());
}

TEST_F(GlideViewWidgetTest, ALayoutPassRaisesOnResizeWhenItEnds) {
  widget->BeginParentLayout();
  widget->SetBounds(QRect(0, 0, 400, 300));
  // The new bounds are held back until the pass ends, then reported once.
  EXPECT_TRUE(resizes.empty());
  widget->EndParentLayout();
  EXPECT_EQ(resizes, (std::vector<QSize>{QSize(400, 300)}));
}

TEST_F(GlideViewWidgetTest, TheViewsUpdateSetsUpTheRealBars) {
  TGlideView* view = widget->View();
  // Wider than the 300 x 200 client area but lower, so only the horizontal bar is needed and the
  // client width stays 300.
  ASSERT_TRUE(view->IEBitmap()->Allocate(1000, 150, ie24RGB, clWhite));
  view->Update();
  QScrollBar* h = widget->ScrollBar(iesbHorizontal);
  EXPECT_TRUE(h->isVisible());
  EXPECT_FALSE(widget->ScrollBar(iesbVertical)->isVisible());
  // Page and position in the view's units; Qt's range is that of the position.
  const int page = h->pageStep();
  EXPECT_EQ(page, int(300 / view->RXScroll()));
  EXPECT_EQ(h->minimum(), 0);
  // Qt's maximum is the last position of the thumb's start, not the end of the range. A page of
  // 1000 would give 64536, whose page covers 64536 to 65535.
  EXPECT_EQ(h->maximum(), 65535 - page + 1);
  view->SetViewX(350);
  EXPECT_EQ(h->value(), int(350 / view->RXScroll()));
}

TEST_F(GlideViewWidgetTest, SettingUpABarDoesNotLookLikeUserInput) {
  int changes = 0;
  QObject::connect(widget->ScrollBar(iesbHorizontal), &QScrollBar::valueChanged,
                   [&](int) { ++changes; });
  widget->SetScrollBarParams(iesbHorizontal, 0, 65535, 1000, 500);
  widget->SetScrollBarPosition(iesbHorizontal, 700);
  // The value did move, so a count of zero means the signal was held back, not that nothing
  // changed.
  EXPECT_EQ(widget->ScrollBar(iesbHorizontal)->value(), 700);
  EXPECT_EQ(changes, 0);
}

TEST_F(GlideViewWidgetTest, TimersTickOnTheEventLoopAndMayReleaseThemselves) {
  int ticks = 0;
  // Declared before it is assigned so that the callback can capture it and release it.
  std::unique_ptr<TIEViewTimer> timer;
  timer = widget->CreateTimer(0, [&] {
    ++ticks;
    timer.reset();  // released from its own tick
  });
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 0);
  timer->SetEnabled(true);
  QDeadlineTimer deadline(5000);
  while (ticks == 0 && !deadline.hasExpired()) QApplication::processEvents();
  // Further passes give a tick left over after the release the chance to show up.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer, nullptr);
}

TEST_F(GlideViewWidgetTest, PostedTasksRunOnTheWindowThread) {
  // A default id belongs to no thread, so it marks the task as not yet run.
  std::thread::id ranOn;
  std::thread worker([&] { widget->PostTask([&] { ranOn = std::this_thread::get_id(); }); });
  // Joining only ensures that the task is posted; it runs in the event loop below.
  worker.join();
  QDeadlineTimer deadline(5000);
  while (ranOn == std::thread::id() && !deadline.hasExpired()) QApplication::processEvents();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}
