// LibRaw parses, unpacks and develops; this file keeps it within the
// allocation bound, chooses between the embedded preview and development,
// turns the preview, and copies the camera's metadata into the EXIF fields.
#include "formats/raw/rawreader.h"
#include "common/codecmodule.h"

#include <libraw/libraw.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bitmap/colorconvert.h"
#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "formats/jpeg/jpegreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// Raw data packs a sensor pixel into a byte or more; lossless compression
// halves that at best. A file that claims many more pixels than its size
// allows is no photograph.
constexpr int64_t kMaxPixelsPerByte = 8;

// LibRaw's memory ceiling follows the viewer's bound, within what the library
// accepts.
unsigned MemoryLimitMB() {
  const int64_t mb = IEGlobalSettings().MaxImageBytes >> 20;
  return static_cast<unsigned>(std::clamp<int64_t>(mb, 16, 1 << 20));
}

// The file as LibRaw reads it, with a budget of reads. Some damaged files send
// LibRaw's parsers round loops of millions of reads past the end of the data
// (minutes for a few kilobytes); a reader never hangs, so past the budget
// every read fails as corrupt data, which LibRaw reports as an error. Real
// files take a small multiple of their size in reads, unpacking included.
class TBudgetStream : public LibRaw_buffer_datastream {
 public:
  TBudgetStream(const uint8_t* Data, size_t Size)
      : LibRaw_buffer_datastream(const_cast<uint8_t*>(Data), Size),
        fBudget(int64_t{16} << 20) {
    fBudget += static_cast<int64_t>(Size) * 32;
  }
  int read(void* ptr, size_t sz, size_t nmemb) override {
    Spend(1 + static_cast<int64_t>(sz * nmemb) / 64);
    return LibRaw_buffer_datastream::read(ptr, sz, nmemb);
  }
  int get_char() override {
    Spend(1);
    return LibRaw_buffer_datastream::get_char();
  }
  int seek(INT64 o, int whence) override {
    Spend(1);
    return LibRaw_buffer_datastream::seek(o, whence);
  }
  char* gets(char* s, int sz) override {
    Spend(1 + sz / 64);
    return LibRaw_buffer_datastream::gets(s, sz);
  }
  int scanf_one(const char* fmt, void* val) override {
    Spend(1);
    return LibRaw_buffer_datastream::scanf_one(fmt, val);
  }

 private:
  void Spend(int64_t n) {
    fBudget -= n;
    if (fBudget < 0) throw LIBRAW_EXCEPTION_IO_CORRUPT;
  }
  int64_t fBudget;
};

// A processor over Data: the stream goes first so that it outlives LibRaw,
// which keeps reading it until it is destroyed.
struct TProcessor {
  TProcessor(const uint8_t* Data, size_t Size) : Stream(Data, Size) {
    Lr = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    Lr->imgdata.params.max_raw_memory_mb = MemoryLimitMB();
  }
  int Open() { return Lr->open_datastream(&Stream); }
  TBudgetStream Stream;
  std::unique_ptr<LibRaw> Lr;
};

// LibRaw's parsers trust the offsets in a file's directories, and some
// damaged files make them write or read far outside their buffers; no check
// of ours can foresee every such path. So the step that parses the file's
// structure runs first in a child process over the bytes already in memory:
// when the child dies or stalls, the file is judged damaged and this process
// never lets LibRaw parse it. A child that survived proves the same parse safe
// here, since it ran on the same bytes with the same settings.
enum class TTrial { Taken, Refused, Damaged, Failed };

// Exit codes the child uses; any other way of ending (a signal, or a checker's
// own exit status) means the parse went wrong.
constexpr int kChildTaken = 40;
constexpr int kChildRefused = 41;
// Real files open in milliseconds; a parse that takes seconds is lost in a
// loop.
constexpr int kTrialMillis = 5000;

bool Opens(const uint8_t* Data, size_t Size) {
  try {
    TProcessor p(Data, Size);
    return p.Open() == LIBRAW_SUCCESS && p.Lr->imgdata.sizes.width > 0 &&
           p.Lr->imgdata.sizes.height > 0;
  } catch (...) {
    return false;
  }
}

TTrial TryOpen(const uint8_t* Data, size_t Size, const bool* Aborting) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return TTrial::Failed;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return TTrial::Failed;
  }
  if (pid == 0) {
    // The child: no core file for a crash that is expected, the default end
    // for the faults a handler in the parent might catch, and no exit
    // handlers of the parent's.
    close(pipefd[0]);
    const rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
    _exit(Opens(Data, Size) ? kChildTaken : kChildRefused);
  }
  close(pipefd[1]);
  // The pipe's write end closes when the child ends, which wakes the poll at
  // once; the slices let an abort stop the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTrialMillis);
  int status = 0;
  pid_t done = 0;
  for (;;) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (Aborting && *Aborting)) break;
    pollfd pf{pipefd[0], POLLIN, 0};
    poll(&pf, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
  }
  close(pipefd[0]);
  if (done != pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return TTrial::Damaged;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildTaken) return TTrial::Taken;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildRefused) return TTrial::Refused;
  return TTrial::Damaged;
}

std::string Reason(const char* What, int Code) {
  return std::string("camera raw: ") + What + ": " + libraw_strerror(Code);
}

// LibRaw's flip (0, 3, 5, 6) as the EXIF orientation that undoes it.
int32_t FlipOrientation(int Flip) {
  switch (Flip) {
    case 3:
      return 3;
    case 5:
      return 8;
    case 6:
      return 6;
    default:
      return 1;
  }
}

struct TAbortLink {
  TProgressRec* Progress;
};
int ProgressCallback(void* Data, enum LibRaw_progress, int Iteration, int Expected) {
  auto* link = static_cast<TAbortLink*>(Data);
  int32_t last = -1;
  const int32_t per = Expected > 0 ? std::clamp(Iteration * 100 / Expected, 0, 100) : 0;
  // A non-zero answer cancels the library's work.
  return IEProgress(*link->Progress, per, last) ? 0 : 1;
}

void CopyMetadata(LibRaw& Lr, TIOParams& P) {
  const libraw_data_t& d = Lr.imgdata;
  P.EXIF_HasEXIFData = true;
  P.EXIF_Make = d.idata.make;
  P.EXIF_Model = d.idata.model;
  P.EXIF_LensModel = d.lens.Lens[0] ? d.lens.Lens : d.lens.makernotes.Lens;
  if (d.other.shutter > 0) P.EXIF_ExposureTime = d.other.shutter;
  if (d.other.aperture > 0) P.EXIF_FNumber = d.other.aperture;
  if (d.other.iso_speed > 0) P.EXIF_ISOSpeedRatings = static_cast<int32_t>(d.other.iso_speed + 0.5f);
  if (d.other.focal_len > 0) P.EXIF_FocalLength = d.other.focal_len;
  if (d.other.timestamp > 0) {
    // LibRaw turned the camera's local date into a time with the local zone.
    const time_t t = d.other.timestamp;
    std::tm tm{};
    if (localtime_r(&t, &tm)) {
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", &tm);
      P.EXIF_DateTimeOriginal = buf;
    }
  }
  if (d.other.desc[0]) P.EXIF_ImageDescription = d.other.desc;
}

// The embedded preview into Bitmap, when it is big enough to stand for the
// picture; false leaves Bitmap to the development.
bool LoadPreview(LibRaw& Lr, TIEBitmap& Bitmap, TIOParams& P, TProgressRec& Progress) {
  const libraw_data_t& d = Lr.imgdata;
  const int sw = d.sizes.width, sh = d.sizes.height;
  const libraw_thumbnail_t& t = d.thumbnail;
  // The claimed size rules out small previews before any is unpacked; the
  // kind is known only after.
  if (t.twidth && t.theight && (t.twidth * 2 < sw || t.theight * 2 < sh) &&
      (t.twidth * 2 < sh || t.theight * 2 < sw))
    return false;
  if (Lr.unpack_thumb() != LIBRAW_SUCCESS || !t.thumb || t.tlength == 0) return false;
  if (t.tformat != LIBRAW_THUMBNAIL_JPEG && t.tformat != LIBRAW_THUMBNAIL_BITMAP) return false;
  TIEBitmap preview;
  if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
    TIEMemoryStream s(reinterpret_cast<const uint8_t*>(t.thumb), t.tlength);
    TIOParams jp;
    bool aborted = false;
    std::string reason;
    TProgressRec pr;
    pr.Aborting = &aborted;
    pr.Reason = &reason;
    IELoadJPEG(s, preview, jp, pr);
    if (aborted || preview.Width() <= 0) return false;
  } else {
    const int w = t.twidth, h = t.theight;
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h * 3 > t.tlength) return false;
    if (!preview.Allocate(w, h, ie24RGB)) return false;
    const auto* src = reinterpret_cast<const uint8_t*>(t.thumb);
    for (int y = 0; y < h; ++y) {
      TRGB* row = reinterpret_cast<TRGB*>(preview.GetScanline(y));
      for (int x = 0; x < w; ++x, src += 3) row[x] = CreateRGB(src[0], src[1], src[2]);
    }
  }
  // The size the preview claimed may differ from what it holds: judge by
  // what it holds, whichever way the camera was turned.
  const int pw = preview.Width(), ph = preview.Height();
  if ((pw * 2 < sw || ph * 2 < sh) && (pw * 2 < sh || ph * 2 < sw)) return false;
  ApplyEXIFOrientation(preview, FlipOrientation(d.sizes.flip));
  Bitmap.Assign(&preview);
  P.RAW_FromPreview = true;
  (void)Progress;
  return true;
}

// Whether half the developed size is enough: asked for, and, when the picture
// is to fill a box, still covering the size it is fitted to there.
bool HalfSize(const TIOParams& P) {
  if (!P.RAW_HalfSize) return false;
  const int64_t tw = P.LoadToWidth, th = P.LoadToHeight;
  const int64_t w = P.OriginalWidth, h = P.OriginalHeight;
  if (tw <= 0 || th <= 0 || w <= 0 || h <= 0) return true;
  const double r = std::min(static_cast<double>(tw) / w, static_cast<double>(th) / h);
  const int64_t fw = std::max<int64_t>(1, std::min<int64_t>(tw, std::llround(w * r)));
  const int64_t fh = std::max<int64_t>(1, std::min<int64_t>(th, std::llround(h * r)));
  return w / 2 >= fw && h / 2 >= fh;
}

void Develop(LibRaw& Lr, TIEBitmap& Bitmap, TIOParams& P, TProgressRec& Progress, size_t FileSize) {
  libraw_data_t& d = Lr.imgdata;
  d.params.use_camera_wb = 1;
  d.params.output_color = 1;  // sRGB
  d.params.output_bps = 8;
  d.params.half_size = HalfSize(P) ? 1 : 0;
  P.RAW_HalfSizeUsed = d.params.half_size != 0;
  // Before LibRaw allocates the sensor's image (four 16-bit samples a pixel).
  const int64_t w = d.sizes.width, h = d.sizes.height;
  if (!IECheckImageAllocation(w, h, ie24RGB, static_cast<int64_t>(FileSize) * kMaxPixelsPerByte * 3) ||
      !IECheckImageAllocation(w * 8, h, ie8g, -1))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");
  int rc = Lr.unpack();
  if (rc != LIBRAW_SUCCESS) return IEAbortRead(Progress, Reason("unpack", rc).c_str());
  rc = Lr.dcraw_process();
  if (rc != LIBRAW_SUCCESS) return IEAbortRead(Progress, Reason("development", rc).c_str());
  int err = 0;
  libraw_processed_image_t* img = Lr.dcraw_make_mem_image(&err);
  if (!img) return IEAbortRead(Progress, Reason("development", err).c_str());
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> hold(
      img, LibRaw::dcraw_clear_mem);
  if (img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1) ||
      static_cast<uint64_t>(img->width) * img->height * img->colors > img->data_size)
    return IEAbortRead(Progress, "camera raw: the developed picture is not usable");
  const bool gray = img->colors == 1;
  if (!Bitmap.Allocate(img->width, img->height, gray ? ie8g : ie24RGB))
    return IEAbortRead(Progress, "not enough memory");
  const uint8_t* src = img->data;
  for (int y = 0; y < img->height; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    if (gray) {
      std::memcpy(row, src, img->width);
      src += img->width;
      continue;
    }
    TRGB* px = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < img->width; ++x, src += 3) px[x] = CreateRGB(src[0], src[1], src[2]);
  }
  P.RAW_FromPreview = false;
}

}  // namespace

IE_MODULE_ENTRY bool IEModuleIsCameraRaw(const uint8_t* Data, size_t Size) {
  if (!Data || Size < 16) return false;
  // The child's answer is the whole judgement; LibRaw never sees the file here.
  return TryOpen(Data, Size, nullptr) == TTrial::Taken;
}

IE_MODULE_ENTRY void IEModuleLoadRAW(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    switch (TryOpen(data.data(), data.size(), Progress.Aborting)) {
      case TTrial::Damaged:
        if (Progress.Aborting && *Progress.Aborting) return;
        return IEAbortRead(Progress, "the camera RAW file is damaged");
      case TTrial::Failed:
        return IEAbortRead(Progress, "camera raw: the file could not be checked");
      default:
        // A refusal is reported below with LibRaw's own reason.
        break;
    }
    TProcessor proc(data.data(), data.size());
    LibRaw* lr = proc.Lr.get();
    TAbortLink link{&Progress};
    lr->set_progress_handler(ProgressCallback, &link);
    const int rc = proc.Open();
    if (rc != LIBRAW_SUCCESS) return IEAbortRead(Progress, Reason("open", rc).c_str());
    const libraw_data_t& d = lr->imgdata;
    if (d.sizes.width == 0 || d.sizes.height == 0)
      return IEAbortRead(Progress, "camera raw: the file holds no picture");
    const int32_t index = IOParams.ImageIndex();
    if (index < 0 || index > 1) return IEAbortRead(Progress, "there is no such image in the file");
    IOParams.SetImageCount(2);
    CopyMetadata(*lr, IOParams);
    const bool turned = d.sizes.flip == 5 || d.sizes.flip == 6;
    IOParams.OriginalWidth = turned ? d.sizes.height : d.sizes.width;
    IOParams.OriginalHeight = turned ? d.sizes.width : d.sizes.height;
    IOParams.BitsPerSample = 8;
    IOParams.SamplesPerPixel = d.idata.colors == 1 ? 1 : 3;
    IOParams.RAW_HalfSizeUsed = false;
    if (index == 1 || !LoadPreview(*lr, Bitmap, IOParams, Progress))
      Develop(*lr, Bitmap, IOParams, Progress, data.size());
    IOParams.Width = Bitmap.Width();
    IOParams.Height = Bitmap.Height();
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const std::exception& e) {
    const std::string reason = std::string("camera raw: ") + e.what();
    IEAbortRead(Progress, reason.c_str());
  }
}
