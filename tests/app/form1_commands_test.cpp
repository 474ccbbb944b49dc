// The everyday commands on Qt's offscreen platform: turning the view, the
// help overlay and the right-click menu, the information panel, the
// slideshow, the trash, the thumbnail gallery, the watch on the shown file,
// the folder and the path, and the preferences. The trash and the thumbnail
// cache live in temporary XDG folders.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <functional>

#include "app/animationplayer.h"
#include "app/commandtable.h"
#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/helpoverlay.h"
#include "app/infopanel.h"
#include "app/preferencesdialog.h"
#include "app/settingskeys.h"
#include "app/statusbar.h"
#include "app/thumbnailcache.h"
#include "app/thumbnailgallery.h"
#include "app/viewercommands.h"
#include "common/color.h"
#include "io/ioparams.h"
#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "tests/app/fakeclock.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "view/glideview.h"

using bmptest::Bytes;

namespace {

// A w x h picture whose every pixel differs, so that a turn shows in it.
Bytes PatternBmp(int32_t w, int32_t h, uint8_t Seed = 0) {
  // The casts wrap modulo 256. With Seed 0 the pixel at x = 2, y = 1 gets the bytes 80, 60, 21;
  // Seed 7 makes them 87, 60, 28, so two pictures can differ in content as well as in size.
  std::vector<Bytes> rows;
  for (int32_t y = 0; y < h; ++y) {
    Bytes row;
    for (int32_t x = 0; x < w; ++x)
      row.insert(row.end(), {uint8_t(Seed + 40 * x), uint8_t(60 * y), uint8_t(Seed + 10 * x + y)});
    rows.push_back(row);
  }
  bmptest::BmpSpec s;
  s.Width = w;
  s.Height = h;
  s.BitCount = 24;
  s.Pixels = bmptest::Rows(w, 24, rows);
  return bmptest::BuildBmp(s);
}

// Runs the event loop until Done holds or Ms milliseconds are over. Done is asked before the
// deadline, so a condition that already holds succeeds even with Ms = 0. On a timeout it returns
// false and leaves the failing to the caller's ASSERT_TRUE.
bool WaitFor(const std::function<bool()>& Done, int Ms = 10000) {
  QDeadlineTimer deadline(Ms);
  while (!Done()) {
    if (deadline.hasExpired()) return false;
    // The work waited for reports back through this thread's event loop, so sleeping alone would
    // not let it arrive.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending; the short sleep keeps the loop from
    // spinning.
    QThread::msleep(2);
  }
  return true;
}

// Points XDG_DATA_HOME and XDG_CACHE_HOME into a test's folder while it runs.
class TScopedEnv {
 public:
  // Name is kept as a pointer for the destructor, so it has to outlive the object; the fixture
  // passes string literals.
  TScopedEnv(const char* Name, const QString& Value) : fName(Name) {
    // qgetenv gives an empty array both for an unset and for an empty variable. fHad tells the two
    // apart, so that the destructor unsets what was unset.
    fHad = qEnvironmentVariableIsSet(Name);
    fOld = qgetenv(Name);
    qputenv(Name, Value.toLocal8Bit());
  }
  ~TScopedEnv() {
    if (fHad)
      qputenv(fName, fOld);
    else
      qunsetenv(fName);
  }

 private:
  const char* fName;
  QByteArray fOld;
  bool fHad;
};

// A shown TForm1 with its surroundings replaced: settings in an ini file, messages, questions and
// program starts collected in lists, and thumbnails and trash in a temporary folder. A new fixture
// is built for each test, so nothing carries over from one to the next.
class Form1CommandsTest : public ::testing::Test {
 protected:
  Form1CommandsTest()
      : data("XDG_DATA_HOME", dir.filePath("xdg-data")),
        cache("XDG_CACHE_HOME", dir.filePath("xdg-cache")),
        settings(dir.filePath("settings.ini"), QSettings::IniFormat) {
    // Write opens files below this folder, and QFile::open does not create folders.
    QDir().mkpath(dir.filePath("pics"));
    form.SetSettings(&settings);
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    // Stands in for the modal question, which would block the test. It records the text and
    // answers with the confirm field, which a test can change between two key presses.
    form.Commands().Confirm = [this](const QString& Question) {
      questions << Question;
      return confirm;
    };
    // Records the program followed by its arguments as one list and reports success, without
    // starting a process.
    form.Commands().Launch = [this](const QString& Program, const QStringList& Arguments) {
      launched << (QStringList{Program} + Arguments);
      return true;
    };
    form.resize(707, 528);
    // The tests check isVisible, geometry and focus, and a child widget counts as visible only
    // while its window is shown.
    form.show();
    QApplication::processEvents();
  }

  // Asks the view on each call, so a test sees the picture after browsing, turning or reading
  // again and need not keep a reference.
  TIEBitmap& Picture() { return *form.View()->IEBitmap(); }
  TGlideViewWidget* Widget() { return form.GlideView1; }
  QString Pic(const QString& Name) const { return dir.filePath("pics/" + Name); }
  // Creates the file or truncates an existing one, so a second call with the same name is a change
  // of that file. The data is flushed when f goes out of scope on return; the returned path can go
  // straight into Open.
  QString Write(const QString& Name, const Bytes& Data) {
    QFile f(Pic(Name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size()));
    return Pic(Name);
  }
  // Three pictures told apart by their widths 1, 2 and 3.
  void ThreePictures() {
    // Each picture is 2 high, so the sizes are 1 x 2, 2 x 2 and 3 x 2, and Picture().Width() is
    // enough to tell which one is shown.
    for (int i = 1; i <= 3; ++i) Write(QString("%1.bmp").arg(i), PatternBmp(i, 2));
  }
  // Goes through the real Open1 button; only the file dialog is replaced, by a runner that answers
  // with Path. click() runs its handlers before it returns, so the tests look at the picture on
  // the next line.
  void Open(const QString& Path) {
    form.SetOpenDialogRunner([Path](QFileDialog&) { return Path; });
    form.Open1->click();
  }
  // Keys as the view passes them on to the window.
  void PressKey(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier,
                const QString& Text = QString()) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text);
    // The key goes to the widget with the focus, as from a keyboard, and to the window if there is
    // none. That is why tests call Widget()->setFocus() first, and why keys reach the gallery
    // while it is open. sendEvent delivers directly, so the effect can be checked right after the
    // call.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : static_cast<QWidget*>(&form),
                            &press);
  }
  // The place of the shown file in its folder and the number of files, such as "2 / 3".
  QString Position() const { return form.StatusBar1->PanelText(3); }

  // The order of these members matters. dir comes first because the constructors of data, cache
  // and settings build paths from it. Destruction runs backwards: the window goes before the
  // settings it holds a pointer to, then the environment is restored, and the folder is removed
  // last.
  QTemporaryDir dir;
  TScopedEnv data;
  TScopedEnv cache;
  QSettings settings;
  TForm1 form;
  QStringList messages;
  QStringList questions;
  QList<QStringList> launched;
  bool confirm = true;
};

// --- turning the view -----------------------------------------------------------------

TEST_F(Form1CommandsTest, TurnsAndMirrorsTurnTheViewNeverTheFileAndEndWithThePicture) {
  const QString path = Write("a.bmp", PatternBmp(3, 2));
  // Gives browsing somewhere to go, so that a.bmp can be left and shown afresh before each case.
  Write("b.bmp", PatternBmp(5, 4, 7));
  // A lambda called on the spot, so the file is closed again before the viewer opens it.
  const QByteArray bytes = [&] {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  Open(path);
  Widget()->setFocus();
  // Taken before the first key: each expected result is computed from this unturned image, not
  // from the result of the case before.
  const QImage original = form.PictureImage();
  ASSERT_EQ(original.size(), QSize(3, 2));

  // Each row: the keys pressed from the start, and the same turn done by Qt.
  struct Case {
    std::vector<std::pair<int, Qt::KeyboardModifiers>> Keys;
    // QImage::transformed shifts the result back to the origin itself, so a mirror is just a
    // negative scale with no translation.
    QTransform Expected;
    bool Mirror;
  };
  // In a QTransform product the left factor is applied first, so the products read in the order of
  // the keys. With y pointing down, rotate(90) turns clockwise. For the 3 x 2 picture H then R and
  // R then H would give different images, which is what the combined rows pin down.
  const Case cases[] = {
      {{{Qt::Key_R, Qt::NoModifier}}, QTransform().rotate(90), false},
      {{{Qt::Key_R, Qt::ShiftModifier}}, QTransform().rotate(-90), false},
      {{{Qt::Key_R, Qt::NoModifier}, {Qt::Key_R, Qt::NoModifier}}, QTransform().rotate(180), false},
      {{{Qt::Key_H, Qt::NoModifier}}, QTransform().scale(-1, 1), false},
      {{{Qt::Key_V, Qt::NoModifier}}, QTransform().scale(1, -1), false},
      // Mirror, then a quarter turn: the turn applies to the mirrored picture.
      {{{Qt::Key_H, Qt::NoModifier}, {Qt::Key_R, Qt::NoModifier}},
       QTransform().scale(-1, 1) * QTransform().rotate(90), false},
      {{{Qt::Key_R, Qt::NoModifier}, {Qt::Key_V, Qt::NoModifier}},
       QTransform().rotate(90) * QTransform().scale(1, -1), false},
  };
  for (const Case& c : cases) {
    // Back to the picture as stored: another file and this one again.
    form.Browse(TIEBrowseList::Next);
    form.Browse(TIEBrowseList::Previous);
    // Also proves that a turn ends with the picture: if the last case's turn had survived the
    // browsing, this would fail.
    ASSERT_EQ(form.PictureImage(), original);
    Widget()->setFocus();
    for (const auto& [key, mods] : c.Keys) PressKey(key, mods);
    // QImage compares formats as well as pixels, so the expected image is brought to the
    // original's format first. The number printed on a failure is the index of the row in cases.
    EXPECT_EQ(form.PictureImage(), original.transformed(c.Expected).convertToFormat(original.format()))
        << &c - cases;
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Compared byte by byte with the copy read before opening, so even writing back an equivalent
  // picture would be noticed.
  EXPECT_EQ(f.readAll(), bytes);
}

TEST_F(Form1CommandsTest, TurningAnAnimationStopsItOnTheFrameShown) {
  // Two frames of 100 ms that draw nothing: ShowFrame only reports success, so the picture stays
  // the one read from the BMP.
  struct TFrames : TAnimationFrames {
    int FrameCount() override { return 2; }
    int DelayMilliseconds(int) override { return 100; }
    int PlayCount() override { return 0; }
    bool ShowFrame(int) override { return true; }
  };
  // Clock and factory are set before Open, so that they are in place when the file is opened. With
  // the fake clock no real time decides which frame is shown.
  form.SetAnimationClock(std::make_unique<gstest::TFakeClock>());
  // Answers with frames whatever the path, which makes an ordinary BMP count as an animation.
  form.SetAnimationFactory(
      [](const QString&, const TIOParams&) { return std::make_unique<TFrames>(); });
  Open(Write("anim.bmp", PatternBmp(3, 2)));
  ASSERT_NE(form.Animation(), nullptr);
  Widget()->setFocus();
  PressKey(Qt::Key_R);
  EXPECT_EQ(form.Animation(), nullptr);
  // The 3 x 2 picture is now 2 wide: the key stopped the animation and still did its turn.
  EXPECT_EQ(Picture().Width(), 2);
}

// --- help and menu ----------------------------------------------------------------------

TEST_F(Form1CommandsTest, HelpListsEveryRowOfTheTableAndAnyKeyPutsItAway) {
  const QString text = THelpOverlay::HelpText();
  for (const TCommandRow& row : CommandTable()) {
    // The help text is HTML, so the table's words are escaped in the same way before searching; a
    // key such as "<" would otherwise not be found.
    EXPECT_TRUE(text.contains(QString(row.Text).toHtmlEscaped())) << row.Text;
    EXPECT_TRUE(text.contains(CommandKeyText(row).toHtmlEscaped())) << row.Keys;
  }
  THelpOverlay* help = form.Commands().Help;
  Widget()->setFocus();
  PressKey(Qt::Key_F1);
  EXPECT_TRUE(help->isVisible());
  // The overlay has to start at the view's corner, whatever stands above the view in the window.
  EXPECT_EQ(help->geometry().topLeft(), Widget()->geometry().topLeft());
  PressKey(Qt::Key_Space);  // taken by the overlay, not by browsing
  EXPECT_FALSE(help->isVisible());
  // The question mark comes with Shift and its text, the way a keyboard sends it; it opens the
  // same overlay as F1.
  PressKey(Qt::Key_Question, Qt::ShiftModifier, "?");
  EXPECT_TRUE(help->isVisible());
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(help->isVisible());
}

TEST_F(Form1CommandsTest, EveryKeyOfACommandLeadsToIt) {
  for (const TCommandRow& row : CommandTable()) {
    // Such rows appear in the help but have no command that CommandForKey could return.
    if (row.Command == TViewerCommand::None) continue;
    for (const QKeySequence& k : CommandKeys(row)) {
      // One combination, not a chord of several strokes. Only k[0] is looked at below, so a longer
      // sequence would be tested just in part.
      ASSERT_EQ(k.count(), 1);
      const QKeyCombination combo = k[0];
      QKeyEvent e(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
      EXPECT_EQ(CommandForKey(e), row.Command) << row.Keys;
    }
  }
  // Keys the window's own commands and browsing use stay theirs.
  for (const int key : {Qt::Key_PageDown, Qt::Key_Space, Qt::Key_Home, Qt::Key_F11, Qt::Key_C}) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    EXPECT_EQ(CommandForKey(e), TViewerCommand::None) << key;
  }
  // Plain Ctrl+C is left to the window. Copying the path uses Ctrl+Shift+C, so the lookup has to
  // tell modifiers apart and not look at the key alone.
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(CommandForKey(copy), TViewerCommand::None);
}

TEST_F(Form1CommandsTest, TheMenuHoldsTheTablesCommandsAndRunsThem) {
  Open(Write("a.bmp", PatternBmp(3, 2)));
  // The menu is built but not shown, so no popup loop blocks the test; the unique_ptr deletes it
  // at the end.
  std::unique_ptr<QMenu> menu = form.MakeContextMenu();
  QStringList texts;
  QAction* rotate = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    texts << a->text();
    if (a->text() == "Rotate right") rotate = a;
  }
  QStringList expected;
  for (const TCommandRow& row : CommandTable())
    if (row.InMenu) expected << row.Text;
  // List equality covers the order too: the menu has to follow the table row by row.
  EXPECT_EQ(texts, expected);
  // Without this stop, a renamed row would lead to a null pointer in the lines below.
  ASSERT_TRUE(rotate);
  EXPECT_EQ(rotate->shortcut(), QKeySequence("R"));
  // Triggering the action runs the command itself, so the 3 x 2 picture becomes 2 x 3 just as
  // after the R key.
  rotate->trigger();
  EXPECT_EQ(Picture().Width(), 2);
  EXPECT_EQ(Picture().Height(), 3);
}

TEST_F(Form1CommandsTest, ARightClickOpensTheMenuAndARightDragDoesNot) {
  int menus = 0;
  // Replaces the window's handler with a counter, so no real menu opens.
  Widget()->OnContextMenu = [&](const QPoint&) { ++menus; };
  // Button is the one that caused the event, Buttons are those held after it. A release therefore
  // passes NoButton as the state, and a move has no causing button while the right one stays down.
  const auto mouse = [&](QEvent::Type Type, QPoint At, Qt::MouseButton Button,
                         Qt::MouseButtons Buttons) {
    QMouseEvent e(Type, At, Widget()->mapToGlobal(QPointF(At)), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(Widget(), &e);
  };
  mouse(QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, {50, 50}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(menus, 1);
  mouse(QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton);
  // Moving 40 pixels across and 20 down between press and release makes this a drag, so the count
  // stays at 1.
  mouse(QEvent::MouseMove, {90, 70}, Qt::NoButton, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, {90, 70}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(menus, 1);
  // The same click with the left button shows that the menu depends on the button, not just on a
  // press and release in one place.
  mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(menus, 1);
}

// --- information ---------------------------------------------------------------------

TEST_F(Form1CommandsTest, TheInformationPanelSitsBesideThePictureAndFollowsIt) {
  ThreePictures();
  Open(Pic("2.bmp"));
  // Taken before the panel opens, as the measure for both checks: view and panel share this width,
  // and closing the panel gives it back.
  const int fullWidth = Widget()->width();
  Widget()->setFocus();
  PressKey(Qt::Key_I);
  TInfoPanel* panel = form.Commands().Info;
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(Widget()->width() + panel->width(), fullWidth);
  // QRect::right() is the last column inside the rectangle, x + width - 1, so the panel begins one
  // further, with no gap and no overlap.
  EXPECT_EQ(panel->x(), Widget()->geometry().right() + 1);
  EXPECT_TRUE(panel->Text().contains("File: 2.bmp")) << panel->Text().toStdString();
  EXPECT_TRUE(panel->Text().contains("Dimensions: 2 × 2 pixels"));
  EXPECT_TRUE(panel->Text().contains("Pixels: 24-bit RGB"));
  // Formatted with the default QLocale, because digit grouping differs between locales.
  EXPECT_TRUE(panel->Text().contains("Size: " + QLocale().toString(QFileInfo(Pic("2.bmp")).size())));
  PressKey(Qt::Key_PageDown);
  EXPECT_TRUE(panel->Text().contains("File: 3.bmp"));
  PressKey(Qt::Key_R);
  // The panel gives the size as shown, not as stored: 3.bmp is 3 x 2 in the file and 2 × 3 after
  // the turn.
  EXPECT_TRUE(panel->Text().contains("Dimensions: 2 × 3 pixels"));
  PressKey(Qt::Key_I);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(Widget()->width(), fullWidth);
}

// Fills the parameters by hand and compares the whole list of rows, so wording, order and the
// absence of further rows are all fixed. No file is read: the path does not exist, and the
// expected list has no Size row.
TEST(InfoRows, CameraTextAndStudyComeFromTheParametersWithoutThePatient) {
  TIOParams p;
  p.EXIF_Make = "NIKON CORPORATION";
  p.EXIF_Model = "NIKON D750";
  p.EXIF_LensModel = "24.0-120.0 mm f/4.0";
  // An exposure below a second is expected as a fraction: 0.004 becomes "1/250 s".
  p.EXIF_ExposureTime = 1.0 / 250;
  p.EXIF_FNumber = 5.6;
  p.EXIF_ISOSpeedRatings = 400;
  p.EXIF_FocalLength = 85;
  p.EXIF_DateTimeOriginal = "2023:07:14 18:02:11";
  p.EXIF_Tags = {34853, 1, 2, 3, 4};
  p.EXIF_GPSLatitude = 48.8583701;
  // The sign becomes a letter and the number loses it: -2.5 gives "2.500000° W". Both coordinates
  // are written with six decimals, so 48.8583701 ends up as 48.858370.
  p.EXIF_GPSLongitude = -2.5;
  // The title is given in two languages with the x-default entry second. "Tower" is expected, so
  // the choice goes by language and not by position.
  p.XMP_Info =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li "
      "xml:lang='de'>Turm</rdf:li><rdf:li xml:lang='x-default'>Tower</rdf:li></rdf:Alt></"
      "dc:title><dc:subject><rdf:Bag><rdf:li>paris</rdf:li><rdf:li>night</rdf:li></rdf:Bag></"
      "dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>";
  const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  p.IPTC_Info.push_back({2, 120, text("Seen from the river")});
  // "night" is also among the XMP subjects. The two sources are merged in order and the duplicate
  // is dropped: paris, night from XMP, then river from here.
  p.IPTC_Info.push_back({2, 25, text("night")});
  p.IPTC_Info.push_back({2, 25, text("river")});
  p.DICOM_Tags = std::make_unique<std::vector<TIEDicomTag>>();
  // The two patient entries are here only to be left out; the checks at the end search the
  // complete output for them.
  p.DICOM_Tags->push_back({0x0010, 0x0010, "PN", text("DOE^JOHN"), {}});
  p.DICOM_Tags->push_back({0x0010, 0x0020, "LO", text("ID12345 "), {}});
  p.DICOM_Tags->push_back({0x0008, 0x0060, "CS", text("CT"), {}});
  p.DICOM_Tags->push_back({0x0008, 0x0020, "DA", text("20240131"), {}});
  // DICOM pads text to an even length, here 9 characters to 10. The row has to come out without
  // the trailing space.
  p.DICOM_Tags->push_back({0x0008, 0x103E, "LO", text("AXIAL 5mm "), {}});

  QStringList lines;
  for (const auto& [label, value] : PictureInfoRows("/nowhere/x.jpg", p, nullptr))
    lines << label + ": " + value;
  const QStringList expected = {
      "File: x.jpg",
      "Folder: /nowhere",
      "Stored as: 3 × 8 bits",
      "Camera: NIKON D750",
      "Lens: 24.0-120.0 mm f/4.0",
      "Exposure: 1/250 s",
      "F-number: f/5.6",
      "ISO: 400",
      "Focal length: 85 mm",
      "Taken: 2023-07-14 18:02:11",
      "Position: 48.858370° N, 2.500000° W",
      "Title: Tower",
      "Description: Seen from the river",
      "Keywords: paris, night, river",
      "Modality: CT",
      "Study date: 2024-01-31",
      "Series: AXIAL 5mm",
  };
  EXPECT_EQ(lines, expected) << lines.join("\n").toStdString();
  // Searches labels and values joined together, so patient data would also be found inside some
  // other row.
  const QString all = lines.join("\n");
  EXPECT_FALSE(all.contains("DOE")) << "the patient's name is never shown";
  EXPECT_FALSE(all.contains("ID12345"));
}

TEST(InfoRows, TheColourProfileIsNamedByItsDescription) {
  const std::span<const uint8_t> builtin = IEBuiltinCMYKProfile();
  EXPECT_TRUE(ICCProfileName({builtin.begin(), builtin.end()}).contains("FOGRA39"))
      << ICCProfileName({builtin.begin(), builtin.end()}).toStdString();
  // Three bytes are too short for a profile. The answer is an empty name, the same as for no data
  // at all.
  EXPECT_EQ(ICCProfileName({1, 2, 3}), "");
  EXPECT_EQ(ICCProfileName({}), "");
}

TEST(InfoRows, AbsentValuesStayOut) {
  TIOParams p;  // EXIF fields at their "unknown" values, no GPS directory
  // Zero is a real latitude, so the number alone cannot tell whether a position is present. With
  // no GPS entry among the tags there must be no Position row.
  p.EXIF_GPSLatitude = 0;
  QStringList labels;
  for (const auto& row : PictureInfoRows("/nowhere/x.png", p, nullptr)) labels << row.first;
  EXPECT_EQ(labels, QStringList({"File", "Folder", "Stored as"}));
}

// --- slideshow -----------------------------------------------------------------------

TEST_F(Form1CommandsTest, TheSlideshowStepsOnItsIntervalLoopsAndStops) {
  ThreePictures();
  Open(Pic("2.bmp"));
  Widget()->setFocus();
  // A reference to the window's own timer, so that the test can read its interval and fire it by
  // hand.
  QTimer& timer = form.Commands().Slideshow;
  PressKey(Qt::Key_F5);
  ASSERT_TRUE(form.SlideshowRunning());
  // With nothing in the settings the interval is 4 seconds.
  EXPECT_EQ(timer.interval(), 4000);
  const int widths[] = {3, 1, 2, 3};  // past the last it starts again
  for (const int w : widths) {
    // Emits the signal directly instead of waiting for it; the step is done when the call returns.
    // Starting at 2.bmp, the four calls show 3, then 1 by wrapping round, then 2 and 3.
    QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(Picture().Width(), w);
  }
  PressKey(Qt::Key_F5);
  EXPECT_FALSE(form.SlideshowRunning());

  // Set while the show is stopped; the next start picks it up, 2 seconds becoming 2000 ms.
  settings.setValue(settingskeys::kSlideshowSeconds, 2);
  PressKey(Qt::Key_F5);
  EXPECT_EQ(timer.interval(), 2000);
  // Escape stops the show just as a second F5 does, and the window is not left in full screen.
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(form.SlideshowRunning());
  EXPECT_FALSE(form.FullScreenView());
}

// --- trash ---------------------------------------------------------------------------

TEST_F(Form1CommandsTest, DeleteTrashesAfterConfirmationShowsTheNextAndCtrlZBringsItBack) {
  ThreePictures();
  Open(Pic("2.bmp"));
  Widget()->setFocus();
  // The Trash folder lies under XDG_DATA_HOME, which the fixture points into the temporary folder,
  // so the user's own trash is not touched.
  const QString trash = dir.filePath("xdg-data/Trash");

  // First a refusal: the question is asked, but the file stays where it is.
  confirm = false;
  PressKey(Qt::Key_Delete);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0], "Move \"2.bmp\" to the trash?");
  EXPECT_TRUE(QFileInfo::exists(Pic("2.bmp")));

  confirm = true;
  PressKey(Qt::Key_Delete);
  EXPECT_FALSE(QFileInfo::exists(Pic("2.bmp")));
  EXPECT_TRUE(QFileInfo::exists(trash + "/files/2.bmp"));
  QFile info(trash + "/info/2.bmp.trashinfo");
  ASSERT_TRUE(info.open(QIODevice::ReadOnly));
  // The path is stored percent-encoded with the slashes kept. The newline in front makes sure
  // Path= begins a line of its own.
  EXPECT_TRUE(info.readAll().contains("\nPath=" + QUrl::toPercentEncoding(Pic("2.bmp"), "/")));
  EXPECT_EQ(Picture().Width(), 3);
  EXPECT_EQ(form.ShownFile(), Pic("3.bmp"));
  // 3.bmp moves up into the place of the trashed file: it was the third of 3 and is now the second
  // of 2.
  EXPECT_EQ(Position(), "2 / 2");

  // The last of the folder: the one before it follows.
  PressKey(Qt::Key_Delete);
  EXPECT_EQ(Picture().Width(), 1);
  EXPECT_EQ(Position(), "1 / 1");

  // Undo goes backwards through the deletions: 3.bmp was trashed last and returns first, then
  // 2.bmp. Each restored file is shown again.
  PressKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(QFileInfo::exists(Pic("3.bmp")));
  EXPECT_EQ(form.ShownFile(), Pic("3.bmp"));
  PressKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(QFileInfo::exists(Pic("2.bmp")));
  EXPECT_EQ(Picture().Width(), 2);
  EXPECT_EQ(Position(), "2 / 3");
  // Restoring also removes the info entry; left behind, it would describe a file the trash no
  // longer holds.
  EXPECT_FALSE(QFileInfo::exists(trash + "/info/2.bmp.trashinfo"));
  PressKey(Qt::Key_Z, Qt::ControlModifier);  // nothing left to restore
  // The third Ctrl+Z finds nothing to restore and stays silent, and none of the steps before has
  // reported a message.
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// The window's own question: Return moves the file, Escape keeps it.
TEST_F(Form1CommandsTest, TheQuestionIsAnsweredYesByReturnAndNoByEscape) {
  ThreePictures();
  Open(Pic("1.bmp"));
  // Without a replacement the window asks with its own message box, which is what this test is
  // about.
  form.Commands().Confirm = nullptr;
  // Escape has to come first: it keeps 1.bmp, so the file is still there to be asked about in the
  // round with Return.
  for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
    QString asked;
    // The Delete key below does not return until the box is closed. This is queued beforehand and
    // runs inside the box's own event loop; for the same reason asked, captured by reference, is
    // still alive then.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_TRUE(box);
      // The object name QMessageBox gives its text label. If it is not found, asked stays empty
      // and the comparison below fails instead of a null pointer being used.
      asked = box->findChild<QLabel*>("qt_msgbox_label")
                  ? box->findChild<QLabel*>("qt_msgbox_label")->text()
                  : QString();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(box, &press);
    });
    Widget()->setFocus();
    PressKey(Qt::Key_Delete);
    EXPECT_EQ(asked, "Move \"1.bmp\" to the trash?");
    // One check for both rounds: the file has to exist after Escape and to be gone after Return.
    EXPECT_EQ(QFileInfo::exists(Pic("1.bmp")), key == Qt::Key_Escape) << key;
  }
  EXPECT_EQ(form.ShownFile(), Pic("2.bmp"));
}

TEST_F(Form1CommandsTest, TrashingTheOnlyPictureLeavesAnEmptyWindow) {
  Open(Write("only.bmp", PatternBmp(3, 2)));
  Widget()->setFocus();
  PressKey(Qt::Key_Delete);
  EXPECT_FALSE(QFileInfo::exists(Pic("only.bmp")));
  EXPECT_TRUE(form.ShownFile().isEmpty());
  EXPECT_EQ(form.StatusBar1->PanelText(1), "");
  PressKey(Qt::Key_Delete);  // nothing shown, nothing asked
  // The single question is from the first Delete; the second one, with no file shown, added none.
  EXPECT_EQ(questions.size(), 1);
}

// --- watching the shown file ----------------------------------------------------------

TEST_F(Form1CommandsTest, AChangedFileIsReadAgainAndARemovedOneMakesWayForTheNext) {
  ThreePictures();
  Open(Pic("1.bmp"));
  Widget()->setFocus();
  PressKey(Qt::Key_R);  // the turn stays with the picture read again
  Write("1.bmp", PatternBmp(1, 4));
  // Width 4 proves both things at once. Turned, the old 1 x 2 picture is 2 wide; the new 1 x 4
  // file would be 1 wide without the turn and is 4 wide with it. The change is noticed some time
  // after the write, hence the wait.
  ASSERT_TRUE(WaitFor([&] { return Picture().Width() == 4; })) << Picture().Width();
  EXPECT_EQ(Picture().Height(), 1);

  QFile::remove(Pic("1.bmp"));
  ASSERT_TRUE(WaitFor([&] { return form.ShownFile() == Pic("2.bmp"); }));
  EXPECT_EQ(Picture().Width(), 2);
  // 2.bmp has moved to the front of the two files left, so the removed one is gone from the list
  // as well as from the view.
  EXPECT_EQ(Position(), "1 / 2");
}

// --- folder and path -----------------------------------------------------------------

TEST_F(Form1CommandsTest, TheFolderOpensThroughXdgOpenAndThePathIsCopied) {
  Open(Write("with space.bmp", PatternBmp(3, 2)));
  Widget()->setFocus();
  PressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(launched.size(), 1);
  // The folder is handed over, not the picture. It is a separate argument, so no shell quoting is
  // involved.
  EXPECT_EQ(launched[0], QStringList({"xdg-open", dir.filePath("pics")}));
  PressKey(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(clip);
  // The path is offered in two forms, as plain text and as a file URL. The space in the name
  // checks that the URL's encoding is undone by toLocalFile.
  EXPECT_EQ(clip->text(), Pic("with space.bmp"));
  ASSERT_EQ(clip->urls().size(), 1);
  EXPECT_EQ(clip->urls()[0].toLocalFile(), Pic("with space.bmp"));
}

// --- thumbnails ----------------------------------------------------------------------

TEST(ThumbnailNames, FollowTheStandard) {
  // The standard's own example.
  EXPECT_EQ(ThumbnailURI("/home/jens/photos/me.png"), "file:///home/jens/photos/me.png");
  // The name is the MD5 sum of the URI in hexadecimal plus ".png", so other programs that follow
  // the standard find the same file.
  EXPECT_EQ(ThumbnailFileName("file:///home/jens/photos/me.png"),
            "c6ee772d9e49320e97ec29a7eb5b1697.png");
  // The space has to be encoded before hashing: a different spelling of the same URI gives a
  // different sum and so another file name.
  EXPECT_EQ(ThumbnailURI("/tmp/a b.png"), "file:///tmp/a%20b.png");
  EXPECT_EQ(ThumbnailFileName("file:///tmp/a%20b.png"), "f2584ab78dd95a88bd0d3f0ecaee7a8c.png");
}

TEST_F(Form1CommandsTest, ThumbnailsAreCachedWithTheirURIAndTimeAndRemadeWhenTheFileChanges) {
  QImage photo(1024, 768, QImage::Format_RGB32);
  photo.fill(QColor(200, 40, 40));
  const QString jpeg = Pic("photo.jpg");
  ASSERT_TRUE(photo.save(jpeg, "jpg"));
  TThumbnailResult made = LoadThumbnail(jpeg, ttsNormal);
  ASSERT_FALSE(made.Image.isNull()) << made.Error.toStdString();
  EXPECT_FALSE(made.FromCache);
  // Scaled to fit a square of 128 with the proportions kept: 1024 x 768 divided by 8 is 128 x 96.
  // The large size fits 256, so the divisor there is 4.
  EXPECT_EQ(made.Image.size(), QSize(128, 96));
  const QString stored = dir.filePath("xdg-cache/thumbnails/normal/") +
                         ThumbnailFileName(ThumbnailURI(QFileInfo(jpeg).absoluteFilePath()));
  EXPECT_EQ(ThumbnailPath(jpeg, ttsNormal), stored);
  const QImage png(stored, "png");
  EXPECT_EQ(png.text("Thumb::URI"), "file://" + QFileInfo(jpeg).absoluteFilePath());
  // The modification time in whole seconds is what ties an entry to a state of the file; the check
  // for a stale entry further down depends on it.
  EXPECT_EQ(png.text("Thumb::MTime"),
            QString::number(QFileInfo(jpeg).lastModified().toSecsSinceEpoch()));
  EXPECT_EQ(png.text("Thumb::Image::Width"), "1024");
  EXPECT_EQ(png.text("Thumb::Image::Height"), "768");
  // Thumbnails show what is in private pictures, so neither the group nor others may read them.
  EXPECT_EQ(QFileInfo(stored).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

  // The sizes are cached apart: the normal entry made above does not serve a request for the large
  // one.
  TThumbnailResult again = LoadThumbnail(jpeg, ttsLarge);
  EXPECT_FALSE(again.FromCache);
  EXPECT_EQ(again.Image.size(), QSize(256, 192));
  again = LoadThumbnail(jpeg, ttsNormal);
  EXPECT_TRUE(again.FromCache);

  // A new modification time makes the entry stale.
  QFile f(jpeg);
  // The file has to be open for setFileTime, and ReadWrite, unlike WriteOnly, leaves its content
  // in place.
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // An hour back, not forward: the entry has to count as stale because the time differs, even
  // though the file now looks older than its thumbnail.
  f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
  f.close();
  // CachedThumbnail only looks up and does not make anything, so it stays empty until
  // LoadThumbnail has stored a new entry.
  EXPECT_TRUE(CachedThumbnail(jpeg, ttsNormal).isNull());
  again = LoadThumbnail(jpeg, ttsNormal);
  EXPECT_FALSE(again.FromCache);
  EXPECT_FALSE(CachedThumbnail(jpeg, ttsNormal).isNull());

  // A file that does not read is recorded as failed and not tried again.
  const QString bad = Write("bad.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
  EXPECT_TRUE(LoadThumbnail(bad, ttsNormal).Image.isNull());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("xdg-cache/thumbnails/fail/glidescale-1/") +
                                ThumbnailFileName(ThumbnailURI(bad))));
  // The second attempt still returns an error text, so the caller can say why there is no
  // thumbnail.
  EXPECT_FALSE(LoadThumbnail(bad, ttsNormal).Error.isEmpty());
}

TEST_F(Form1CommandsTest, TheGalleryShowsTheFolderFillsInAndOpensTheChosenPicture) {
  for (int i = 1; i <= 12; ++i) Write(QString("%1.bmp").arg(i), PatternBmp(i, 3));
  Open(Pic("5.bmp"));
  Widget()->setFocus();
  PressKey(Qt::Key_G);
  ASSERT_TRUE(form.GalleryShown());
  TThumbnailGallery* gallery = form.Commands().Gallery;
  EXPECT_EQ(gallery->Files().size(), 12);
  // Index 4 for 5.bmp shows that numbers in names are ordered by value. Plain text order would put
  // 10, 11 and 12 before 2 and give index 7.
  EXPECT_EQ(gallery->CurrentIndex(), 4);
  EXPECT_EQ(gallery->geometry(), Widget()->geometry());
  // Thumbnails arrive while the event loop runs, so the gallery is already usable before it is
  // complete.
  ASSERT_TRUE(WaitFor([&] { return gallery->Complete(); }));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(gallery->HasThumbnail(i)) << i;
  EXPECT_EQ(QDir(dir.filePath("xdg-cache/thumbnails/normal")).entryList(QDir::Files).size(), 12);

  // The arrows move the choice, Enter opens it and returns to the picture.
  PressKey(Qt::Key_Right);
  PressKey(Qt::Key_Right);
  // Two steps from index 4 lead to 6, which is 7.bmp, since the indexes start at 0.
  EXPECT_EQ(gallery->CurrentIndex(), 6);
  PressKey(Qt::Key_Return);
  EXPECT_FALSE(form.GalleryShown());
  EXPECT_EQ(form.ShownFile(), Pic("7.bmp"));
  EXPECT_EQ(Position(), "7 / 12");

  // Escape returns without opening anything.
  PressKey(Qt::Key_G);
  ASSERT_TRUE(form.GalleryShown());
  // Opened again, the gallery starts at the picture now shown. The Down key then moves the choice
  // away, so Escape has something to discard.
  EXPECT_EQ(gallery->CurrentIndex(), 6);
  PressKey(Qt::Key_Down);
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(form.GalleryShown());
  EXPECT_EQ(form.ShownFile(), Pic("7.bmp"));

  // A double click opens, too.
  PressKey(Qt::Key_G);
  // Row 1 is the second file, 2.bmp. visualRect is in viewport coordinates, and that is where the
  // events are sent.
  const QRect cell = gallery->visualRect(gallery->model()->index(1, 0));
  QMouseEvent press(QEvent::MouseButtonPress, cell.center(),
                    gallery->viewport()->mapToGlobal(QPointF(cell.center())), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // An item view takes a double click only on the item that was pressed before, so the press has
  // to come first.
  QApplication::sendEvent(gallery->viewport(), &press);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, cell.center(),
                  gallery->viewport()->mapToGlobal(QPointF(cell.center())), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(gallery->viewport(), &dbl);
  EXPECT_FALSE(form.GalleryShown());
  EXPECT_EQ(form.ShownFile(), Pic("2.bmp"));
}

// --- preferences ---------------------------------------------------------------------

TEST_F(Form1CommandsTest, PreferencesAreKeptAndApplied) {
  ThreePictures();
  // With rows padded to 4 bytes the pixel data takes 8, 16 and 24 bytes for the three pictures and
  // 120 for this one. All sizes differ, so the order by size has no ties.
  Write("big.bmp", PatternBmp(40, 1));  // the largest file
  Open(Pic("1.bmp"));
  // Fills in the dialog in place of the user, without showing it. Save writes the fields to the
  // settings, and true tells the window that the dialog was accepted.
  form.Commands().PreferencesRunner = [](TPreferencesDialog& d) {
    d.WheelAction->setCurrentIndex(1);
    d.WheelReversed->setChecked(true);
    d.Background->setText("#102030");
    d.Smoothing->setChecked(false);
    d.SlideshowSeconds->setValue(7);
    d.SortOrder->setCurrentIndex(3);  // size
    d.SortReversed->setChecked(true);
    d.StartFit->setCurrentIndex(1);
    d.LookAhead->setValue(10);
    d.Save();
    return true;
  };
  Widget()->setFocus();
  PressKey(Qt::Key_Comma, Qt::ControlModifier);
  // Choices are stored as words and not as list positions: index 1 becomes "browse" here, and
  // index 3 of the sort order becomes "size".
  EXPECT_EQ(settings.value(settingskeys::kWheelAction).toString(), "browse");
  EXPECT_EQ(settings.value(settingskeys::kSortOrder).toString(), "size");
  EXPECT_EQ(settings.value(settingskeys::kStartFitMode).toString(), "Fit");
  EXPECT_EQ(settings.value(settingskeys::kLookAheadPercent).toInt(), 10);
  // From here on the effects on the running window are checked: the new values have to apply
  // without a restart.
  EXPECT_EQ(form.View()->Background(), RGBColor(0x10, 0x20, 0x30));
  EXPECT_EQ(form.View()->ZoomFilter(), rfNone);
  // Largest first.
  ASSERT_EQ(form.BrowseList().Count(), 4);
  EXPECT_EQ(QFileInfo(QString::fromStdString(form.BrowseList().Files()[0])).fileName(), "big.bmp");
  EXPECT_EQ(QFileInfo(QString::fromStdString(form.BrowseList().Files()[3])).fileName(), "1.bmp");

  // The wheel steps through the folder; reversed, toward the user goes back.
  const auto wheel = [&](int Delta) {
    // Only the angle delta is given, as by an ordinary wheel, where 120 is one notch; the pixel
    // delta stays empty.
    QWheelEvent e(QPointF(50, 50), Widget()->mapToGlobal(QPointF(50, 50)), QPoint(),
                  QPoint(0, Delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Widget(), &e);
  };
  // Kept to show that the wheel now browses instead of zooming.
  const double zoom = form.View()->Zoom();
  wheel(120);  // away from the user, reversed: the next one (1.bmp is last, so nothing)
  wheel(-120);
  // One step back from index 3 of the new order is index 2, 2.bmp.
  EXPECT_EQ(form.ShownFile(), Pic("2.bmp"));
  EXPECT_EQ(form.View()->Zoom(), zoom);

  // A dialog that is cancelled changes nothing; the settings outlive the window.
  form.Commands().PreferencesRunner = [](TPreferencesDialog& d) {
    // Changed in the dialog but not saved, and false reports it as cancelled, so the stored 7 has
    // to survive.
    d.SlideshowSeconds->setValue(99);
    return false;
  };
  PressKey(Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(settings.value(settingskeys::kSlideshowSeconds).toInt(), 7);
  // A second dialog built from the same settings, independent of the window, shows that the values
  // can be read back into the fields they came from.
  TPreferencesDialog shown(settings, {"Auto Fit", "Fit", "100"});
  EXPECT_EQ(shown.SlideshowSeconds->value(), 7);
  EXPECT_EQ(shown.StartFit->currentText(), "Fit");
  EXPECT_EQ(shown.SortOrder->currentIndex(), 3);
}

TEST_F(Form1CommandsTest, TheWheelZoomsByDefaultAndAboutThePointerWhenAsked) {
  Open(Write("a.bmp", PatternBmp(3, 2)));
  // A reference into the view, so the checks after ApplyPreferences see the new values without
  // fetching them again.
  TIEMouseWheelParams& wheel = form.View()->MouseWheelParams();
  EXPECT_EQ(wheel.Action, iemwZoom);
  EXPECT_FALSE(wheel.InvertDirection);
  EXPECT_EQ(wheel.ZoomPosition, iemwCenter);
  settings.setValue(settingskeys::kWheelAtPointer, true);
  settings.setValue(settingskeys::kWheelReversed, true);
  // The settings are written directly here, without the dialog; this call carries them over into
  // the view.
  form.ApplyPreferences();
  EXPECT_EQ(wheel.ZoomPosition, iemwMouse);
  EXPECT_TRUE(wheel.InvertDirection);
}

}  // namespace
