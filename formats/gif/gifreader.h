#pragma once
// The GIF reader (87a and 89a): the block walk that counts the images of a
// file and decodes the wanted one, and the composition that replays an
// animation up to the wanted frame, so that "anim.gif::N" shows frame N as the
// animation shows it at that moment rather than the raw patch stored for it.
#include <cstdint>
#include <memory>
#include <string>

#include "common/rect.h"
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

// The canvas of the last composed frame, so that asking for the same frame or
// the next one does not replay the animation from its start. It is keyed by
// the file's contents, not its name, so a file rewritten under the same name
// never shows a stale canvas.
struct TIEGIFFrameCache {
  TIEGIFFrameCache();
  ~TIEGIFFrameCache();
  void Drop();
  bool Valid() const { return Index >= 0; }

  std::unique_ptr<TIEBitmap> Canvas;
  std::unique_ptr<TIEBitmap> Saved;  // the canvas a restore-previous frame returns to
  uint64_t Key = 0;
  int64_t Size = -1;
  int32_t Index = -1;
  int32_t Count = 0;
  int32_t Action = 0;  // disposal of the frame at Index
  TRect Rect;          // its rectangle
  int32_t PixelFormat = 0;
};

// Loads image Params.GIF_ImageIndex() into Bitmap. A file with one image gives
// that image at its own size. For an animation, frames 0 .. wanted are drawn
// in turn on a logical-screen canvas with each frame's disposal applied, and
// Bitmap receives the canvas (alpha 0 where no frame has drawn). Cache, when
// given, is used and refilled; it is dropped when it does not match. Returns
// the number of images found.
int32_t ComposeGIFFrames(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,
                         TProgressRec& Progress, TIEGIFFrameCache* Cache);

// The load step of the input component's table.
void IELoadGIF(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
