// Animated WebP and JPEG XL files reach the window's player through the
// format-neutral frame source: frame count, delays and plays from the
// reader, each frame shown as the animation shows it, decoded on a worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "app/frameanimation.h"
#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "load/fileformats.h"
#include "load/glideio.h"
#include "support/core/fakeviewhost.h"
#include "view/glideview.h"

namespace {

TEST(FrameAnimationFormats, WebPAndJpegXLAnimationsPlayFrameByFrame) {
  // Both fixtures: 8 x 8, frames of 100, 200 and 300 ms, the last with blue
  // on its left half.
  const struct {
    const char* File;
    int Plays;
  } cases[] = {{"webp/good/anim3.webp", 3}, {"jxl/good/anim3.jxl", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::string path = GS_TEST_DATA_DIR;
    path += "/";
    path += c.File;
    TFakeViewHost host(300, 200);
    TGlideView view(host);
    host.Attach(&view);
    ASSERT_TRUE(view.LoadPicture(path).Loaded);
    auto frames = MakeFrameAnimation(view, QString::fromStdString(path), view.IO()->Params());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->FrameCount(), 3);
    EXPECT_EQ(frames->PlayCount(), c.Plays);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(frames->DelayMilliseconds(f), 100 * (f + 1));
    for (int f : {1, 2, 0, 2}) {
      ASSERT_TRUE(frames->ShowFrame(f)) << f;
      const uint8_t* px = view.IEBitmap()->GetScanline(4) + 3 * 1;  // blue, green, red
      EXPECT_EQ(px[0] > 200, f == 2) << f;
    }
    EXPECT_FALSE(frames->ShowFrame(3));
  }
}

// A frame whose decode takes its time never holds the window: asked for
// ahead, it is not ready while its reader runs, the window waits only a
// moment, and the frame goes up once it is decoded.
constexpr TIOFileType kSlowFramesType = 9324;
std::atomic<bool> gFrameGate = false;

void ReadSlowFrames(TIEStream&, TIEBitmap& b, TIOParams& p, TProgressRec& r, bool) {
  p.AnimationFrameCount = 3;
  p.AnimationDelays = {100, 100, 100};
  const int frame = std::max(0, int(p.ImageIndex()));
  while (frame > 0 && !gFrameGate && !(r.Aborting && *r.Aborting)) std::this_thread::yield();
  b.Allocate(4 + frame, 2, ie24RGB, 0);
}

TEST(FrameAnimationWorker, ASlowFrameDoesNotHoldTheWindow) {
  auto f = std::make_unique<TIEFileFormatInfo>();
  f->FileType = kSlowFramesType;
  f->FullName = "Slow frames test picture";
  f->Extensions = "GSSLOW";
  f->ReadFunction = ReadSlowFrames;
  IERegisterExternalFormat(std::move(f));
  gFrameGate = false;
  QTemporaryDir dir;
  const std::string path = dir.filePath("a.gsslow").toStdString();
  { std::ofstream(path) << "frames"; }
  {
    TFakeViewHost host(300, 200);
    TGlideView view(host);
    host.Attach(&view);
    ASSERT_TRUE(view.LoadPicture(path).Loaded);
    auto frames = MakeFrameAnimation(view, QString::fromStdString(path), view.IO()->Params());
    ASSERT_TRUE(frames);
    int readies = 0;
    frames->OnReady = [&] { ++readies; };
    frames->Prepare(1);
    EXPECT_FALSE(frames->Ready(1));  // returns while the reader is held
    EXPECT_EQ(view.IEBitmap()->Width(), 4);
    gFrameGate = true;
    QDeadlineTimer deadline(10000);
    while (readies == 0 && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(frames->Ready(1));
    ASSERT_TRUE(frames->ShowFrame(1));
    EXPECT_EQ(view.IEBitmap()->Width(), 5);
  }
  IEUnregisterFormat(kSlowFramesType);
}

}  // namespace
