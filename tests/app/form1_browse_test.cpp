// Browsing and looking on Qt's offscreen platform: stepping through a folder
// written by the test, pages of a multi-frame file, dragging the picture,
// dropped files, full screen, the clipboard and the open dialog's folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>
#include <string>
#include <vector>

#include "tests/formats/gif/gif_builder.h"

#include "app/animationplayer.h"
#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "bitmap/iebitmap.h"
#include "tests/app/fakeclock.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "tests/support/qt/writefile.h"
#include "view/glideview.h"

using bmptest::Bytes;

namespace {

// A w x h picture of one colour, so a test knows which file is shown by its width.
Bytes Bmp24(int32_t w, int32_t h, uint8_t grey = 128) {
  // All three bytes of a pixel are equal and all rows are the same, so neither channel order nor
  // row order can affect a test.
  Bytes row;
  for (int32_t x = 0; x < w; ++x) row.insert(row.end(), {grey, grey, grey});
  bmptest::BmpSpec s;
  s.Width = w;
  s.Height = h;
  s.BitCount = 24;
  s.Pixels = bmptest::Rows(w, 24, std::vector<Bytes>(h, row));
  return bmptest::BuildBmp(s);
}

// A part 10 DICOM file, explicit little endian, of Frames 8-bit grey frames
// of 3 x 1 pixels: black, 40 * (f + 1) and white, so that a window taken from
// the frame's own range keeps the middle value.
Bytes DicomFrames(int Frames) {
  // A part 10 file begins with a preamble of 128 bytes, followed by the letters DICM.
  Bytes out(128, 0);
  out.insert(out.end(), {'D', 'I', 'C', 'M'});
  const auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  const auto element = [&](uint16_t g, uint16_t e, const char* vr, Bytes v) {
    // DICOM values have an even length. The 19 characters of the transfer syntax get a zero byte,
    // the 11 of "MONOCHROME2" a space.
    if (v.size() & 1) v.push_back(vr[0] == 'U' ? 0 : ' ');
    u16(g), u16(e);
    out.push_back(uint8_t(vr[0])), out.push_back(uint8_t(vr[1]));
    // In explicit encoding, OB has two reserved bytes and a 32-bit length, written here low half
    // first. The other types used below have a 16-bit length straight after the type.
    if (vr[0] == 'O') {
      u16(0), u16(uint16_t(v.size())), u16(uint16_t(v.size() >> 16));
    } else {
      u16(uint16_t(v.size()));
    }
    out.insert(out.end(), v.begin(), v.end());
  };
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  const auto us = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  element(0x0002, 0x0010, "UI", text("1.2.840.10008.1.2.1"));
  element(0x0028, 0x0002, "US", us(1));
  element(0x0028, 0x0004, "CS", text("MONOCHROME2"));
  // The frame count is an IS value, a number written as decimal text, unlike the binary US values
  // around it.
  element(0x0028, 0x0008, "IS", text(std::to_string(Frames)));
  element(0x0028, 0x0010, "US", us(1));
  element(0x0028, 0x0011, "US", us(3));
  element(0x0028, 0x0100, "US", us(8));
  element(0x0028, 0x0101, "US", us(8));
  element(0x0028, 0x0102, "US", us(7));
  element(0x0028, 0x0103, "US", us(0));
  Bytes pixels;
  // The middle value fits a byte for up to six frames (6 * 40 = 240); a seventh would wrap round
  // to 24.
  for (int f = 0; f < Frames; ++f) pixels.insert(pixels.end(), {0, uint8_t(40 * (f + 1)), 255});
  element(0x7FE0, 0x0010, "OB", pixels);
  return out;
}

class Form1BrowseTest : public ::testing::Test {
 protected:
  Form1BrowseTest() : settings(dir.filePath("settings.ini"), QSettings::IniFormat) {
    form.SetSettings(&settings);
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.show();
    // Lets the window finish showing, so that tests start from its settled layout.
    QApplication::processEvents();
  }

  TGlideView* View() { return form.View(); }
  TIEBitmap& Picture() { return *form.View()->IEBitmap(); }
  TGlideViewWidget* Widget() { return form.GlideView1; }

  QString Write(const QString& Name, const Bytes& Data) {
    return gstest::WriteFile(dir.filePath(Name), Data);
  }
  void OpenThroughTheDialog(const QString& Path) {
    form.SetOpenDialogRunner([this, Path](QFileDialog& d) {
      dialogFolder = d.directory().absolutePath();
      return Path;
    });
    form.Open1->click();
  }
  void PressKey(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(form.windowHandle(), &press);
  }
  void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons) {
    QMouseEvent e(Type, At, Widget()->mapToGlobal(QPointF(At)),
                  Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(Widget(), &e);
  }
  // The right button pressed, moved with it held, or released.
  void RightMouse(QEvent::Type Type, QPoint At) {
    const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::RightButton;
    QMouseEvent e(Type, At, Widget()->mapToGlobal(QPointF(At)),
                  Type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton, held, Qt::NoModifier);
    QApplication::sendEvent(Widget(), &e);
  }
  QString Position() const { return form.StatusBar1->PanelText(3); }

  // The order matters: settings is built from the path of dir, and form holds a pointer to
  // settings, so form has to be destroyed before it.
  QTemporaryDir dir;
  QSettings settings;
  TForm1 form;
  QStringList messages;
  QString dialogFolder;
};

TEST_F(Form1BrowseTest, StepsThroughTheFolderInNaturalOrderSkippingFailures) {
  // Widths tell the files apart; "3.bmp" is no picture and "notes.txt" no known type.
  Write("10.bmp", Bmp24(10, 4));
  // The files are written out of order, and 10 comes after 2 only when numbers are compared as
  // numbers; plain text order would put "10.bmp" second.
  Write("2.bmp", Bmp24(2, 4));
  Write("3.bmp", Bytes{'n', 'o', 'p', 'e'});
  Write("notes.txt", Bytes{'x'});
  const QString first = Write("1.bmp", Bmp24(1, 4));
  OpenThroughTheDialog(first);
  ASSERT_EQ(Picture().Width(), 1);
  // "3.bmp" counts because the list goes by file type, not by content; "notes.txt" does not.
  EXPECT_EQ(Position(), "1 / 4");
  Widget()->setFocus();  // the view leaves these keys to the window

  struct Step {
    int Key;
    int Width;
    QString Position;
  };
  const QString skipped = "Cannot open \"3.bmp\": ";
  // From 1.bmp the keys lead to 2.bmp, over 3.bmp to 10.bmp, stay there at the end, go back over
  // 3.bmp to 2.bmp, then jump to the last and the first file. Page Up on the first file changes
  // nothing.
  const Step steps[] = {
      {Qt::Key_PageDown, 2, "2 / 4"},
      {Qt::Key_Space, 10, "4 / 4  " + skipped},  // over the failing file
      {Qt::Key_PageDown, 10, "4 / 4  "},         // the end: nothing changes but the message
      {Qt::Key_Backspace, 2, "2 / 4  " + skipped},
      {Qt::Key_End, 10, "4 / 4"},
      {Qt::Key_Home, 1, "1 / 4"},
      {Qt::Key_PageUp, 1, "1 / 4"},
  };
  for (const Step& s : steps) {
    PressKey(s.Key);
    EXPECT_EQ(Picture().Width(), s.Width) << "key " << s.Key;
    // Only the start is compared, because the reason for the failure follows the skipped file's
    // name.
    EXPECT_TRUE(Position().startsWith(s.Position)) << Position().toStdString();
  }
  EXPECT_EQ(form.StatusBar1->PanelText(1), "1.bmp");
  // Files that fail while browsing are reported in the status bar, without a message to dismiss.
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// End and Backspace are browsing keys when the view has the focus. Here they must edit the text
// instead: had End reached the browser, 2.bmp with width 2 would be showing.
TEST_F(Form1BrowseTest, AFocusedEditKeepsItsKeys) {
  Write("2.bmp", Bmp24(2, 4));
  OpenThroughTheDialog(Write("1.bmp", Bmp24(1, 4)));
  form.Edit1->setFocus();
  PressKey(Qt::Key_End);
  PressKey(Qt::Key_Backspace);
  EXPECT_EQ(Picture().Width(), 1);
  EXPECT_EQ(form.Edit1->text(), "");
}

TEST_F(Form1BrowseTest, PageKeysMoveThroughTheFramesOfAFile) {
  const QString path = Write("stack.dcm", DicomFrames(3));
  OpenThroughTheDialog(path);
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  ASSERT_EQ(form.PageCount(), 3);
  // The window of the 8-bit frames comes from their range; the status says which.
  EXPECT_EQ(Position(), "1 / 1  page 1 / 3  C 128 W 256");
  Widget()->setFocus();
  struct Step {
    int Key;
    int Page;
  };
  const Step steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 2},
                        {Qt::Key_PageUp, 1},   {Qt::Key_PageUp, 0},   {Qt::Key_PageUp, 0}};
  for (const Step& s : steps) {
    PressKey(s.Key, Qt::ControlModifier);
    EXPECT_EQ(form.PageIndex(), s.Page);
    EXPECT_NEAR(qGray(form.PictureImage().pixel(1, 0)), 40 * (s.Page + 1), 2) << "page " << s.Page;
    EXPECT_EQ(Position(), QString("1 / 1  page %1 / 3  C 128 W 256").arg(s.Page + 1));
  }
  // The caption names the page from 1, after the path without its "::N".
  EXPECT_EQ(form.windowTitle(), "Glidescale- " + path + "  (1 / 1, page 1 / 3)");
}

TEST_F(Form1BrowseTest, DraggingMovesTheOriginByTheMouseDistance) {
  OpenThroughTheDialog(Write("big.bmp", Bmp24(2000, 1500)));
  // An origin away from the edges leaves room to drag in every direction.
  View()->SetViewXY(300, 200);
  Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  EXPECT_EQ(Widget()->cursor().shape(), Qt::ClosedHandCursor);
  Mouse(QEvent::MouseMove, {60, 130}, Qt::LeftButton);
  // The origin moves against the mouse: 40 pixels to the left give 300 + 40 = 340, and 30 down
  // give 200 - 30 = 170.
  EXPECT_EQ(View()->ViewX(), 340);
  EXPECT_EQ(View()->ViewY(), 170);
  // Unlimited, this would give 300 - 4900 = -4600 across, so the origin stops at 0.
  Mouse(QEvent::MouseMove, {5000, 5000}, Qt::LeftButton);  // held within the limits
  EXPECT_EQ(View()->ViewX(), 0);
  EXPECT_EQ(View()->ViewY(), 0);
  Mouse(QEvent::MouseButtonRelease, {5000, 5000}, Qt::NoButton);
  EXPECT_NE(Widget()->cursor().shape(), Qt::ClosedHandCursor);
  // After the release a move must not drag any more; if the drag were still on, this one would
  // push the origin away from 0.
  Mouse(QEvent::MouseMove, {0, 0}, Qt::NoButton);
  EXPECT_EQ(View()->ViewX(), 0);

  // A picture that fits has nowhere to go.
  OpenThroughTheDialog(Write("small.bmp", Bmp24(20, 20)));
  Mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  EXPECT_FALSE(Widget()->Dragging());
  Mouse(QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
}

TEST_F(Form1BrowseTest, ADroppedFileOpens) {
  const QString path = Write("dropped.bmp", Bmp24(7, 3));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The answer to the enter event decides whether a drop may follow, so it is checked before the
  // drop is sent.
  QApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  EXPECT_EQ(Picture().Width(), 7);
  EXPECT_EQ(form.StatusBar1->PanelText(1), "dropped.bmp");

  // Text is no file.
  QMimeData text;
  text.setText("hello");
  QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // The event starts out as refused, so an accepted state afterwards could come only from the
  // form.
  refused.setAccepted(false);
  QApplication::sendEvent(&form, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST_F(Form1BrowseTest, FullScreenHidesTheControlsAndEscapeRestoresThem) {
  // Geometry and background are kept now, to be compared after full screen has replaced both.
  const QRect viewBefore = form.GlideView1->geometry();
  const TColor backgroundBefore = View()->Background();
  Widget()->setFocus();
  PressKey(Qt::Key_F11);
  ASSERT_TRUE(form.FullScreenView());
  for (QWidget* w :
       {form.Panel1, form.Panel2, form.Panel3, form.Panel4, static_cast<QWidget*>(form.StatusBar1)})
    EXPECT_FALSE(w->isVisible());
  // The new layout takes effect through events, so they have to run before the geometry is read.
  QApplication::processEvents();
  EXPECT_EQ(form.GlideView1->geometry(), form.rect());
  EXPECT_EQ(View()->Background(), clBlack);

  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(form.FullScreenView());
  QApplication::processEvents();
  EXPECT_TRUE(form.Panel1->isVisible());
  EXPECT_TRUE(form.StatusBar1->isVisible());
  EXPECT_EQ(form.GlideView1->geometry(), viewBefore);
  EXPECT_EQ(View()->Background(), backgroundBefore);

  // A double click on the picture does the same.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20),
                  Widget()->mapToGlobal(QPointF(20, 20)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(Widget(), &dbl);
  EXPECT_TRUE(form.FullScreenView());
  form.SetFullScreenView(false);
}

TEST_F(Form1BrowseTest, CtrlCCopiesThePicture) {
  OpenThroughTheDialog(Write("grey.bmp", Bmp24(3, 2, 77)));
  Widget()->setFocus();
  // The picture is 3 x 2 with every pixel at grey 77, so both the size and any single pixel can be
  // checked on the clipboard.
  PressKey(Qt::Key_C, Qt::ControlModifier);
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_EQ(copied.size(), QSize(3, 2));
  EXPECT_EQ(copied.pixel(2, 1), qRgb(77, 77, 77));

  // With an alpha channel, the copy keeps it.
  TIEBitmap* alpha = Picture().AlphaChannel();
  // The file had 24 bits per pixel and no transparency, yet the picture offers an alpha channel to
  // write to.
  ASSERT_NE(alpha, nullptr);
  alpha->SetPixels_ie8(1, 0, 40);
  const QImage withAlpha = form.PictureImage();
  EXPECT_EQ(qAlpha(withAlpha.pixel(1, 0)), 40);
  // A pixel whose alpha was not touched stays opaque.
  EXPECT_EQ(qAlpha(withAlpha.pixel(0, 0)), 255);
}

TEST_F(Form1BrowseTest, SeveralStartFilesAreTheBrowseList) {
  const QString a = Write("a.bmp", Bmp24(5, 5));
  const QString broken = Write("b.bmp", Bytes{'x'});
  const QString c = Write("c.bmp", Bmp24(6, 5));
  // The order given is deliberately not alphabetical and starts with a file that cannot be read.
  form.OpenStartFiles({broken, c, a});
  QDeadlineTimer deadline(5000);
  // Opening the start files may need the event loop, so the test runs it until the list is filled.
  // After five seconds it gives up and lets the checks below fail.
  while (form.BrowseList().Count() == 0 && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(Picture().Width(), 6);  // the first that opens, in the given order
  EXPECT_TRUE(Position().startsWith("2 / 3  Cannot open \"b.bmp\"")) << Position().toStdString();
  EXPECT_TRUE(messages.isEmpty());
  Widget()->setFocus();
  PressKey(Qt::Key_PageDown);
  // Width 5 is a.bmp: it comes last as it did in the call, although it would be first by name.
  EXPECT_EQ(Picture().Width(), 5);
  EXPECT_EQ(Position(), "3 / 3");
}

TEST_F(Form1BrowseTest, TheOpenDialogStartsInTheLastFolder) {
  QTemporaryDir other;
  const QString there = gstest::WriteFile(other.filePath("x.bmp"), Bmp24(2, 2));
  OpenThroughTheDialog(there);
  EXPECT_EQ(settings.value("OpenFolder").toString(), other.path());
  OpenThroughTheDialog(Write("y.bmp", Bmp24(2, 2)));
  EXPECT_EQ(dialogFolder, QDir(other.path()).absolutePath()) << "the folder of the picture shown";

  // A new window, as in the next run, starts where the last file was chosen.
  TForm1 next;
  next.SetSettings(&settings);
  EXPECT_EQ(next.OpenDialogFolder(), dir.path());
}

}  // namespace

namespace {

// Three frames of 100 ms, forever; each shown frame is recorded.
class TCountingFrames final : public TAnimationFrames {
 public:
  explicit TCountingFrames(std::vector<int>& Shown) : fShown(Shown) {}
  int FrameCount() override { return 3; }
  int DelayMilliseconds(int) override { return 100; }
  int PlayCount() override { return 0; }
  bool ShowFrame(int Frame) override {
    fShown.push_back(Frame);
    return true;
  }

 private:
  std::vector<int>& fShown;
};

TEST_F(Form1BrowseTest, AnAnimationPlaysPausesWhileMinimisedAndEndsWithItsFile) {
  auto clock = std::make_unique<gstest::TFakeClock>();
  // The reference is taken before the pointer is moved: the form owns the clock from then on, but
  // the test still has to advance it.
  gstest::TFakeClock& time = *clock;
  form.SetAnimationClock(std::move(clock));
  std::vector<int> shown;
  QStringList asked;
  // The form asks this factory about each file it opens. A null result means a still picture, and
  // asked keeps the names to show that the question was put once per file.
  form.SetAnimationFactory([&](const QString& Path, const TIOParams&) {
    asked << QFileInfo(Path).fileName();
    return Path.endsWith("anim.bmp") ? std::make_unique<TCountingFrames>(shown) : nullptr;
  });
  const QString anim = Write("anim.bmp", Bmp24(4, 4));
  Write("still.bmp", Bmp24(5, 4));
  OpenThroughTheDialog(anim);
  ASSERT_NE(form.Animation(), nullptr);
  // Frames 1 and 2 fall due at 100 and 200 ms; frame 0 would follow at 300.
  time.Advance(250);
  EXPECT_EQ(shown, (std::vector<int>{1, 2}));

  form.setWindowState(Qt::WindowMinimized);
  time.Advance(1000);
  EXPECT_EQ(shown.size(), 2u) << "paused while minimised";
  form.setWindowState(Qt::WindowNoState);
  // A whole delay after the window is restored is enough for exactly one more frame, the one after
  // frame 2.
  time.Advance(100);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0}));

  Widget()->setFocus();
  PressKey(Qt::Key_PageDown);  // the next file: the animation ends with its own
  EXPECT_EQ(Picture().Width(), 5);
  EXPECT_EQ(form.Animation(), nullptr);
  // Time goes on after the animation is gone; the count of 3 below shows that no call left in the
  // clock still reaches its frames.
  time.Advance(1000);
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_EQ(asked, (QStringList{"anim.bmp", "still.bmp"}));
}

}  // namespace

namespace {

// A real animated GIF: each frame of a colour of its own, with the file's own
// delays (0 meaning as fast as the browser likes) and one repeat.
TEST_F(Form1BrowseTest, AnAnimatedGifPlaysOnItsOwnDelaysAndLoopCount) {
  auto clock = std::make_unique<gstest::TFakeClock>();
  gstest::TFakeClock& time = *clock;
  form.SetAnimationClock(std::move(clock));
  gif_test::File gif;
  gif.Width = gif.Height = 2;
  gif.Global = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  gif.LoopCount = 1;
  const int delays[] = {5, 0, 20};
  for (int i = 0; i < 3; ++i) {
    gif_test::Frame f;
    f.Width = f.Height = 2;
    f.Pixels = Bytes(4, static_cast<uint8_t>(i));
    f.Control = true;
    f.Delay = delays[i];
    gif.Frames.push_back(f);
  }
  OpenThroughTheDialog(Write("anim.gif", gif_test::Build(gif)));
  ASSERT_NE(form.Animation(), nullptr);
  auto colour = [this] { return Picture().GetPixels(1, 1); };
  EXPECT_EQ(colour(), CreateRGB(255, 0, 0));
  const struct {
    int After;
    TRGB Colour;
  } steps[] = {{50, CreateRGB(0, 255, 0)},   {100, CreateRGB(0, 0, 255)},
               {200, CreateRGB(255, 0, 0)},  {50, CreateRGB(0, 255, 0)},
               {100, CreateRGB(0, 0, 255)}};
  // Frames decode on a worker: one still decoding when due follows when ready.
  auto shows = [&](TRGB Colour) {
    QDeadlineTimer deadline(5000);
    while (colour() != Colour && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return colour() == Colour;
  };
  for (const auto& s : steps) {
    time.Advance(s.After - 1);
    time.Advance(1);
    EXPECT_TRUE(shows(s.Colour));
  }
  // Two plays in all: the last frame stays.
  time.Advance(2000);
  EXPECT_EQ(colour(), CreateRGB(0, 0, 255));
  EXPECT_FALSE(form.Animation()->Playing());
}

// With every load on the worker, as the viewer runs, the picture read again
// for a new window comes from the worker too: the drag goes on at once and
// the picture follows, the last window of a drag that moved on meanwhile
// being the one shown.
TEST_F(Form1BrowseTest, TheDicomWindowReadsThePictureAgainOnTheWorker) {
  form.SetAsyncThreshold(0);
  const auto middle = [this] { return qGray(form.PictureImage().pixel(1, 0)); };
  const auto becomes = [&](int Value) {
    QDeadlineTimer deadline(10000);
    while (std::abs(middle() - Value) > 1 && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::abs(middle() - Value) <= 1;
  };
  OpenThroughTheDialog(Write("one.dcm", DicomFrames(1)));
  ASSERT_TRUE(becomes(40));
  ASSERT_FALSE(form.Loading());
  RightMouse(QEvent::MouseButtonPress, {40, 40});
  for (int x = 1; x <= 256; x += 15) RightMouse(QEvent::MouseMove, QPoint(40 + x, 40));
  RightMouse(QEvent::MouseMove, QPoint(40 + 256, 40));
  RightMouse(QEvent::MouseButtonRelease, QPoint(40 + 256, 40));
  EXPECT_EQ(Position(), "1 / 1  C 128 W 512");
  EXPECT_TRUE(becomes((40 + 128) * 255 / 511)) << middle();
  Widget()->setFocus();
  PressKey(Qt::Key_W);
  EXPECT_TRUE(becomes(40)) << middle();
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// Window and level by the right button, beside the right-click menu: a drag
// moves the window of a gray DICOM picture (right widens it, down raises its
// centre), W goes back to the file's window, a click without a drag opens
// the menu, and a picture without a window is left alone.
TEST_F(Form1BrowseTest, RightDragMovesTheDicomWindow) {
  int menus = 0;
  Widget()->OnContextMenu = [&menus](QPoint) { ++menus; };
  const auto drag = [&](QPoint By) {
    RightMouse(QEvent::MouseButtonPress, {40, 40});
    RightMouse(QEvent::MouseMove, QPoint(40, 40) + By / 2);
    RightMouse(QEvent::MouseMove, QPoint(40, 40) + By);
    RightMouse(QEvent::MouseButtonRelease, QPoint(40, 40) + By);
  };
  const auto middle = [this] { return qGray(form.PictureImage().pixel(1, 0)); };
  OpenThroughTheDialog(Write("one.dcm", DicomFrames(1)));
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  ASSERT_EQ(middle(), 40);
  EXPECT_EQ(Position(), "1 / 1  C 128 W 256");

  // One file width (256) per 256 pixels: twice as wide, the middle darker.
  drag({256, 0});
  EXPECT_EQ(Position(), "1 / 1  C 128 W 512");
  EXPECT_NEAR(middle(), (40 + 128) * 255 / 511, 1);
  EXPECT_EQ(menus, 0);
  Widget()->setFocus();
  PressKey(Qt::Key_W);
  EXPECT_EQ(Position(), "1 / 1  C 128 W 256");
  EXPECT_EQ(middle(), 40);
  // Down by 50: the centre up by 50, the middle under the window's floor.
  drag({0, 50});
  EXPECT_EQ(Position(), "1 / 1  C 178 W 256");
  EXPECT_EQ(middle(), 0);

  // A click without a drag is the menu's.
  RightMouse(QEvent::MouseButtonPress, {40, 40});
  RightMouse(QEvent::MouseButtonRelease, {40, 40});
  EXPECT_EQ(menus, 1);

  // The window chosen for one file does not follow to the next.
  OpenThroughTheDialog(Write("two.dcm", DicomFrames(1)));
  EXPECT_EQ(Position(), "2 / 2  C 128 W 256");
  EXPECT_EQ(middle(), 40);

  // A colour picture has no window to move.
  OpenThroughTheDialog(Write("plain.bmp", Bmp24(20, 20, 90)));
  drag({100, 100});
  EXPECT_EQ(qGray(form.PictureImage().pixel(1, 0)), 90);
  EXPECT_EQ(menus, 1);
}

// Multi-frame files play as cine at 10 frames a second without a frame time,
// and keep the window the user chose on every frame.
TEST_F(Form1BrowseTest, MultiFrameDicomPlaysAsCine) {
  auto clock = std::make_unique<gstest::TFakeClock>();
  gstest::TFakeClock& time = *clock;
  form.SetAnimationClock(std::move(clock));
  OpenThroughTheDialog(Write("cine.dcm", DicomFrames(3)));
  ASSERT_NE(form.Animation(), nullptr);
  EXPECT_TRUE(form.Animation()->Playing());
  EXPECT_EQ(qGray(form.PictureImage().pixel(1, 0)), 40);
  // Frames decode on a worker: one still decoding when due follows when ready.
  auto reaches = [&](int Frame) {
    QDeadlineTimer deadline(5000);
    while (form.Animation()->Frame() != Frame && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return form.Animation()->Frame() == Frame;
  };
  time.Advance(100);
  ASSERT_TRUE(reaches(1));
  EXPECT_EQ(qGray(form.PictureImage().pixel(1, 0)), 80);
  // A wider window holds for the frames that follow.
  RightMouse(QEvent::MouseButtonPress, {10, 10});
  RightMouse(QEvent::MouseMove, {266, 10});
  RightMouse(QEvent::MouseButtonRelease, {266, 10});
  time.Advance(100);
  ASSERT_TRUE(reaches(2));
  EXPECT_NEAR(qGray(form.PictureImage().pixel(1, 0)), (120 + 128) * 255 / 511, 1);
}

}  // namespace
