#pragma once
// The frames of any animated picture for the window's player. The reader
// describes the animation in the image parameters (frame count, each frame's
// delay, plays; see io/framedecoder.h) and each frame is loaded as "file::N",
// which the reader answers from the decoder it keeps for the file, so a step
// costs one frame's decode. A reader of a new format with
// frames needs nothing here: filling those parameters and answering "::N"
// is the whole seam.
#include <QString>
#include <functional>
#include <memory>

#include "app/animationplayer.h"
#include "app/asyncload.h"

class TGlideView;
class TIOParams;

// The window's step for decoded pictures as it stands at the moment asked;
// the step itself runs on the worker with the frame.
using TFramePrepare = std::function<TAsyncLoad::TPrepare()>;

// Frames for Path when its load (whose parameters are Params) gave an
// animation; null for anything else. Frames decode on a worker thread, the
// next one while the one before is shown, each on its own input so that the
// reader's kept decoder answers a step with one frame's work; the window
// never waits longer than a moment for one. Without PrepareStep the view's
// own step runs when a frame goes up.
std::unique_ptr<TAnimationFrames> MakeFrameAnimation(TGlideView& View, const QString& Path,
                                                     const TIOParams& Params,
                                                     TFramePrepare PrepareStep = nullptr);
