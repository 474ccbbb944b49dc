// Loads on a thread of their own: a test reader that holds on until the
// test lets it go shows the window staying responsive with the old picture,
// progress in the status bar, and Escape cancelling the load.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <atomic>
#include <functional>
#include <thread>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "bitmap/iebitmap.h"
#include "load/fileformats.h"
#include "io/iotypes.h"
#include "view/glideview.h"

namespace {

constexpr TIOFileType kSlowType = 9321;
std::atomic<bool> gRelease = false;
std::atomic<bool> gReaderStarted = false;
std::atomic<bool> gReaderAborted = false;

// Reports progress until released or told to stop; then a 5 x 4 picture.
void ReadSlow(TIEStream&, TIEBitmap& b, TIOParams&, TProgressRec& p, bool) {
  gReaderStarted = true;
  int percent = 0;
  while (!gRelease) {
    if (p.OnProgress) p.OnProgress(p.Sender, percent);
    percent = (percent + 1) % 100;
    if (p.Aborting && *p.Aborting) {
      gReaderAborted = true;
      return;
    }
    std::this_thread::yield();
  }
  b.Allocate(5, 4, ie24RGB, 0);
}

bool ProcessEventsUntil(const std::function<bool()>& Done) {
  QDeadlineTimer deadline(10000);
  while (!Done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return Done();
}

class Form1AsyncTest : public ::testing::Test {
 protected:
  Form1AsyncTest() {
    gRelease = false;
    gReaderStarted = false;
    gReaderAborted = false;
    auto slow = std::make_unique<TIEFileFormatInfo>();
    slow->FileType = kSlowType;
    slow->FullName = "Slow test picture";
    slow->Extensions = "GSSLOW";
    slow->ReadFunction = ReadSlow;
    IERegisterExternalFormat(std::move(slow));
    form.SetMessageSink([this](const QString& Text) { messages << Text; });
    form.SetAsyncThreshold(1);
    form.show();
    QApplication::processEvents();
    path = dir.filePath("big.gsslow");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("slow");
  }
  ~Form1AsyncTest() override {
    gRelease = true;
    form.CancelLoad();
    IEUnregisterFormat(kSlowType);
  }
  void PressKey(int Key) {
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(form.windowHandle(), &press);
  }
  int Width() { return form.View()->IEBitmap()->Width(); }
  QString Panel(int i) const { return form.StatusBar1->PanelText(i); }

  QTemporaryDir dir;
  QString path;
  TForm1 form;
  QStringList messages;
};

TEST_F(Form1AsyncTest, TheOldPictureStaysUntilTheNewOneIsRead) {
  const int before = Width();
  form.OpenFile(path);
  ASSERT_TRUE(form.Loading());
  ASSERT_TRUE(ProcessEventsUntil([&] { return Panel(3).startsWith("Loading \"big.gsslow\": "); }))
      << Panel(3).toStdString();
  // The window goes on working meanwhile: a zoom command takes effect.
  form.TrackBar1Change(200);
  EXPECT_EQ(form.View()->Zoom(), 200);
  EXPECT_EQ(Width(), before);
  EXPECT_NE(Panel(1), "big.gsslow");

  gRelease = true;
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.Loading(); }));
  EXPECT_EQ(Width(), 5);
  EXPECT_EQ(Panel(1), "big.gsslow");
  EXPECT_EQ(form.windowTitle(), "Glidescale- " + path + "  (1 / 1)");
  EXPECT_EQ(Panel(3), "1 / 1");
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(Form1AsyncTest, EscapeCancelsTheLoad) {
  const int before = Width();
  form.OpenFile(path);
  ASSERT_TRUE(ProcessEventsUntil([&] { return gReaderStarted.load(); }));
  form.GlideView1->setFocus();
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(form.Loading());
  ASSERT_TRUE(ProcessEventsUntil([&] { return gReaderAborted.load(); }));
  // Whatever the reader's thread still had in the queue is dropped.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(Width(), before);
  EXPECT_FALSE(Panel(3).startsWith("Loading"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  EXPECT_FALSE(form.FullScreenView());
}

}  // namespace
