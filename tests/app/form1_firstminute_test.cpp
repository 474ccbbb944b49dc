// The window as a new user first meets it with a folder of photos: files from
// outside open fitted, upright and in the display's colours, the wheel and
// the keys act at once, the window quits by key and comes back where it was,
// and a bad first file leaves the folder browsable without a dialog.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/displayprofile.h"
#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "load/glideio.h"
#include "support/core/iccprofiles.h"
#include "support/qt/writefile.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "tests/formats/jpeg/jpeg_builder.h"
#include "tests/formats/png/png_support.h"
#include "view/glideview.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Bmp24(int32_t w, int32_t h, uint8_t v) {
  bmptest::BmpSpec s;
  s.Width = w;
  s.Height = h;
  s.BitCount = 24;
  Bytes row(size_t(w) * 3, v);
  s.Pixels = bmptest::Rows(w, 24, std::vector<Bytes>(size_t(h), row));
  return bmptest::BuildBmp(s);
}

// An EXIF block (APP1 payload) holding only an orientation.
Bytes ExifOrientation(uint16_t Orientation) {
  return {'E', 'x', 'i', 'f', 0, 0,                  // identifier
          'I', 'I', 42, 0, 8, 0, 0, 0,               // little-endian TIFF header
          1, 0,                                      // one entry
          0x12, 0x01, 3, 0, 1, 0, 0, 0,              // Orientation, SHORT, count 1
          uint8_t(Orientation), 0, 0, 0,             // value
          0, 0, 0, 0};                               // no next directory
}

// An APP2 segment carrying a whole ICC profile in one chunk.
jpegtest::Segment IccSegment(const Bytes& Profile) {
  jpegtest::Segment s{0xE2, {}};
  const char tag[] = "ICC_PROFILE";
  s.Data.assign(tag, tag + sizeof tag);
  s.Data.push_back(1);
  s.Data.push_back(1);
  s.Data.insert(s.Data.end(), Profile.begin(), Profile.end());
  return s;
}

// Saturated colours in bands, where an unconverted wide-gamut picture is
// farthest off.
Bytes SaturatedRows(int w, int h) {
  const uint8_t colours[6][3] = {{230, 20, 20}, {20, 200, 40}, {30, 40, 220},
                                 {240, 220, 20}, {200, 30, 200}, {128, 128, 128}};
  Bytes rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = colours[(x / 8) % 6];
      rgb.insert(rgb.end(), {c[0], c[1], uint8_t(c[2] ^ (y & 1))});
    }
  return rgb;
}

Bytes PngWithProfile(int w, int h, const Bytes& Rgb, const Bytes& Profile) {
  pngtest::PngPicture pic;
  pic.Width = w;
  pic.Height = h;
  for (int y = 0; y < h; ++y)
    pic.Rows.emplace_back(Rgb.begin() + y * w * 3, Rgb.begin() + (y + 1) * w * 3);
  Bytes iccp = pngtest::Cat({pngtest::Lit("Adobe RGB\0\0"), pngtest::Compress(Profile)});
  return pngtest::InsertAfterIHDR(pngtest::WritePng(pic), pngtest::Chunk("iCCP", iccp));
}

class FirstMinuteTest : public ::testing::Test {
 protected:
  FirstMinuteTest() : settings(dir.filePath("settings.ini"), QSettings::IniFormat) {
    form.SetSettings(&settings);
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.show();
    QApplication::processEvents();
  }

  QString Write(const QString& Name, const Bytes& Data) {
    return gstest::WriteFile(dir.filePath(Name), Data);
  }
  void OpenFromOutside(const QString& Path) {
    form.OpenStartFiles({Path});
    QApplication::processEvents();
  }
  TGlideView* View() { return form.View(); }
  TIEBitmap& Picture() { return *View()->IEBitmap(); }
  // The back buffer's pixel at picture pixel (x, y) of a picture shown whole
  // at 100 %.
  TRGB Shown(int x, int y) {
    View()->Paint(TRect{0, 0, form.GlideView1->width(), form.GlideView1->height()});
    TIEBitmap* buffer = View()->BackBuffer();
    return reinterpret_cast<const TRGB*>(
        buffer->GetScanline(View()->OffsetY() + y))[View()->OffsetX() + x];
  }
  // The worst difference between what the view shows and Want (picture rows
  // of red, green, blue bytes).
  int WorstDifference(const Bytes& Want, int w, int h) {
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB s = Shown(x, y);
        const uint8_t* p = &Want[size_t(y * w + x) * 3];
        worst = std::max({worst, std::abs(s.r - p[0]), std::abs(s.g - p[1]), std::abs(s.b - p[2])});
      }
    return worst;
  }

  QTemporaryDir dir;
  QSettings settings;
  TForm1 form;
  QStringList messages;
};

}  // namespace

TEST_F(FirstMinuteTest, APhotoTurnedByItsOrientationShowsUpright) {
  jpegtest::EncodeSpec spec;
  spec.Width = 32;
  spec.Height = 16;
  spec.Segments = {{0xE1, ExifOrientation(6)}};
  const QString path = Write("turned.jpg", jpegtest::Encode(spec));
  for (bool orient : {true, false}) {
    SCOPED_TRACE(orient ? "orientation on" : "orientation off");
    settings.setValue(TForm1::kAutoOrientationKey, orient);
    OpenFromOutside(path);
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(Picture().Width(), orient ? 16 : 32);
    EXPECT_EQ(Picture().Height(), orient ? 32 : 16);
  }
}

TEST_F(FirstMinuteTest, AWideGamutPhotoShowsLittleCMSsSRGBConversion) {
  const Bytes adobe = gstest::AdobeRGBProfile();
  const int w = 48, h = 24;
  const Bytes stored = SaturatedRows(w, h);
  // The same pixels through LittleCMS itself: what an sRGB screen must show.
  Bytes want(stored.size());
  gstest::ReferenceTransform(adobe, TYPE_RGB_8, stored.data(), TYPE_RGB_8, want.data(),
                             uint32_t(w * h));

  const QString png = Write("adobe.png", PngWithProfile(w, h, stored, adobe));
  OpenFromOutside(png);
  ASSERT_EQ(Picture().Width(), w);
  ASSERT_EQ(View()->Zoom(), 100);
  EXPECT_LE(WorstDifference(want, w, h), 2);

  // A JPEG's stored pixels are what its decoder gives; the reference is
  // their conversion.
  jpegtest::EncodeSpec spec;
  spec.Width = w;
  spec.Height = h;
  spec.Segments = {IccSegment(adobe)};
  const Bytes jpeg = jpegtest::Encode(spec);
  const jpegtest::Decoded decoded = jpegtest::Decode(jpeg, JCS_RGB);
  ASSERT_TRUE(decoded.Ok);
  Bytes wantJpeg(decoded.Pixels.size());
  gstest::ReferenceTransform(adobe, TYPE_RGB_8, decoded.Pixels.data(), TYPE_RGB_8,
                             wantJpeg.data(), uint32_t(w * h));
  OpenFromOutside(Write("adobe.jpg", jpeg));
  ASSERT_EQ(Picture().Width(), w);
  EXPECT_LE(WorstDifference(wantJpeg, w, h), 2);
  // Unconverted, the stored values are far off: the test can tell.
  int off = 0;
  for (size_t i = 0; i < want.size(); ++i) off = std::max(off, std::abs(want[i] - stored[i]));
  EXPECT_GT(off, 20);

  // With colour management off the stored pixels are shown as they are.
  settings.setValue(TForm1::kColorManagementKey, false);
  OpenFromOutside(png);
  EXPECT_EQ(WorstDifference(stored, w, h), 0);
}

TEST_F(FirstMinuteTest, TheDisplayProfileComesFromTheRootWindow) {
  const Bytes adobe = gstest::AdobeRGBProfile();
  const QByteArray icc(reinterpret_cast<const char*>(adobe.data()), qsizetype(adobe.size()));
  struct Case {
    const char* Name;
    std::optional<QByteArray> Property;
    bool Profile;
  } cases[] = {
      {"no property", std::nullopt, false},
      {"a profile", icc, true},
      {"something else", QByteArray(300, 'x'), false},
      {"too short to be a profile", icc.left(100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList asked;
    const std::vector<uint8_t> got = ReadDisplayProfile([&](const char* Name) {
      asked << Name;
      return c.Property;
    });
    EXPECT_EQ(asked, QStringList{"_ICC_PROFILE"});
    EXPECT_EQ(got, c.Profile ? adobe : Bytes());
  }
  // The offscreen platform has no X11 root window: sRGB.
  EXPECT_FALSE(X11RootWindowProperties());
  EXPECT_TRUE(form.DisplayProfile().empty());

  // A wide-gamut display gets even an untagged sRGB picture converted.
  form.SetDisplayProfile(adobe);
  const Bytes stored = SaturatedRows(24, 8);
  Bytes want(stored.size());
  gstest::ReferenceTransform({}, TYPE_RGB_8, stored.data(), TYPE_RGB_8, want.data(), 24 * 8,
                             adobe);
  pngtest::PngPicture pic;
  pic.Width = 24;
  pic.Height = 8;
  for (int y = 0; y < 8; ++y)
    pic.Rows.emplace_back(stored.begin() + y * 72, stored.begin() + (y + 1) * 72);
  OpenFromOutside(Write("plain.png", pngtest::WritePng(pic)));
  EXPECT_LE(WorstDifference(want, 24, 8), 2);
}

TEST_F(FirstMinuteTest, AFileFromOutsideOpensWithTheStartFitMode) {
  const QString large = Write("large.bmp", Bmp24(2000, 1500, 90));
  const QString small = Write("small.bmp", Bmp24(300, 200, 90));
  OpenFromOutside(large);
  EXPECT_EQ(form.ComboBox1->currentText(), "Auto Fit");
  EXPECT_TRUE(View()->AutoShrink());
  EXPECT_LT(View()->Zoom(), 40);
  EXPECT_EQ(form.ZoomLabel1->text(), "Zoom: " + QString::number(qRound(View()->Zoom())) + "%");
  // The fit stays exact: a zoom rounded up would give it scroll bars.
  EXPECT_NE(View()->Zoom(), std::round(View()->Zoom()));
  EXPECT_EQ(form.TrackBar1->value(), qRound(View()->Zoom()));
  form.Browse(TIEBrowseList::Next);  // small.bmp: stays at 100 %
  EXPECT_EQ(View()->Zoom(), 100);

  // The user's last choice in the list is what the next start opens with.
  form.ComboBox1Change(2);  // "Fit To Width"
  EXPECT_EQ(settings.value(TForm1::kStartFitModeKey).toString(), "Fit To Width");
  TForm1 next;
  next.SetSettings(&settings);
  next.show();
  next.OpenStartFiles({large});
  QApplication::processEvents();
  EXPECT_EQ(next.ComboBox1->currentText(), "Fit To Width");
  EXPECT_FALSE(next.View()->AutoShrink());
  EXPECT_NEAR(next.View()->Zoom(), 100.0 * next.View()->ImageAreaWidth() / 2000, 1);
  // The start without a file is as it always was.
  TForm1 bare;
  bare.SetSettings(&settings);
  EXPECT_EQ(bare.ComboBox1->currentText(), "100");
  EXPECT_EQ(bare.View()->Zoom(), 100);
}

TEST_F(FirstMinuteTest, TheWindowComesBackWhereItWasWithinTheScreen) {
  const QRect avail = form.screen()->availableGeometry();
  {
    TForm1 first;
    first.SetSettings(&settings);
    first.RestoreWindowGeometry();
    first.show();
    QApplication::processEvents();
    EXPECT_LE(first.frameGeometry().width(), avail.width());
    EXPECT_LE(first.frameGeometry().height(), avail.height());
    first.resize(620, 450);
    first.move(avail.left() + 30, avail.top() + 20);
    QApplication::processEvents();
    first.close();
  }
  {
    TForm1 again;
    again.SetSettings(&settings);
    again.RestoreWindowGeometry();
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.size(), QSize(620, 450));
    // Then a screen smaller than the window it remembers.
    again.resize(avail.width() * 3, avail.height() * 3);
    again.close();
  }
  TForm1 clamped;
  clamped.SetSettings(&settings);
  clamped.RestoreWindowGeometry();
  clamped.show();
  QApplication::processEvents();
  EXPECT_TRUE(avail.contains(clamped.geometry())) << clamped.geometry().width();
}

// Also run at a device pixel ratio of 2 (app_hidpi), where the design's size
// in logical pixels is larger than the offscreen screen.
TEST(HiDpiFirstStart, TheFirstWindowFitsTheScreen) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
  TForm1 form;
  form.SetSettings(&settings);
  form.RestoreWindowGeometry();
  form.show();
  QApplication::processEvents();
  const QRect avail = form.screen()->availableGeometry();
  EXPECT_LE(form.frameGeometry().width(), avail.width());
  EXPECT_LE(form.frameGeometry().height(), avail.height());
}

TEST_F(FirstMinuteTest, TheWheelAndTheKeysGoToTheViewWithoutAClick) {
  OpenFromOutside(Write("pic.bmp", Bmp24(300, 200, 90)));
  EXPECT_TRUE(form.GlideView1->hasFocus()) << "the view has the keys after an open";

  form.ComboBox1->setFocus();
  ASSERT_TRUE(form.ComboBox1->hasFocus());
  const QPoint at = form.GlideView1->geometry().center();
  QWheelEvent wheel(at, form.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form.windowHandle(), &wheel);
  EXPECT_EQ(View()->Zoom(), 108) << "the wheel over the view zooms, focus or not";

  // Escape in the zoom strip gives the keys back to the picture.
  for (QWidget* control : {static_cast<QWidget*>(form.ComboBox1), static_cast<QWidget*>(form.Edit1)}) {
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_TRUE(form.GlideView1->hasFocus()) << control->metaObject()->className();
  }
}

TEST_F(FirstMinuteTest, QuitKeys) {
  struct Case {
    const char* Name;
    Qt::KeyboardModifiers Modifiers;
    bool FromEdit;  // typed while the rate edit has the focus
    bool Closes;
  } cases[] = {
      {"Ctrl+Q", Qt::ControlModifier, false, true},
      {"Ctrl+Q in the rate edit", Qt::ControlModifier, true, true},
      {"Q", Qt::NoModifier, false, true},
      {"Q in the rate edit is a letter", Qt::NoModifier, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TForm1 w;
    w.SetSettings(&settings);
    w.show();
    QApplication::processEvents();
    QWidget* target = c.FromEdit ? static_cast<QWidget*>(w.Edit1) : w.GlideView1;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Q, c.Modifiers);
    EXPECT_EQ(w.isVisible(), !c.Closes);
  }
}

TEST_F(FirstMinuteTest, ABadFirstFileLeavesItsFolderToBrowse) {
  Write("a.bmp", Bytes{'B', 'M', 1, 2, 3});
  const QString good = Write("b.bmp", Bmp24(30, 20, 200));
  Write("c.bmp", Bmp24(10, 10, 50));
  OpenFromOutside(dir.filePath("a.bmp"));
  EXPECT_TRUE(messages.isEmpty()) << "no dialog";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const QString panel = form.StatusBar1->PanelText(3);
  EXPECT_TRUE(panel.startsWith("1 / 3")) << panel.toStdString();
  EXPECT_TRUE(panel.contains("Cannot open \"a.bmp\"")) << panel.toStdString();
  EXPECT_TRUE(form.GlideView1->hasFocus());

  QTest::keyClick(form.GlideView1, Qt::Key_PageDown);
  EXPECT_EQ(Picture().Width(), 30);
  EXPECT_EQ(form.windowTitle(), "Glidescale- " + good + "  (2 / 3)");
  EXPECT_EQ(form.ComboBox1->currentText(), "Auto Fit");
}

TEST_F(FirstMinuteTest, PositionAndMessageAreInViewAtTheDefaultWidth) {
  ASSERT_EQ(form.width(), 707);
  Write("a.bmp", Bmp24(8, 8, 1));
  const QString b = Write("b.bmp", Bmp24(8, 8, 2));
  OpenFromOutside(b);
  EXPECT_EQ(form.windowTitle(), "Glidescale- " + b + "  (2 / 2)");
  TStatusBar& bar = *form.StatusBar1;
  QLabel* last = bar.Panel(3);
  EXPECT_LE(last->geometry().right(), bar.width() - 1);
  EXPECT_GE(last->width(), TStatusBar::kLastPanelRoom);
  EXPECT_EQ(last->text(), "2 / 2");
  // A long folder is shortened in its panel and kept whole in the text.
  const QString longFolder = QString("/very/long/folder").repeated(20);
  bar.SetPanelText(0, longFolder);
  EXPECT_EQ(bar.PanelText(0), longFolder);
  EXPECT_NE(bar.Panel(0)->text(), longFolder);
  EXPECT_EQ(bar.Panel(0)->toolTip(), longFolder);
  // Wide enough, the panels have their design widths.
  form.resize(1000, 528);
  QApplication::processEvents();
  const int widths[3] = {350, 250, 125};
  for (int i = 0, x = 0; i < 3; x += widths[i], ++i)
    EXPECT_EQ(bar.Panel(i)->geometry(), QRect(x, 0, widths[i], 19)) << i;
}

// The public orientation set through the window as a user opens it: every
// turned file shows as its upright twin does.
TEST_F(FirstMinuteTest, TheOrientationSetShowsUpright) {
  const QString dirPath = QString(GS_CORPUS_DIR) + "/jpeg/exif-orientation-examples";
  if (!QFileInfo(dirPath).isDir()) GTEST_SKIP() << "test images not found at " << dirPath.toStdString();
  for (const char* kind : {"Landscape", "Portrait"}) {
    OpenFromOutside(dirPath + "/" + kind + "_0.jpg");
    TIEBitmap upright;
    upright.Assign(&Picture());
    for (int o = 2; o <= 8; ++o) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(o));
      OpenFromOutside(dirPath + "/" + kind + "_" + QString::number(o) + ".jpg");
      ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
      TIEBitmap& b = Picture();
      ASSERT_EQ(b.Width(), upright.Width());
      ASSERT_EQ(b.Height(), upright.Height());
      // Each file is its own lossy encoding: compare on average; a picture
      // left mirrored or turned is off by 70 or more.
      double diff = 0;
      for (int y = 0; y < b.Height(); y += 7) {
        const uint8_t* p = b.GetScanline(y);
        const uint8_t* q = upright.GetScanline(y);
        for (int x = 0; x < b.Width() * 3; ++x) diff += std::abs(p[x] - q[x]);
      }
      EXPECT_LT(diff / ((b.Height() + 6) / 7 * double(b.Width()) * 3), 8.0);
    }
  }
}
