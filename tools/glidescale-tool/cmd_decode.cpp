// decode: a picture as the viewer would show it at 100 %, written as PAM.
//
// The picture goes through the renderer in bands of rows into one small
// ie24RGB band buffer, so that a large picture needs no second full copy, and
// every band leaves in one write.
#include "tools/glidescale-tool/cmd_decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bitmap/iebitmap.h"
#include "tools/glidescale-tool/load.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

// Rows per band: about this many bytes of ie24RGB pixels, which stay in the
// cache between the renderer and the output conversion.
constexpr int64_t kBandBytes = 512 * 1024;

// The output file; every write delivers all of its bytes or fails.
class TOutFile {
 public:
  explicit TOutFile(const std::string& Path)
      : fFd(::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
  ~TOutFile() {
    if (fFd >= 0) ::close(fFd);
  }
  TOutFile(const TOutFile&) = delete;
  TOutFile& operator=(const TOutFile&) = delete;

  bool IsOpen() const { return fFd >= 0; }
  bool Write(const void* Data, size_t Count) {
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
      const ssize_t n = ::write(fFd, p, Count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      Count -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Close() {
    const int fd = fFd;
    fFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int fFd;
};

// Blue, green, red to red, green, blue; with Alpha, an alpha value after each
// pixel, AlphaStep apart in Alpha (1 for an alpha channel, 4 for ie32RGB
// pixels).
void RowToRGBPlain(const uint8_t* Bgr, const uint8_t* Alpha, int32_t AlphaStep, uint8_t* Out,
                   int32_t From, int32_t Width) {
  Bgr += int64_t{From} * 3;
  if (!Alpha) {
    Out += int64_t{From} * 3;
    for (int32_t x = From; x < Width; ++x, Bgr += 3, Out += 3) {
      Out[0] = Bgr[2];
      Out[1] = Bgr[1];
      Out[2] = Bgr[0];
    }
    return;
  }
  Out += int64_t{From} * 4;
  Alpha += int64_t{From} * AlphaStep;
  for (int32_t x = From; x < Width; ++x, Bgr += 3, Alpha += AlphaStep, Out += 4) {
    Out[0] = Bgr[2];
    Out[1] = Bgr[1];
    Out[2] = Bgr[0];
    Out[3] = *Alpha;
  }
}

#if defined(__x86_64__)
// Four pixels per step: one 16-byte load holds them (and 4 bytes beyond), one
// byte shuffle puts them in order. Returns how many pixels it converted; the
// loads and stores stay inside the rows (6 pixels ahead of every step).
__attribute__((target("ssse3"))) int32_t RowToRGBSsse3(const uint8_t* Bgr, const uint8_t* Alpha,
                                                       int32_t AlphaStep, uint8_t* Out,
                                                       int32_t Width) {
  int32_t x = 0;
  if (!Alpha) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    for (; x + 6 <= Width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bgr + x * 3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + x * 3), _mm_shuffle_epi8(v, order));
    }
    return x;
  }
  if (AlphaStep != 1) return 0;
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alphaOrder =
      _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
  for (; x + 6 <= Width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bgr + x * 3));
    int32_t a;
    std::memcpy(&a, Alpha + x, 4);
    const __m128i rgba = _mm_or_si128(_mm_shuffle_epi8(v, order),
                                      _mm_shuffle_epi8(_mm_cvtsi32_si128(a), alphaOrder));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + x * 4), rgba);
  }
  return x;
}

const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

void RowToRGB(const uint8_t* Bgr, const uint8_t* Alpha, int32_t AlphaStep, uint8_t* Out,
              int32_t Width) {
  int32_t done = 0;
#if defined(__x86_64__)
  if (kHaveSsse3) done = RowToRGBSsse3(Bgr, Alpha, AlphaStep, Out, Width);
#endif
  RowToRGBPlain(Bgr, Alpha, AlphaStep, Out, done, Width);
}

// Writes Picture to Path; false with the reason in Error.
bool WritePam(TIEBitmap& Picture, const std::string& Path, std::string& Error) {
  const int32_t w = Picture.Width(), h = Picture.Height();
  // Alpha comes from the alpha channel, brought to the picture's size as
  // 8-bit values, or from the fourth byte of ie32RGB pixels that keep it there.
  const bool rgbaPixels = Picture.PixelFormat() == ie32RGB && Picture.AlphaLocation() == iaRGBA;
  TIEBitmap* alpha = nullptr;
  if (!rgbaPixels && Picture.HasAlphaChannel()) {
    Picture.SyncAlphaChannel();
    alpha = Picture.AlphaChannelOpt();
    if (alpha && !alpha->IsSize(w, h, ie8g)) {
      Error = "the alpha channel does not fit the picture";
      return false;
    }
  }
  const bool withAlpha = rgbaPixels || alpha;
  const int32_t depth = withAlpha ? 4 : 3;

  const int32_t bandRows =
      static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / (int64_t{w} * 3), 1, h));
  TIEBitmap band;
  band.SetLocation(ieMemory);
  std::vector<uint8_t> out;
  try {
    out.resize(static_cast<size_t>(bandRows) * static_cast<size_t>(w) * depth);
  } catch (const std::bad_alloc&) {
    Error = "not enough memory";
    return false;
  }
  if (!band.Allocate(w, bandRows, ie24RGB)) {
    Error = "not enough memory";
    return false;
  }

  TOutFile file(Path);
  if (!file.IsOpen()) {
    Error = std::string("cannot create file: ") + std::strerror(errno);
    return false;
  }
  char header[160];
  const int headerLen = std::snprintf(
      header, sizeof header, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
      w, h, depth, withAlpha ? "RGB_ALPHA" : "RGB");
  bool written = file.Write(header, static_cast<size_t>(headerLen));

  const size_t outRow = static_cast<size_t>(w) * depth;
  for (int32_t y0 = 0; written && y0 < h; y0 += bandRows) {
    const int32_t rows = std::min(bandRows, h - y0);
    // 1:1 and without blending: the pixels as the view shows them on white.
    Picture.RenderToTIEBitmapEx(&band, 0, 0, w, rows, 0, y0, w, rows, false, 255, rfNone, ielNormal,
                                1.0);
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* bgr = band.GetScanline(r);
      uint8_t* dst = out.data() + outRow * static_cast<size_t>(r);
      if (!withAlpha)
        RowToRGB(bgr, nullptr, 0, dst, w);
      else if (alpha)
        RowToRGB(bgr, alpha->GetScanline(y0 + r), 1, dst, w);
      else
        RowToRGB(bgr, Picture.GetScanline(y0 + r) + 3, 4, dst, w);
    }
    written = file.Write(out.data(), outRow * static_cast<size_t>(rows));
  }
  if (!written || !file.Close()) {
    Error = std::string("cannot write file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int RunDecode(const std::vector<std::string>& Args) {
  const bool asShown = Args.size() == 3 && Args[2] == "--view";
  if (Args.size() != (asShown ? 3u : 2u)) {
    std::fprintf(stderr, "usage: glidescale-tool decode FILE OUT.pam [--view]\n");
    return 2;
  }
  const std::string& file = Args[0];
  const std::string& outPath = Args[1];
  TToolView tool(707, 437);
  tool.SetAsShown(asShown);
  const bool loaded = tool.Load(file);
  // A reader that stopped on bad data leaves what it read, which the window
  // shows; with nothing of the file in the view there is nothing to write.
  if (!tool.HasPicture()) return kFailed;
  std::string error;
  if (!WritePam(*tool.View().IEBitmap(), outPath, error)) {
    ToolFail(outPath, error);
    return kFailed;
  }
  return loaded ? kOk : kFailed;
}
