#include "app/frameanimation.h"

#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "load/glideio.h"
#include "io/ioparams.h"
#include "view/glideview.h"

namespace {

class TLoadedFrames : public TAnimationFrames {
 public:
  TLoadedFrames(TGlideView& View, std::string File, const TIOParams& Params)
      : fView(View), fFile(std::move(File)), fCount(Params.AnimationFrameCount),
        fDelays(Params.AnimationDelays), fPlays(Params.AnimationPlays) {
    // Playing steps through the frames in order: what the reader keeps of
    // the frame before makes each step one frame's decode.
    fView.IO()->GIFFrameCaching = iefcAlways;
  }
  ~TLoadedFrames() override { fView.IO()->GIFFrameCaching = iefcAuto; }

  int FrameCount() override { return fCount; }

  int DelayMilliseconds(int Frame) override {
    if (Frame < 0 || fDelays.empty()) return 0;
    return fDelays[std::min(static_cast<size_t>(Frame), fDelays.size() - 1)];
  }

  int PlayCount() override { return fPlays; }

  bool ShowFrame(int Frame) override {
    try {
      const TGlideView::TIELoadResult r = fView.LoadPicture(fFile + "::" + std::to_string(Frame));
      if (!r.Loaded) return false;
    } catch (...) {
      return false;
    }
    // A reader that learns a frame's delay only by decoding it reports it now.
    const int32_t delay = fView.IO()->Params().ImageDelayTime();
    if (static_cast<size_t>(Frame) >= fDelays.size() && delay > 0) {
      fDelays.resize(static_cast<size_t>(Frame) + 1, fDelays.empty() ? delay : fDelays.back());
      fDelays[static_cast<size_t>(Frame)] = delay;
    }
    return true;
  }

 private:
  TGlideView& fView;
  std::string fFile;
  int fCount;
  std::vector<int32_t> fDelays;
  int fPlays;
};

}  // namespace

std::unique_ptr<TAnimationFrames> MakeFrameAnimation(TGlideView& View, const QString& Path,
                                                     const TIOParams& Params) {
  if (Params.AnimationFrameCount < 2) return nullptr;
  return std::make_unique<TLoadedFrames>(View, QFile::encodeName(Path).toStdString(), Params);
}
