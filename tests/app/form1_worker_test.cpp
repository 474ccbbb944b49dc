// Every load on the worker, as the viewer runs: the neighbours of the picture
// shown decoded ahead of time, a step to a ready neighbour shown within the
// key's own event, a step to one still decoding waiting for that decode,
// progress only after its delay, and a large JPEG first shown from a reduced
// decode that the full one replaces without moving anything.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <atomic>
#include <functional>
#include <thread>

#include "app/asyncload.h"
#include "app/form1.h"
#include "app/infopanel.h"
#include "app/settingskeys.h"
#include "app/statusbar.h"
#include "app/viewercommands.h"
#include "bitmap/iebitmap.h"
#include "common/platform.h"
#include "load/fileformats.h"
#include "io/ioparams.h"
#include "io/iotypes.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "tests/support/qt/writefile.h"
#include "view/glideview.h"

using bmptest::Bytes;

namespace {

constexpr TIOFileType kGatedType = 9322;
std::atomic<bool> gOpen = false;
std::atomic<int> gGatedStarts = 0;

// Waits (reporting progress) until the test opens the gate; then 7 x 3.
void ReadGated(TIEStream&, TIEBitmap& b, TIOParams&, TProgressRec& p, bool) {
  ++gGatedStarts;
  int percent = 0;
  while (!gOpen) {
    if (p.OnProgress) p.OnProgress(p.Sender, percent);
    percent = (percent + 1) % 100;
    if (p.Aborting && *p.Aborting) return;
    std::this_thread::yield();
  }
  b.Allocate(7, 3, ie24RGB, 0);
}

Bytes Bmp24(int32_t w, int32_t h) {
  Bytes row(size_t(w) * 3, 90);
  bmptest::BmpSpec s;
  s.Width = w;
  s.Height = h;
  s.BitCount = 24;
  s.Pixels = bmptest::Rows(w, 24, std::vector<Bytes>(h, row));
  return bmptest::BuildBmp(s);
}

bool ProcessEventsUntil(const std::function<bool()>& Done) {
  QDeadlineTimer deadline(10000);
  while (!Done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return Done();
}

// The gated format is registered for the fixture's whole life and goes only
// after the window, whose cancelled reader may still be on its way out.
struct TGatedFormat {
  TGatedFormat() {
    gOpen = false;
    gGatedStarts = 0;
    auto gated = std::make_unique<TIEFileFormatInfo>();
    gated->FileType = kGatedType;
    gated->FullName = "Gated test picture";
    gated->Extensions = "GSGATE";
    gated->ReadFunction = ReadGated;
    IERegisterExternalFormat(std::move(gated));
    TAsyncLoad::WaitForReadersWhenDestroyed(5000);
  }
  ~TGatedFormat() {
    TAsyncLoad::WaitForReadersWhenDestroyed(0);
    IEUnregisterFormat(kGatedType);
  }
};

class Form1WorkerTest : public ::testing::Test {
 protected:
  Form1WorkerTest() : settings(dir.filePath("settings.ini"), QSettings::IniFormat) {
    platform::SetTotalPhysicalMemoryOverride(int64_t{1} << 30);
    form.SetSettings(&settings);
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.SetAsyncThreshold(0);
    form.SetLoadClock([this] { return now; });
    form.show();
    QApplication::processEvents();
  }
  ~Form1WorkerTest() override {
    gOpen = true;
    form.CancelLoad();
    platform::SetTotalPhysicalMemoryOverride(-1);
  }
  QString Write(const QString& Name, const Bytes& Data) {
    return gstest::WriteFile(dir.filePath(Name), Data);
  }
  void PressKey(int Key) {
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(form.windowHandle(), &press);
  }
  int Width() { return form.View()->IEBitmap()->Width(); }
  TPictureCache& Cache() { return *form.LookAheadCache(); }
  bool Ready(const QString& Path) {
    TPictureCache::TEntry* e = Cache().Find(Path);
    return e && e->Done && e->Picture;
  }
  // Opens Path and waits until it is shown and the look-ahead has settled.
  void OpenAndSettle(const QString& Path) {
    form.OpenFile(Path);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading() && !Cache().Decoding(); }));
  }
  QString Panel(int i) const { return form.StatusBar1->PanelText(i); }

  TGatedFormat gated;
  QTemporaryDir dir;
  QSettings settings;
  TForm1 form;
  QStringList messages;
  qint64 now = 0;
};

TEST_F(Form1WorkerTest, OpeningASmallFileStillGoesThroughTheWorker) {
  const QString path = Write("a.bmp", Bmp24(6, 2));
  const int before = Width();
  form.OpenFile(path);
  // The window has returned to its events before the picture arrives.
  EXPECT_TRUE(form.Loading());
  EXPECT_EQ(Width(), before);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  EXPECT_EQ(Width(), 6);
  EXPECT_EQ(Panel(1), "a.bmp");
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(Form1WorkerTest, NeighboursAreReadyAndAStepToOneIsShownAtOnce) {
  const QString a = Write("1.bmp", Bmp24(11, 2));
  const QString b = Write("2.bmp", Bmp24(12, 2));
  const QString c = Write("3.bmp", Bmp24(13, 2));
  const QString d = Write("4.bmp", Bmp24(14, 2));
  OpenAndSettle(b);
  EXPECT_TRUE(Ready(c));
  EXPECT_TRUE(Ready(a));

  // Within the key's own event: no event loop in between.
  PressKey(Qt::Key_PageDown);
  EXPECT_EQ(Width(), 13);
  EXPECT_EQ(form.BrowseList().Index(), 2);
  EXPECT_EQ(Panel(1), "3.bmp");
  // The picture left behind was no neighbour of 3 ahead of time; 1 is none now.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Cache().Decoding() && Ready(d); }));
  EXPECT_TRUE(Ready(b));
  EXPECT_EQ(Cache().Find(a), nullptr);

  // Turning back: the neighbour behind is ready too.
  PressKey(Qt::Key_PageUp);
  EXPECT_EQ(Width(), 12);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Cache().Decoding() && Ready(a); }));
  EXPECT_EQ(Cache().Find(d), nullptr);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(Form1WorkerTest, AFileChangedSinceItWasReadAheadIsReadAgain) {
  Write("1.bmp", Bmp24(11, 2));
  const QString b = Write("2.bmp", Bmp24(12, 2));
  OpenAndSettle(Write("1.bmp", Bmp24(11, 2)));
  ASSERT_TRUE(Ready(b));
  Write("2.bmp", Bmp24(21, 2));
  QFile(b).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
  PressKey(Qt::Key_PageDown);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  EXPECT_EQ(Width(), 21);
}

TEST_F(Form1WorkerTest, LookAheadKeepsToItsShareOfMemory) {
  Write("1.bmp", Bmp24(11, 2));
  // A few hundred bytes of PNG, 360 KB decoded.
  QImage plain(400, 300, QImage::Format_RGB32);
  plain.fill(qRgb(10, 20, 30));
  const QString big = dir.filePath("2.png");
  ASSERT_TRUE(plain.save(big, "PNG"));
  // 1 % of 4 MB: the file fits, its picture does not.
  platform::SetTotalPhysicalMemoryOverride(4 << 20);
  settings.setValue("LookAheadMemoryPercent", 1);
  OpenAndSettle(dir.filePath("1.bmp"));
  TPictureCache::TEntry* e = Cache().Find(big);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->OverBudget);
  EXPECT_EQ(Cache().Bytes(), 0);
  // Not kept means read when asked for.
  PressKey(Qt::Key_PageDown);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  EXPECT_EQ(Width(), 400);

  settings.setValue("LookAheadMemoryPercent", 0);
  PressKey(Qt::Key_PageUp);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  EXPECT_EQ(Cache().Count(), 0);
}

TEST_F(Form1WorkerTest, AStepToANeighbourStillDecodingWaitsForThatDecode) {
  Write("1.bmp", Bmp24(11, 2));
  const QString gated = Write("2.gsgate", Bytes{'g'});
  form.OpenFile(dir.filePath("1.bmp"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return gGatedStarts == 1; }));
  EXPECT_FALSE(form.Loading());

  PressKey(Qt::Key_PageDown);
  EXPECT_TRUE(form.Loading());
  EXPECT_EQ(Width(), 11);
  // Progress waits for its delay, on the load's clock.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_FALSE(Panel(3).startsWith("Loading")) << Panel(3).toStdString();
  now = TForm1::kProgressDelayMs;
  ASSERT_TRUE(ProcessEventsUntil([&] { return Panel(3).startsWith("Loading \"2.gsgate\""); }))
      << Panel(3).toStdString();

  gOpen = true;
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  EXPECT_EQ(Width(), 7);
  EXPECT_EQ(gGatedStarts, 1);
  EXPECT_EQ(Panel(1), "2.gsgate");
}

TEST_F(Form1WorkerTest, EscapeStopsAStepAndTheOldPictureStays) {
  Write("1.bmp", Bmp24(11, 2));
  Write("2.gsgate", Bytes{'g'});
  // Nothing read ahead: the step starts a load of its own.
  settings.setValue("LookAheadMemoryPercent", 0);
  OpenAndSettle(dir.filePath("1.bmp"));
  PressKey(Qt::Key_PageDown);
  ASSERT_TRUE(ProcessEventsUntil([&] { return gGatedStarts >= 1; }));
  ASSERT_TRUE(form.Loading());
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(form.Loading());
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(Width(), 11);
  EXPECT_EQ(Panel(1), "1.bmp");
  EXPECT_EQ(form.BrowseList().Index(), 0);
}

TEST(Form1FirstFrameTest, TheWindowMapsWithItsFirstPicture) {
  QTemporaryDir dir;
  const QString path = gstest::WriteFile(dir.filePath("first.bmp"), Bmp24(9, 5));
  TForm1 form;
  form.SetAsyncThreshold(0);
  form.OpenStartFiles({path});
  form.ShowWhenReady();
  EXPECT_FALSE(form.isVisible());
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.isVisible(); }));
  EXPECT_EQ(form.View()->IEBitmap()->Width(), 9);

  // Without a file the window shows at once.
  TForm1 empty;
  empty.SetAsyncThreshold(0);
  empty.OpenStartFiles({});
  empty.ShowWhenReady();
  EXPECT_TRUE(empty.isVisible());
}

// A photo the window's own step turns upright stands in for the turned size.
TEST(AsyncLoadTest, AReducedDecodeTurnedByThePrepareStepStandsInForTheTurnedSize) {
  QTemporaryDir dir;
  QImage image(1600, 1200, QImage::Format_RGB32);
  image.fill(qRgb(50, 60, 70));
  const QString path = dir.filePath("turned.jpg");
  ASSERT_TRUE(image.save(path, "JPEG", 90));
  TAsyncLoad load;
  TAsyncLoad::TRequest r;
  r.Path = path;
  r.Location = ieTBitmap;
  r.FitWidth = 300;
  r.FitHeight = 300;
  r.Prepare = [](TIEBitmap& Picture, TIOParams&) {
    // A quarter turn: the size swaps.
    TIEBitmap turned(Picture.Height(), Picture.Width(), ie24RGB, 0);
    Picture.Swap(turned);
  };
  bool done = false;
  int32_t w = 0, h = 0, fullW = 0, fullH = 0;
  TIELocation where = ieMemory;
  load.Start(r, nullptr, [&](TAsyncLoad::TResult& Result) {
    done = true;
    w = Result.Picture->Width();
    h = Result.Picture->Height();
    where = Result.Picture->Location();
    fullW = Result.FullWidth;
    fullH = Result.FullHeight;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
  // 1/4 covers 300 x 300: 400 x 300, turned.
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 400);
  EXPECT_EQ(fullW, 1200);
  EXPECT_EQ(fullH, 1600);
  // Ready for the view's storage before it reaches the window's thread.
  EXPECT_EQ(where, ieTBitmap);
}

// A stand-in is drawn stretched over the place of the picture it stands in
// for: at 100 % each of its pixels covers as many screen pixels as it stands
// for picture pixels.
TEST_F(Form1WorkerTest, AStandInIsDrawnOverTheFullPicturesPlace) {
  TGlideView* view = form.View();
  TIEBitmap small(2, 1, ie24RGB, 0);
  small.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
  TIOParams params;
  view->AdoptLoadedPicture(small, params, 40, 20);
  view->Update();
  ASSERT_TRUE(view->ShowsStandIn());
  ASSERT_EQ(view->Zoom(), 100);
  EXPECT_EQ(view->ZoomedWidth(), 40);
  EXPECT_EQ(view->ZoomedHeight(), 20);
  form.repaint();
  TIEBitmap* buffer = view->BackBuffer();
  const auto at = [&](int x, int y) {
    return reinterpret_cast<const TRGB*>(buffer->GetScanline(view->OffsetY() + y))[view->OffsetX() + x];
  };
  for (int y : {0, 19}) {
    EXPECT_EQ(at(0, y).r, 0);
    EXPECT_EQ(at(19, y).r, 0);
    EXPECT_EQ(at(20, y).r, 255);
    EXPECT_EQ(at(39, y).r, 255);
  }
  // A picture of another size ends the stand-in.
  TIEBitmap other(5, 5, ie24RGB, 0);
  view->AdoptLoadedPicture(other, params);
  EXPECT_FALSE(view->ShowsStandIn());
  EXPECT_EQ(view->PictureWidth(), 5);
}

// A JPEG shown below half its size comes first from a reduced decode that
// stands in for it at its full size; zooming in brings the full picture.
TEST_F(Form1WorkerTest, ALargeJpegAtFitStartsReducedAndZoomBringsTheFullPicture) {
  QImage image(1600, 1200, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
  const QString path = dir.filePath("photo.jpg");
  ASSERT_TRUE(image.save(path, "JPEG", 90));
  TGlideView* view = form.View();
  view->SetAutoShrink(true);

  form.OpenFile(path);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  ASSERT_TRUE(view->ShowsStandIn());
  EXPECT_LT(Width(), 1600);
  EXPECT_EQ(view->PictureWidth(), 1600);
  EXPECT_EQ(view->PictureHeight(), 1200);
  // The geometry is the full picture's: the fit zoom of 1600 x 1200.
  const double fit = view->Zoom();
  EXPECT_LT(fit, 50);
  EXPECT_EQ(view->ZoomedWidth(), qRound(1600 * fit / 100));
  form.repaint();

  // Copying takes the picture, not what stands in for it.
  QGuiApplication::clipboard()->clear();
  form.CopyPicture();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !QGuiApplication::clipboard()->image().isNull(); }));
  EXPECT_EQ(QGuiApplication::clipboard()->image().width(), 1600);
  ASSERT_FALSE(view->ShowsStandIn());
  EXPECT_EQ(view->Zoom(), fit);

  // Zooming in on a stand-in brings the full picture without anything moving.
  form.OpenFile(path);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  ASSERT_TRUE(view->ShowsStandIn());
  form.TrackBar1Change(100);
  const int32_t viewX = view->ViewX(), viewY = view->ViewY();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !view->ShowsStandIn(); }));
  EXPECT_EQ(Width(), 1600);
  EXPECT_EQ(view->Zoom(), 100);
  EXPECT_EQ(view->ViewX(), viewX);
  EXPECT_EQ(view->ViewY(), viewY);

  // The information names the picture's size, not the reduced decode's.
  form.OpenFile(path);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  ASSERT_TRUE(view->ShowsStandIn());
  PressKey(Qt::Key_I);
  EXPECT_TRUE(form.Commands().Info->Text().contains("Dimensions: 1600 × 1200 pixels"))
      << form.Commands().Info->Text().toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// A camera raw file that is developed comes at half size while it is shown
// below half, standing in for the whole development, which a zoom brings.
TEST_F(Form1WorkerTest, ADevelopedRawBelowHalfStartsAtHalfSizeAndZoomBringsTheFull) {
  const QString dng = QString(GS_TEST_DATA_DIR) + "/raw/good/preview6.dng";
  const QString path = dir.filePath("photo.dng");
  ASSERT_TRUE(QFile::copy(dng, path));
  TGlideView* view = form.View();
  view->SetAutoShrink(false);
  view->SetZoom(25);

  form.OpenFile(path + "::1");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  ASSERT_TRUE(view->ShowsStandIn());
  EXPECT_EQ(Width(), 24);
  EXPECT_EQ(view->PictureWidth(), 48);
  EXPECT_EQ(view->PictureHeight(), 64);
  form.TrackBar1Change(100);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !view->ShowsStandIn(); }));
  EXPECT_EQ(Width(), 48);
  EXPECT_EQ(view->IEBitmap()->Height(), 64);

  // Shown from its preview, the file is never halved.
  view->SetZoom(25);
  form.OpenFile(path);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  EXPECT_FALSE(view->ShowsStandIn());
  EXPECT_EQ(Width(), 48);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// Reading a changed file again, the neighbour of a file removed from disk
// and the gallery's choice load on the worker too: the window keeps its
// picture and goes on while a reader takes its time.
TEST_F(Form1WorkerTest, ReloadsNeighboursAndTheGallerysChoiceComeFromTheWorker) {
  settings.setValue(settingskeys::kLookAheadPercent, 0);
  const QString a = Write("a.bmp", Bmp24(6, 2));
  const QString b = Write("b.gsgate", {1, 2, 3});
  const QString c = Write("c.bmp", Bmp24(5, 2));
  gOpen = true;
  OpenAndSettle(a);
  ASSERT_EQ(Width(), 6);

  struct TStep {
    const char* What;
    std::function<void()> Before;  // with the gate open
    std::function<void()> Act;
  } steps[] = {
      {"removed", nullptr, [&] { QFile::remove(a); }},
      {"changed", nullptr, [&] { Write("b.gsgate", {4, 5, 6}); }},
      {"gallery",
       [&] {
         form.OpenBrowseIndex(1);
         ASSERT_TRUE(ProcessEventsUntil([&] { return form.ShownFile() == c && !form.Loading(); }));
       },
       [&] { EXPECT_TRUE(form.OpenBrowseIndex(0)); }},
  };
  for (TStep& step : steps) {
    SCOPED_TRACE(step.What);
    if (step.Before) step.Before();
    gOpen = false;
    const int starts = gGatedStarts;
    const int width = Width();
    step.Act();
    ASSERT_TRUE(ProcessEventsUntil([&] { return gGatedStarts > starts && form.Loading(); }));
    EXPECT_EQ(Width(), width) << "the old picture stays while the reader runs";
    gOpen = true;
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
    EXPECT_EQ(form.ShownFile(), b);
    EXPECT_EQ(Width(), 7);
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

}  // namespace
