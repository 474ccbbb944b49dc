// Portable anymap decoding. Layout of the headers and of the six pixel
// encodings: the netpbm format descriptions (pbm(5), pgm(5), ppm(5)).
#include "formats/pnm/pnmreader.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/checkedmath.h"
#include "formats/common/shortread.h"
#include "formats/common/imagelimits.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

constexpr int64_t kReadAhead = 64 * 1024;
// Numbers larger than this are no use as a size or a sample; saturating keeps
// a run of digits from overflowing.
constexpr int64_t kNumberCap = int64_t{1} << 40;

// The stream seen one character at a time, as the text forms need, and in
// blocks for binary rows, which start right after the header's last character.
class TTextSource {
 public:
  explicit TTextSource(TIEStream& Stream) : fStream(Stream) {}

  // The next byte, or -1 at the end of the stream.
  int Get() {
    if (fPos == fLen && !Fill()) return -1;
    return fBuf[fPos++];
  }

  // Gives back the byte Get just returned.
  void Unget() {
    if (fPos > 0) --fPos;
  }

  // Up to Count bytes; the bytes already read ahead come first.
  int64_t ReadBytes(uint8_t* Dst, int64_t Count) {
    int64_t done = std::min<int64_t>(Count, fLen - fPos);
    std::memcpy(Dst, fBuf.data() + fPos, static_cast<size_t>(done));
    fPos += done;
    while (done < Count) {
      const int64_t got = fStream.Read(Dst + done, Count - done);
      if (got <= 0) break;
      done += got;
    }
    return done;
  }

  // Bytes still to come: what is read ahead plus the rest of the stream.
  int64_t Remaining() const {
    return (fLen - fPos) + std::max<int64_t>(0, fStream.Size() - fStream.Position());
  }

 private:
  bool Fill() {
    if (fBuf.empty()) fBuf.resize(kReadAhead);
    const int64_t got = fStream.Read(fBuf.data(), kReadAhead);
    fPos = 0;
    fLen = got > 0 ? got : 0;
    return fLen > 0;
  }

  TIEStream& fStream;
  std::vector<uint8_t> fBuf;
  int64_t fPos = 0;
  int64_t fLen = 0;
};

bool IsAlnum(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

enum class TToken { End, Comment, Word };

// The rest of a comment line after its '#', blanks trimmed.
std::string ReadComment(TTextSource& Src) {
  std::string text;
  for (int c = Src.Get(); c >= 0 && c != '\r' && c != '\n'; c = Src.Get())
    text.push_back(static_cast<char>(c));
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// One header token. A word's terminating character is consumed with it,
// except a '#': a comment may follow a number directly ("640#width").
TToken NextToken(TTextSource& Src, std::string& Text, bool& EndedByComment) {
  EndedByComment = false;
  Text.clear();
  for (;;) {
    const int c = Src.Get();
    if (c < 0) return TToken::End;
    if (c == '#') {
      Text = ReadComment(Src);
      return TToken::Comment;
    }
    if (!IsAlnum(c)) continue;
    Text.push_back(static_cast<char>(c));
    int d = Src.Get();
    for (; d >= 0 && IsAlnum(d); d = Src.Get()) Text.push_back(static_cast<char>(d));
    if (d == '#') {
      Src.Unget();
      EndedByComment = true;
    }
    return TToken::Word;
  }
}

// A decimal token's value; -1 when it is not a number.
int64_t TokenNumber(const std::string& t) {
  if (t.empty()) return -1;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    v = std::min(kNumberCap, v * 10 + (c - '0'));
  }
  return v;
}

// One sample of the text forms: -1 for a word that is not a number, -2 at
// the end of the stream. Comments between samples are passed over.
int64_t NextSample(TTextSource& Src) {
  int c = Src.Get();
  for (;; c = Src.Get()) {
    if (c < 0) return -2;
    if (c == '#') {
      for (c = Src.Get(); c >= 0 && c != '\r' && c != '\n';) c = Src.Get();
      if (c < 0) return -2;
      continue;
    }
    if (IsAlnum(c)) break;
  }
  int64_t v = 0;
  bool number = true;
  for (; c >= 0 && IsAlnum(c); c = Src.Get()) {
    if (c >= '0' && c <= '9')
      v = std::min(kNumberCap, v * 10 + (c - '0'));
    else
      number = false;
  }
  return number ? v : -1;
}

TIEPXMHeader ReadHeader(TTextSource& Src) {
  TIEPXMHeader h;
  std::string t;
  int stage = 0;  // magic, width, height, maxval
  bool endedByComment = false;
  // The pixels start after the line of a comment that ends the header.
  auto complete = [&] {
    h.Complete = true;
    if (endedByComment && Src.Get() == '#') h.Comments.push_back(ReadComment(Src));
    return h;
  };
  for (;;) {
    const TToken kind = NextToken(Src, t, endedByComment);
    if (kind == TToken::End) return h;
    if (kind == TToken::Comment) {
      h.Comments.push_back(t);
      continue;
    }
    switch (stage++) {
      case 0:
        h.Magic = (t.size() == 2 && t[0] == 'P' && t[1] >= '1' && t[1] <= '6') ? t[1] - '0' : 0;
        if (h.Magic == 1 || h.Magic == 4) h.MaxVal = 1;
        break;
      case 1:
        h.Width = TokenNumber(t);
        break;
      case 2:
        h.Height = TokenNumber(t);
        if (h.Magic == 1 || h.Magic == 4) return complete();
        break;
      default:
        h.MaxVal = TokenNumber(t);
        return complete();
    }
  }
}

// v * Max / MaxVal, truncated, for every v a sample can hold; values above
// the maxval are out of range and show as the brightest value.
template <typename T>
std::vector<T> ScaleTable(int64_t MaxVal, int64_t Entries, int64_t Max) {
  std::vector<T> t(static_cast<size_t>(Entries));
  for (int64_t v = 0; v < Entries; ++v)
    t[static_cast<size_t>(v)] = static_cast<T>(v >= MaxVal ? Max : v * Max / MaxVal);
  return t;
}

inline uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Everything the row loops need, decided before them.
struct TDecode {
  int Magic = 0;
  int32_t Width = 0, Height = 0;
  int64_t MaxVal = 0;
  bool Wide = false;  // 16-bit samples
  TIEPixelFormat Format = ie24RGB;
  std::vector<uint8_t> To8;    // sample to 8 bits (binary forms)
  std::vector<uint16_t> To16;  // sample to 16 bits (native 16-bit buffers)
};

struct TRowReport {
  TProgressRec& Progress;
  int32_t LastPer = -1;
  // The readers keep decoding whatever the abort flag says: the rows are
  // worth more to the user than a blank picture.
  void Row(int32_t Done) {
    IEProgress(Progress, static_cast<int32_t>(Done * Progress.per1), LastPer);
  }
};

// Each decoder returns the rows it wrote, a row cut short included, and sets
// Truncated when the file ends before the picture does.
int32_t DecodePlainBitmap(TTextSource& Src, TIEBitmap& Bitmap, const TDecode& d, TRowReport& Rep,
                          bool& Truncated) {
  for (int32_t y = 0; y < d.Height; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    std::memset(row, 0, static_cast<size_t>(Bitmap.RowLen()));
    for (int32_t x = 0; x < d.Width;) {
      const int c = Src.Get();
      if (c < 0) {
        Truncated = true;
        return y + 1;
      }
      if (c == '0') row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      if (c == '0' || c == '1') ++x;
    }
    if (y + 1 < d.Height) Rep.Row(y + 1);
  }
  return d.Height;
}

int32_t DecodePlainSamples(TTextSource& Src, TIEBitmap& Bitmap, const TDecode& d, TRowReport& Rep,
                           bool& Truncated) {
  const int spp = d.Magic == 3 ? 3 : 1;
  const int64_t maxval = d.MaxVal;
  auto scale = [maxval](int64_t v) -> uint8_t {
    if (v <= 0) return 0;
    if (v >= maxval) return 255;
    return static_cast<uint8_t>(v * 255 / maxval);
  };
  for (int32_t y = 0; y < d.Height; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    for (int32_t x = 0; x < d.Width; ++x) {
      uint8_t s[3];
      for (int i = 0; i < spp; ++i) {
        const int64_t v = NextSample(Src);
        if (v == -2) {
          // The pixel cut short and the rest of the row are black.
          std::memset(row + x * 3, 0, static_cast<size_t>(d.Width - x) * 3);
          Truncated = true;
          return y + 1;
        }
        s[i] = scale(v);
      }
      uint8_t* p = row + x * 3;
      if (spp == 1) {
        p[0] = p[1] = p[2] = s[0];
      } else {
        p[0] = s[2];
        p[1] = s[1];
        p[2] = s[0];
      }
    }
    Rep.Row(y + 1);
  }
  return d.Height;
}

// One stored row of the binary forms into buffer row Dst.
void ConvertBinaryRow(const TDecode& d, const uint8_t* s, uint8_t* Dst) {
  const int32_t w = d.Width;
  switch (d.Magic) {
    case 4: {
      const int32_t n = (w + 7) / 8;
      for (int32_t i = 0; i < n; ++i) Dst[i] = static_cast<uint8_t>(~s[i]);
      break;
    }
    case 5:
      if (d.Format == ie16g) {
        auto* o = reinterpret_cast<uint16_t*>(Dst);
        for (int32_t x = 0; x < w; ++x) o[x] = d.To16[BE16(s + 2 * x)];
      } else if (d.Wide) {
        for (int32_t x = 0; x < w; ++x, Dst += 3) Dst[0] = Dst[1] = Dst[2] = d.To8[BE16(s + 2 * x)];
      } else {
        for (int32_t x = 0; x < w; ++x, Dst += 3) Dst[0] = Dst[1] = Dst[2] = d.To8[s[x]];
      }
      break;
    case 6:
      if (d.Format == ie48RGB) {
        auto* o = reinterpret_cast<uint16_t*>(Dst);
        for (int64_t i = 0; i < int64_t{w} * 3; ++i) o[i] = d.To16[BE16(s + 2 * i)];
      } else if (d.Wide) {
        for (int32_t x = 0; x < w; ++x, s += 6, Dst += 3) {
          Dst[0] = d.To8[BE16(s + 4)];
          Dst[1] = d.To8[BE16(s + 2)];
          Dst[2] = d.To8[BE16(s)];
        }
      } else {
        for (int32_t x = 0; x < w; ++x, s += 3, Dst += 3) {
          const uint8_t r = d.To8[s[0]], g = d.To8[s[1]], b = d.To8[s[2]];
          Dst[0] = b;
          Dst[1] = g;
          Dst[2] = r;
        }
      }
      break;
    default:
      break;
  }
}

// Full-range 8-bit pixel maps are the common case and need no table: only
// red and blue trade places on the way into the buffer.
void RgbToBgrScalar(const uint8_t* s, uint8_t* d, int32_t Width) {
  for (int32_t x = 0; x < Width; ++x, s += 3, d += 3) {
    const uint8_t r = s[0], g = s[1], b = s[2];
    d[0] = b;
    d[1] = g;
    d[2] = r;
  }
}

#if defined(__x86_64__)
// Five pixels per 16-byte shuffle; byte 15 passes through unchanged and is
// rewritten by the next block, so blocks may overlap.
__attribute__((target("ssse3"))) void RgbToBgrSsse3(const uint8_t* s, uint8_t* d, int32_t Width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int32_t x = 0;
  for (; x + 6 <= Width; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_shuffle_epi8(v, order));
  }
  RgbToBgrScalar(s + 3 * x, d + 3 * x, Width - x);
}
#endif

using TRgbToBgr = void (*)(const uint8_t*, uint8_t*, int32_t);

TRgbToBgr ChooseRgbToBgr() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) return RgbToBgrSsse3;
#endif
  return RgbToBgrScalar;
}

// Stored rows arrive many at a time: a read per row would cost more than
// converting a narrow row, and a block that stays in the cache is converted
// into the buffer in one pass.
constexpr int64_t kRowChunkBytes = 256 * 1024;

int32_t DecodeBinary(TTextSource& Src, TIEBitmap& Bitmap, const TDecode& d, int64_t StoredRow,
                     TRowReport& Rep, bool& Truncated) {
  const bool plainRgb = d.Magic == 6 && !d.Wide && d.MaxVal == 255;
  const TRgbToBgr rgbToBgr = ChooseRgbToBgr();
  const int64_t chunkRows = std::clamp<int64_t>(kRowChunkBytes / StoredRow, 1, d.Height);
  std::vector<uint8_t> chunk(static_cast<size_t>(chunkRows * StoredRow));
  int32_t y = 0;
  while (y < d.Height) {
    const int64_t want = std::min<int64_t>(chunkRows, d.Height - y) * StoredRow;
    const int64_t got = Src.ReadBytes(chunk.data(), want);
    // A row cut off by the end of the file keeps its pixels; the rest is black.
    if (got < want) std::memset(chunk.data() + got, 0, static_cast<size_t>(want - got));
    const int64_t rows = (got + StoredRow - 1) / StoredRow;
    for (int64_t i = 0; i < rows; ++i, ++y) {
      const uint8_t* in = chunk.data() + i * StoredRow;
      if (plainRgb)
        rgbToBgr(in, Bitmap.GetScanline(y), d.Width);
      else
        ConvertBinaryRow(d, in, Bitmap.GetScanline(y));
      Rep.Row(y + 1);
    }
    if (got < want) {
      Truncated = true;
      return y;
    }
  }
  return d.Height;
}

void ReadPXMImageImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                      TProgressRec& Progress) {
  TTextSource src(Stream);
  IOParams.PXM_Comments.clear();
  TIEPXMHeader h = ReadHeader(src);
  IOParams.PXM_Comments = std::move(h.Comments);
  if (h.Width <= 0 || h.Height <= 0)
    return IEAbortRead(Progress, h.Magic == 0 ? "not a PNM file" : "the PNM header gives no size");
  if (h.Width > std::numeric_limits<int32_t>::max() ||
      h.Height > std::numeric_limits<int32_t>::max())
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");

  TDecode d;
  d.Magic = h.Magic;
  d.Width = static_cast<int32_t>(h.Width);
  d.Height = static_cast<int32_t>(h.Height);
  d.MaxVal = h.MaxVal;
  IOParams.FreeColorMap();
  IOParams.Width = IOParams.OriginalWidth = d.Width;
  IOParams.Height = IOParams.OriginalHeight = d.Height;
  IOParams.UpdateDpi(dpiResetToDefault);
  IOParams.SetImageCount(1);
  Progress.per1 = 100.0 / d.Height;

  const bool native = IOParams.NativePixelFormat;
  switch (d.Magic) {
    case 1:
    case 4:
      d.Format = ie1g;
      IOParams.BitsPerSample = 1;
      IOParams.SamplesPerPixel = 1;
      break;
    case 2:
    case 3:
    case 5:
    case 6:
      if (d.MaxVal <= 0) return IEAbortRead(Progress, "the PNM maximum value is not valid");
      if ((d.Magic == 5 || d.Magic == 6) && d.MaxVal > 65535)
        return IEAbortRead(Progress, "the PNM maximum value is not valid");
      d.Wide = d.MaxVal > 255 && (d.Magic == 5 || d.Magic == 6);
      IOParams.BitsPerSample = d.Wide ? 16 : 8;
      IOParams.SamplesPerPixel = (d.Magic == 3 || d.Magic == 6) ? 3 : 1;
      if (d.Wide && native) d.Format = d.Magic == 5 ? ie16g : ie48RGB;
      break;
    default:
      return IEAbortRead(Progress, "not a PNM file");
  }
  if (ParamsOnly) return;

  // The allocation bound: what can the rest of the file fill at most? A text
  // sample needs a digit and a separator, a plain bitmap pixel one character.
  const int64_t w = d.Width, hgt = d.Height;
  const int spp = IOParams.SamplesPerPixel;
  int64_t storedRow = 0;
  if (d.Magic == 4) {
    iesize::RowBytes(w, 1, 8, storedRow);
  } else if (d.Magic >= 5) {
    iesize::RowBytes(w, int64_t{spp} * (d.Wide ? 16 : 8), 8, storedRow);
  }
  const double available = static_cast<double>(src.Remaining());
  const double pixels = static_cast<double>(w) * static_cast<double>(hgt);
  double fill = 1;
  switch (d.Magic) {
    case 1:
      fill = available / pixels;
      break;
    case 2:
    case 3:
      fill = (available + 1) / 2 / spp / pixels;
      break;
    default:
      fill = available / (static_cast<double>(storedRow) * static_cast<double>(hgt));
      break;
  }
  if (!IECheckImageShare(w, hgt, d.Format, fill))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");

  if (d.Magic == 5 || d.Magic == 6) {
    if (d.Format == ie16g || d.Format == ie48RGB)
      d.To16 = ScaleTable<uint16_t>(d.MaxVal, 65536, 65535);
    else
      d.To8 = ScaleTable<uint8_t>(d.MaxVal, d.Wide ? 65536 : 256, 255);
  }

  if (!Bitmap.Allocate(d.Width, d.Height, d.Format))
    return IEAbortRead(Progress, "not enough memory");
  TRowReport rep{Progress};
  int32_t done = 0;
  bool truncated = false;
  switch (d.Magic) {
    case 1:
      done = DecodePlainBitmap(src, Bitmap, d, rep, truncated);
      break;
    case 2:
    case 3:
      done = DecodePlainSamples(src, Bitmap, d, rep, truncated);
      break;
    default:
      done = DecodeBinary(src, Bitmap, d, storedRow, rep, truncated);
      break;
  }
  IEFinishShortRead(Bitmap, done, d.Height, true, truncated ? "the file is truncated" : nullptr,
                    Progress);
}

}  // namespace

TIEPXMHeader IEReadPXMHeader(TIEStream& Stream) {
  TTextSource src(Stream);
  return ReadHeader(src);
}

void ReadPXMImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                  TProgressRec& Progress) {
  try {
    ReadPXMImageImpl(Stream, Bitmap, IOParams, ParamsOnly, Progress);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}

void IELoadPXM(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  ReadPXMImage(Stream, Bitmap, Params, false, Progress);
}
