// The glide of the main window's preset percentages, stepped tick by tick
// through the view widget's manual timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "view/glideview.h"

namespace {

class Form1GlideTest : public ::testing::Test {
 protected:
  Form1GlideTest() {
    form.SetThousandsSeparator(",");
    form.SetMessageSink([](const QString&) {});
    form.GlideView1->SetManualTimers(true);
    form.show();
    QApplication::processEvents();
  }

  TGlideView* View() { return form.View(); }

  void ChoosePreset(int Index) {
    form.ComboBox1->setCurrentIndex(Index);
    emit form.ComboBox1->activated(Index);
  }

  // Steps the timers until the glide has ended; returns the glide's ticks,
  // counting the one that runs inside the choice.
  int GlideToEnd() {
    int ticks = 1;
    while (View()->ZoomAnimationRunning() && ticks < 1000) {
      form.GlideView1->StepTimers();
      ++ticks;
    }
    return ticks;
  }

  QString Label() const { return form.ZoomLabel1->text(); }
  QString Panel(int i) const { return form.StatusBar1->PanelText(i); }

  TForm1 form;
};

}  // namespace

TEST_F(Form1GlideTest, ChoosingAPercentageGlidesThereAndTheDisplaysFollowAtTheEnd) {
  ChoosePreset(9);  // "200"
  ASSERT_TRUE(View()->ZoomAnimationRunning());
  // The first step (112.5 %) made the scroll bars appear: the resize handler
  // refreshed the displays there and snapped the zoom to 112.
  EXPECT_TRUE(form.GlideView1->ScrollBar(iesbHorizontal)->isVisible());
  EXPECT_EQ(View()->Zoom(), 112);
  EXPECT_EQ(form.TrackBar1->value(), 112);
  EXPECT_EQ(Panel(2), "Zoom: 112%");

  for (int i = 0; i < 10; ++i) form.GlideView1->StepTimers();
  EXPECT_GT(View()->Zoom(), 150);
  EXPECT_LT(View()->Zoom(), 200);
  EXPECT_EQ(form.TrackBar1->value(), 112) << "in between, the displays keep their values";
  EXPECT_EQ(Label(), "Zoom: 112%");
  EXPECT_EQ(Panel(2), "Zoom: 112%");

  const int ticks = 11 + GlideToEnd() - 1;
  // From the snapped 112 the distance of 88 points takes 35 more ticks.
  EXPECT_EQ(ticks, 36);
  EXPECT_EQ(View()->Zoom(), 200);
  EXPECT_EQ(form.TrackBar1->value(), 200);
  EXPECT_EQ(Label(), "Zoom: 200%");
  EXPECT_EQ(Panel(2), "Zoom: 200%");
  EXPECT_EQ(form.GlideView1->RunningTimers(), 0);
}

TEST_F(Form1GlideTest, TheRateSetsTheNumberOfSteps) {
  struct Case {
    const char* rate;
    int ticks;
  } cases[] = {{"8", 36}, {"4", 18}, {"1", 2}, {"32", 147}};
  for (const auto& c : cases) {
    form.Edit1->setText(c.rate);
    ChoosePreset(7);  // back to "100"
    GlideToEnd();
    ASSERT_EQ(View()->Zoom(), 100) << c.rate;
    ChoosePreset(9);  // "200"
    EXPECT_EQ(GlideToEnd(), c.ticks) << c.rate;
    EXPECT_EQ(View()->Zoom(), 200) << c.rate;
    EXPECT_EQ(Panel(2), "Zoom: 200%") << c.rate;
  }
}

TEST_F(Form1GlideTest, AnotherPresetDuringTheGlideRetargetsIt) {
  ChoosePreset(9);  // "200"
  for (int i = 0; i < 5; ++i) form.GlideView1->StepTimers();
  int refreshes = 0;
  QObject::connect(form.TrackBar1, &QSlider::valueChanged, [&](int) { ++refreshes; });
  ChoosePreset(15);  // "3000"
  EXPECT_EQ(View()->GlidescaleDest(), 3000);
  GlideToEnd();
  EXPECT_EQ(View()->Zoom(), 3000);
  EXPECT_EQ(Label(), "Zoom: 3,000%");
  EXPECT_EQ(Panel(2), "Zoom: 3,000%");
  EXPECT_EQ(refreshes, 1) << "one end, one refresh";
}

TEST_F(Form1GlideTest, ANegativeRateJumpsToThePresetAndRefreshes) {
  form.Edit1->setText("-2");
  ChoosePreset(5);  // "50"
  EXPECT_EQ(View()->Zoom(), 50);
  EXPECT_FALSE(View()->ZoomAnimationRunning());
  EXPECT_EQ(Panel(2), "Zoom: 50%");
  EXPECT_EQ(form.TrackBar1->value(), 50);
}
