// The first picture's decode started before the window exists: the window's
// load takes it over when it asks for the same terms, with its own step for
// decoded pictures; other terms, or nobody taking it, cost a decode anew and
// never a wrong picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "app/asyncload.h"
#include "app/form1.h"
#include "app/settingskeys.h"
#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "load/fileformats.h"
#include "tests/support/qt/writefile.h"
#include "view/glideview.h"

namespace {

constexpr TIOFileType kCountedType = 9323;
std::atomic<int> gReads = 0;
std::atomic<bool> gHold = false;

// Each read counts, waits while the test holds it, and makes a 5 x 4 picture.
void ReadCounted(TIEStream&, TIEBitmap& b, TIOParams&, TProgressRec& p, bool) {
  ++gReads;
  while (gHold && !(p.Aborting && *p.Aborting)) std::this_thread::yield();
  b.Allocate(5, 4, ie24RGB, 0);
}

struct TCountedFormat {
  TCountedFormat() {
    gReads = 0;
    gHold = false;
    auto f = std::make_unique<TIEFileFormatInfo>();
    f->FileType = kCountedType;
    f->FullName = "Counted test picture";
    f->Extensions = "GSCOUNT";
    f->ReadFunction = ReadCounted;
    IERegisterExternalFormat(std::move(f));
    TAsyncLoad::WaitForReadersWhenDestroyed(5000);
  }
  ~TCountedFormat() {
    gHold = false;
    TAsyncLoad::DropEarly();
    TAsyncLoad::WaitForReadersWhenDestroyed(0);
    IEUnregisterFormat(kCountedType);
  }
};

bool ProcessEventsUntil(const std::function<bool()>& Done) {
  QDeadlineTimer deadline(10000);
  while (!Done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return Done();
}

class EarlyLoad : public ::testing::Test {
 protected:
  EarlyLoad() { path = gstest::WriteFile(dir.filePath("a.gscount"), {1, 2, 3, 4}); }

  TAsyncLoad::TRequest Request(int32_t FitWidth, int32_t FitHeight) {
    TAsyncLoad::TRequest r;
    r.Path = path;
    r.FitWidth = FitWidth;
    r.FitHeight = FitHeight;
    return r;
  }
  // Starts the window's load for Request with a step that marks the picture;
  // true when it finished with a marked 5 x 4 picture.
  bool LoadAsTheWindowDoes(TAsyncLoad::TRequest Request) {
    Request.Prepare = [this](TIEBitmap& Picture, TIOParams&) {
      ++prepared;
      Picture.SetPixels_ie24RGB(0, 0, CreateRGB(1, 2, 3));
    };
    bool done = false, good = false;
    load.Start(Request, nullptr, [&](TAsyncLoad::TResult& r) {
      done = true;
      good = r.Loaded && r.Picture->Width() == 5 && r.Picture->Height() == 4 &&
             r.Picture->GetPixels_ie24RGB(0, 0) == CreateRGB(1, 2, 3);
    });
    return ProcessEventsUntil([&] { return done; }) && good;
  }

  TCountedFormat format;
  QTemporaryDir dir;
  QString path;
  TAsyncLoad load;
  int prepared = 0;
};

TEST_F(EarlyLoad, TheSameTermsTakeTheDecodeOverWithTheWindowsStep) {
  gHold = true;
  TAsyncLoad::StartEarly(Request(640, 480));
  ASSERT_TRUE(ProcessEventsUntil([] { return gReads == 1; }));
  // Taken over while the reader still runs, and again when it already ended.
  QTimer::singleShot(20, [] { gHold = false; });
  EXPECT_TRUE(LoadAsTheWindowDoes(Request(640, 480)));
  EXPECT_EQ(gReads, 1);
  EXPECT_EQ(prepared, 1);

  TAsyncLoad::StartEarly(Request(640, 480));
  ASSERT_TRUE(ProcessEventsUntil([] { return gReads == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(LoadAsTheWindowDoes(Request(640, 480)));
  EXPECT_EQ(gReads, 2);
  EXPECT_EQ(prepared, 2);
}

TEST_F(EarlyLoad, OtherTermsOrNobodyTakingItMeanADecodeAnew) {
  struct TCase {
    const char* Name;
    bool Drop;  // DropEarly before the window's load
    int32_t GuessWidth;
  } cases[] = {{"another box", false, 320}, {"dropped", true, 640}};
  int reads = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gHold = true;
    TAsyncLoad::StartEarly(Request(c.GuessWidth, 480));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gReads == reads + 1; }));
    if (c.Drop) TAsyncLoad::DropEarly();
    gHold = false;
    EXPECT_TRUE(LoadAsTheWindowDoes(Request(640, 480)));
    reads += 2;
    EXPECT_EQ(gReads, reads);
  }
  EXPECT_EQ(prepared, 2);
}

TEST_F(EarlyLoad, AnotherFileLeavesTheEarlyDecodeForItsOwn) {
  const QString other = gstest::WriteFile(dir.filePath("b.gscount"), {1, 2, 3, 4});
  TAsyncLoad::StartEarly(Request(0, 0));
  TAsyncLoad::TRequest r = Request(0, 0);
  r.Path = other;
  EXPECT_TRUE(LoadAsTheWindowDoes(r));
  EXPECT_TRUE(LoadAsTheWindowDoes(Request(0, 0)));
  EXPECT_EQ(gReads, 2);
}

TEST(EarlyLoadTerms, TheWindowKeepsTheTermsOfItsStartFileForTheNextStart) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  const QString path = gstest::WriteFile(dir.filePath("a.bmp"), {});
  TForm1 form;
  form.SetSettings(&settings);
  form.SetAsyncThreshold(0);
  form.SetMessageSink([](const QString&) {});
  form.OpenStartFiles({path});
  form.ShowWhenReady();
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.isVisible() && !form.Loading(); }));
  TGlideView* view = form.View();
  ASSERT_TRUE(view->AutoShrink());
  EXPECT_EQ(settings.value(settingskeys::kStartLoadFitWidth).toInt(), view->Host().ControlWidth());
  EXPECT_EQ(settings.value(settingskeys::kStartLoadFitHeight).toInt(), view->Host().ControlHeight());
  EXPECT_EQ(settings.value(settingskeys::kStartLoadScale).toInt(), 1);
}

}  // namespace
