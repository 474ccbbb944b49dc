#include "app/gifanimation.h"

#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/gif/gifreader.h"
#include "load/glideio.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "view/glideview.h"

namespace {

class TGIFFrames : public TAnimationFrames {
 public:
  TGIFFrames(TGlideView& View, std::string File, const TIOParams& Params)
      : fView(View), fFile(std::move(File)),
        fDelays(static_cast<size_t>(Params.GIF_ImageCount()), -1),
        fLoopCount(Params.GIF_LoopCount) {
    fDelays[0] = Params.GIF_DelayTime;
    // Playing steps through the frames in order: the canvas the reader keeps
    // of the frame before makes each step one frame's decode.
    fView.IO()->GIFFrameCaching = iefcAlways;
  }
  ~TGIFFrames() override { fView.IO()->GIFFrameCaching = iefcAuto; }

  int FrameCount() override { return static_cast<int>(fDelays.size()); }

  int DelayHundredths(int Frame) override {
    if (Frame < 0 || Frame >= FrameCount()) return 0;
    int& d = fDelays[static_cast<size_t>(Frame)];
    if (d < 0) d = ReadDelay(Frame);
    return d;
  }

  // The looping block counts the repeats after the first play, as browsers
  // read it; without the block the animation plays once.
  int PlayCount() override { return fLoopCount < 0 ? 1 : fLoopCount == 0 ? 0 : fLoopCount + 1; }

  bool ShowFrame(int Frame) override {
    try {
      const TGlideView::TIELoadResult r = fView.LoadPicture(fFile + "::" + std::to_string(Frame));
      if (!r.Loaded) return false;
    } catch (...) {
      return false;
    }
    fDelays[static_cast<size_t>(Frame)] = fView.IO()->Params().GIF_DelayTime;
    return true;
  }

 private:
  // A frame's delay without decoding it: the reader's walk of the blocks.
  int ReadDelay(int Frame) {
    try {
      TIEFileStream stream(fFile);
      TIEBitmap scratch;
      TIOParams params;
      params.SetGIF_ImageIndex(Frame);
      bool aborted = false;
      TProgressRec progress;
      progress.Aborting = &aborted;
      std::unique_ptr<TIEMask> mask;
      int32_t count = 0;
      ReadGIFImage(stream, scratch, count, true, mask, true, progress, params);
      return aborted ? 0 : params.GIF_DelayTime;
    } catch (...) {
      return 0;
    }
  }

  TGlideView& fView;
  std::string fFile;
  std::vector<int> fDelays;
  int fLoopCount;
};

}  // namespace

std::unique_ptr<TAnimationFrames> MakeGIFAnimation(TGlideView& View, const QString& Path,
                                                   const TIOParams& Params) {
  if (Params.FileType != ioGIF || Params.GIF_ImageCount() < 2) return nullptr;
  return std::make_unique<TGIFFrames>(View, QFile::encodeName(Path).toStdString(), Params);
}
