// WebP through libwebp. Still pictures decode incrementally, so that progress
// and cancelling work and a truncated file keeps the rows it holds; pictures
// without alpha go straight into the pixel buffer. Animations go through
// libwebp's animation decoder, which composes each frame on the canvas; the
// decoder is kept in the loading component's frame decoder slot, so that
// showing the frames in order costs one frame's decode each.
#include "formats/webp/webpreader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/parallel.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "formats/common/pixelrows.h"
#include "formats/tiff/tiffifd.h"
#include "io/framedecoder.h"
#include "io/readerhost.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// Lossless WebP codes a flat picture in next to nothing; a file that claims
// more than this many pixels per byte is not a real picture.
constexpr int64_t kMaxPixelsPerByte = 2048;
// Data handed to the incremental decoder at a time: progress and the abort
// flag are looked at between two. A lossless decoder that runs out of data
// inside a row decodes that row again, so the steps are few.
constexpr size_t kMinChunkBytes = 1 << 20;
constexpr size_t kChunksPerFile = 16;

struct TDemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct TIDecDeleter {
  void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};
struct TAnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The ICC profile, EXIF and XMP chunks of the extended format. A file cut
// short keeps the chunks that come before the cut.
void ReadMetadata(const std::vector<uint8_t>& Data, TIOParams& Params) {
  WebPData wd{Data.data(), Data.size()};
  WebPDemuxState state;
  std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemuxPartial(&wd, &state));
  if (!demux) return;
  WebPChunkIterator it;
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &it)) {
    if (it.chunk.size > 0) {
      auto icc = std::make_unique<TIEICC>();
      icc->Raw.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
      Params.InputICCProfile = std::move(icc);
    }
    WebPDemuxReleaseChunkIterator(&it);
  }
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &it)) {
    if (it.chunk.size > 0) IEReadEXIFBlock(it.chunk.bytes, it.chunk.size, Params);
    WebPDemuxReleaseChunkIterator(&it);
  }
  if (WebPDemuxGetChunk(demux.get(), "XMP ", 1, &it)) {
    Params.XMP_Info.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
}

const char* StatusReason(VP8StatusCode Status) {
  switch (Status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file is truncated";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "the WebP file uses a feature this viewer cannot read";
    default:
      return "the WebP file is damaged";
  }
}

// Rows From .. To - 1 of a decoded blue-green-red-alpha picture into the buffer.
// Bands of rows split on the pool's threads when the storage is memory (file
// storage maps one row at a time and stays on this thread).
void StoreRows(const uint8_t* Work, int64_t WorkStride, int32_t From, int32_t To,
               TIEBitmap& Bitmap, TIEBitmap* Alpha) {
  const int32_t w = Bitmap.Width();
  const bool memory = Bitmap.Location() == ieMemory && (!Alpha || Alpha->Location() == ieMemory);
  constexpr int32_t kBandRows = 64;
  const int32_t bands = memory ? (To - From + kBandRows - 1) / kBandRows : 1;
  if (bands <= 1) {
    for (int32_t y = From; y < To; ++y)
      IESplitBGRA(Work + WorkStride * y, Bitmap.GetScanline(y),
                  Alpha ? Alpha->GetScanline(y) : nullptr, w);
    return;
  }
  std::vector<uint8_t*> rows(static_cast<size_t>(To - From)), alphaRows(Alpha ? rows.size() : 0);
  for (int32_t y = From; y < To; ++y) {
    rows[y - From] = Bitmap.GetScanline(y);
    if (Alpha) alphaRows[y - From] = Alpha->GetScanline(y);
  }
  IEParallelFor(bands, [&](int32_t band) {
    const int32_t y0 = From + band * kBandRows, y1 = std::min(To, y0 + kBandRows);
    for (int32_t y = y0; y < y1; ++y)
      IESplitBGRA(Work + WorkStride * y, rows[y - From], Alpha ? alphaRows[y - From] : nullptr, w);
  });
}

void BlackFrom(int32_t Row, TIEBitmap& Bitmap, TIEBitmap* Alpha) {
  for (int32_t y = Row; y < Bitmap.Height(); ++y) {
    std::memset(Bitmap.GetScanline(y), 0, static_cast<size_t>(Bitmap.Width()) * 3);
    if (Alpha) std::memset(Alpha->GetScanline(y), 255, static_cast<size_t>(Bitmap.Width()));
  }
}

void ReadStill(const std::vector<uint8_t>& Data, const WebPBitstreamFeatures& F, TIEBitmap& Bitmap,
               TProgressRec& Progress) {
  const int32_t w = F.width, h = F.height;
  const bool alpha = F.has_alpha != 0;
  if (!Bitmap.Allocate(w, h, ie24RGB)) return IEAbortRead(Progress, "not enough memory");
  TIEBitmap* a = alpha ? Bitmap.AlphaChannel() : nullptr;
  if (alpha && !a) return IEAbortRead(Progress, "not enough memory");

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return IEAbortRead(Progress, "the WebP decoder cannot start");
  config.options.use_threads = 1;
  WebPRGBABuffer& out = config.output.u.RGBA;
  config.output.is_external_memory = 1;
  uint8_t* lowest = nullptr;
  int64_t stride = 0;
  bool bottomUp = false;
  std::vector<uint8_t> work;
  const bool direct = !alpha && IEContiguousRows(Bitmap, lowest, stride, bottomUp) &&
                      stride <= INT32_MAX;
  if (direct) {
    // Memory storage keeps the bottom row first: libwebp then writes the rows
    // upwards from the end of the block.
    config.output.colorspace = MODE_BGR;
    config.options.flip = bottomUp;
    out.rgba = lowest;
    out.stride = static_cast<int>(stride);
    out.size = static_cast<size_t>(stride) * static_cast<size_t>(h);
  } else {
    config.output.colorspace = MODE_BGRA;
    const int64_t workStride = int64_t{w} * 4;
    work.resize(static_cast<size_t>(workStride * h));
    out.rgba = work.data();
    out.stride = static_cast<int>(workStride);
    out.size = work.size();
  }

  std::unique_ptr<WebPIDecoder, TIDecDeleter> idec(WebPIDecode(nullptr, 0, &config));
  if (!idec) return IEAbortRead(Progress, "not enough memory");
  int32_t lastPer = -1, stored = 0;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  const size_t chunk = std::max(kMinChunkBytes, Data.size() / kChunksPerFile);
  for (size_t fed = 0; fed < Data.size() && status == VP8_STATUS_SUSPENDED;) {
    fed = std::min(Data.size(), fed + chunk);
    // The whole file is in memory: the decoder reads it where it lies.
    status = WebPIUpdate(idec.get(), Data.data(), fed);
    int lastY = 0;
    if (!WebPIDecGetRGB(idec.get(), &lastY, nullptr, nullptr, nullptr)) lastY = 0;
    lastY = std::clamp(lastY, 0, h);
    if (!direct && lastY > stored) StoreRows(work.data(), out.stride, stored, lastY, Bitmap, a);
    stored = std::max(stored, lastY);
    if (!IEProgress(Progress, static_cast<int32_t>(int64_t{stored} * 100 / h), lastPer)) return;
  }
  if (status == VP8_STATUS_OK) {
    if (!direct && stored < h) StoreRows(work.data(), out.stride, stored, h, Bitmap, a);
    if (a) a->SyncFull();
    return;
  }
  BlackFrom(stored, Bitmap, a);
  if (a) a->SyncFull();
  IEAbortRead(Progress, StatusReason(status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA
                                                                    : status));
}

// An animation's decoder at the frame it gave last, kept between the loads
// of its frames.
class TWebPAnimation : public TIEFrameDecoder {
 public:
  std::vector<uint8_t> Data;  // the file; the decoder reads it where it lies
  std::unique_ptr<WebPAnimDecoder, TAnimDeleter> Decoder;
  WebPAnimInfo Info{};
  std::vector<int32_t> Delays;  // milliseconds, frame by frame
  int32_t Frame = -1;               // the frame the decoder's canvas holds
  const uint8_t* Canvas = nullptr;  // that canvas, valid until the next frame

  // Starts the decoder over at the first frame; false when the file is damaged.
  bool Open() {
    Decoder.reset();
    Frame = -1;
    Canvas = nullptr;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_BGRA;
    options.use_threads = 1;
    WebPData wd{Data.data(), Data.size()};
    Decoder.reset(WebPAnimDecoderNew(&wd, &options));
    if (!Decoder || !WebPAnimDecoderGetInfo(Decoder.get(), &Info)) return false;
    if (!Delays.empty()) return true;
    // The durations of every frame, for the player, without decoding them.
    std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemux(&wd));
    WebPIterator it;
    if (demux && WebPDemuxGetFrame(demux.get(), 1, &it)) {
      do Delays.push_back(it.duration);
      while (WebPDemuxNextFrame(&it));
      WebPDemuxReleaseIterator(&it);
    }
    return true;
  }
};

void ReadAnimation(std::vector<uint8_t>& Data, const WebPBitstreamFeatures& F, TIEStream& Stream,
                   TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  // The decoder kept for this file serves it when it is not past the frame
  // asked for; a stream that is no file gets one of its own.
  TIEReaderHost* host = Params.AttachedIO();
  TIEFileIdentity id;
  const bool keep = host && Stream.Identity(id);
  TWebPAnimation* a = keep ? host->FrameDecoders().Find<TWebPAnimation>(id) : nullptr;
  std::unique_ptr<TWebPAnimation> local;
  const int32_t wanted = std::max(Params.ImageIndex(), 0);
  if (!a || a->Data != Data) {
    auto fresh = std::make_unique<TWebPAnimation>();
    fresh->Data.swap(Data);
    if (!fresh->Open()) {
      if (keep) host->FrameDecoders().Drop();
      return IEAbortRead(Progress, "the WebP animation is damaged");
    }
    a = keep ? host->FrameDecoders().Keep(id, std::move(fresh)) : (local = std::move(fresh)).get();
  } else if (a->Frame > wanted && !a->Open()) {
    host->FrameDecoders().Drop();
    return IEAbortRead(Progress, "the WebP animation is damaged");
  }
  if (a->Info.canvas_width != uint32_t(F.width) || a->Info.canvas_height != uint32_t(F.height)) {
    if (keep) host->FrameDecoders().Drop();
    return IEAbortRead(Progress, "the WebP animation is damaged");
  }
  const int32_t frames = static_cast<int32_t>(a->Info.frame_count);
  Params.SetImageCount(frames);
  Params.AnimationFrameCount = frames >= 2 ? frames : 0;
  Params.AnimationDelays = a->Delays;
  Params.AnimationPlays = static_cast<int32_t>(a->Info.loop_count);
  if (wanted >= frames) return IEAbortRead(Progress, "the WebP file has fewer frames than asked for");

  int32_t lastPer = -1;
  const int32_t first = a->Frame;
  while (a->Frame < wanted) {
    uint8_t* buf = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(a->Decoder.get(), &buf, &timestamp)) {
      if (keep) host->FrameDecoders().Drop();
      return IEAbortRead(Progress, "the WebP animation is damaged");
    }
    ++a->Frame;
    a->Canvas = buf;
    const int32_t per = static_cast<int32_t>(int64_t{a->Frame - first} * 100 / (wanted - first));
    if (!IEProgress(Progress, per, lastPer)) return;
  }
  const int32_t w = F.width, h = F.height;
  if (!Bitmap.Allocate(w, h, ie24RGB)) return IEAbortRead(Progress, "not enough memory");
  TIEBitmap* alpha = Bitmap.AlphaChannel();
  if (!alpha) return IEAbortRead(Progress, "not enough memory");
  StoreRows(a->Canvas, int64_t{w} * 4, 0, h, Bitmap, alpha);
  alpha->SyncFull();
}

}  // namespace

void IELoadWebP(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WEBP", 4) != 0)
      return IEAbortRead(Progress, "not a WebP file");
    WebPBitstreamFeatures f;
    const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &f);
    if (status != VP8_STATUS_OK)
      return IEAbortRead(Progress, status == VP8_STATUS_NOT_ENOUGH_DATA
                                       ? "the WebP header is truncated"
                                       : StatusReason(status));
    if (f.width <= 0 || f.height <= 0)
      return IEAbortRead(Progress, "the WebP picture size is not valid");
    const bool alpha = f.has_alpha || f.has_animation;
    Params.SetImageCount(1);
    Params.Width = Params.OriginalWidth = f.width;
    Params.Height = Params.OriginalHeight = f.height;
    Params.BitsPerSample = 8;
    Params.SamplesPerPixel = alpha ? 4 : 3;
    Params.Lossless = f.format == 2;
    ReadMetadata(data, Params);

    // The animation decoder keeps two canvases of its own beside ours.
    const int64_t fillable = static_cast<int64_t>(data.size()) * kMaxPixelsPerByte * 4;
    if (!IECheckImageAllocation(f.width, f.height, ie24RGB, fillable, alpha) ||
        (f.has_animation &&
         !IECheckImageAllocation(f.width, int64_t{f.height} * 3, ie24RGB, fillable * 3, true)))
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");
    if (f.has_animation) return ReadAnimation(data, f, Stream, Bitmap, Params, Progress);
    ReadStill(data, f, Bitmap, Progress);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const EIEFileError&) {
    IEAbortRead(Progress, "the file could not be read");
  }
}
