#pragma once
// The frames of any animated picture for the window's player. The reader
// describes the animation in the image parameters (frame count, each frame's
// delay, plays; see io/framedecoder.h) and each frame is loaded into the view
// as "file::N", which the reader answers from the decoder it keeps for the
// file, so a step costs one frame's decode. A reader of a new format with
// frames needs nothing here: filling those parameters and answering "::N"
// is the whole seam.
#include <QString>
#include <memory>

#include "app/animationplayer.h"

class TGlideView;
class TIOParams;

// Frames for Path when its load (whose parameters are Params) gave an
// animation; null for anything else.
std::unique_ptr<TAnimationFrames> MakeFrameAnimation(TGlideView& View, const QString& Path,
                                                     const TIOParams& Params);
