// The exposure keys of linear-light pictures on Qt's offscreen platform: the
// picture is shown again brighter or darker at the same zoom and place, the
// status says the exposure, and other pictures ignore the keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/statusbar.h"
#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/common/lineardisplay.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "view/glideview.h"

namespace {

// 64 x 48 pixels of one value: mantissa 64 under exponent 128, about 0.25.
std::vector<uint8_t> FlatHdr() {
  // The resolution line gives the height first, then the width.
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 48 +X 64\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  // Four bytes a pixel, uncompressed: red, green and blue mantissas, then the shared exponent. A
  // scanline starting with 64, 64 can't be taken for run-length data, which starts with 2, 2.
  for (int i = 0; i < 64 * 48; ++i) out.insert(out.end(), {64, 64, 64, 128});
  return out;
}

// The green byte expected after Stops steps. The half added to mantissa 64 is the middle of its
// range, and each stop doubles the light. On the standard sRGB curve 0 stops give 137, +1 gives
// 188 and -1 gives 99.
int Shown(double Stops) {
  return static_cast<int>(std::lround(IESRGBEncode(64.5 / 256 * std::exp2(Stops)) * 255));
}

class Form1ExposureTest : public ::testing::Test {
 protected:
  Form1ExposureTest() : settings(dir.filePath("settings.ini"), QSettings::IniFormat) {
    form.SetSettings(&settings);
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.show();
    QApplication::processEvents();
  }
  // The exposure is global to the process, so a test that changed it would otherwise pass its
  // value on to the next one.
  ~Form1ExposureTest() override { IEGlobalSettings().LinearExposure = saved; }

  QString Write(const QString& Name, const std::vector<uint8_t>& Data) {
    const QString path = dir.filePath(Name);
    // The file is closed when f goes out of scope, so its bytes are written out before the caller
    // opens the path.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size()));
    return path;
  }
  void PressKey(int Key) {
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
    // Sent to the native window, which exists once the form is shown, so the key takes Qt's own
    // route to a widget.
    QApplication::sendEvent(form.windowHandle(), &press);
  }
  int Gray() { return form.View()->IEBitmap()->GetPixels(10, 10).g; }
  QString Status() const { return form.StatusBar1->PanelText(3); }

  double saved = IEGlobalSettings().LinearExposure;
  // Must stay ahead of settings, whose path is built from it during construction.
  QTemporaryDir dir;
  QSettings settings;
  TForm1 form;
  QStringList messages;
};

TEST_F(Form1ExposureTest, BracketsChangeTheExposureByAStopKeepingZoomAndPlace) {
  form.OpenFile(Write("light.hdr", FlatHdr()));
  ASSERT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
  EXPECT_EQ(Gray(), Shown(0));
  EXPECT_TRUE(Status().contains("exposure 0 EV")) << Status().toStdString();
  form.View()->SetAutoFit(false);
  form.View()->SetZoom(800);
  form.View()->SetViewXY(100, 60);
  // Read back rather than assumed to be 100 and 60, so the test holds even if the view adjusts the
  // position.
  const int32_t x = form.View()->ViewX(), y = form.View()->ViewY();

  PressKey(Qt::Key_BracketRight);
  EXPECT_EQ(Gray(), Shown(1));
  EXPECT_TRUE(Status().contains("exposure +1 EV")) << Status().toStdString();
  EXPECT_EQ(form.View()->Zoom(), 800);
  EXPECT_EQ(form.View()->ViewX(), x);
  EXPECT_EQ(form.View()->ViewY(), y);

  PressKey(Qt::Key_BracketLeft);
  // From +1, the first press returns to 0 and the second reaches -1.
  PressKey(Qt::Key_BracketLeft);
  EXPECT_EQ(Gray(), Shown(-1));
  // The sign is U+2212, the true minus, not a hyphen.
  EXPECT_TRUE(Status().contains("exposure \u22121 EV")) << Status().toStdString();
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Form1ExposureTest, TheExposureStopsAtItsLimit) {
  form.OpenFile(Write("light.hdr", FlatHdr()));
  // One stop below the limit: the first step lands on it and succeeds, the second is refused and
  // leaves the value alone.
  IEGlobalSettings().LinearExposure = kIEMaxLinearExposure - 1;
  EXPECT_TRUE(form.ChangeExposure(1));
  EXPECT_FALSE(form.ChangeExposure(1));
  EXPECT_EQ(IEGlobalSettings().LinearExposure, kIEMaxLinearExposure);
  EXPECT_EQ(Gray(), 255);
}

TEST_F(Form1ExposureTest, OtherPicturesIgnoreTheKeys) {
  bmptest::BmpSpec s;
  s.Width = 4;
  s.Height = 2;
  s.BitCount = 24;
  s.Pixels = bmptest::Rows(4, 24, std::vector<bmptest::Bytes>(2, bmptest::Bytes(12, 128)));
  form.OpenFile(Write("plain.bmp", bmptest::BuildBmp(s)));
  PressKey(Qt::Key_BracketRight);
  EXPECT_EQ(IEGlobalSettings().LinearExposure, saved);
  EXPECT_FALSE(Status().contains("exposure"));
}

}  // namespace
