#include "app/frameanimation.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "load/glideio.h"
#include "view/glideview.h"

namespace {

// A frame waits at most this long on the window's thread for its decode
// before the window goes on; the frame then follows when it is ready.
constexpr auto kFrameWait = std::chrono::milliseconds(40);

// The frames' own input, used by one decode at a time on a worker thread:
// the reader's kept decoder lives in it, so each step is one frame's work.
struct TFrameWorker {
  TGlideIO IO;
  TIEBitmap Picture;
  std::mutex Lock;
  std::condition_variable Finished;
  bool Busy = false;
  int Decoding = -1;  // the frame being decoded
  int Decoded = -1;   // the frame in Picture, when not busy
  bool Good = false;
  // Bumped when what frames are read with changes: a decode of an earlier
  // generation is of no use.
  uint64_t Generation = 0;
  TFrameWorker() {
    IO.SetIEBitmap(&Picture);
    // Playing steps through the frames in order: what the reader keeps of
    // the frame before makes each step one frame's decode.
    IO.GIFFrameCaching = iefcAlways;
  }
};

class TLoadedFrames;
// Who hears of a finished decode; nulled on the window's thread when the
// frames go, where the reports also arrive.
struct TOwner {
  TLoadedFrames* Frames;
};

class TLoadedFrames : public TAnimationFrames {
 public:
  TLoadedFrames(TGlideView& View, std::string File, const TIOParams& Params,
                TFramePrepare PrepareStep)
      : fView(View), fFile(std::move(File)), fCount(Params.AnimationFrameCount),
        fDelays(Params.AnimationDelays), fPlays(Params.AnimationPlays),
        fPrepareStep(std::move(PrepareStep)), fWorker(std::make_shared<TFrameWorker>()),
        fOwner(std::make_shared<TOwner>(TOwner{this})) {}
  ~TLoadedFrames() override {
    fOwner->Frames = nullptr;
    // A decode still running stops at its next progress report and is
    // dropped with the worker's input.
    fWorker->IO.SetAborting(true);
  }
  int FrameCount() override { return fCount; }
  int DelayMilliseconds(int Frame) override {
    if (Frame < 0 || fDelays.empty()) return 0;
    return fDelays[std::min(static_cast<size_t>(Frame), fDelays.size() - 1)];
  }
  int PlayCount() override { return fPlays; }

  void Prepare(int Frame) override {
    std::lock_guard lock(fWorker->Lock);
    fWanted = Frame;
    if (fWorker->Busy || fWorker->Decoded == Frame) return;
    StartLocked(Frame);
  }
  bool Ready(int Frame) override {
    std::unique_lock lock(fWorker->Lock);
    if (!fWorker->Busy && fWorker->Decoded == Frame) return true;
    if (!fWorker->Busy) return false;
    if (fWorker->Decoding != Frame) return false;
    // A frame that decodes within its moment is shown on time.
    fWorker->Finished.wait_for(lock, kFrameWait, [&] { return !fWorker->Busy; });
    return !fWorker->Busy && fWorker->Decoded == Frame;
  }

  bool ShowFrame(int Frame) override {
    {
      std::unique_lock lock(fWorker->Lock);
      // Asked for a frame out of turn: its decode is waited for.
      if (!(!fWorker->Busy && fWorker->Decoded == Frame)) {
        fWorker->Finished.wait(lock, [&] { return !fWorker->Busy; });
        if (fWorker->Decoded != Frame) {
          StartLocked(Frame);
          fWorker->Finished.wait(lock, [&] { return !fWorker->Busy; });
        }
      }
      if (!fWorker->Good) return false;
      fWorker->Decoded = -1;
    }
    const TIOParams& params = fWorker->IO.Params();
    // A reader that learns a frame's delay only by decoding it reports it now.
    const int32_t delay = params.ImageDelayTime();
    if (static_cast<size_t>(Frame) >= fDelays.size() && delay > 0) {
      fDelays.resize(static_cast<size_t>(Frame) + 1, fDelays.empty() ? delay : fDelays.back());
      fDelays[static_cast<size_t>(Frame)] = delay;
    }
    fView.AdoptLoadedPicture(fWorker->Picture, params, 0, 0, bool(fPrepareStep));
    return true;
  }

  void Invalidate() override {
    {
      std::lock_guard lock(fWorker->Lock);
      ++fWorker->Generation;
      if (!fWorker->Busy) fWorker->Decoded = -1;
    }
    if (fWanted >= 0) Prepare(fWanted);
  }

  void Delivered() {
    if (OnReady) OnReady();
  }

 private:
  // With the worker's lock held and no decode running.
  void StartLocked(int Frame) {
    TFrameWorker& w = *fWorker;
    w.Busy = true;
    w.Decoding = Frame;
    w.Decoded = -1;
    w.Good = false;
    // What the window's input holds (a DICOM window chosen, say) is what
    // the frame is read with, as a load of the view's own would be.
    w.IO.Params().Assign(fView.IO()->Params());
    w.IO.SetAborting(false);
    TAsyncLoad::TPrepare prepare = fPrepareStep ? fPrepareStep() : nullptr;
    std::thread([worker = fWorker, owner = fOwner, name = fFile + "::" + std::to_string(Frame),
                 Frame, prepare, generation = w.Generation] {
      bool good = false;
      try {
        good = worker->IO.LoadFromFile(name, true) && !worker->Picture.IsEmpty();
        if (good && prepare) prepare(worker->Picture, worker->IO.Params());
      } catch (...) {
        good = false;
      }
      {
        std::lock_guard lock(worker->Lock);
        worker->Busy = false;
        worker->Decoded = generation == worker->Generation ? Frame : -1;
        worker->Good = good;
      }
      worker->Finished.notify_all();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [owner] {
            if (owner->Frames) owner->Frames->Delivered();
          },
          Qt::QueuedConnection);
    }).detach();
  }

  TGlideView& fView;
  std::string fFile;
  int fCount;
  std::vector<int32_t> fDelays;
  int fPlays;
  TFramePrepare fPrepareStep;
  std::shared_ptr<TFrameWorker> fWorker;
  std::shared_ptr<TOwner> fOwner;
  int fWanted = -1;
};

}  // namespace

std::unique_ptr<TAnimationFrames> MakeFrameAnimation(TGlideView& View, const QString& Path,
                                                     const TIOParams& Params,
                                                     TFramePrepare PrepareStep) {
  if (Params.AnimationFrameCount < 2) return nullptr;
  return std::make_unique<TLoadedFrames>(View, QFile::encodeName(Path).toStdString(), Params,
                                         std::move(PrepareStep));
}
