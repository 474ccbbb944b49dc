// The codec over IJG libjpeg (6b interface).
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// We leave it with longjmp, and only ever across plain frames: every library
// call runs inside Guarded below, whose frame and whose callee (a lambda that
// makes one library call) hold no object with a destructor, and the library's
// own frames are C. Our callbacks (source, warnings, progress) never let a C++
// exception out and hold no such objects either. Once back in our frame, the
// failure is turned into an ordinary C++ exception.
#include "formats/jpeg/jpegcodec.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "io/stream.h"

namespace {

constexpr size_t kSourceBufferBytes = 65536;

struct TErrorMgr {
  jpeg_error_mgr Pub;  // first: libjpeg hands back a pointer to it
  std::jmp_buf Jump;
  bool Armed;
  bool* Aborting;
  const bool* InputEnded;  // the source's flag, once there is a source
  bool CutShort;
  const char* OwnMessage;  // set before raising an error of our own
  int32_t Warnings;
  int32_t LastCode;
  char Message[JMSG_LENGTH_MAX];
};

struct TSourceMgr {
  jpeg_source_mgr Pub;  // first, as above
  TIEStream* Stream;
  bool* Aborting;
  bool StartOfFile;
  bool Ended;
  JOCTET Buffer[kSourceBufferBytes];
};

struct TProgressMgr {
  jpeg_progress_mgr Pub;  // first, as above
  int32_t MaxScans;
  int64_t MaxWork;
  int64_t Work;
  int LastScan;
};

TErrorMgr* ErrorOf(j_common_ptr c) { return reinterpret_cast<TErrorMgr*>(c->err); }

[[noreturn]] void ErrorExit(j_common_ptr c) {
  TErrorMgr* e = ErrorOf(c);
  e->LastCode = c->err->msg_code;
  if (e->OwnMessage) {
    std::snprintf(e->Message, sizeof e->Message, "%s", e->OwnMessage);
    e->OwnMessage = nullptr;
  } else {
    (*c->err->format_message)(c, e->Message);
  }
  if (e->Aborting) *e->Aborting = true;
  // Every library call is guarded; an unguarded error would be a bug here,
  // and returning to libjpeg is not allowed.
  if (!e->Armed) std::abort();
  e->Armed = false;
  std::longjmp(e->Jump, 1);
}

// error_exit must not return, but one complaint is harmless: finishing a
// picture whose rows were not all read. That only marks the read as failed.
void ErrorExitOrContinue(j_common_ptr c) {
  if (c->err->msg_code == JERR_TOO_LITTLE_DATA) {
    TErrorMgr* e = ErrorOf(c);
    e->LastCode = c->err->msg_code;
    if (e->Aborting) *e->Aborting = true;
    return;
  }
  ErrorExit(c);
}

void EmitMessage(j_common_ptr c, int Level) {
  if (Level >= 0) return;  // trace messages
  TErrorMgr* e = ErrorOf(c);
  ++e->Warnings;
  ++c->err->num_warnings;
  e->LastCode = c->err->msg_code;
  if (e->InputEnded && *e->InputEnded && c->err->msg_code != JWRN_JPEG_EOF) e->CutShort = true;
}

void OutputMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr c) { reinterpret_cast<TSourceMgr*>(c->src)->StartOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr c) {
  TSourceMgr* s = reinterpret_cast<TSourceMgr*>(c->src);
  int64_t n = 0;
  if (!s->Ended) {
    try {
      n = s->Stream->Read(s->Buffer, kSourceBufferBytes);
    } catch (...) {
      n = 0;  // a stream that fails to read ends here
    }
  }
  if (n <= 0) {
    if (s->StartOfFile && s->Aborting) *s->Aborting = true;
    // Truncated data ends as a short picture: the codec finishes what it has.
    s->Ended = true;
    s->Buffer[0] = 0xFF;
    s->Buffer[1] = JPEG_EOI;
    n = 2;
    WARNMS(c, JWRN_JPEG_EOF);
  }
  s->Pub.next_input_byte = s->Buffer;
  s->Pub.bytes_in_buffer = static_cast<size_t>(n);
  s->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr c, long Count) {
  TSourceMgr* s = reinterpret_cast<TSourceMgr*>(c->src);
  if (Count <= 0) return;
  size_t left = static_cast<size_t>(Count);
  while (left > s->Pub.bytes_in_buffer) {
    left -= s->Pub.bytes_in_buffer;
    s->Pub.bytes_in_buffer = 0;
    FillInputBuffer(c);
    if (s->Ended) return;  // nothing left to skip into
  }
  s->Pub.next_input_byte += left;
  s->Pub.bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

void ProgressMonitor(j_common_ptr c) {
  if (!c->is_decompressor) return;
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(c);
  const TProgressMgr* p = reinterpret_cast<const TProgressMgr*>(c->progress);
  if (p->MaxScans > 0 && d->input_scan_number > p->MaxScans) {
    ErrorOf(c)->OwnMessage = "the JPEG file has too many scans";
    ERREXIT(c, JERR_NOT_COMPILED);  // the code is not shown; OwnMessage is
  }
  if (p->MaxWork > 0 && d->input_scan_number != p->LastScan) {
    TProgressMgr* q = reinterpret_cast<TProgressMgr*>(c->progress);
    q->LastScan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i)
      if (const jpeg_component_info* comp = d->cur_comp_info[i])
        q->Work += static_cast<int64_t>(comp->width_in_blocks) * comp->height_in_blocks;
    if (q->Work > q->MaxWork) {
      ErrorOf(c)->OwnMessage = "the JPEG file has too many scans for its size";
      ERREXIT(c, JERR_NOT_COMPILED);
    }
  }
}

// Runs Call (one library call) with the error jump armed. See the file comment
// for why nothing here may own resources.
template <typename TCall>
[[gnu::noinline]] bool Guarded(TErrorMgr* e, TCall& Call) {
  if (setjmp(e->Jump) != 0) return false;
  e->Armed = true;
  Call();
  e->Armed = false;
  return true;
}

class TIENativeJPEG final : public TIEGenericJPEG {
 public:
  ~TIENativeJPEG() override {
    Decomp_DestroyDecompress();
    Decomp_CleanupReadStream();
    FreeErrorManager();
    Decomp_FreeDecompStruct();
  }

  void Decomp_AllocDecompStruct() override {
    if (!fInfo) {
      fInfo = new jpeg_decompress_struct;
      std::memset(fInfo, 0, sizeof *fInfo);
    }
  }
  void Decomp_FreeDecompStruct() override {
    delete fInfo;
    fInfo = nullptr;
  }
  void CreateErrorManager(bool* Aborting) override {
    if (!fError) fError = new TErrorMgr;
    std::memset(fError, 0, sizeof *fError);
    jpeg_std_error(&fError->Pub);
    fError->Pub.error_exit = ErrorExitOrContinue;
    fError->Pub.emit_message = EmitMessage;
    fError->Pub.output_message = OutputMessage;
    fError->Aborting = Aborting;
  }
  void FreeErrorManager() override {
    delete fError;
    fError = nullptr;
  }
  void Decomp_SetErrorManager() override {
    if (fInfo && fError) fInfo->err = &fError->Pub;
  }
  void DisableAbortings() override {
    if (fError) fError->Aborting = nullptr;
    if (fSource) fSource->Aborting = nullptr;
  }
  int32_t GetNumWarnings() override { return fError ? fError->Warnings : 0; }
  int32_t GetErrMsgCode() override { return fError ? fError->LastCode : 0; }
  std::string GetErrorMessage() override { return fError ? fError->Message : ""; }

  void Decomp_CreateDecompress() override {
    if (!fInfo || !fError || fCreated) return;
    auto call = [this] { jpeg_create_decompress(fInfo); };
    Run(call);
    fCreated = true;
    fProgress.Pub.progress_monitor = ProgressMonitor;
    fInfo->progress = &fProgress.Pub;
  }
  void Decomp_DestroyDecompress() override {
    if (!fCreated) return;
    // Destroying never raises an error.
    jpeg_destroy_decompress(fInfo);
    fCreated = false;
  }
  void Decomp_Abort() override {
    if (!fCreated) return;
    auto call = [this] { jpeg_abort_decompress(fInfo); };
    Run(call);
  }
  void Decomp_SetupReadStream(TIEStream& Stream, bool* Aborting) override {
    if (!fCreated) return;
    if (!fSource) fSource = new TSourceMgr;
    std::memset(&fSource->Pub, 0, sizeof fSource->Pub);
    fSource->Pub.init_source = InitSource;
    fSource->Pub.fill_input_buffer = FillInputBuffer;
    fSource->Pub.skip_input_data = SkipInputData;
    fSource->Pub.resync_to_restart = jpeg_resync_to_restart;
    fSource->Pub.term_source = TermSource;
    fSource->Stream = &Stream;
    fSource->Aborting = Aborting;
    fSource->StartOfFile = true;
    fSource->Ended = false;
    fInfo->src = &fSource->Pub;
    fError->InputEnded = &fSource->Ended;
    fError->CutShort = false;
  }
  void Decomp_CleanupReadStream() override {
    if (fInfo && fSource && fInfo->src == &fSource->Pub) fInfo->src = nullptr;
    if (fError) fError->InputEnded = nullptr;
    delete fSource;
    fSource = nullptr;
  }
  bool Decomp_InputEnded() override { return fSource && fSource->Ended; }
  bool Decomp_InputCutShort() override { return fError && fError->CutShort; }

  int32_t Decomp_ReadHeader(bool RequireImage) override {
    int r = 0;
    auto call = [this, &r, RequireImage] { r = jpeg_read_header(fInfo, RequireImage); };
    Run(call);
    return r;
  }
  void Decomp_SaveMarkers(int32_t MarkerCode, uint32_t LengthLimit) override {
    auto call = [this, MarkerCode, LengthLimit] {
      jpeg_save_markers(fInfo, MarkerCode, LengthLimit);
    };
    Run(call);
  }
  void Decomp_StartDecompress() override {
    auto call = [this] { jpeg_start_decompress(fInfo); };
    Run(call);
  }
  void Decomp_SetMaxMemory(int64_t Bytes) override {
    if (fCreated) fInfo->mem->max_memory_to_use = static_cast<long>(Bytes);
  }
  void Decomp_SetMaxScans(int32_t Scans) override { fProgress.MaxScans = Scans; }
  void Decomp_SetMaxScanWork(int64_t Blocks) override {
    fProgress.MaxWork = Blocks;
    fProgress.Work = 0;
    fProgress.LastScan = 0;
  }
  void Decomp_CalcOutputDimensions() override {
    auto call = [this] { jpeg_calc_output_dimensions(fInfo); };
    Run(call);
  }

  int32_t Decomp_GetOutputWidth() override { return static_cast<int32_t>(fInfo->output_width); }
  int32_t Decomp_GetOutputHeight() override { return static_cast<int32_t>(fInfo->output_height); }
  int32_t Decomp_GetOutputComponents() override { return fInfo->output_components; }
  int32_t Decomp_GetOutputScanline() override {
    return static_cast<int32_t>(fInfo->output_scanline);
  }
  int32_t Decomp_ReadScanlines(uint8_t** Rows, int32_t Count) override {
    JDIMENSION r = 0;
    auto call = [this, &r, Rows, Count] {
      r = jpeg_read_scanlines(fInfo, Rows, static_cast<JDIMENSION>(Count));
    };
    Run(call);
    return static_cast<int32_t>(r);
  }
  void Decomp_FinishDecompress() override {
    auto call = [this] { jpeg_finish_decompress(fInfo); };
    Run(call);
  }
  void Decomp_SetOutColorSpace(int32_t ColorSpace) override {
    fInfo->out_color_space =
        ColorSpace == iejcsBGR ? JCS_EXT_BGR : static_cast<J_COLOR_SPACE>(ColorSpace);
  }
  int32_t Decomp_GetOutColorSpace() override {
    return fInfo->out_color_space == JCS_EXT_BGR ? iejcsBGR
                                                 : static_cast<int32_t>(fInfo->out_color_space);
  }
  int32_t Decomp_GetJpegColorSpace() override {
    return static_cast<int32_t>(fInfo->jpeg_color_space);
  }
  int32_t Decomp_GetNumComponents() override { return fInfo->num_components; }
  void Decomp_SetDCTMethod(int32_t Method) override {
    fInfo->dct_method = Method == iejdctIFast   ? JDCT_IFAST
                        : Method == iejdctFloat ? JDCT_FLOAT
                                                : JDCT_ISLOW;
  }
  int32_t Decomp_GetDensityUnit() override { return fInfo->density_unit; }
  int32_t Decomp_GetXDensity() override { return fInfo->X_density; }
  int32_t Decomp_GetYDensity() override { return fInfo->Y_density; }
  bool Decomp_GetProgressiveMode() override { return fInfo->progressive_mode != 0; }
  bool Decomp_HasMultipleScans() override {
    return fInfo->progressive_mode || fInfo->comps_in_scan < fInfo->num_components;
  }
  bool Decomp_SawAdobeMarker() override { return fInfo->saw_Adobe_marker != 0; }
  int32_t Decomp_GetImageWidth() override { return static_cast<int32_t>(fInfo->image_width); }
  int32_t Decomp_GetImageHeight() override { return static_cast<int32_t>(fInfo->image_height); }
  void Decomp_SetScale(uint32_t Numerator, uint32_t Denominator) override {
    fInfo->scale_num = Numerator;
    fInfo->scale_denom = Denominator;
  }
  double Decomp_PixelsPerBlock() override {
    const int64_t mcuBlocks = McuBlocks();
    return mcuBlocks <= 0 ? 64.0
                          : 64.0 * fInfo->max_h_samp_factor * fInfo->max_v_samp_factor / mcuBlocks;
  }
  int64_t Decomp_TotalBlocks() override {
    const double pixels = static_cast<double>(fInfo->image_width) * fInfo->image_height;
    return static_cast<int64_t>(pixels / Decomp_PixelsPerBlock()) + 1;
  }

  TIEJpegMarkerHandle Decomp_GetMarkerList() override { return fInfo->marker_list; }
  // Blocks of one MCU of all components together.
  int64_t McuBlocks() const {
    int64_t n = 0;
    for (int i = 0; i < fInfo->num_components; ++i) {
      const jpeg_component_info& c = fInfo->comp_info[i];
      if (c.h_samp_factor > 0 && c.v_samp_factor > 0) n += c.h_samp_factor * c.v_samp_factor;
    }
    return n;
  }
  int32_t GetMarkerID(TIEJpegMarkerHandle Marker) override {
    return static_cast<const jpeg_marker_struct*>(Marker)->marker;
  }
  const uint8_t* GetMarkerData(TIEJpegMarkerHandle Marker) override {
    return static_cast<const jpeg_marker_struct*>(Marker)->data;
  }
  uint32_t GetMarkerLength(TIEJpegMarkerHandle Marker) override {
    return static_cast<const jpeg_marker_struct*>(Marker)->data_length;
  }
  TIEJpegMarkerHandle GetMarkerNext(TIEJpegMarkerHandle Marker) override {
    return static_cast<const jpeg_marker_struct*>(Marker)->next;
  }
  bool HasMarkers() override { return fInfo && fInfo->marker_list != nullptr; }

 private:
  template <typename TCall>
  void Run(TCall& Call) {
    if (!fInfo || !fError) throw EIEJpegException("the JPEG codec is not set up");
    if (!Guarded(fError, Call)) throw EIEJpegException(fError->Message);
  }

  jpeg_decompress_struct* fInfo = nullptr;
  TErrorMgr* fError = nullptr;
  TSourceMgr* fSource = nullptr;
  TProgressMgr fProgress{};
  bool fCreated = false;
};

}  // namespace

std::unique_ptr<TIEGenericJPEG> IECreateNativeJPEG() { return std::make_unique<TIENativeJPEG>(); }

// --- pages ahead of the decoder ---------------------------------------------------------

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// Below this a thread costs more than the faults it saves.
constexpr size_t kAheadWorthIt = size_t{8} << 20;
// A huge page at a time: the stop request is seen often enough, and each
// request is large enough to cost nothing of its own.
constexpr uintptr_t kAheadStep = uintptr_t{2} << 20;
// Memory the system has to fetch back costs a few milliseconds a megabyte on
// one thread and scales with more: a thread for every so many bytes, up to a
// few, and always a core left for the decoder.
constexpr size_t kAheadBytesPerThread = size_t{16} << 20;
constexpr unsigned kAheadMaxThreads = 4;

}  // namespace

struct TIEPagesAhead::TJob {
  std::atomic<bool> Stop{false};
  std::atomic<uintptr_t> Next{0};  // pieces handed out, in the order asked for
  std::vector<std::thread> Workers;
};

TIEPagesAhead::TIEPagesAhead(void* Begin, size_t Bytes, bool FromHighEnd) {
  if (!Begin || Bytes < kAheadWorthIt) return;
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const unsigned threads = static_cast<unsigned>(
      std::clamp<size_t>(Bytes / kAheadBytesPerThread, 1, std::min(kAheadMaxThreads, cores - 1)));
  const uintptr_t lo = reinterpret_cast<uintptr_t>(Begin) & ~uintptr_t{4095};
  const uintptr_t hi = reinterpret_cast<uintptr_t>(Begin) + Bytes;
  const uintptr_t pieces = (hi - lo + kAheadStep - 1) / kAheadStep;
  try {
    fJob = new TJob;
    for (unsigned t = 0; t < threads; ++t)
      fJob->Workers.emplace_back([job = fJob, lo, hi, pieces, FromHighEnd] {
        while (!job->Stop.load(std::memory_order_relaxed)) {
          const uintptr_t i = job->Next.fetch_add(1, std::memory_order_relaxed);
          if (i >= pieces) break;
          // Page-aligned for the system: from the high end the low edge of
          // a piece is rounded down, which asks again for at most one page.
          const uintptr_t at =
              FromHighEnd ? (hi > (i + 1) * kAheadStep + lo ? hi - (i + 1) * kAheadStep : lo) & ~uintptr_t{4095}
                          : lo + i * kAheadStep;
          const uintptr_t end = FromHighEnd ? hi - i * kAheadStep : std::min(hi, at + kAheadStep);
          if (madvise(reinterpret_cast<void*>(at), end - at, MADV_POPULATE_WRITE) != 0) {
            job->Stop.store(true, std::memory_order_relaxed);
            break;
          }
        }
      });
  } catch (...) {
    // Fewer threads or none: the decoder takes the remaining faults itself,
    // as without this.
  }
}

TIEPagesAhead::~TIEPagesAhead() {
  if (!fJob) return;
  fJob->Stop.store(true, std::memory_order_relaxed);
  for (std::thread& t : fJob->Workers) t.join();
  delete fJob;
}

// --- the codec's large blocks ------------------------------------------------------------
//
// A progressive or multi-scan picture keeps every coefficient of the image
// until its last scan: about as many bytes as the decoded picture, touched
// once page by page, by libjpeg from the start as soon as it has the block.
// libjpeg takes its large blocks from these two functions, which an
// application may provide; blocks of a few MiB and up come straight from
// the system, and other threads ask for their pages from the other end
// meanwhile, so that the page faults are not all libjpeg's. They stay 4 KiB
// pages: huge pages come from the system's whole free blocks, which a
// virtual machine may have handed back to its host, and fetching tens of
// megabytes back made one load in a few take half as long again (measured
// one after the other with djpeg, which holds only the coefficients; the
// picture buffer comes on top of them here). Each block carries its kind and
// length in front, since the length libjpeg gives back when freeing is not
// quite the one it asked for.
namespace {

// 16 bytes, as malloc aligns: libjpeg aligns what it puts in a block itself.
struct alignas(16) TJpegBlockHeader {
  size_t Total;  // mapped length, 0 for a malloc block
  // libjpeg clears a coefficient block from its start as soon as it has it;
  // the pages are asked for from the other end meanwhile.
  TIEPagesAhead* Ahead;
};
static_assert(sizeof(TJpegBlockHeader) == 16);
constexpr size_t kJpegMapFrom = size_t{4} << 20;

}  // namespace

extern "C" void* jpeg_get_large(j_common_ptr, size_t sizeofobject) {
  if (sizeofobject > SIZE_MAX - sizeof(TJpegBlockHeader)) return nullptr;
  const size_t total = sizeofobject + sizeof(TJpegBlockHeader);
  void* p;
  if (total < kJpegMapFrom) {
    p = std::malloc(total);
    if (!p) return nullptr;
    *static_cast<TJpegBlockHeader*>(p) = {0, nullptr};
  } else {
    p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* h = static_cast<TJpegBlockHeader*>(p);
    *h = {total, nullptr};
    try {
      h->Ahead = new TIEPagesAhead(h + 1, sizeofobject, true);
    } catch (...) {
      // Without it the faults fall to libjpeg, as they always did.
    }
  }
  return static_cast<TJpegBlockHeader*>(p) + 1;
}

extern "C" void jpeg_free_large(j_common_ptr, void* object, size_t) {
  if (!object) return;
  auto* h = static_cast<TJpegBlockHeader*>(object) - 1;
  delete h->Ahead;
  if (h->Total)
    munmap(h, h->Total);
  else
    std::free(h);
}
