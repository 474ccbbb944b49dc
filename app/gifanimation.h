#pragma once
// The frames of an animated GIF for the window's player: each frame is loaded
// into the view as "file::N", which the reader composes on top of the canvas
// it cached for the frame before, so a step costs one frame's decode.
#include <QString>
#include <memory>

#include "app/animationplayer.h"

class TGlideView;
class TIOParams;

// Frames for Path when its load (whose parameters are Params) was an
// animated GIF; null for anything else.
std::unique_ptr<TAnimationFrames> MakeGIFAnimation(TGlideView& View, const QString& Path,
                                                   const TIOParams& Params);
