// The main window on Qt's offscreen platform, with its real widgets.
#include "app/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>

#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "app/updown.h"
#include "view/glideview.h"

namespace {

// Each test gets a fresh window at its design size, with a white start picture that exactly fills
// the view. The numbers expected below depend on that view of 707 x 437 and on the track bar
// starting at 100.
class Form1Test : public ::testing::Test {
 protected:
  Form1Test() {
    // Fixes the separator, so that texts such as "Zoom: 3,000%" do not depend on the system's
    // locale.
    form.SetThousandsSeparator(",");
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.show();
    QApplication::processEvents();
  }

  TGlideView* View() { return form.View(); }

  // Replaces the view's picture directly, without the open command, so title and file panels stay
  // as they are. Update makes the view take in the new size, which can show or hide the scroll
  // bars. A fatal failure here ends only this helper, not the calling test.
  void SetPicture(int w, int h) {
    ASSERT_TRUE(View()->IEBitmap()->Allocate(w, h, ie24RGB, clWhite));
    View()->Update();
  }

  // A choice in the preset list, as the user makes it.
  void ChoosePreset(int Index) {
    // Qt emits activated for a user's choice only, not for setCurrentIndex, so both steps are
    // needed to act like a click in the list.
    form.ComboBox1->setCurrentIndex(Index);
    emit form.ComboBox1->activated(Index);
  }

  void ResizeWindow(int w, int h) {
    form.resize(w, h);
    QApplication::processEvents();
    // The fits expected after a resize are worked out from this size, so a platform that refuses
    // it should fail here and not in a later number.
    ASSERT_EQ(form.size(), QSize(w, h));
  }

  // Runs the event loop until Done holds; the animated zoom runs on timers.
  static bool ProcessEventsUntil(const std::function<bool()>& Done) {
    QDeadlineTimer deadline(20000);
    while (!Done()) {
      if (deadline.hasExpired()) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
  }

  QString Label() const { return form.ZoomLabel1->text(); }
  QString Panel(int i) const { return form.StatusBar1->PanelText(i); }

  TForm1 form;
  QStringList messages;
};

// Cuts at the last " (" because a description may itself contain a pattern list in brackets, as in
// "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)". Without a bracket the whole text is returned.
std::string NameFiltersDescription(const QString& Filter) {
  return Filter.left(Filter.lastIndexOf(" (")).toStdString();
}

}  // namespace

// The strips are stacked without gaps: 32 + 4 + 437 + 4 + 32 + 19 = 528, the height of the window.
// Geometry is relative to the parent listed beside it.
TEST_F(Form1Test, EveryControlSitsWhereTheDesignPutsIt) {
  EXPECT_EQ(form.size(), QSize(707, 528));
  struct Case {
    const char* name;
    QWidget* widget;
    QWidget* parent;
    QRect geometry;
  } cases[] = {
      {"Panel1", form.Panel1, &form, QRect(0, 0, 707, 32)},
      {"Open1", form.Open1, form.Panel1, QRect(4, 4, 75, 25)},
      {"Close1", form.Close1, form.Panel1, QRect(624, 4, 75, 25)},
      {"Panel3", form.Panel3, &form, QRect(0, 32, 707, 4)},
      {"GlideView1", form.GlideView1, &form, QRect(0, 36, 707, 437)},
      {"Panel4", form.Panel4, &form, QRect(0, 473, 707, 4)},
      {"Panel2", form.Panel2, &form, QRect(0, 477, 707, 32)},
      {"Edit1", form.Edit1, form.Panel2, QRect(192, 6, 47, 21)},
      {"Rate1", form.Rate1, form.Panel2, QRect(239, 6, 16, 21)},
      {"TrackBar1", form.TrackBar1, form.Panel2, QRect(262, 2, 253, 25)},
      {"Close2", form.Close2, form.Panel2, QRect(624, 4, 75, 25)},
      {"StatusBar1", form.StatusBar1, &form, QRect(0, 509, 707, 19)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.widget->parentWidget(), c.parent) << c.name;
    EXPECT_EQ(c.widget->geometry(), c.geometry) << c.name;
    EXPECT_TRUE(c.widget->isVisible()) << c.name;
  }
  // The labels are compared by position alone, which leaves their size, a matter of font and text,
  // open.
  EXPECT_EQ(form.Label1->pos(), QPoint(10, 9));
  EXPECT_EQ(form.Label2->pos(), QPoint(162, 9));
  EXPECT_EQ(form.ZoomLabel1->pos(), QPoint(513, 9));
  EXPECT_EQ(form.ComboBox1->pos(), QPoint(46, 6));
  EXPECT_EQ(form.ComboBox1->width(), 95);
  EXPECT_EQ(form.Label1->parentWidget(), form.Panel2);

  // The design's panels (350, 250, 125, 50) are wider than the window: the
  // first three shrink in proportion so that the last keeps its room.
  ASSERT_EQ(form.StatusBar1->PanelCount(), 4);
  // The last panel keeps 202, so 505 of 707 remain for 350 + 250 + 125 = 725. The factor 505 / 725
  // gives 243.8, 174.1 and 87.1, rounded to the widths here.
  const int widths[4] = {244, 174, 87, 202};
  int x = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(form.StatusBar1->Panel(i)->geometry(), QRect(x, 0, widths[i], 19)) << i;
    EXPECT_EQ(Panel(i), "") << i;
    x += widths[i];
  }
}

TEST_F(Form1Test, StartsWithTheDesignSettings) {
  EXPECT_EQ(form.windowTitle(), "Glide Scale");
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_EQ(form.Open1->text(), "Open");
  EXPECT_EQ(form.Close1->text(), "Close");
  EXPECT_EQ(form.Close2->text(), "Close");
  EXPECT_EQ(form.Label1->text(), "Zoom");
  EXPECT_EQ(form.Label2->text(), "Rate");
  EXPECT_EQ(Label(), "100%");

  // ChoosePreset takes positions in this list: 0 to 3 are the fits, 5 is "50", 7 the initial "100"
  // and 9 "200". Inserting an entry shifts the tests that use them.
  const QStringList presets = {"Auto Fit", "Fit",  "Fit To Width", "Fit To Height", "25",  "50",
                               "75",       "100",  "150",          "200",           "300", "400",
                               "500",      "1000", "2000",         "3000"};
  // Fatal, because the loop below indexes presets by the count of the combo box.
  ASSERT_EQ(form.ComboBox1->count(), presets.size());
  for (int i = 0; i < form.ComboBox1->count(); ++i)
    EXPECT_EQ(form.ComboBox1->itemText(i), presets[i]);
  EXPECT_EQ(form.ComboBox1->currentIndex(), 7);
  EXPECT_EQ(form.ComboBox1->maxVisibleItems(), 16);
  EXPECT_FALSE(form.ComboBox1->isEditable());

  EXPECT_EQ(form.Edit1->text(), "8");
  EXPECT_EQ(form.Rate1->Min(), 1);
  EXPECT_EQ(form.Rate1->Max(), 32);
  EXPECT_EQ(form.Rate1->Increment(), 4);
  EXPECT_EQ(form.Rate1->Position(), 8);
  EXPECT_EQ(form.Rate1->Associate(), form.Edit1);

  EXPECT_EQ(form.TrackBar1->minimum(), 0);
  EXPECT_EQ(form.TrackBar1->maximum(), 3000);
  EXPECT_EQ(form.TrackBar1->tickInterval(), 100);
  EXPECT_NE(form.TrackBar1->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(form.TrackBar1->value(), 100);

  const QColor maroon(128, 0, 0);
  EXPECT_EQ(form.Panel3->palette().color(QPalette::Window), maroon);
  EXPECT_EQ(form.Panel4->palette().color(QPalette::Window), maroon);
  EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

  // The view: a white start picture of its design size, at 100 %.
  TGlideView* view = View();
  EXPECT_EQ(view->Zoom(), 100);
  EXPECT_EQ(view->GlidescaleValue(), 8);
  EXPECT_TRUE(view->LegacyBitmap());
  EXPECT_EQ(view->IEBitmap()->Location(), ieTBitmap);
  // The picture has the size of the view, so at 100 % neither scroll bar is needed.
  EXPECT_EQ(view->IEBitmap()->Width(), 707);
  EXPECT_EQ(view->IEBitmap()->Height(), 437);
  EXPECT_EQ(view->IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(view->IEBitmap()->GetScanline(200)[300], 255);
  EXPECT_FALSE(form.GlideView1->ScrollBar(iesbHorizontal)->isVisible());
  EXPECT_FALSE(form.GlideView1->ScrollBar(iesbVertical)->isVisible());
}

TEST_F(Form1Test, TabMovesThroughTheStripsAndPassesTheViewBy) {
  // The focus chain, restricted to what the tab key stops at.
  const auto chain = [&](int PolicyBits) {
    std::vector<QWidget*> order;
    QWidget* w = form.Open1;
    do {
      if ((w->focusPolicy() & PolicyBits) && w->isVisibleTo(&form)) order.push_back(w);
      w = w->nextInFocusChain();
    } while (w != form.Open1);
    return order;
  };
  const std::vector<QWidget*> tabStops = {form.Open1, form.Close1,    form.ComboBox1, form.Edit1,
                                          form.Rate1, form.TrackBar1, form.Close2};
  EXPECT_EQ(chain(Qt::TabFocus), tabStops);
  // The view comes last in the order, but only a click gives it the focus.
  std::vector<QWidget*> all = tabStops;
  all.push_back(form.GlideView1);
  EXPECT_EQ(chain(Qt::TabFocus | Qt::ClickFocus), all);
  EXPECT_EQ(form.GlideView1->focusPolicy(), Qt::ClickFocus);
}

TEST_F(Form1Test, AResizedWindowGivesTheViewAllTheChange) {
  ResizeWindow(900, 600);
  // The strips take 91 of the window's height, so the view gets 600 - 91 = 509.
  EXPECT_EQ(form.GlideView1->geometry(), QRect(0, 36, 900, 509));
  // The button keeps its distance to the right edge: 707 - 624 = 83.
  EXPECT_EQ(form.Close1->pos(), QPoint(900 - 83, 4));
  EXPECT_EQ(form.Close2->pos(), QPoint(900 - 83, 4));
  EXPECT_EQ(form.Panel2->geometry(), QRect(0, 549, 900, 32));
  EXPECT_EQ(form.StatusBar1->geometry(), QRect(0, 581, 900, 19));
  // The fourth panel again keeps its 202 at the right end: 698 + 202 = 900.
  EXPECT_EQ(form.StatusBar1->Panel(3)->geometry(), QRect(698, 0, 202, 19));
  // The start picture is not re-created after start-up.
  EXPECT_EQ(View()->IEBitmap()->Width(), 707);
}

TEST_F(Form1Test, FitSnapsTheZoomToTheWholePercentageOfTheTrackBar) {
  SetPicture(1024, 768);  // at 100 % the bars appear: the resize handler refreshes
  EXPECT_EQ(Panel(2), "Zoom: 100%");
  ChoosePreset(1);
  // 56.90 %: the track bar moves from 100 to 57 and sets the zoom to 57.
  EXPECT_EQ(View()->Zoom(), 57);
  EXPECT_EQ(form.TrackBar1->value(), 57);
  EXPECT_EQ(Label(), "Zoom: 57%");
  EXPECT_EQ(Panel(2), "Zoom: 57%");
  // Fit acts once, whereas Auto Fit would leave this flag set.
  EXPECT_FALSE(View()->AutoShrink());
  EXPECT_FALSE(form.GlideView1->ScrollBar(iesbHorizontal)->isVisible());
  // At 57 % the picture is 437.76 high against 437 rows of view; rounding up by that fraction must
  // not bring the bar back.
  EXPECT_FALSE(form.GlideView1->ScrollBar(iesbVertical)->isVisible());
}

TEST_F(Form1Test, AFitThatRoundsToTheTrackBarPositionKeepsItsFraction) {
  // The width fits at 100 % and the height at 437 / 4.38 = 99.77 %, so the height decides.
  SetPicture(707, 438);
  ChoosePreset(1);
  EXPECT_DOUBLE_EQ(View()->Zoom(), 437 / 4.38);  // 99.77 rounds to 100
  // The bar already stood at 100. A slider set to its current value emits no change, so nothing
  // pushes the rounded zoom back into the view.
  EXPECT_EQ(form.TrackBar1->value(), 100);
  EXPECT_EQ(Label(), "Zoom: 100%");
  EXPECT_EQ(Panel(2), "Zoom: 100%");
}

TEST_F(Form1Test, AutoFitSnapSuspendsRefittingUntilTheNextPicture) {
  SetPicture(600, 400);
  ChoosePreset(0);
  // min(707 / 6, 437 / 4) = 109.25, snapped to 109 through the track bar.
  EXPECT_EQ(View()->Zoom(), 109);
  EXPECT_TRUE(View()->AutoShrink());
  // The snap reaches the view as a zoom set by the track bar, which counts as the user's and
  // suspends refitting while Auto Fit itself stays chosen.
  EXPECT_TRUE(View()->TempDisableAutoFit());
  EXPECT_EQ(Label(), "Zoom: 109%");
  // The view grows to 800 x 509, where a refit would give 127.25 %. The zoom staying at 109 proves
  // the suspension.
  ResizeWindow(800, 600);
  EXPECT_EQ(View()->Zoom(), 109);

  // A new picture, loaded as the input component does it: the load's update,
  // the image-change report, then the window's own update applies auto-fit.
  ASSERT_TRUE(View()->IEBitmap()->Allocate(1400, 900, ie24RGB, clWhite));
  // The order matters: the load's update and the change report come first, so that auto-fit is
  // active again when ShowOpenedFile updates the view.
  View()->IOUpdateView();
  View()->IOImageChanged();
  form.ShowOpenedFile("/pics/big.png");
  // min(800 / 14, 509 / 9) = 56.56, snapped to 57 when the bars vanish.
  EXPECT_EQ(View()->Zoom(), 57);
  EXPECT_EQ(form.TrackBar1->value(), 57);
  // No percent sign here: ShowOpenedFile writes the label last, after the refresh that filled
  // panel 2.
  EXPECT_EQ(Label(), "Zoom: 57");
  EXPECT_EQ(Panel(2), "Zoom: 57%");
}

TEST_F(Form1Test, AFitAbove3000IsPulledTo3000) {
  // The fit would be min(70.7, 43.7), or 4370 %. The track bar stops at its maximum of 3000 and
  // sends that value back to the view.
  SetPicture(10, 10);
  ChoosePreset(1);
  EXPECT_EQ(View()->Zoom(), 3000);
  EXPECT_EQ(form.TrackBar1->value(), 3000);
  EXPECT_EQ(Label(), "Zoom: 3,000%");
  EXPECT_EQ(Panel(2), "Zoom: 3,000%");
}

TEST_F(Form1Test, FitsOnTheStartPictureGive100UntilTheWindowIsResized) {
  // Width and height both match the view exactly, so the four kinds of fit agree.
  for (int preset : {0, 1, 2, 3}) {
    ChoosePreset(preset);
    EXPECT_EQ(View()->Zoom(), 100) << preset;
    EXPECT_EQ(Label(), "Zoom: 100%") << preset;
    EXPECT_EQ(Panel(2), "Zoom: 100%") << preset;
  }
  ResizeWindow(900, 600);
  ChoosePreset(1);
  EXPECT_EQ(View()->Zoom(), 116);  // min(900 / 7.07, 509 / 4.37) = 116.48
  EXPECT_EQ(Panel(2), "Zoom: 116%");
}

TEST_F(Form1Test, AWindowResizeRefreshesAfterTheViewHasRefitted) {
  // The fit is exactly 50, a whole number, so passing it through the track bar changes nothing and
  // auto-fit is not suspended. The resize below depends on that.
  SetPicture(1414, 874);  // twice the view
  ChoosePreset(0);
  ASSERT_EQ(View()->Zoom(), 50);
  ASSERT_FALSE(View()->TempDisableAutoFit());
  // Adding the 91 of the strips gives a view of 1414 x 874, the picture's own size. Displays
  // refreshed before the refit would still read 50.
  ResizeWindow(1414, 874 + 91);
  EXPECT_EQ(View()->Zoom(), 100);
  EXPECT_EQ(form.TrackBar1->value(), 100);
  EXPECT_EQ(Label(), "Zoom: 100%");
  EXPECT_EQ(Panel(2), "Zoom: 100%");
}

TEST_F(Form1Test, TheTrackBarZoomsAtOnceAndLabelsWithoutPercent) {
  form.TrackBar1->setValue(1500);
  EXPECT_EQ(View()->Zoom(), 1500);
  EXPECT_EQ(Label(), "Zoom: 1,500");
  form.TrackBar1->setValue(0);
  EXPECT_EQ(View()->Zoom(), 1500);  // the view refuses a zoom of 0
  // The label repeats the position of the bar, not the zoom the view kept.
  EXPECT_EQ(Label(), "Zoom: 0");
}

TEST_F(Form1Test, TheRateSetsTheStepCountWithoutARangeCheck) {
  struct Case {
    const char* text;
    int32_t steps;
  } cases[] = {{"12", 12}, {"100", 100}, {"0", 0}, {"-3", -3},
               {"abc", 8}, {"", 8},      {"-", 8}, {"4.5", 8}};
  for (const auto& c : cases) {
    form.Edit1->setText(c.text);
    EXPECT_EQ(View()->GlidescaleValue(), c.steps) << c.text;
  }
}

TEST_F(Form1Test, TheUpDownStepsByFourWithinOneTo32) {
  form.Edit1->setText("8");
  form.Rate1->UpButton()->click();
  EXPECT_EQ(form.Edit1->text(), "12");
  EXPECT_EQ(View()->GlidescaleValue(), 12);
  // Ten steps from 12 would reach 52; the text stops at the maximum.
  for (int i = 0; i < 10; ++i) form.Rate1->UpButton()->click();
  EXPECT_EQ(form.Edit1->text(), "32");
  // 5 - 4 = 1 lands exactly on the minimum.
  form.Edit1->setText("5");
  form.Rate1->DownButton()->click();
  EXPECT_EQ(form.Edit1->text(), "1");
  form.Edit1->setText("100");  // typed: kept as it stands until the next step
  EXPECT_EQ(View()->GlidescaleValue(), 100);
  // The step starts from the typed 100 and is then brought back into the range, so going up lowers
  // the number to 32.
  form.Rate1->UpButton()->click();
  EXPECT_EQ(form.Edit1->text(), "32");
}

TEST_F(Form1Test, APresetPercentageAnimatesAndRefreshesAtTheEnd) {
  ChoosePreset(9);  // "200"
  // Waits for the panel and not for the zoom, since the displays are refreshed only when the
  // animation ends.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Panel(2) == "Zoom: 200%"; }));
  EXPECT_EQ(View()->Zoom(), 200);
  EXPECT_EQ(form.TrackBar1->value(), 200);
  EXPECT_EQ(Label(), "Zoom: 200%");
  EXPECT_FALSE(View()->AutoShrink());
}

TEST_F(Form1Test, WithRateZeroAPresetJumpsAndLeavesTheDisplays) {
  // With no steps there is no animation and so no refresh at its end. The smaller picture also
  // changes no scroll bar, so no resize refreshes the displays either, and they keep their
  // start-up texts.
  form.Edit1->setText("0");
  ChoosePreset(5);  // "50": the start picture shrinks without scroll bars
  EXPECT_EQ(View()->Zoom(), 50);
  EXPECT_EQ(form.TrackBar1->value(), 100);
  EXPECT_EQ(Label(), "100%");
  EXPECT_EQ(Panel(2), "");
}

TEST_F(Form1Test, OpenedFileTextsUseThePlainZoomAndThePathParts) {
  SetPicture(100, 100);
  // The bar labels this zoom "1,500"; ShowOpenedFile must replace it with plain digits.
  form.TrackBar1->setValue(1500);
  form.ShowOpenedFile("/pics/cat.png");
  EXPECT_EQ(form.windowTitle(), "Glidescale- /pics/cat.png");
  EXPECT_EQ(Label(), "Zoom: 1500");
  EXPECT_EQ(Panel(0), "/pics");
  EXPECT_EQ(Panel(1), "cat.png");
  // A file in the root keeps "/" as its folder, not an empty text.
  form.ShowOpenedFile("/cat.png");
  EXPECT_EQ(Panel(0), "/");
}

TEST_F(Form1Test, OpenShowsTheDialogWithTheFilterListAndACancelChangesNothing) {
  QStringList seenFilters;
  QString selected;
  // Captures by reference so the dialog's state can be checked after the click. The empty path
  // returned is how a runner reports a cancel.
  form.SetOpenDialogRunner([&](QFileDialog& d) {
    seenFilters = d.nameFilters();
    selected = d.selectedNameFilter();
    return QString();  // cancelled
  });
  form.Open1->click();
  // Fatal, because the next check reads the first filter.
  ASSERT_EQ(seenFilters.size(), 28);
  // The dialog names the selected filter by its description alone.
  EXPECT_EQ(selected.toStdString(), NameFiltersDescription(seenFilters[0]));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(form.windowTitle(), "Glide Scale");
  EXPECT_EQ(Panel(0), "");
  EXPECT_EQ(Panel(1), "");
  EXPECT_EQ(View()->IEBitmap()->Width(), 707);
}

TEST_F(Form1Test, TheOpenDialogShowsEachDescriptionAsItStands) {
  QFileDialog* d = form.OpenImageDialog1();
  // The combo box looked up below exists only in Qt's own dialog, not in a native one.
  EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(d->testOption(QFileDialog::HideNameFilterDetails));
  EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
  // Qt's internal object name for the file type list.
  auto* types = d->findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->count(), 28);
  EXPECT_EQ(types->itemText(2), "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)");
  EXPECT_EQ(types->itemText(1), "All Files (*.*)");
  EXPECT_EQ(types->currentIndex(), 0);
}

TEST_F(Form1Test, TheOpenDialogMatchesPatternsRegardlessOfCase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"upper.JPG", "lower.jpg", "mixed.JpEg", "other.png", "noext"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QFileDialog* d = form.OpenImageDialog1();
  d->setDirectory(dir.path());
  d->selectNameFilter(d->nameFilters().value(2));  // JPEG Bitmap
  // This model reads the folder in the background, so its rows appear some time after the
  // directory is set. The checks therefore poll and do not look just once.
  auto* model = d->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  // Looks up the folder's index afresh on each call, as rows come and go with the filter, and
  // sorts the names so their order in the model does not matter.
  const auto visibleNames = [&] {
    QStringList names;
    const QModelIndex root = model->index(dir.path());
    for (int r = 0; r < model->rowCount(root); ++r)
      names << model->index(r, 0, root).data().toString();
    names.sort();
    return names;
  };
  const QStringList jpegs = {"lower.jpg", "mixed.JpEg", "upper.JPG"};
  ASSERT_TRUE(ProcessEventsUntil([&] { return visibleNames() == jpegs; }))
      << visibleNames().join(",").toStdString();

  d->selectNameFilter(d->nameFilters().value(1));  // All Files: also names without a dot
  ASSERT_TRUE(ProcessEventsUntil([&] { return visibleNames().size() == 5; }))
      << visibleNames().join(",").toStdString();
}

TEST_F(Form1Test, BothCloseButtonsCloseTheWindow) {
  ASSERT_TRUE(form.isVisible());
  // Closing only hides the form, which the fixture owns as a member, so it can be shown again for
  // the second button.
  form.Close2->click();
  EXPECT_FALSE(form.isVisible());
  form.show();
  form.Close1->click();
  EXPECT_FALSE(form.isVisible());
}
