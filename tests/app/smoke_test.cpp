/*
 * Creates, resizes and shows a bare QWidget, then checks its width.
 */
#include <gtest/gtest.h>

#include <QWidget>

TEST(AppSmoke, OffscreenWidget) {
  QWidget w;
  w.resize(100, 50);
  w.show();
  EXPECT_EQ(w.width(), 100);
}
