// The open command end to end on Qt's offscreen platform: files written by
// the test, loaded through the view's input component into the view's picture,
// and what the window says when a file cannot be shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <array>
#include <cstring>
#include <ostream>
#include <vector>

#include "app/form1.h"
#include "app/statusbar.h"
#include "bitmap/iebitmap.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "tests/view/testformats.h"
#include "view/glideview.h"

using bmptest::Bytes;

// Readable failures.
static void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}

namespace {

// The bytes stand in the order blue, green, red, as a BMP palette stores them, so kRed has its 255
// last and reads back as 0xFF0000.
constexpr std::array<uint8_t, 3> kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{0, 0, 255},
    kGreen{0, 255, 0}, kBlue{255, 0, 0};

// Fills only the four basic fields. Compression, palette, masks and header size keep the defaults
// of BmpSpec until a test sets them, and a negative h asks for rows stored top first.
bmptest::BmpSpec Spec(int32_t w, int32_t h, uint16_t bits, Bytes pixels) {
  bmptest::BmpSpec s;
  s.Width = w;
  s.Height = h;
  s.BitCount = bits;
  s.Pixels = std::move(pixels);
  return s;
}

// Gives a picture of one colour by repeating the same row h times. The colour arguments follow the
// file's byte order, not red first: (10, 20, 30) reads back as 0x1E140A.
Bytes Bmp24(int32_t w, int32_t h, uint8_t blue, uint8_t green, uint8_t red) {
  Bytes row;
  for (int32_t x = 0; x < w; ++x) row.insert(row.end(), {blue, green, red});
  return bmptest::BuildBmp(Spec(w, h, 24, bmptest::Rows(w, 24, std::vector<Bytes>(h, row))));
}

// A picture pixel as 0xRRGGBB, for the formats the BMP reader produces.
uint32_t Rgb(TIEBitmap& b, int32_t x, int32_t y) {
  // The reader may deliver one bit or 24 bits per pixel, so both are brought to one form and the
  // expected lists need not know which was chosen.
  switch (b.PixelFormat()) {
    case ie1g:
      return b.GetPixels_ie1g(x, y) ? 0xFFFFFF : 0;
    case ie24RGB: {
      const TRGB p = b.GetPixels_ie24RGB(x, y);
      return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
    }
    default:
      // The failure is recorded without ending the test. The 0 returned lets the caller finish its
      // comparison, which then also prints the case's name.
      ADD_FAILURE() << "unexpected pixel format " << b.PixelFormat();
      return 0;
  }
}

// Lists the pixels row by row from the top, left to right, which is the order the expected lists
// are written in.
std::vector<uint32_t> AllRgb(TIEBitmap& b) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) out.push_back(Rgb(b, x, y));
  return out;
}

class Form1OpenTest : public ::testing::Test {
 protected:
  // The sink collects what the window would tell the user, so a test can compare the exact texts.
  // The events are processed so that the shown window has its layout before a test measures a fit
  // against the view.
  Form1OpenTest() {
    form.SetThousandsSeparator(",");
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.show();
    QApplication::processEvents();
  }

  TGlideView* View() { return form.View(); }
  TIEBitmap& Picture() { return *form.View()->IEBitmap(); }

  QString Write(const QString& Name, const Bytes& Data) {
    const QString path = dir.filePath(Name);
    QFile f(path);
    // A non-fatal check, because ASSERT macros need a function that returns void. The file is
    // closed when f goes out of scope, so its bytes are on disk before the caller uses the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size()));
    return path;
  }
  QString WriteText(const QString& Name, const char* Text) {
    // The terminating zero is not part of the file.
    return Write(Name, Bytes(Text, Text + std::strlen(Text)));
  }

  // The Open button with Path chosen in the dialog.
  void OpenThroughTheDialog(const QString& Path) {
    // The runner stands in for the modal dialog and hands back the path; what follows is the
    // window's own open code. The path is captured by copy because the runner stays installed
    // after this call.
    form.SetOpenDialogRunner([Path](QFileDialog&) { return Path; });
    form.Open1->click();
  }

  QString Label() const { return form.ZoomLabel1->text(); }
  QString Panel(int i) const { return form.StatusBar1->PanelText(i); }

  // Members are destroyed in reverse order, so the folder and the test formats both outlive the
  // form that uses them.
  QTemporaryDir dir;
  gstest::TTestFormats formats;
  TForm1 form;
  QStringList messages;
};

}  // namespace

TEST_F(Form1OpenTest, TheOpenButtonShowsTheChosenBmpAndNamesIt) {
  const QString path = Write("cat.bmp", Bmp24(300, 200, 10, 20, 30));
  // The zoom is set before opening, to show that loading a picture keeps the user's zoom when
  // auto-fit is off.
  form.TrackBar1->setValue(150);
  OpenThroughTheDialog(path);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  ASSERT_EQ(Picture().Width(), 300);
  ASSERT_EQ(Picture().Height(), 200);
  EXPECT_EQ(Rgb(Picture(), 299, 199), 0x1E140Au);
  EXPECT_TRUE(form.windowTitle().startsWith("Glidescale- " + path + "  (")) << form.windowTitle().toStdString();
  EXPECT_EQ(Panel(0), dir.path());
  EXPECT_EQ(Panel(1), "cat.bmp");
  EXPECT_EQ(Label(), "Zoom: 150");  // plain digits, the zoom the user chose
  EXPECT_EQ(View()->Zoom(), 150);
}

TEST_F(Form1OpenTest, EveryKindOfBmpArrivesInTheView) {
  struct Case {
    const char* name;
    bmptest::BmpSpec spec;
    std::vector<uint32_t> rgb;  // top row first
  };
  std::vector<Case> cases;
  {
    // The leftmost pixel is the highest bit, so 101 gives the entries 1, 0, 1: white, black,
    // white.
    auto s = Spec(3, 1, 1, bmptest::Rows(3, 1, {{0b10100000}}));
    s.Palette = {kBlack, kWhite};
    cases.push_back({"1 bit, black and white", s, {0xFFFFFF, 0, 0xFFFFFF}});
    // The same bits with other colours now give blue, red, blue. Rgb can return these only through
    // its 24-bit branch, so the picture must not arrive as plain black and white.
    s.Palette = {kRed, kBlue};
    cases.push_back({"1 bit, two colours", s, {0x0000FF, 0xFF0000, 0x0000FF}});
  }
  {
    // Each byte holds two pixels, the left one in the high half: 0x12, 0x30 are the entries 1, 2,
    // 3, 0.
    auto s = Spec(4, 1, 4, bmptest::Rows(4, 4, {{0x12, 0x30}}));
    s.Palette = {kBlack, kRed, kGreen, kBlue};
    cases.push_back({"4 bits", s, {0xFF0000, 0x00FF00, 0x0000FF, 0}});
    s.Compression = 2;
    // A run of 4 pixels alternating between entries 1 and 2, then end of line (0, 0) and end of
    // bitmap (0, 1).
    s.Pixels = {4, 0x12, 0, 0, 0, 1};
    cases.push_back({"4 bits, RLE", s, {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}});
  }
  {
    auto s = Spec(3, 1, 8, bmptest::Rows(3, 8, {{2, 0, 1}}));
    s.Palette = {kWhite, kRed, kGreen};
    cases.push_back({"8 bits", s, {0x00FF00, 0xFFFFFF, 0xFF0000}});
    s.Compression = 1;
    // Two pixels of entry 1, one of entry 2, then the same two end marks.
    s.Pixels = {2, 1, 1, 2, 0, 0, 0, 1};
    cases.push_back({"8 bits, RLE", s, {0xFF0000, 0xFF0000, 0x00FF00}});
    // The 12-byte header has no compression field, so the run-length setting and its pixels must
    // both be undone before this case is built.
    s.Compression = 0;
    s.HeaderSize = 12;
    s.Pixels = bmptest::Rows(3, 8, {{2, 0, 1}});
    cases.push_back({"8 bits, OS/2 header", s, {0x00FF00, 0xFFFFFF, 0xFF0000}});
  }
  {
    // Little-endian words: 0x7C00 is red 31 and 0x001F is blue 31. The five bits move up by three,
    // so the full value becomes 0xF8 and not 0xFF.
    auto s = Spec(2, 1, 16, bmptest::Rows(2, 16, {{0x00, 0x7C, 0x1F, 0x00}}));
    cases.push_back({"16 bits, 5-5-5", s, {0xF80000, 0x0000F8}});
    s.Compression = 3;
    s.Masks = {0xF800, 0x07E0, 0x001F};
    // 0x07E0 is green 63; six bits move up by two and give 0xFC.
    s.Pixels = bmptest::Rows(2, 16, {{0xE0, 0x07, 0x1F, 0x00}});
    cases.push_back({"16 bits, 5-6-5 bit fields", s, {0x00FC00, 0x0000F8}});
  }
  {
    // A positive height stores the bottom row first. The top-down case swaps the rows and negates
    // the height, so both must show the same picture.
    const Bytes bottom = {1, 2, 3, 4, 5, 6}, top = {7, 8, 9, 10, 11, 12};
    cases.push_back({"24 bits",
                     Spec(2, 2, 24, bmptest::Rows(2, 24, {bottom, top})),
                     {0x090807, 0x0C0B0A, 0x030201, 0x060504}});
    cases.push_back({"24 bits, top-down",
                     Spec(2, -2, 24, bmptest::Rows(2, 24, {top, bottom})),
                     {0x090807, 0x0C0B0A, 0x030201, 0x060504}});
  }
  {
    // Stored as blue, green, red, alpha. The 108-byte header has room for the fourth mask, which
    // marks the top byte as alpha.
    auto s = Spec(2, 1, 32, {10, 20, 30, 0x80, 40, 50, 60, 0x40});
    s.HeaderSize = 108;
    s.Compression = 3;
    s.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    cases.push_back({"32 bits with alpha", s, {0x1E140A, 0x3C3228}});
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    messages.clear();
    const QString path = Write(QString("kind%1.bmp").arg(i), bmptest::BuildBmp(c.spec));
    OpenThroughTheDialog(path);
    EXPECT_TRUE(messages.isEmpty()) << c.name << ": " << messages.join("\n").toStdString();
    EXPECT_EQ(AllRgb(Picture()), c.rgb) << c.name;
    EXPECT_TRUE(form.windowTitle().startsWith("Glidescale- " + path + "  (")) << c.name;
    const bool alpha = c.spec.BitCount == 32;
    // Fatal on a mismatch, so that GetAlpha is reached only when there is an alpha channel.
    ASSERT_EQ(Picture().HasAlphaChannel(), alpha) << c.name;
    if (alpha) {
      EXPECT_EQ(Picture().GetAlpha(0, 0), 0x80);
      EXPECT_EQ(Picture().GetAlpha(1, 0), 0x40);
    }
  }
}

TEST_F(Form1OpenTest, AutoFitChosenEarlierFitsTheNewPicture) {
  // Setting the index from code does not emit activated, so the signal is sent by hand.
  form.ComboBox1->setCurrentIndex(0);
  emit form.ComboBox1->activated(0);  // "Auto Fit"
  ASSERT_TRUE(View()->AutoShrink());
  form.TrackBar1->setValue(150);  // a user zoom suspends auto-fit
  ASSERT_TRUE(View()->TempDisableAutoFit());
  OpenThroughTheDialog(Write("big.bmp", Bmp24(1414, 874, 0, 0, 0)));  // twice the view
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  EXPECT_EQ(Picture().Width(), 1414);
  EXPECT_EQ(View()->Zoom(), 50);
  EXPECT_EQ(Label(), "Zoom: 50");
  // The load's update at 150 % showed the scroll bars, the fit hid them
  // again; each change refreshed the track bar and panel 2.
  EXPECT_EQ(form.TrackBar1->value(), 50);
  EXPECT_EQ(Panel(2), "Zoom: 50%");
}

TEST_F(Form1OpenTest, AFileThatCannotBeReadLeavesTheWindowAsItWasAndSaysWhy) {
  const QString before = Write("before.bmp", Bmp24(30, 20, 0, 200, 0));
  OpenThroughTheDialog(before);
  // A mark no file contains: it shows below that a failed open leaves the alpha channel in place
  // along with the pixels.
  Picture().AlphaChannel()->Fill(77);
  ASSERT_TRUE(messages.isEmpty());
  const QString title = form.windowTitle();

  // The file header takes 14 of the 40 bytes kept, which leaves 26 for the information header.
  Bytes cut = Bmp24(4, 4, 0, 0, 0);
  cut.resize(40);  // ends inside the information header
  ASSERT_TRUE(QDir(dir.path()).mkdir("pics.bmp"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("pics"));
  // The files are written while the array is initialised, before the first open. A missing file
  // and a folder are each tried with a known and an unknown extension, since those faults must be
  // reported ahead of the file type.
  struct Case {
    QString path;
    const char* message;
  } cases[] = {
      {WriteText("notes.xyz", "just some words\n"),
       "Cannot open \"notes.xyz\": no reader for this file type."},
      {dir.filePath("missing.bmp"), "Cannot open \"missing.bmp\": no such file or directory."},
      {dir.filePath("gone.xyz"), "Cannot open \"gone.xyz\": no such file or directory."},
      {dir.filePath("pics.bmp"), "Cannot open \"pics.bmp\": it is a folder."},
      {dir.filePath("pics"), "Cannot open \"pics\": it is a folder."},
      {Write("cut.bmp", cut), "Cannot open \"cut.bmp\": the BMP header is truncated."},
      {WriteText("words.bmp", "just some words\n"), "Cannot open \"words.bmp\": not a BMP file."},
      {Write("empty.bmp", bmptest::BuildBmp(Spec(0, 5, 24, {}))),
       "Cannot open \"empty.bmp\": the picture is empty."},
      {Write("x.gsthrow", {1}), "Cannot open \"x.gsthrow\": not enough memory."},
  };
  for (const Case& c : cases) {
    messages.clear();
    OpenThroughTheDialog(c.path);
    // Comparing the whole list also proves that one failure gives one message.
    EXPECT_EQ(messages, QStringList{c.message});
    EXPECT_EQ(form.windowTitle(), title) << c.message;
    EXPECT_EQ(Panel(0), dir.path()) << c.message;
    // The failing files share the folder of before.bmp, so panel 0 could not reveal a change; the
    // file name and the title can.
    EXPECT_EQ(Panel(1), "before.bmp") << c.message;
    ASSERT_EQ(Picture().Width(), 30) << c.message;
    EXPECT_EQ(Rgb(Picture(), 29, 19), 0x00C800u) << c.message;
    ASSERT_TRUE(Picture().HasAlphaChannel()) << c.message;
    EXPECT_EQ(Picture().GetAlpha(3, 3), 77) << c.message;
  }
}

TEST_F(Form1OpenTest, AFileWhoseReaderStopsPartWayIsShownAndCalledDamaged) {
  // A picture is already shown, so pixels left over from it would be noticed. Unlike a failed
  // open, a partial one replaces picture, title and panels.
  OpenThroughTheDialog(Write("before.bmp", Bmp24(30, 20, 0, 200, 0)));
  const QString path = Write("half.gspart", {1});
  OpenThroughTheDialog(path);
  EXPECT_EQ(messages, QStringList{"\"half.gspart\" is damaged: the pixel data stops after the "
                                  "first row. Only the part that could be read is shown."});
  EXPECT_TRUE(form.windowTitle().startsWith("Glidescale- " + path + "  (")) << form.windowTitle().toStdString();
  EXPECT_EQ(Panel(0), dir.path());
  EXPECT_EQ(Panel(1), "half.gspart");
  // Four red pixels form the first row; the eight pixels of the rows never read are black.
  EXPECT_EQ(AllRgb(Picture()), (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0, 0,
                                                      0, 0, 0, 0, 0, 0}));
}

TEST_F(Form1OpenTest, ATruncatedBmpShowsTheRowsTheFileHoldsAndSaysItIsDamaged) {
  Bytes file = bmptest::BuildBmp(
      Spec(2, 3, 24, bmptest::Rows(2, 24, {{1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 4}, {}})));
  // A row is 6 bytes plus 2 of padding. Taking 8 removes the top row, stored last; 5 more take the
  // middle row's padding and its second pixel, which leaves 3, 3, 3.
  file.resize(file.size() - 8 - 5);
  const QString path = Write("cut.bmp", file);
  OpenThroughTheDialog(path);
  EXPECT_EQ(messages, QStringList{"\"cut.bmp\" is damaged: the file is truncated. Only the part "
                                  "that could be read is shown."});
  EXPECT_TRUE(form.windowTitle().startsWith("Glidescale- " + path + "  (")) << form.windowTitle().toStdString();
  EXPECT_EQ(AllRgb(Picture()), (std::vector<uint32_t>{0, 0, 0x030303, 0, 0x010101, 0x020202}));
}

TEST_F(Form1OpenTest, TheCommandLineFileOpensOnceTheEventLoopRuns) {
  Write("start.bmp", Bmp24(5, 4, 1, 2, 3));
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  form.OpenStartFile("start.bmp");
  // The second name fails after the first has opened, so the picture of start.bmp must survive and
  // only the status text may change.
  form.OpenStartFile("absent.bmp");
  QDir::setCurrent(saved);  // the names were resolved when given
  // Nothing is loaded during the calls themselves; the title changes once events are processed.
  EXPECT_EQ(form.windowTitle(), "Glide Scale");
  QApplication::processEvents();
  EXPECT_TRUE(form.windowTitle().startsWith("Glidescale- " + QDir(dir.path()).filePath("start.bmp")));
  EXPECT_EQ(Picture().Width(), 5);
  EXPECT_EQ(Rgb(Picture(), 4, 3), 0x030201u);
  // Said beside the picture, not in a dialog.
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(Panel(3).endsWith("Cannot open \"absent.bmp\": no such file or directory."))
      << Panel(3).toStdString();
}
