#pragma once
// Pictures made of frames (animations, cine loops) share one seam with the
// window's player, whatever their format:
//
// 1. The reader describes the animation in the image parameters of any load
//    of the file: TIOParams::AnimationFrameCount (2 or more plays; 0 means
//    the images are pages, not frames), AnimationDelays (milliseconds per
//    frame, as the file gives them) and AnimationPlays (0: for ever).
// 2. The player shows frame N by loading "file::N", which must give the frame
//    composed as the animation shows it at that moment.
// 3. So that a step costs one frame's work, the reader keeps its state
//    between loads in a TIEFrameDecoder held by the loading component
//    (TGlideIO::FrameDecoders()), found again by the identity of the file.
//    The decoder is opened once (indexing the frames, say), then asked
//    for frames in any order; it keeps what it needs (composed canvases) to
//    answer the next request cheaply.
#include <cstdint>
#include <memory>

class TIEStream;

// Which file a stream reads: a file rewritten or replaced under the same name
// differs in one of these, so a decoder kept for it is never reused stale.
struct TIEFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = -1;
  int64_t ModifiedNs = 0;
  bool operator==(const TIEFileIdentity&) const = default;
};

// State a reader keeps between loads of frames of one file. The reader
// family derives from it; the holder only stores and drops it.
class TIEFrameDecoder {
 public:
  virtual ~TIEFrameDecoder() = default;
};

// One kept decoder: the window shows one file at a time, and a second file
// replaces the first. Loads through one TGlideIO run one at a time, so the
// slot needs no lock.
class TIEFrameDecoderSlot {
 public:
  // The decoder kept for Id when it is of type T, else null.
  template <typename T>
  T* Find(const TIEFileIdentity& Id) {
    if (!fDecoder || !(fId == Id)) return nullptr;
    return dynamic_cast<T*>(fDecoder.get());
  }
  // Keeps Decoder for Id, replacing whatever was kept; returns it.
  template <typename T>
  T* Keep(const TIEFileIdentity& Id, std::unique_ptr<T> Decoder) {
    T* kept = Decoder.get();
    fId = Id;
    fDecoder = std::move(Decoder);
    return kept;
  }
  void Drop() { fDecoder.reset(); }
  bool Empty() const { return !fDecoder; }

 private:
  TIEFileIdentity fId;
  std::unique_ptr<TIEFrameDecoder> fDecoder;
};
