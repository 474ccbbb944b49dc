// Sharp SVG in the window on Qt's offscreen platform: zoomed far in and left
// still, the view shows the document drawn at that zoom rather than its
// raster's pixels magnified; other pictures and small zooms are left alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <string>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/svgzoom.h"
#include "bitmap/iebitmap.h"
#include "common/color.h"
#include "formats/svg/svgreader.h"
#include "view/glideview.h"

namespace {

// A black disc on nothing, 20 x 20 document pixels.
const char kDisc[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
    R"(<circle cx="10" cy="10" r="7" fill="black"/></svg>)";

class Form1SvgZoomTest : public ::testing::Test {
 protected:
  Form1SvgZoomTest() : settings(dir.filePath("settings.ini"), QSettings::IniFormat) {
    form.SetSettings(&settings);
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.resize(640, 480);
    form.show();
    QApplication::processEvents();
  }
  QString Write(const QString& Name, const QByteArray& Data) {
    const QString path = dir.filePath(Name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
    return path;
  }
  // Lets the view's stability countdown run out, the region be drawn on the
  // worker and the last paint happen.
  void Settle() {
    QDeadlineTimer deadline(5000);
    while ((form.View()->ViewStable() > 0 || form.View()->UpdateBackBuffer() ||
            form.SvgZoom()->Rendering()) &&
           !deadline.hasExpired()) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      form.GlideView1->repaint();
    }
    form.GlideView1->repaint();
  }

  QTemporaryDir dir;
  QSettings settings;
  TForm1 form;
  QStringList messages;
};

TEST_F(Form1SvgZoomTest, AStillViewShowsTheDocumentDrawnAtItsZoom) {
  form.OpenFile(Write("disc.svg", kDisc));
  ASSERT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
  ASSERT_NE(form.SvgZoom(), nullptr);
  ASSERT_TRUE(form.SvgZoom()->Active());
  TGlideView* view = form.View();
  view->SetAutoFit(false);
  view->SetZoom(3000);
  Settle();
  ASSERT_GT(form.SvgZoom()->Renders(), 0);
  TIEBitmap& back = *view->BackBuffer();
  const int32_t ox = view->OffsetX(), oy = view->OffsetY();
  const int32_t w = view->DrawnWidth(), h = view->DrawnHeight();
  ASSERT_GT(w, 100);
  // The reference: the same region drawn alone, laid on the view's background.
  const int bg = GetGValue(ColorToRGB(view->Background()));
  TIEBitmap ref;
  std::string reason;
  const std::string doc(kDisc);
  const int32_t left = static_cast<int32_t>(std::lround(view->XScr2Bmp(ox) * 30.0));
  const int32_t top = static_cast<int32_t>(std::lround(view->YScr2Bmp(oy) * 30.0));
  ASSERT_TRUE(IERenderSVG(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), "", 30, left,
                          top, w, h, ref, reason))
      << reason;
  int grey = 0;
  for (int32_t y = 0; y < h; y += 3)
    for (int32_t x = 0; x < w; x += 3) {
      const int a = ref.GetAlpha(x, y);
      const int expected = (bg * (255 - a) + 127) / 255;  // black on the background
      const TRGB got = back.GetPixels(ox + x, oy + y);
      ASSERT_NEAR(got.g, expected, 1) << x << "," << y;
      if (got.g > 10 && got.g < bg - 10) ++grey;
    }
  // The edge is one screen pixel of anti-aliasing, not a 30-pixel block of
  // the raster's grey: few sampled pixels are grey.
  EXPECT_LT(grey, w * h / 9 / 20);

  // Moving again shows the raster until the view is still once more; the
  // region is then drawn on the worker.
  const int32_t renders = form.SvgZoom()->Renders();
  view->SetZoom(2000);
  Settle();
  EXPECT_FALSE(form.SvgZoom()->Rendering());
  EXPECT_GT(form.SvgZoom()->Renders(), renders);
}

TEST_F(Form1SvgZoomTest, SmallZoomsAndOtherPicturesAreLeftAlone) {
  form.OpenFile(Write("disc.svg", kDisc));
  form.View()->SetAutoFit(false);
  form.View()->SetZoom(100);
  Settle();
  EXPECT_EQ(form.SvgZoom()->Renders(), 0);
  // A picture of another kind ends the following.
  const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n";
  QByteArray file(hdr.data(), int(hdr.size()));
  file.append("\x80\x80\x80\x80", 4);
  form.OpenFile(Write("one.hdr", file));
  EXPECT_FALSE(form.SvgZoom()->Active());
}

}  // namespace
