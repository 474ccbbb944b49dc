#pragma once
// The GIF reader (87a and 89a): the block walk that counts the images of a
// file and decodes the wanted one, and the composition of an animation up to
// the wanted frame, so that "anim.gif::N" shows frame N as the animation
// shows it at that moment rather than the raw patch stored for it.
#include <cstdint>
#include <memory>
#include <string>

#include "common/rect.h"
#include "io/framedecoder.h"
#include "io/iotypes.h"

class TIEBitmap;
class TIEMask;

// Decodes image Params.GIF_ImageIndex() of Stream into Bitmap at its own size
// and fills Params (screen size, position, delay, disposal, transparency,
// comments, loop count, colour map, ImageCount). ImageCount receives the number
// of images of the whole file. Unless IgnoreTransparency, transparent pixels
// come back as 0 in Mask (reused when given; empty when nothing is
// transparent). ParamsOnly walks the file without decoding pixels.
// A bad file sets *Progress.Aborting with a reason; damaged or truncated image
// data keeps the pixels decoded before the damage (the rest is black).
void ReadGIFImage(TIEStream& Stream, TIEBitmap& Bitmap, int32_t& ImageCount, bool IgnoreTransparency,
                  std::unique_ptr<TIEMask>& Mask, bool ParamsOnly, TProgressRec& Progress,
                  TIOParams& Params);

// What a GIF keeps between loads of its frames: the index of its images,
// found in one walk (where each starts, its rectangle, disposal and delay),
// and composed canvases: the last one asked for and checkpoints every few
// frames within a memory budget, so "::N" is composed from the nearest kept
// frame at or before N instead of from frame 0. A decoder belongs to one
// file; the loading component keeps it under the file's identity.
class TGIFFrameDecoder : public TIEFrameDecoder {
 public:
  TGIFFrameDecoder();
  ~TGIFFrameDecoder() override;
  // Frames decoded (LZW data run) by this decoder so far: the work it did.
  int64_t FramesDecoded() const;
  // Frames whose composed canvas is kept.
  int32_t KeptFrames() const;

  struct TState;

 private:
  friend int32_t ComposeGIFFrames(TIEStream&, TIEBitmap&, TIOParams&, TProgressRec&,
                                  TGIFFrameDecoder*);
  std::unique_ptr<TState> fState;
};

// Loads image Params.GIF_ImageIndex() into Bitmap. A file with one image gives
// that image at its own size. For an animation, frame N is drawn on a
// logical-screen canvas on top of the frames before it, each frame's disposal
// applied, and Bitmap receives the canvas (alpha 0 where no frame has drawn).
// Decoder, when given, must have been used only on this file; it is indexed
// on first use and keeps canvases for later calls. Returns the number of
// images found.
int32_t ComposeGIFFrames(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,
                         TProgressRec& Progress, TGIFFrameDecoder* Decoder);

// The load step of the input component's table.
void IELoadGIF(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
