#include "bitmap/displaycolor.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/parallel.h"

namespace {

struct ProfileCloser {
  void operator()(void* p) const {
    if (p) cmsCloseProfile(p);
  }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

struct CurveFree {
  void operator()(cmsToneCurve* c) const {
    if (c) cmsFreeToneCurve(c);
  }
};

std::vector<uint8_t> SaveProfile(cmsHPROFILE Profile) {
  cmsUInt32Number size = 0;
  if (!Profile || !cmsSaveProfileToMem(Profile, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(Profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

ProfilePtr OpenProfile(std::span<const uint8_t> Bytes) {
  if (Bytes.empty()) return ProfilePtr(cmsCreate_sRGBProfile());
  if (Bytes.size() > UINT32_MAX) return nullptr;
  return ProfilePtr(
      cmsOpenProfileFromMem(Bytes.data(), static_cast<cmsUInt32Number>(Bytes.size())));
}

// The pixel layouts the conversions use.
enum TLayout : uint32_t {
  lyBGR8,     // ie24RGB, ie8p's palette
  lyBGRA8,    // ie32RGB (alpha copied through)
  lyGray8,    // one gray byte, for lookup tables
  lyRGB16,    // ie48RGB
  lyCMYKRev8  // ieCMYK (255 = no ink)
};

cmsUInt32Number LcmsFormat(TLayout Layout) {
  switch (Layout) {
    case lyBGR8:
      return TYPE_BGR_8;
    case lyBGRA8:
      return TYPE_BGRA_8;
    case lyGray8:
      return TYPE_GRAY_8;
    case lyRGB16:
      return TYPE_RGB_16;
    case lyCMYKRev8:
      return TYPE_CMYK_8_REV;
  }
  return 0;
}

cmsColorSpaceSignature LayoutSpace(TLayout Layout) {
  switch (Layout) {
    case lyGray8:
      return cmsSigGrayData;
    case lyCMYKRev8:
      return cmsSigCmykData;
    default:
      return cmsSigRgbData;
  }
}

class Transform {
 public:
  explicit Transform(cmsHTRANSFORM Handle) : fHandle(Handle) {}
  ~Transform() { cmsDeleteTransform(fHandle); }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  // LittleCMS reads each pixel before it writes it, so In and Out may be the
  // same row when both layouts have the same size.
  void Apply(const void* In, void* Out, uint32_t Count) const {
    if (Count) cmsDoTransform(fHandle, In, Out, Count);
  }

 private:
  cmsHTRANSFORM fHandle;
};

// Between two matrix-shaper RGB profiles (nearly every camera, editor and
// display profile) a conversion is three curves, a 3 x 3 matrix and three
// inverse curves. In fixed point with tables, it is a few times faster than
// LittleCMS's general 8-bit path, which decides whether a photo's colour
// management costs little beside its decode.
class MatrixShaper {
 public:
  // Null unless both profiles are matrix-shaper RGB ones.
  static std::unique_ptr<MatrixShaper> Create(cmsHPROFILE Source, cmsHPROFILE Display);
  // Count pixels of blue, green, red bytes, Step bytes apart, in place.
  void Apply(uint8_t* P, size_t Count, int Step) const;

 private:
  // Linear light in 1.15 fixed point, the matrix in 2.14: the products stay
  // within 32 bits as long as no row's magnitudes add up to 4.
  static constexpr int kLinearOne = 1 << 15;
  static constexpr int kMatrixShift = 14;
  // Source byte value to linear light, per channel (red, green, blue).
  std::array<std::array<int32_t, 256>, 3> fLinear;
  int32_t fM[3][3];
  // Linear light to the display's encoded byte, per channel.
  std::array<std::array<uint8_t, kLinearOne + 1>, 3> fOut;
};

std::unique_ptr<MatrixShaper> MatrixShaper::Create(cmsHPROFILE Source, cmsHPROFILE Display) {
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  double src[3][3], dst[3][3];  // rows X, Y, Z; columns red, green, blue
  const cmsToneCurve* srcCurve[3];
  const cmsToneCurve* dstCurve[3];
  for (cmsHPROFILE p : {Source, Display})
    if (cmsGetColorSpace(p) != cmsSigRgbData || !cmsIsMatrixShaper(p)) return nullptr;
  for (int c = 0; c < 3; ++c) {
    const auto* s = static_cast<const cmsCIEXYZ*>(cmsReadTag(Source, colorants[c]));
    const auto* d = static_cast<const cmsCIEXYZ*>(cmsReadTag(Display, colorants[c]));
    srcCurve[c] = static_cast<const cmsToneCurve*>(cmsReadTag(Source, trcs[c]));
    dstCurve[c] = static_cast<const cmsToneCurve*>(cmsReadTag(Display, trcs[c]));
    if (!s || !d || !srcCurve[c] || !dstCurve[c]) return nullptr;
    src[0][c] = s->X, src[1][c] = s->Y, src[2][c] = s->Z;
    dst[0][c] = d->X, dst[1][c] = d->Y, dst[2][c] = d->Z;
  }
  // The display's matrix inverted, by cofactors.
  const double (&a)[3][3] = dst;
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (!(std::fabs(det) > 1e-9)) return nullptr;
  double inv[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      inv[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
    }
  auto m = std::make_unique<MatrixShaper>();
  for (int i = 0; i < 3; ++i) {
    double magnitude = 0;
    for (int j = 0; j < 3; ++j) {
      const double v = inv[i][0] * src[0][j] + inv[i][1] * src[1][j] + inv[i][2] * src[2][j];
      magnitude += std::fabs(v);
      m->fM[i][j] = int32_t(std::lround(v * (1 << kMatrixShift)));
    }
    if (!(magnitude < 3.9)) return nullptr;
  }
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      const float l = cmsEvalToneCurveFloat(srcCurve[c], float(v) / 255.0f);
      m->fLinear[c][size_t(v)] = int32_t(std::lround(std::clamp(l, 0.0f, 1.0f) * kLinearOne));
    }
    std::unique_ptr<cmsToneCurve, CurveFree> reverse(cmsReverseToneCurve(dstCurve[c]));
    if (!reverse) return nullptr;
    for (int i = 0; i <= kLinearOne; ++i) {
      const float e = cmsEvalToneCurveFloat(reverse.get(), float(i) / kLinearOne);
      m->fOut[c][size_t(i)] = uint8_t(std::clamp(std::lround(e * 255.0f), 0L, 255L));
    }
  }
  return m;
}

// Wide vectors pay off here; the build targets plain x86-64, so the loop is
// also compiled for AVX2 and chosen by the processor at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GS_VECTOR_CLONES
#endif

GS_VECTOR_CLONES
void MatrixShaper::Apply(uint8_t* P, size_t Count, int Step) const {
  const int32_t m00 = fM[0][0], m01 = fM[0][1], m02 = fM[0][2];
  const int32_t m10 = fM[1][0], m11 = fM[1][1], m12 = fM[1][2];
  const int32_t m20 = fM[2][0], m21 = fM[2][1], m22 = fM[2][2];
  constexpr int32_t half = 1 << (kMatrixShift - 1);
  // Table look-ups one pass, the arithmetic another over the whole block, so
  // that the compiler can vectorise the middle one.
  constexpr size_t kBlock = 64;
  alignas(32) int32_t r[kBlock], g[kBlock], b[kBlock];
  while (Count > 0) {
    const size_t n = std::min(Count, kBlock);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = P + i * size_t(Step);
      b[i] = fLinear[2][p[0]];
      g[i] = fLinear[1][p[1]];
      r[i] = fLinear[0][p[2]];
    }
    for (size_t i = 0; i < n; ++i) {
      const int32_t x = (m00 * r[i] + m01 * g[i] + m02 * b[i] + half) >> kMatrixShift;
      const int32_t y = (m10 * r[i] + m11 * g[i] + m12 * b[i] + half) >> kMatrixShift;
      const int32_t z = (m20 * r[i] + m21 * g[i] + m22 * b[i] + half) >> kMatrixShift;
      r[i] = std::min(std::max(x, 0), kLinearOne);
      g[i] = std::min(std::max(y, 0), kLinearOne);
      b[i] = std::min(std::max(z, 0), kLinearOne);
    }
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = P + i * size_t(Step);
      p[0] = fOut[2][size_t(b[i])];
      p[1] = fOut[1][size_t(g[i])];
      p[2] = fOut[0][size_t(r[i])];
    }
    P += n * size_t(Step);
    Count -= n;
  }
}

// What a cache lookup found. Identity: the conversion changes nothing that
// shows, so it is skipped. Fast, when set, does what X does.
struct Lookup {
  enum { Unusable, Identity, Usable } State = Unusable;
  std::shared_ptr<const Transform> X;
  std::shared_ptr<const MatrixShaper> Fast;
};

// The 17 x 17 x 17 grid of byte values, as blue, green, red pixels.
std::vector<uint8_t> TestGrid() {
  std::vector<uint8_t> in;
  for (int r = 0; r <= 256; r += 16)
    for (int g = 0; g <= 256; g += 16)
      for (int b = 0; b <= 256; b += 16) {
        in.push_back(uint8_t(std::min(b, 255)));
        in.push_back(uint8_t(std::min(g, 255)));
        in.push_back(uint8_t(std::min(r, 255)));
      }
  return in;
}

// The fast path is used only where it gives what LittleCMS gives, to a level.
bool AgreesWith(const MatrixShaper& Fast, const Transform& X, int Step) {
  const std::vector<uint8_t> grid = TestGrid();
  const size_t n = grid.size() / 3;
  std::vector<uint8_t> want(n * size_t(Step), 255);
  for (size_t i = 0; i < n; ++i) std::memcpy(&want[i * size_t(Step)], &grid[i * 3], 3);
  std::vector<uint8_t> got = want;
  X.Apply(want.data(), want.data(), uint32_t(n));
  Fast.Apply(got.data(), n, Step);
  for (size_t i = 0; i < got.size(); ++i)
    if (std::abs(int(got[i]) - int(want[i])) > 1) return false;
  return true;
}

// A transform whose every output is within one level of its input is an
// identity for the display; most sRGB-tagged photos meet an sRGB display so.
bool IsNearIdentity(const Transform& X, TLayout Layout) {
  if (Layout != lyBGR8 && Layout != lyBGRA8 && Layout != lyRGB16) return false;
  const std::vector<uint8_t> in = TestGrid();
  const uint32_t n = uint32_t(in.size() / 3);
  std::vector<uint8_t> out(in.size());
  if (Layout == lyBGR8) {
    X.Apply(in.data(), out.data(), n);
  } else if (Layout == lyBGRA8) {
    std::vector<uint8_t> in4(n * 4), out4(n * 4);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&in4[i * 4], &in[i * 3], 3);
    X.Apply(in4.data(), out4.data(), n);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&out[i * 3], &out4[i * 4], 3);
  } else {
    std::vector<uint16_t> in16(n * 3), out16(n * 3);
    for (size_t i = 0; i < in.size(); ++i) in16[i] = uint16_t(in[i] * 257);
    X.Apply(in16.data(), out16.data(), n);
    for (size_t i = 0; i < in.size(); ++i) {
      // 16-bit pictures are compared at 16-bit precision, scaled to levels.
      if (std::abs(int(out16[i]) - int(in16[i])) > 257) return false;
    }
    return true;
  }
  for (size_t i = 0; i < in.size(); ++i)
    if (std::abs(int(out[i]) - int(in[i])) > 1) return false;
  return true;
}

struct CacheEntry {
  TLayout In, Out;
  std::vector<uint8_t> Source, Display;
  Lookup Found;
};

struct TransformCache {
  std::mutex Lock;
  std::list<CacheEntry> Entries;  // most recently used first
  std::atomic<int64_t> Built = 0;
};

TransformCache& Cache() {
  static TransformCache cache;
  return cache;
}

// Enough for the profiles of a mixed folder (several cameras, a scanner, an
// editor's exports) and one display.
constexpr size_t kCacheEntries = 16;

bool SameBytes(const std::vector<uint8_t>& A, std::span<const uint8_t> B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin());
}

Lookup Build(TLayout In, TLayout Out, std::span<const uint8_t> Source,
             std::span<const uint8_t> Display) {
  ProfilePtr src = OpenProfile(Source);
  if (!src || cmsGetColorSpace(src.get()) != LayoutSpace(In)) return {};
  ProfilePtr dst = OpenProfile(Display);
  // A display profile that is not an RGB one describes no screen: sRGB then.
  if (!dst || cmsGetColorSpace(dst.get()) != cmsSigRgbData)
    dst.reset(cmsCreate_sRGBProfile());
  const cmsUInt32Number flags = In == lyBGRA8 ? cmsFLAGS_COPY_ALPHA : 0;
  cmsHTRANSFORM h = cmsCreateTransform(src.get(), LcmsFormat(In), dst.get(), LcmsFormat(Out),
                                       INTENT_PERCEPTUAL, flags);
  if (!h) return {};
  Cache().Built++;
  Lookup found;
  found.X = std::make_shared<const Transform>(h);
  found.State = In == Out && IsNearIdentity(*found.X, In) ? Lookup::Identity : Lookup::Usable;
  if (found.State == Lookup::Usable && In == Out && (In == lyBGR8 || In == lyBGRA8)) {
    std::shared_ptr<const MatrixShaper> fast = MatrixShaper::Create(src.get(), dst.get());
    if (fast && AgreesWith(*fast, *found.X, In == lyBGRA8 ? 4 : 3)) found.Fast = std::move(fast);
  }
  return found;
}

Lookup Find(TLayout In, TLayout Out, std::span<const uint8_t> Source,
            std::span<const uint8_t> Display) {
  TransformCache& c = Cache();
  {
    std::lock_guard<std::mutex> lock(c.Lock);
    for (auto it = c.Entries.begin(); it != c.Entries.end(); ++it) {
      if (it->In == In && it->Out == Out && SameBytes(it->Source, Source) &&
          SameBytes(it->Display, Display)) {
        c.Entries.splice(c.Entries.begin(), c.Entries, it);
        return it->Found;
      }
    }
  }
  // Built outside the lock: a slow profile does not hold up other threads.
  Lookup found = Build(In, Out, Source, Display);
  std::lock_guard<std::mutex> lock(c.Lock);
  c.Entries.push_front(CacheEntry{In, Out, std::vector<uint8_t>(Source.begin(), Source.end()),
                                  std::vector<uint8_t>(Display.begin(), Display.end()), found});
  if (c.Entries.size() > kCacheEntries) c.Entries.pop_back();
  return found;
}

// Rows per piece of parallel work: enough to keep the pool's overhead small.
constexpr int32_t kRowsPerBand = 64;

// Runs Row(y) for every row; in parallel when the rows stay where they are
// (file storage maps one row at a time).
template <typename F>
void ForEachRow(TIEBitmap& Picture, F&& Row) {
  const int32_t h = Picture.Height();
  if (Picture.Location() != ieMemory) {
    for (int32_t y = 0; y < h; ++y) Row(y);
    return;
  }
  const int32_t bands = (h + kRowsPerBand - 1) / kRowsPerBand;
  IEParallelFor(bands, [&](int32_t b) {
    const int32_t end = std::min(h, (b + 1) * kRowsPerBand);
    for (int32_t y = b * kRowsPerBand; y < end; ++y) Row(y);
  });
}

bool ConvertRowsInPlace(TIEBitmap& Picture, TLayout Layout, std::span<const uint8_t> Source,
                        std::span<const uint8_t> Display) {
  const Lookup found = Find(Layout, Layout, Source, Display);
  if (found.State != Lookup::Usable) return false;
  const uint32_t w = uint32_t(Picture.Width());
  const int step = Layout == lyBGRA8 ? 4 : 3;
  ForEachRow(Picture, [&](int32_t y) {
    uint8_t* row = Picture.GetScanline(y);
    if (!row) return;
    if (found.Fast)
      found.Fast->Apply(row, w, step);
    else
      found.X->Apply(row, row, w);
  });
  return true;
}

// The 256 display colours of the 256 values of a one-byte channel, through a
// gray profile (Gray) or an RGB one fed neutral pixels. False when there is
// nothing to do or no way to do it.
bool GrayTable(std::span<const uint8_t> Source, std::span<const uint8_t> Display, bool Gray,
               TRGB (&Table)[256]) {
  uint8_t in[256 * 3];
  if (Gray) {
    for (int v = 0; v < 256; ++v) in[v] = uint8_t(v);
  } else {
    for (int v = 0; v < 256; ++v) in[3 * v] = in[3 * v + 1] = in[3 * v + 2] = uint8_t(v);
  }
  const Lookup found = Find(Gray ? lyGray8 : lyBGR8, lyBGR8, Source, Display);
  if (found.State != Lookup::Usable) return false;
  found.X->Apply(in, Table, 256);
  for (int v = 0; v < 256; ++v) {
    const TRGB c = Table[v];
    if (std::abs(c.r - v) > 1 || std::abs(c.g - v) > 1 || std::abs(c.b - v) > 1) return true;
  }
  return false;  // an identity
}

bool IsNeutral(const TRGB (&Table)[256]) {
  for (const TRGB& c : Table)
    if (std::abs(c.r - c.g) > 1 || std::abs(c.g - c.b) > 1) return false;
  return true;
}

cmsColorSpaceSignature SpaceOf(std::span<const uint8_t> Profile) {
  ProfilePtr p = OpenProfile(Profile);
  return p ? cmsGetColorSpace(p.get()) : cmsColorSpaceSignature(0);
}

// Moves Picture's pixels into a picture of another format, keeping its alpha.
void ReplacePixels(TIEBitmap& Picture, TIEBitmap& Replacement) {
  std::unique_ptr<TIEBitmap> alpha =
      Picture.HasAlphaChannel() ? Picture.DetachAlphaChannel(false) : nullptr;
  Picture.Swap(Replacement);
  Replacement.FreeImage(true);
  if (alpha) Picture.ReplaceAlphaChannel(std::move(alpha));
}

bool ConvertGray8(TIEBitmap& Picture, std::span<const uint8_t> Source,
                  std::span<const uint8_t> Display) {
  const cmsColorSpaceSignature space = SpaceOf(Source);
  if (space != cmsSigGrayData && space != cmsSigRgbData) return false;
  TRGB table[256];
  if (!GrayTable(Source, Display, space == cmsSigGrayData, table)) return false;
  const int32_t w = Picture.Width();
  if (IsNeutral(table)) {
    uint8_t gray[256];
    for (int v = 0; v < 256; ++v) gray[v] = table[v].g;
    ForEachRow(Picture, [&](int32_t y) {
      uint8_t* row = Picture.GetScanline(y);
      if (row)
        for (int32_t x = 0; x < w; ++x) row[x] = gray[row[x]];
    });
    return true;
  }
  // A display whose gray is not neutral: the picture needs colour pixels.
  TIEBitmap rgb;
  rgb.SetLocation(Picture.Location());
  if (!rgb.Allocate(w, Picture.Height(), ie24RGB)) return false;
  for (int32_t y = 0; y < Picture.Height(); ++y) {
    const uint8_t* in = Picture.GetScanline(y);
    auto* out = reinterpret_cast<TRGB*>(rgb.GetScanline(y));
    if (in && out)
      for (int32_t x = 0; x < w; ++x) out[x] = table[in[x]];
  }
  ReplacePixels(Picture, rgb);
  return true;
}

bool ConvertGrayInRGB(TIEBitmap& Picture, std::span<const uint8_t> Source,
                      std::span<const uint8_t> Display) {
  // Readers expand gray files to three equal channels; one of them is enough.
  TRGB table[256];
  if (!GrayTable(Source, Display, true, table)) return false;
  const int32_t w = Picture.Width();
  const int32_t step = Picture.PixelFormat() == ie32RGB ? 4 : 3;
  ForEachRow(Picture, [&](int32_t y) {
    uint8_t* p = Picture.GetScanline(y);
    if (!p) return;
    for (int32_t x = 0; x < w; ++x, p += step) std::memcpy(p, &table[p[0]], 3);
  });
  return true;
}

bool ConvertPalette(TIEBitmap& Picture, std::span<const uint8_t> Source,
                    std::span<const uint8_t> Display) {
  const int32_t n = Picture.PaletteLength();
  if (n <= 0) return false;
  const Lookup found = Find(lyBGR8, lyBGR8, Source, Display);
  if (found.State != Lookup::Usable) return false;
  std::vector<TRGB> entries(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) entries[size_t(i)] = Picture.GetPalette(i);
  found.X->Apply(entries.data(), entries.data(), uint32_t(n));
  for (int32_t i = 0; i < n; ++i) Picture.SetPalette(i, entries[size_t(i)]);
  return true;
}

bool ConvertCMYK(TIEBitmap& Picture, std::span<const uint8_t> Source,
                 std::span<const uint8_t> Display) {
  // Ink has no meaning on a screen without a press profile: the built-in one
  // stands in for a file that has none, as it does everywhere else.
  const std::span<const uint8_t> ink =
      SpaceOf(Source) == cmsSigCmykData ? Source : IEBuiltinCMYKProfile();
  const Lookup found = Find(lyCMYKRev8, lyBGR8, ink, Display);
  if (found.State != Lookup::Usable) return false;
  const int32_t w = Picture.Width();
  TIEBitmap rgb;
  rgb.SetLocation(Picture.Location() == ieFile ? ieFile : ieMemory);
  if (!rgb.Allocate(w, Picture.Height(), ie24RGB)) return false;
  if (Picture.Location() == ieMemory && rgb.Location() == ieMemory) {
    ForEachRow(Picture, [&](int32_t y) {
      const uint8_t* in = Picture.GetScanline(y);
      uint8_t* out = rgb.GetScanline(y);
      if (in && out) found.X->Apply(in, out, uint32_t(w));
    });
  } else {
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    for (int32_t y = 0; y < Picture.Height(); ++y) {
      const uint8_t* in = Picture.GetScanline(y);
      if (!in) continue;
      std::memcpy(row.data(), in, row.size());
      if (uint8_t* out = rgb.GetScanline(y)) found.X->Apply(row.data(), out, uint32_t(w));
    }
  }
  ReplacePixels(Picture, rgb);
  return true;
}

}  // namespace

TIEChromaticities IESRGBChromaticities() {
  return {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
}

std::vector<uint8_t> IEMakeRGBProfile(const TIEChromaticities& P, const TIETransfer& T) {
  for (double y : {P.WhiteY, P.RedY, P.GreenY, P.BlueY})
    if (!(y > 0 && y <= 1)) return {};
  for (double x : {P.WhiteX, P.RedX, P.GreenX, P.BlueX})
    if (!(x >= 0 && x <= 1)) return {};
  std::unique_ptr<cmsToneCurve, CurveFree> curve;
  switch (T.Kind) {
    case ietfSRGB: {
      const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      curve.reset(cmsBuildParametricToneCurve(nullptr, 4, p));
      break;
    }
    case ietfBT709: {
      const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
      curve.reset(cmsBuildParametricToneCurve(nullptr, 4, p));
      break;
    }
    case ietfGamma:
      if (!(T.Gamma >= 0.1 && T.Gamma <= 10)) return {};
      curve.reset(cmsBuildGamma(nullptr, T.Gamma));
      break;
    case ietfLinear:
      curve.reset(cmsBuildGamma(nullptr, 1.0));
      break;
  }
  if (!curve) return {};
  const cmsCIExyY white{P.WhiteX, P.WhiteY, 1.0};
  const cmsCIExyYTRIPLE primaries{{P.RedX, P.RedY, 1.0}, {P.GreenX, P.GreenY, 1.0},
                                  {P.BlueX, P.BlueY, 1.0}};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  ProfilePtr profile(cmsCreateRGBProfile(&white, &primaries, curves));
  std::vector<uint8_t> bytes = profile ? SaveProfile(profile.get()) : std::vector<uint8_t>();
  // The header's creation time (ICC.1, 7.2.1) would make every build of the
  // same description different bytes, and so a different cache entry.
  if (bytes.size() >= 36) std::fill(bytes.begin() + 24, bytes.begin() + 36, uint8_t{0});
  return bytes;
}

const std::vector<uint8_t>& IESRGBProfile() {
  static const std::vector<uint8_t> bytes = [] {
    ProfilePtr p(cmsCreate_sRGBProfile());
    return SaveProfile(p.get());
  }();
  return bytes;
}

bool IEConvertToDisplay(TIEBitmap& Picture, std::span<const uint8_t> Source,
                        std::span<const uint8_t> Display) {
  if (Picture.Width() <= 0 || Picture.Height() <= 0) return false;
  const TIEPixelFormat pf = Picture.PixelFormat();
  // Untagged RGB on an sRGB display: nothing to do, and nothing to look up.
  if (Source.empty() && Display.empty() && pf != ieCMYK) return false;
  bool done = false;
  switch (pf) {
    case ie24RGB:
    case ie32RGB:
      if (SpaceOf(Source) == cmsSigGrayData)
        done = ConvertGrayInRGB(Picture, Source, Display);
      else
        done = ConvertRowsInPlace(Picture, pf == ie24RGB ? lyBGR8 : lyBGRA8, Source, Display);
      break;
    case ie48RGB:
      done = ConvertRowsInPlace(Picture, lyRGB16, Source, Display);
      break;
    case ie8g:
      done = ConvertGray8(Picture, Source, Display);
      break;
    case ie8p:
      done = ConvertPalette(Picture, Source, Display);
      break;
    case ieCMYK:
      done = ConvertCMYK(Picture, Source, Display);
      break;
    default:
      break;
  }
  // The pixels now hold display colours: nothing may apply a profile again.
  if (done) Picture.SetColorProfile(nullptr);
  return done;
}

int64_t IEDisplayTransformsBuilt() { return Cache().Built; }

void IEClearDisplayTransformCache() {
  std::lock_guard<std::mutex> lock(Cache().Lock);
  Cache().Entries.clear();
}
