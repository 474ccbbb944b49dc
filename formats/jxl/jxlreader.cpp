// JPEG XL (ISO/IEC 18181) through libjxl. The decoder is driven by its
// events: the basic information is checked against the allocation bound
// before any frame is decoded, rows arrive through the image-out callback
// (on libjxl's threads, straight into the pixel buffer), and progress and
// cancelling are looked at between two events (libjxl has no progress
// callback). The
// decoder of an animation is kept in the loading component's frame decoder
// slot, so that playing its frames in order decodes each once.
#include "formats/jxl/jxlreader.h"
#include "common/codecmodule.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "formats/common/pixelrows.h"
#include "formats/tiff/tiffifd.h"
#include "io/framedecoder.h"
#include "io/ioparams.h"
#include "io/readerhost.h"
#include "io/stream.h"

namespace {

// Modular coding describes flat areas, patches and splines in next to
// nothing; a file that claims more than this many pixels per byte is not a
// real picture.
constexpr int64_t kMaxPixelsPerByte = 8192;
constexpr size_t kMaxBoxBytes = size_t{16} << 20;

struct TDecoderDeleter {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct TRunnerDeleter {
  void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

// Where the callback puts the rows of the frame being decoded.
struct TTarget {
  std::vector<uint8_t*> Rows;
  std::vector<uint8_t*> AlphaRows;
  int Channels = 3;  // gray or RGB, plus alpha, as libjxl hands them over
  bool Wide = false;
};

void OnPixels(void* Opaque, size_t X, size_t Y, size_t N, const void* Pixels) {
  const auto* t = static_cast<const TTarget*>(Opaque);
  if (Y >= t->Rows.size()) return;
  const bool alpha = t->Channels == 2 || t->Channels == 4;
  const bool gray = t->Channels <= 2;
  uint8_t* a = alpha ? t->AlphaRows[Y] + X : nullptr;
  const int32_t n = static_cast<int32_t>(N);
  if (t->Wide) {
    auto* d = reinterpret_cast<uint16_t*>(t->Rows[Y]) + X * (gray ? 1 : 3);
    IESplit16(static_cast<const uint16_t*>(Pixels), t->Channels, d, a, n);
    return;
  }
  const auto* s = static_cast<const uint8_t*>(Pixels);
  uint8_t* d = t->Rows[Y] + X * (gray ? 1 : 3);
  switch (t->Channels) {
    case 1:
      std::memcpy(d, s, N);
      break;
    case 2:
      IESplitGA(s, d, a, n);
      break;
    case 3:
      IESwapRGB(s, d, n);
      break;
    default:
      IESplitRGBA(s, d, a, n);
      break;
  }
}

// One libjxl decoder over a file held in memory, at some point of its events.
class TJxlSession : public TIEFrameDecoder {
 public:
  std::vector<uint8_t> Data;
  std::unique_ptr<JxlDecoder, TDecoderDeleter> Dec;
  std::unique_ptr<void, TRunnerDeleter> Runner;
  JxlBasicInfo Info{};
  bool HaveInfo = false;
  size_t Fed = 0;        // bytes given to the decoder so far
  int32_t NextFrame = 0;  // the frame the next full image will be
  std::vector<int32_t> Delays;  // of an animation, in milliseconds (an index pass)
  std::vector<uint8_t> Box;     // the box being read
  std::string BoxType;
  std::vector<uint8_t> Profile;  // the picture's, for the loads of later frames

  bool Start(bool Boxes) {
    Dec.reset(JxlDecoderCreate(nullptr));
    if (!Dec) return false;
    if (!Runner)
      // libjxl's groups scale with the cores: every one of them, as djxl uses.
      Runner.reset(
          JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!Runner ||
        JxlDecoderSetParallelRunner(Dec.get(), JxlThreadParallelRunner, Runner.get()) !=
            JXL_DEC_SUCCESS)
      return false;
    int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE;
    if (Boxes) {
      events |= JXL_DEC_BOX;
      JxlDecoderSetDecompressBoxes(Dec.get(), JXL_TRUE);
    }
    if (JxlDecoderSubscribeEvents(Dec.get(), events) != JXL_DEC_SUCCESS) return false;
    Fed = 0;
    NextFrame = 0;
    return true;
  }

  // Hands the decoder the file; false when all of it is in already. The whole
  // file goes in at once: libjxl decodes the groups it has in parallel, and
  // pieces fed one after another leave its threads idle (lossless pictures
  // took twice as long).
  bool Feed() {
    if (Fed >= Data.size()) return false;
    // The input is never closed: a file that ends early then asks for more
    // rather than failing like a damaged one, and says that it is truncated.
    JxlDecoderSetInput(Dec.get(), Data.data(), Data.size());
    Fed = Data.size();
    return true;
  }

  // The frames' durations without decoding their pixels, on a decoder of its own.
  void IndexFrames() {
    std::unique_ptr<JxlDecoder, TDecoderDeleter> d(JxlDecoderCreate(nullptr));
    if (!d || JxlDecoderSubscribeEvents(d.get(), JXL_DEC_FRAME) != JXL_DEC_SUCCESS) return;
    JxlDecoderSetInput(d.get(), Data.data(), Data.size());
    JxlDecoderCloseInput(d.get());
    const double msPerTick =
        Info.animation.tps_numerator
            ? 1000.0 * Info.animation.tps_denominator / Info.animation.tps_numerator
            : 0;
    for (;;) {
      const JxlDecoderStatus s = JxlDecoderProcessInput(d.get());
      if (s != JXL_DEC_FRAME) break;
      JxlFrameHeader fh;
      if (JxlDecoderGetFrameHeader(d.get(), &fh) != JXL_DEC_SUCCESS) break;
      // A frame header may claim any duration: a longer one than an int holds shows for ever.
      Delays.push_back(static_cast<int32_t>(std::min(fh.duration * msPerTick + 0.5, 2147483647.0)));
    }
  }
};

void FinishBox(TJxlSession& S, TIOParams& Params) {
  if (S.BoxType.empty()) return;
  const size_t left = JxlDecoderReleaseBoxBuffer(S.Dec.get());
  S.Box.resize(S.Box.size() - std::min(left, S.Box.size()));
  // The EXIF box starts with the offset of its TIFF header (ISO/IEC 18181-2).
  if (S.BoxType == "Exif" && S.Box.size() >= 4) {
    const uint32_t skip = uint32_t{S.Box[0]} << 24 | uint32_t{S.Box[1]} << 16 |
                          uint32_t{S.Box[2]} << 8 | S.Box[3];
    if (skip <= S.Box.size() - 4)
      IEReadEXIFBlock(S.Box.data() + 4 + skip, S.Box.size() - 4 - skip, Params);
  } else if (S.BoxType == "xml ") {
    Params.XMP_Info.assign(reinterpret_cast<const char*>(S.Box.data()), S.Box.size());
  }
  S.BoxType.clear();
  S.Box.clear();
}

void SetProfile(const TJxlSession& S, TIOParams& Params) {
  if (S.Profile.empty()) return;
  auto icc = std::make_unique<TIEICC>();
  icc->Raw = S.Profile;
  Params.InputICCProfile = std::move(icc);
}

void ReadProfile(TJxlSession& S, TIOParams& Params) {
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(S.Dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0 || size > kMaxBoxBytes)
    return;
  S.Profile.resize(size);
  if (JxlDecoderGetColorAsICCProfile(S.Dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                     S.Profile.data(), size) != JXL_DEC_SUCCESS)
    S.Profile.clear();
  SetProfile(S, Params);
}

// Runs the decoder until frame Wanted has arrived in Bitmap, or fails.
void Decode(TJxlSession& S, int32_t Wanted, bool First, TIEBitmap& Bitmap, TIOParams& Params,
            TProgressRec& Progress) {
  TTarget target;
  JxlPixelFormat format{};
  TIEPixelFormat pf = ie24RGB;
  std::vector<uint8_t> staging;  // for storage whose rows cannot be written from threads
  int64_t stagingStride = 0;
  bool alpha = false;
  int32_t w = 0, h = 0;
  int32_t lastPer = -1;
  bool outputSet = false;
  // The frame's rows from the staging memory, when they went there.
  auto finishFrame = [&] {
    TIEBitmap* a = alpha ? Bitmap.AlphaChannel() : nullptr;
    if (!staging.empty()) {
      const int64_t rowBytes = IEImageBufferBytes(w, 1, pf);
      for (int32_t y = 0; y < h; ++y) {
        std::memcpy(Bitmap.GetScanline(y), target.Rows[y], static_cast<size_t>(rowBytes));
        if (a) std::memcpy(a->GetScanline(y), target.AlphaRows[y], static_cast<size_t>(w));
      }
    }
    if (a) a->SyncFull();
  };
  if (!First) {
    // A kept decoder: its picture's layout is known, the frames between go by.
    const JxlBasicInfo& i = S.Info;
    const bool swap = i.orientation >= 5;
    w = static_cast<int32_t>(swap ? i.ysize : i.xsize);
    h = static_cast<int32_t>(swap ? i.xsize : i.ysize);
    alpha = i.alpha_bits > 0;
    const bool gray = i.num_color_channels == 1;
    const bool wide = i.bits_per_sample > 8 && Params.NativePixelFormat;
    pf = gray ? (wide ? ie16g : ie8g) : (wide ? ie48RGB : ie24RGB);
    target.Channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    target.Wide = wide;
    format = {static_cast<uint32_t>(target.Channels), wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
              JXL_NATIVE_ENDIAN, 0};
    Params.Width = Params.OriginalWidth = w;
    Params.Height = Params.OriginalHeight = h;
    Params.BitsPerSample = static_cast<int32_t>(i.bits_per_sample);
    Params.SamplesPerPixel = target.Channels;
    Params.SetEXIF_Orientation(1);
    SetProfile(S, Params);
    if (Wanted > S.NextFrame) {
      JxlDecoderSkipFrames(S.Dec.get(), static_cast<size_t>(Wanted - S.NextFrame));
      S.NextFrame = Wanted;
    }
  }
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(S.Dec.get());
    switch (status) {
      case JXL_DEC_NEED_MORE_INPUT:
        if (S.Feed()) {
          if (!IEProgress(Progress, static_cast<int32_t>(S.Fed * 100 / S.Data.size()), lastPer))
            return;
          break;
        }
        if (outputSet && S.NextFrame == Wanted) {
          // What the file holds of the frame: libjxl renders the groups it has.
          JxlDecoderFlushImage(S.Dec.get());
          finishFrame();
        }
        return IEAbortRead(Progress, S.NextFrame > 0 && S.NextFrame <= Wanted
                                         ? "the JPEG XL file has fewer frames than asked for"
                                         : "the file is truncated");
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(S.Dec.get(), &S.Info) != JXL_DEC_SUCCESS)
          return IEAbortRead(Progress, "the JPEG XL header is damaged");
        S.HaveInfo = true;
        const JxlBasicInfo& i = S.Info;
        // libjxl applies the orientation: the sides of orientations 5 to 8 swap.
        const bool swap = i.orientation >= 5;
        w = static_cast<int32_t>(std::min<uint32_t>(swap ? i.ysize : i.xsize, INT32_MAX));
        h = static_cast<int32_t>(std::min<uint32_t>(swap ? i.xsize : i.ysize, INT32_MAX));
        alpha = i.alpha_bits > 0;
        const bool gray = i.num_color_channels == 1;
        const bool wide = i.bits_per_sample > 8 && Params.NativePixelFormat;
        pf = gray ? (wide ? ie16g : ie8g) : (wide ? ie48RGB : ie24RGB);
        Params.Width = Params.OriginalWidth = w;
        Params.Height = Params.OriginalHeight = h;
        Params.BitsPerSample = static_cast<int32_t>(i.bits_per_sample);
        Params.SamplesPerPixel = (gray ? 1 : 3) + (alpha ? 1 : 0);
        Params.SetEXIF_Orientation(1);
        const int64_t fillable = static_cast<int64_t>(S.Data.size()) * kMaxPixelsPerByte * 4;
        // libjxl keeps a float plane per channel of the frame it decodes.
        if (!IECheckImageAllocation(w, h, pf, fillable, alpha) ||
            !IECheckImageAllocation(w, int64_t{h} * 4, ie32RGB, fillable * 4, alpha))
          return IEAbortRead(Progress, "the picture is larger than this viewer allows");
        target.Channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
        target.Wide = wide;
        format = {static_cast<uint32_t>(target.Channels), wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                  JXL_NATIVE_ENDIAN, 0};
        break;
      }
      case JXL_DEC_COLOR_ENCODING:
        ReadProfile(S, Params);
        if (Wanted > 0 && First) JxlDecoderSkipFrames(S.Dec.get(), static_cast<size_t>(Wanted));
        if (Wanted > 0 && First) S.NextFrame = Wanted;
        break;
      case JXL_DEC_BOX: {
        FinishBox(S, Params);
        JxlBoxType type;
        if (JxlDecoderGetBoxType(S.Dec.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
        const std::string t(type, 4);
        if (t == "Exif" || t == "xml ") {
          S.BoxType = t;
          S.Box.resize(64 * 1024);
          JxlDecoderSetBoxBuffer(S.Dec.get(), S.Box.data(), S.Box.size());
        }
        break;
      }
      case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
        const size_t left = JxlDecoderReleaseBoxBuffer(S.Dec.get());
        const size_t used = S.Box.size() - left;
        if (S.Box.size() >= kMaxBoxBytes) {
          S.BoxType.clear();
          S.Box.clear();
          break;
        }
        S.Box.resize(S.Box.size() * 2);
        JxlDecoderSetBoxBuffer(S.Dec.get(), S.Box.data() + used, S.Box.size() - used);
        break;
      }
      case JXL_DEC_FRAME:
        FinishBox(S, Params);
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        if (!S.HaveInfo || w <= 0 || h <= 0) return IEAbortRead(Progress, "the JPEG XL file is damaged");
        if (!Bitmap.IsSize(w, h, pf) || Bitmap.HasAlphaChannel() != alpha) {
          Bitmap.RemoveAlphaChannel();
          if (!Bitmap.Allocate(w, h, pf, 0)) return IEAbortRead(Progress, "not enough memory");
        }
        TIEBitmap* a = alpha ? Bitmap.AlphaChannel() : nullptr;
        if (alpha && !a) return IEAbortRead(Progress, "not enough memory");
        target.Rows.assign(static_cast<size_t>(h), nullptr);
        target.AlphaRows.assign(alpha ? static_cast<size_t>(h) : 0, nullptr);
        if (Bitmap.Location() == ieMemory) {
          for (int32_t y = 0; y < h; ++y) {
            target.Rows[y] = Bitmap.GetScanline(y);
            if (a) target.AlphaRows[y] = a->GetScanline(y);
          }
        } else {
          // Rows of file storage are mapped one at a time: the frame lands in
          // memory of its own and is copied in afterwards.
          stagingStride = IEImageBufferBytes(w, 1, pf) + (alpha ? w : 0);
          staging.assign(static_cast<size_t>(stagingStride * h), 0);
          for (int32_t y = 0; y < h; ++y) {
            target.Rows[y] = staging.data() + stagingStride * y;
            if (a) target.AlphaRows[y] = target.Rows[y] + (stagingStride - w);
          }
        }
        if (JxlDecoderSetImageOutCallback(S.Dec.get(), &format, OnPixels, &target) !=
            JXL_DEC_SUCCESS)
          return IEAbortRead(Progress, "the JPEG XL file is damaged");
        outputSet = true;
        break;
      }
      case JXL_DEC_FULL_IMAGE: {
        const int32_t frame = S.NextFrame++;
        if (frame < Wanted) break;  // a frame before the one asked for
        finishFrame();
        return;
      }
      case JXL_DEC_SUCCESS:
        return IEAbortRead(Progress, Wanted > 0 ? "the JPEG XL file has fewer frames than asked for"
                                                : "the JPEG XL file holds no image");
      default:
        return IEAbortRead(Progress, "the JPEG XL file is damaged");
    }
  }
}

// The animation parameters from an indexed session.
void DescribeAnimation(const TJxlSession& S, TIOParams& Params) {
  const int32_t frames = static_cast<int32_t>(S.Delays.size());
  Params.SetImageCount(std::max(frames, 1));
  Params.AnimationFrameCount = frames >= 2 ? frames : 0;
  Params.AnimationDelays = S.Delays;
  // JPEG XL counts loops with 0 for ever, as the player does.
  Params.AnimationPlays = static_cast<int32_t>(S.Info.animation.num_loops);
}

}  // namespace

IE_MODULE_ENTRY void IEModuleLoadJXL(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    const JxlSignature sig = JxlSignatureCheck(data.data(), data.size());
    if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER)
      return IEAbortRead(Progress, "not a JPEG XL file");
    const int32_t wanted = std::max(Params.ImageIndex(), 0);
    TIEReaderHost* host = Params.AttachedIO();
    TIEFileIdentity id;
    const bool keepable = host && Stream.Identity(id);
    TJxlSession* kept = keepable ? host->FrameDecoders().Find<TJxlSession>(id) : nullptr;
    // A kept animation decoder serves the next frames as they come.
    if (kept && kept->Data == data && kept->NextFrame <= wanted && kept->HaveInfo) {
      DescribeAnimation(*kept, Params);
      if (kept->Info.have_animation && wanted >= static_cast<int32_t>(kept->Delays.size()))
        return IEAbortRead(Progress, "the JPEG XL file has fewer frames than asked for");
      Decode(*kept, wanted, false, Bitmap, Params, Progress);
      if (Progress.Aborting && *Progress.Aborting) host->FrameDecoders().Drop();
      return;
    }
    auto s = std::make_unique<TJxlSession>();
    s->Data.swap(data);
    if (!s->Start(true)) return IEAbortRead(Progress, "the JPEG XL decoder cannot start");
    Params.SetImageCount(1);
    // An animation is indexed once its basic information is known, below.
    Decode(*s, wanted, true, Bitmap, Params, Progress);
    if (!s->HaveInfo || !s->Info.have_animation) return;
    s->IndexFrames();
    DescribeAnimation(*s, Params);
    const int32_t frames = static_cast<int32_t>(s->Delays.size());
    if (keepable && frames >= 2 && !(Progress.Aborting && *Progress.Aborting))
      host->FrameDecoders().Keep(id, std::move(s));
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const EIEFileError&) {
    IEAbortRead(Progress, "the file could not be read");
  }
}
