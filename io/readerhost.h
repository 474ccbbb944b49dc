#pragma once
// What a reader may ask of the component that runs it. Readers sit below the
// loading room, so they reach the input component only through this face: the
// target buffer and the decoder a reader of frames keeps between loads.
#include "io/framedecoder.h"
#include "io/iotypes.h"

class TIEBitmap;

class TIEReaderHost {
 public:
  // The buffer loads fill.
  virtual TIEBitmap* IEBitmap() const = 0;
  // Whether a GIF load keeps its composed canvas for the next frame.
  virtual TIEGIFFrameCaching GIFFrameCachingMode() const = 0;
  // Where a reader of frames keeps its decoder between loads of one file.
  virtual TIEFrameDecoderSlot& FrameDecoders() = 0;

 protected:
  ~TIEReaderHost() = default;
};
