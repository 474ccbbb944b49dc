// The resamplers. Every routine reads its source one row at a time through a
// TRowSource, which hands out the bitmap's own row where rows stay valid and
// may be read from several threads (memory and TBitmap storage) and a copy
// where they do not (file storage, 1-bit rows widened to bytes).
#include "bitmap/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <type_traits>
#include <vector>

#include "bitmap/pixelrules.h"
#include "common/parallel.h"
#include "common/platform.h"
#include "common/settings.h"

namespace {

using iepixel::RoundSat;
using iepixel::TruncSat;

int64_t Floor(double v) { return TruncSat(std::floor(v)); }
int64_t Ceil(double v) { return TruncSat(std::ceil(v)); }
template <class I>
I Clamp(I v, I lo, I hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

TIEBitmap* Underlying(TIEBaseBitmap& b) {
  if (auto* bm = dynamic_cast<TIEBitmap*>(&b)) return bm;
  if (auto* v = dynamic_cast<TIEVirtualClippedBitmap*>(&b)) return &v->Source();
  return nullptr;
}

// Rows of a bitmap in file storage share one live row, so such a bitmap is
// read by one thread, and a copy is kept of every row needed at once.
bool RowsShareable(TIEBaseBitmap& b) {
  TIEBitmap* u = Underlying(b);
  return u && u->Location() != ieFile;
}

// Eight bytes of 0 or 255 for each value of a byte of 1-bit pixels, most
// significant bit first: a row is widened a byte at a time.
struct TBitsToBytes {
  uint8_t Bytes[256][8];
  TBitsToBytes() {
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 8; ++b) Bytes[v][b] = (v & (0x80 >> b)) ? 255 : 0;
  }
};

// Rows of a source as samples of type T, N per pixel, from column First on
// for Count columns (the whole row by default): index 0 of a row handed out
// is column First.
template <class T>
class TRowSource {
 public:
  TRowSource(TIEBaseBitmap& B, int32_t N, int32_t First = 0, int32_t Count = -1)
      : fB(B), fFirst(First), fCount(Count < 0 ? B.GetWidth() - First : Count), fN(N),
        fBits(B.GetBitCount() == 1), fDirect(RowsShareable(B)) {}
  // The row, valid while Scratch lives and is not reused (and, for the
  // bitmap's own rows, while the bitmap does not change).
  const T* Row(int32_t y, std::vector<T>& Scratch) const {
    const uint8_t* p = fB.GetScanline(y);
    if (fBits) {
      static const TBitsToBytes widen;
      Scratch.resize(static_cast<size_t>(fCount));
      T* d = Scratch.data();
      int32_t x = fFirst;
      const int32_t end = fFirst + fCount;
      for (; x < end && (x & 7); ++x) *d++ = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      for (; x + 8 <= end; x += 8, d += 8) {
        if constexpr (sizeof(T) == 1)
          std::memcpy(d, widen.Bytes[p[x >> 3]], 8);
        else
          for (int b = 0; b < 8; ++b) d[b] = widen.Bytes[p[x >> 3]][b];
      }
      for (; x < end; ++x) *d++ = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      return Scratch.data();
    }
    const T* row = reinterpret_cast<const T*>(p) + static_cast<size_t>(fFirst) * fN;
    if (fDirect) return row;
    Scratch.resize(static_cast<size_t>(fCount) * fN);
    std::memcpy(Scratch.data(), row, Scratch.size() * sizeof(T));
    return Scratch.data();
  }
  bool Shareable() const { return fDirect; }
  // Samples in a row handed out.
  size_t Samples() const { return static_cast<size_t>(fCount) * fN; }

 private:
  TIEBaseBitmap& fB;
  int32_t fFirst, fCount, fN;
  bool fBits, fDirect;
};

// Dest row y from N samples per pixel: stored as they are, or, for an ie24RGB
// Dest fed from one channel (1-bit sources), as gray.
template <class T>
void WriteRow(TIEBitmap& D, int32_t y, const T* v, int32_t DW, int32_t N) {
  uint8_t* d = D.GetScanline(y);
  if (N == 1 && D.PixelFormat() == ie24RGB) {
    for (int32_t x = 0; x < DW; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = static_cast<uint8_t>(v[x]);
    return;
  }
  std::memcpy(d, v, static_cast<size_t>(DW) * N * sizeof(T));
}

// Runs Band(first, last) over the rows 0 .. Rows - 1 in Pieces consecutive
// blocks of Rows div Pieces rows (the last takes the remainder) on the shared
// pool, the caller's thread included; Pieces also bounds the threads at work.
// Cutting a pass into a few pieces per thread, which the threads take in
// turn, keeps a thread that falls behind on a busy machine from holding up
// the whole pass.
template <class F>
void ForBlocks(int32_t Rows, int32_t Pieces, F&& Band) {
  Pieces = std::max(1, std::min(Pieces, Rows));
  if (Pieces == 1) {
    Band(0, Rows - 1);
    return;
  }
  const int32_t per = Rows / Pieces;
  IEParallelFor(Pieces, [&](int32_t i) {
    const int32_t first = i * per;
    const int32_t last = i == Pieces - 1 ? Rows - 1 : first + per - 1;
    try {
      Band(first, last);
    } catch (...) {
      // A block that cannot get its buffers leaves its rows as they were.
    }
  });
}

// Pieces for the passes other than the kernel's horizontal one: four per
// core when source and destination can be shared and the job is large enough
// to pay, as a picture drawn smaller in the window must arrive at once. A
// setting of one thread for image processing keeps every pass on the caller.
int32_t BandPieces(TIEBaseBitmap& S, TIEBitmap& D, int64_t Work) {
  if (IEGlobalSettings().ImageProcMaxThreads <= 1) return 1;
  if (!RowsShareable(S) || D.Location() == ieFile || Work < (int64_t{1} << 18)) return 1;
  return 4 * IEParallelThreads();
}

// ---------------------------------------------------------------------------
// Kernel resampler

struct TContributors {
  // Entries Start[i] .. Start[i + 1] - 1 belong to destination index i.
  std::vector<int32_t> Start, Pixel, Weight, Total;
};

TContributors BuildContributors(int32_t S, int32_t D, double scale, TResampleFilter F) {
  TContributors c;
  const double fw = IEFilterSupport(F);
  c.Start.reserve(static_cast<size_t>(D) + 1);
  c.Total.reserve(static_cast<size_t>(D));
  for (int32_t i = 0; i < D; ++i) {
    c.Start.push_back(static_cast<int32_t>(c.Pixel.size()));
    int64_t total = 0;
    const auto add = [&](int64_t j, int64_t w) {
      if (w == 0) return;
      int64_t n = j < 0 ? -j : (j >= S ? int64_t{2} * S - j - 1 : j);
      n = Clamp<int64_t>(n, 0, S - 1);
      c.Pixel.push_back(static_cast<int32_t>(n));
      c.Weight.push_back(static_cast<int32_t>(w));
      total += w;
    };
    if (scale < 1) {
      const double width = fw / scale, fscale = 1 / scale, center = i / scale;
      for (int64_t j = Floor(center - width); j <= Ceil(center + width); ++j)
        add(j, RoundSat(IEFilterKernel(F, (center - j) / fscale) * 256 / fscale));
    } else {
      const double center = i / scale;
      for (int64_t j = Floor(center - fw); j <= Ceil(center + fw); ++j)
        add(j, RoundSat(IEFilterKernel(F, center - j) * 256));
    }
    c.Total.push_back(static_cast<int32_t>(total));
  }
  c.Start.push_back(static_cast<int32_t>(c.Pixel.size()));
  return c;
}

double KernelScale(int32_t S, int32_t D) {
  return (S == 1 || D == 1) ? static_cast<double>(D) / S : static_cast<double>(D - 1) / (S - 1);
}

inline int32_t DivClamp(int32_t sum, int32_t total, int32_t maxv) {
  // For a total of 256 the shift gives the truncating division's result
  // wherever it is not clamped to 0 anyway (negative sums).
  const int32_t q = total == 256 ? sum >> 8 : sum / total;
  return q < 0 ? 0 : (q > maxv ? maxv : q);
}

// SW x SH source of N channels into DW x DH: horizontal pass into a work raster
// of DW x SH on HorizThreads threads, then the vertical pass.
template <class T, int N>
void KernelResample(TIEBaseBitmap& S, TIEBitmap& D, TResampleFilter F, int32_t maxv,
                    int32_t HorizThreads) {
  const int32_t SW = S.GetWidth(), SH = S.GetHeight(), DW = D.Width(), DH = D.Height();
  const TRowSource<T> src(S, S.GetBitCount() == 1 ? 1 : N);
  const TContributors cx = BuildContributors(SW, DW, KernelScale(SW, DW), F);
  const TContributors cy = BuildContributors(SH, DH, KernelScale(SH, DH), F);
  const size_t workRow = static_cast<size_t>(DW) * N;
  std::vector<T> work(workRow * SH);

  ForBlocks(SH, HorizThreads, [&](int32_t first, int32_t last) {
    std::vector<T> scratch;
    for (int32_t y = first; y <= last; ++y) {
      const T* s = src.Row(y, scratch);
      T* w = work.data() + workRow * y;
      for (int32_t i = 0; i < DW; ++i) {
        // The weights of a list add up to about 256 in magnitude (twice that
        // for the kernels with negative lobes), so 32 bits hold any sum of
        // 16-bit samples.
        int32_t sum[N] = {};
        for (int32_t k = cx.Start[i]; k < cx.Start[i + 1]; ++k) {
          const T* p = s + static_cast<size_t>(cx.Pixel[k]) * N;
          const int32_t wt = cx.Weight[k];
          for (int c = 0; c < N; ++c) sum[c] += wt * p[c];
        }
        const int32_t t = cx.Total[i] == 0 ? 256 : cx.Total[i];
        for (int c = 0; c < N; ++c) w[i * N + c] = static_cast<T>(DivClamp(sum[c], t, maxv));
      }
    }
  });

  // The vertical pass reads the finished work raster only, so its rows may be
  // produced on as many threads as the destination allows.
  const int32_t vpieces = HorizThreads > 1 ? BandPieces(S, D, int64_t{DW} * DH * 8) : 1;
  ForBlocks(DH, vpieces, [&](int32_t first, int32_t last) {
    std::vector<int32_t> acc(workRow);
    std::vector<T> out(workRow);
    for (int32_t y = first; y <= last; ++y) {
      std::fill(acc.begin(), acc.end(), 0);
      for (int32_t k = cy.Start[y]; k < cy.Start[y + 1]; ++k) {
        const T* r = work.data() + workRow * Clamp(cy.Pixel[k], 0, SH - 1);
        const int32_t wt = cy.Weight[k];
        for (size_t e = 0; e < workRow; ++e) acc[e] += wt * r[e];
      }
      const int32_t t = cy.Total[y] == 0 ? 256 : cy.Total[y];
      for (size_t e = 0; e < workRow; ++e) out[e] = static_cast<T>(DivClamp(acc[e], t, maxv));
      WriteRow(D, y, out.data(), DW, N);
    }
  });
}

// ---------------------------------------------------------------------------
// Fast linear

// Columns and rows a linear pass computes.
struct TSpan {
  int32_t First, Last;
};

struct TLinearAxis {
  std::vector<int32_t> x0, x1;
  std::vector<double> f;
};

// Gray selects the variant of the one-channel resamplers, which rounds rather
// than truncates the source positions and keeps the box's last pixel.
TLinearAxis LinearAxis(int32_t S, int32_t D, double a, bool Gray) {
  TLinearAxis ax;
  ax.x0.resize(D);
  ax.x1.resize(D);
  ax.f.resize(D);
  for (int32_t i = 0; i < D; ++i) {
    const double p = i / a;
    const int64_t x0 = std::min<int64_t>(Gray ? RoundSat(p) : TruncSat(p), S - 1);
    ax.x0[i] = static_cast<int32_t>(x0);
    ax.f[i] = p - x0;
    const double next = std::min(i + 1, D - 1) / a + 1e-10;
    int64_t x1 = Gray ? RoundSat(next) : std::max(x0, TruncSat(next) - 1);
    ax.x1[i] = static_cast<int32_t>(Clamp<int64_t>(x1, x0, S - 1));
  }
  return ax;
}

template <class T, int N>
void FastLinear(TIEBaseBitmap& S, TIEBitmap& D, const TRect* Upd, bool Gray, int32_t maxv) {
  const int32_t SW = S.GetWidth(), SH = S.GetHeight(), DW = D.Width(), DH = D.Height();
  const double a = static_cast<double>(DW) / SW, b = static_cast<double>(DH) / SH;
  const TRowSource<T> src(S, N);
  if (a == 1 && b == 1) {
    std::vector<T> scratch;
    for (int32_t y = 0; y < SH; ++y) WriteRow(D, y, src.Row(y, scratch), DW, N);
    return;
  }
  const int64_t ox = (!Gray && a > 1) ? RoundSat(a * 0.5 - 0.5) : 0;
  const int64_t oy = (!Gray && b > 1) ? RoundSat(b * 0.5 - 0.5) : 0;
  const TLinearAxis hx = LinearAxis(SW, DW, a, Gray);
  TSpan cols{0, DW - 1}, rows{0, DH - 1};
  if (Upd && !(Upd->Left == 0 && Upd->Top == 0 && Upd->Right == -1 && Upd->Bottom == -1)) {
    cols = {Clamp(Upd->Left, 0, DW - 1), Clamp(Upd->Right, 0, DW - 1)};
    rows = {Clamp(Upd->Top, 0, DH - 1), Clamp(Upd->Bottom, 0, DH - 1)};
    if (cols.Last < cols.First || rows.Last < rows.First) return;
  }
  const int32_t n = cols.Last - cols.First + 1;

  // The horizontal pass of source row r over the chosen columns.
  const auto horiz = [&](const T* p, int32_t* out) {
    for (int32_t x = cols.First; x <= cols.Last; ++x) {
      int32_t* o = out + static_cast<size_t>(x - cols.First) * N;
      if (a > 1) {
        const int64_t k = std::max<int64_t>(0, x - ox);
        const int32_t u = hx.x0[k], u1 = std::min(u + 1, SW - 1);
        const double w = hx.f[k];
        for (int c = 0; c < N; ++c) {
          const double pu = p[u * N + c];
          int64_t v = RoundSat(pu + w * (p[u1 * N + c] - pu));
          if (Gray) v = Clamp<int64_t>(v, 0, maxv);
          o[c] = static_cast<int32_t>(v);
        }
      } else {
        const int32_t x0 = hx.x0[x], x1 = hx.x1[x];
        int64_t sum[N] = {};
        for (int32_t u = x0; u <= x1; ++u)
          for (int c = 0; c < N; ++c) sum[c] += p[u * N + c];
        for (int c = 0; c < N; ++c) o[c] = static_cast<int32_t>(sum[c] / (x1 - x0 + 1));
      }
    }
  };

  const int32_t nrows = rows.Last - rows.First + 1;
  ForBlocks(nrows, BandPieces(S, D, int64_t{n} * nrows * 4), [&](int32_t first, int32_t last) {
    std::vector<T> scratch;
    std::vector<int32_t> h0(static_cast<size_t>(n) * N), h1(h0.size()), tmp(h0.size());
    int32_t r0 = -1, r1 = -1;  // source rows held in h0 and h1
    std::vector<int64_t> acc(h0.size());
    std::vector<T> line(static_cast<size_t>(DW) * N);
    for (int32_t y = rows.First + first; y <= rows.First + last; ++y) {
      uint8_t* drow = D.GetScanline(y);
      if (b > 1) {
        const double t = (y - oy) / b;
        const int32_t u = static_cast<int32_t>(Clamp<int64_t>(TruncSat(t), 0, SH - 1));
        const double w = t - u;
        const int32_t u1 = u + 1 < SH ? u + 1 : u;
        if (r0 != u) {
          if (r1 == u) {
            std::swap(h0, h1);
            std::swap(r0, r1);
          } else {
            horiz(src.Row(u, scratch), h0.data());
            r0 = u;
          }
        }
        if (r1 != u1) {
          horiz(src.Row(u1, scratch), h1.data());
          r1 = u1;
        }
        for (size_t e = 0; e < h0.size(); ++e) {
          const double A = h0[e];
          line[e] = static_cast<T>(Clamp<int64_t>(RoundSat(A + (h1[e] - A) * w), 0, maxv));
        }
      } else {
        int64_t q0, q1;
        if (Gray) {
          q0 = RoundSat(y / b);
          q1 = RoundSat(std::min(y + 1, DH - 1) / b);
        } else {
          q0 = TruncSat(y / b);
          q1 = std::max(q0, TruncSat(std::min(y + 1, DH - 1) / b) - 1);
        }
        q0 = Clamp<int64_t>(q0, 0, SH - 1);
        q1 = Clamp<int64_t>(q1, q0, SH - 1);
        std::fill(acc.begin(), acc.end(), 0);
        for (int64_t r = q0; r <= q1; ++r) {
          horiz(src.Row(static_cast<int32_t>(r), scratch), tmp.data());
          for (size_t e = 0; e < acc.size(); ++e) acc[e] += tmp[e];
        }
        const int64_t cnt = q1 - q0 + 1;
        for (size_t e = 0; e < acc.size(); ++e)
          line[e] = static_cast<T>(Clamp<int64_t>(acc[e] / cnt, 0, maxv));
      }
      std::memcpy(drow + static_cast<size_t>(cols.First) * N * sizeof(T), line.data(),
                  static_cast<size_t>(n) * N * sizeof(T));
    }
  });
}

// ---------------------------------------------------------------------------
// Area interpolator

struct TSegment {
  int32_t Src;   // source pixel
  double T;      // position inside it where the segment is sampled
  double Len;    // length in source units
  bool Done;     // completes a destination pixel
};

// The walk of one axis from 0 in source units: a segment ends at the next
// destination boundary or the next source boundary, whichever comes first.
std::vector<TSegment> AreaWalk(int32_t S, int32_t D) {
  std::vector<TSegment> segs;
  segs.reserve(static_cast<size_t>(S) + D);
  const double g = static_cast<double>(S) / D;
  double d = 0, start = 0;
  int32_t i = 0, done = 0;
  while (done < D) {
    // The last source pixel always closes the pixels still open, whatever the
    // rounding of the boundaries summed so far.
    if (d + g <= i + 1 + 0.0001 || i >= S - 1) {
      const double end = d + g;
      segs.push_back({i, end - i, end - start, true});
      d = end;
      start = end;
      ++done;
    } else {
      const double end = i + 1;
      segs.push_back({i, 1.0, end - start, false});
      start = end;
      ++i;
    }
  }
  return segs;
}

inline double CubicK(double d) {
  const double a = std::fabs(d);
  if (a <= 1) return a * a * a - 2 * d * d + 1;
  return -a * a * a + 5 * d * d - 8 * a + 4;
}
inline double Cubic(double m1, double p0, double p1, double p2, double t, double maxv) {
  const double v = m1 * CubicK(t + 1) + p0 * CubicK(t) + p1 * CubicK(t - 1) + p2 * CubicK(t - 2);
  return Clamp(v, 0.0, maxv);
}

// The area reduction every reducing path shares: each destination pixel is
// a sum of source pixels with weights that separate into one list of taps
// per axis. The taps are the area walk's (both axes reducing: the exact area
// average, computed in two passes in place of the walk's pairs of segments),
// a kernel's (whose negative lobes the clamp absorbs) or the 1-bit box's
// whole-bit windows. It is the case of every picture shown smaller than its
// size, which must arrive at once when the view comes to rest.
template <class A>
struct TAreaTaps {
  // Entries Start[i] .. Start[i + 1] - 1 belong to destination index i.
  std::vector<int32_t> Start, Src;
  std::vector<A> W;
};

template <class A>
TAreaTaps<A> AreaTaps(const std::vector<TSegment>& Segs, int32_t S, double g) {
  TAreaTaps<A> t;
  t.Start.push_back(0);
  for (const TSegment& s : Segs) {
    t.Src.push_back(std::min(s.Src, S - 1));
    t.W.push_back(static_cast<A>(s.Len / g));
    if (s.Done) t.Start.push_back(static_cast<int32_t>(t.Src.size()));
  }
  return t;
}

// Round to nearest, ties to even, for |v| below 2^22 (float) or 2^51
// (double): the addition rounds in the default rounding mode, without a
// library call per value.
inline float RoundHalfEven(float v) {
  constexpr float kShift = 12582912.0f;  // 1.5 * 2^23
  return (v + kShift) - kShift;
}
inline double RoundHalfEven(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return (v + kShift) - kShift;
}

// V = sum of W[k] x P[k] over Taps rows of N samples: the bulk of a
// reduction, as every source row passes through it a few times. A stretch of
// the row at a time, so that the sums stay in the first-level cache while
// every row adds in.
template <class T, class A>
inline __attribute__((always_inline)) void WeightedRowsOf(A* V, const T* const* P, const A* W,
                                                          int32_t Taps, size_t N) {
  constexpr size_t kStretch = 8192 / sizeof(A);
  for (size_t at = 0; at < N; at += kStretch) {
    const size_t n = std::min(kStretch, N - at);
    A* v = V + at;
    const T* p0 = P[0] + at;
    const A w0 = W[0];
    for (size_t e = 0; e < n; ++e) v[e] = w0 * p0[e];
    for (int32_t k = 1; k < Taps; ++k) {
      const T* p = P[k] + at;
      const A w = W[k];
      for (size_t e = 0; e < n; ++e) v[e] += w * p[e];
    }
  }
}

// Compiled also for AVX2, chosen at load time where the processor has it;
// without fused multiply-add either way, so every processor computes the
// same values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define GS_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GS_AVX2_CLONES
#endif
GS_AVX2_CLONES void WeightedRows(float* V, const uint8_t* const* P, const float* W, int32_t Taps,
                                 size_t N) {
  WeightedRowsOf(V, P, W, Taps, N);
}
GS_AVX2_CLONES void WeightedRows(double* V, const uint8_t* const* P, const double* W,
                                 int32_t Taps, size_t N) {
  WeightedRowsOf(V, P, W, Taps, N);
}
GS_AVX2_CLONES void WeightedRows(double* V, const uint16_t* const* P, const double* W,
                                 int32_t Taps, size_t N) {
  WeightedRowsOf(V, P, W, Taps, N);
}
#undef GS_AVX2_CLONES

// Four sums in one register; a pixel of three or four channels is added in
// one step. Loads and stores go through memcpy, so alignment does not matter.
typedef float TFloat4 __attribute__((vector_size(16)));
typedef double TDouble4 __attribute__((vector_size(32)));

// Sums in A: single precision for 8-bit samples, where it holds every value
// to well within a rounding tie and is twice as fast; double for 16-bit
// samples, whose levels single precision would not hold, and for sums that
// must stay exact counts. Rows first: the source rows of each destination row
// are summed with their weights along the whole row, a loop the compiler
// vectorises, and only the destination rows then pass horizontally.
// Finish(Sums, y, Out) turns destination row y's DW x N sums into samples.
// Src of tx counts from the first column Source hands out.
template <class T, class A, int N, class F>
void AreaReduce(TIEBaseBitmap& S, const TRowSource<T>& Source, TIEBitmap& D,
                const TAreaTaps<A>& tx, const TAreaTaps<A>& ty, F&& Finish) {
  const int32_t DW = D.Width(), DH = D.Height();
  const size_t sn = Source.Samples(), dn = static_cast<size_t>(DW) * N;
  using TVec4 = std::conditional_t<std::is_same_v<A, float>, TFloat4, TDouble4>;
  const int64_t work = static_cast<int64_t>(sn / N) * static_cast<int64_t>(ty.Src.size());
  ForBlocks(DH, BandPieces(S, D, work), [&](int32_t first, int32_t last) {
    // One sum of room after each row: a three-channel pixel is read and
    // written as four.
    std::vector<A> v(sn + 1, A(0)), h(dn + 1, A(0));
    std::vector<T> out(dn);
    std::vector<std::vector<T>> scratch;
    std::vector<const T*> rows;
    for (int32_t y = first; y <= last; ++y) {
      A* vp = v.data();
      const int32_t taps = ty.Start[y + 1] - ty.Start[y];
      if (static_cast<int32_t>(scratch.size()) < taps) scratch.resize(static_cast<size_t>(taps));
      rows.resize(static_cast<size_t>(taps));
      for (int32_t k = 0; k < taps; ++k)
        rows[k] = Source.Row(ty.Src[ty.Start[y] + k], scratch[k]);
      if (taps > 0)
        WeightedRows(vp, rows.data(), ty.W.data() + ty.Start[y], taps, sn);
      else
        std::fill(v.begin(), v.end(), A(0));
      A* hp = h.data();
      for (int32_t i = 0; i < DW; ++i) {
        if constexpr (N == 3 || N == 4) {
          TVec4 sum = {0, 0, 0, 0};
          for (int32_t k = tx.Start[i]; k < tx.Start[i + 1]; ++k) {
            TVec4 q;
            std::memcpy(&q, vp + static_cast<size_t>(tx.Src[k]) * N, sizeof q);
            sum += tx.W[k] * q;
          }
          std::memcpy(hp + static_cast<size_t>(i) * N, &sum, sizeof sum);
        } else {
          A sum[N] = {};
          for (int32_t k = tx.Start[i]; k < tx.Start[i + 1]; ++k) {
            const A* q = vp + static_cast<size_t>(tx.Src[k]) * N;
            for (int c = 0; c < N; ++c) sum[c] += tx.W[k] * q[c];
          }
          for (int c = 0; c < N; ++c) hp[static_cast<size_t>(i) * N + c] = sum[c];
        }
      }
      Finish(static_cast<const A*>(hp), y, out.data());
      WriteRow(D, y, out.data(), DW, N);
    }
  });
}

// Averages, rounded and clamped to the samples' range.
template <class T, class A>
auto RoundedTo(int32_t Count) {
  return [Count](const A* v, int32_t, T* out) {
    constexpr A kMax = sizeof(T) == 1 ? A(255) : A(65535);
    for (int32_t e = 0; e < Count; ++e)
      out[e] = static_cast<T>(std::min(std::max(RoundHalfEven(v[e]), A(0)), kMax));
  };
}

// The exact area average of both axes reducing, on the walk's segments.
template <class T, int N>
void AreaAverage(TIEBaseBitmap& S, TIEBitmap& D, const std::vector<TSegment>& hs,
                 const std::vector<TSegment>& vs) {
  using A = std::conditional_t<sizeof(T) == 1, float, double>;
  const int32_t SW = S.GetWidth(), SH = S.GetHeight();
  AreaReduce<T, A, N>(S, TRowSource<T>(S, N), D,
                      AreaTaps<A>(hs, SW, static_cast<double>(SW) / D.Width()),
                      AreaTaps<A>(vs, SH, static_cast<double>(SH) / D.Height()),
                      RoundedTo<T, A>(D.Width() * N));
}

// The taps of a reduction from S to D pixels without aliasing: a box over the
// whole factor k = floor(S / 2D) (so that what it leaves is at least twice the
// target), then kernel F at the remaining ratio, pixel centres aligned. Both
// steps composed into one list over source pixels: the box costs nothing
// extra, and the kernel's taps stay few however large the reduction.
TAreaTaps<float> ReduceTaps(int32_t S, int32_t D, TResampleFilter F) {
  const int32_t k = std::max<int32_t>(1, S / (2 * D));
  const int32_t I = (S + k - 1) / k;  // box pixels; the last may hold fewer
  const double ratio = static_cast<double>(I) / D;
  const double support = IEFilterSupport(F) * std::max(1.0, ratio);
  TAreaTaps<float> t;
  t.Start.push_back(0);
  std::vector<std::pair<int32_t, double>> w;
  for (int32_t i = 0; i < D; ++i) {
    const double center = (i + 0.5) * ratio - 0.5;
    const int64_t lo = Floor(center - support), hi = Ceil(center + support);
    w.clear();
    double total = 0;
    for (int64_t m = lo; m <= hi; ++m) {
      const double kw = IEFilterKernel(F, (m - center) / std::max(1.0, ratio));
      if (kw == 0) continue;
      // Past the edges the picture is taken as mirrored.
      const int64_t mm =
          Clamp<int64_t>(m < 0 ? -m - 1 : (m >= I ? 2 * int64_t{I} - m - 1 : m), 0, I - 1);
      const int32_t j0 = static_cast<int32_t>(mm * k), j1 = std::min<int32_t>(S, j0 + k);
      for (int32_t j = j0; j < j1; ++j) w.emplace_back(j, kw / (j1 - j0));
      total += kw;
    }
    std::sort(w.begin(), w.end());
    for (size_t e = 0; e < w.size(); ++e) {
      if (!t.Src.empty() && static_cast<int32_t>(t.Src.size()) > t.Start.back() &&
          t.Src.back() == w[e].first) {
        t.W.back() += static_cast<float>(w[e].second / total);
        continue;
      }
      t.Src.push_back(w[e].first);
      t.W.push_back(static_cast<float>(w[e].second / total));
    }
    t.Start.push_back(static_cast<int32_t>(t.Src.size()));
  }
  return t;
}

template <class T, int N>
void AreaResample(TIEBaseBitmap& S, TIEBitmap& D, TIEBaseBitmap* Alpha, bool Bicubic,
                  int32_t maxv) {
  const int32_t SW = S.GetWidth(), SH = S.GetHeight(), DW = D.Width(), DH = D.Height();
  const double gx = static_cast<double>(SW) / DW, gy = static_cast<double>(SH) / DH;
  const bool ex = gx < 1, ey = gy < 1;
  const std::vector<TSegment> hs = AreaWalk(SW, DW), vs = AreaWalk(SH, DH);
  if (!ex && !ey) {
    AreaAverage<T, N>(S, D, hs, vs);
    return;
  }
  const TRowSource<T> src(S, N);
  const bool useAlpha = Alpha && !Bicubic && N == 3 && sizeof(T) == 1 && ex && ey &&
                        Alpha->GetWidth() == SW && Alpha->GetHeight() == SH;
  const TRowSource<uint8_t> alphaSrc(useAlpha ? *Alpha : S, 1);
  const double inv = 1 / (gx * gy), mx = maxv;
  const auto col = [&](int64_t c) { return static_cast<size_t>(Clamp<int64_t>(c, 0, SW - 1)) * N; };
  const auto rowIx = [&](int64_t r) { return static_cast<int32_t>(Clamp<int64_t>(r, 0, SH - 1)); };

  // First vertical segment of each destination row, so that bands of rows can
  // be produced independently with the walk's own arithmetic.
  std::vector<size_t> rowStart(static_cast<size_t>(DH) + 1, vs.size());
  for (size_t k = 0, r = 0; k < vs.size() && r < static_cast<size_t>(DH); ++k) {
    if (k == 0 || vs[k - 1].Done) rowStart[r++] = k;
  }
  rowStart[DH] = vs.size();

  ForBlocks(DH, BandPieces(S, D, int64_t{SW} * SH), [&](int32_t first, int32_t last) {
    std::vector<double> acc(static_cast<size_t>(DW) * N);
    std::vector<T> out(acc.size());
    std::vector<T> sc[4];
    std::vector<uint8_t> asc[2];
    for (int32_t y = first; y <= last; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (size_t k = rowStart[y]; k < rowStart[y + 1]; ++k) {
        const TSegment& v = vs[k];
        const int32_t j = v.Src;
        const double ay = v.Len, ty = v.T;
        const T* r0 = src.Row(rowIx(j), sc[1]);
        const T* rm = nullptr;
        const T* r1 = nullptr;
        const T* r2 = nullptr;
        if (ey) {
          r1 = src.Row(rowIx(j + 1), sc[2]);
          if (Bicubic) {
            rm = src.Row(rowIx(j - 1), sc[0]);
            r2 = src.Row(rowIx(j + 2), sc[3]);
          }
        }
        const uint8_t* a0 = useAlpha ? alphaSrc.Row(rowIx(j), asc[0]) : nullptr;
        const uint8_t* a1 = useAlpha ? alphaSrc.Row(rowIx(j + 1), asc[1]) : nullptr;
        size_t dx = 0;
        for (const TSegment& h : hs) {
          const int32_t l = h.Src;
          const double ax = h.Len, tx = h.T;
          double* o = acc.data() + dx;
          const size_t cl = col(l), cr = col(int64_t{l} + 1);
          if (!Bicubic) {
            if (ex && !ey) {
              for (int c = 0; c < N; ++c)
                o[c] += ax * ay * ((1 - tx) * r0[cl + c] + tx * r0[cr + c]);
            } else if (!ex && ey) {
              for (int c = 0; c < N; ++c)
                o[c] += ax * ay * ((1 - ty) * r0[cl + c] + ty * r1[cl + c]);
            } else {
              const T* q[4] = {r0 + cl, r0 + cr, r1 + cl, r1 + cr};
              if (useAlpha) {
                const uint8_t al[4] = {a0[cl / N], a0[cr / N], a1[cl / N], a1[cr / N]};
                const uint8_t lo = std::min({al[0], al[1], al[2], al[3]});
                if (!(al[0] == al[1] && al[1] == al[2] && al[2] == al[3])) {
                  // Colours of more transparent neighbours must not bleed in.
                  int pick = 0;
                  for (int n = 0; n < 4; ++n)
                    if (al[n] > lo) pick = n;
                  q[0] = q[1] = q[2] = q[3] = q[pick];
                }
              }
              for (int c = 0; c < N; ++c)
                o[c] += ax * ay *
                        ((1 - ty) * ((1 - tx) * q[0][c] + tx * q[1][c]) +
                         ty * ((1 - tx) * q[2][c] + tx * q[3][c]));
            }
          } else {
            const size_t cm = col(int64_t{l} - 1), c2 = col(int64_t{l} + 2);
            if (ex && !ey) {
              for (int c = 0; c < N; ++c)
                o[c] += ax * ay * Cubic(r0[cm + c], r0[cl + c], r0[cr + c], r0[c2 + c], tx, mx);
            } else if (!ex && ey) {
              for (int c = 0; c < N; ++c)
                o[c] += ax * ay * Cubic(rm[cl + c], r0[cl + c], r1[cl + c], r2[cl + c], ty, mx);
            } else {
              for (int c = 0; c < N; ++c) {
                double e[4];
                const T* rs[4] = {rm, r0, r1, r2};
                for (int n = 0; n < 4; ++n)
                  e[n] = static_cast<double>(RoundSat(
                      Cubic(rs[n][cm + c], rs[n][cl + c], rs[n][cr + c], rs[n][c2 + c], tx, mx)));
                o[c] += ax * ay * Cubic(e[0], e[1], e[2], e[3], ty, mx);
              }
            }
          }
          if (h.Done) dx += N;
        }
      }
      for (size_t e = 0; e < acc.size(); ++e)
        out[e] = static_cast<T>(Clamp<int64_t>(RoundSat(acc[e] * inv), 0, maxv));
      WriteRow(D, y, out.data(), DW, N);
    }
  });
}

// ---------------------------------------------------------------------------
// Projections and the 1-bit paths

// Source ie24RGB or ie1g into Dest (ie1g, its size): black wins (BW) or white wins.
void Project(TIEBaseBitmap& S, TIEBitmap& D, bool BlackWins) {
  const int32_t SW = S.GetWidth(), SH = S.GetHeight(), DW = D.Width(), DH = D.Height();
  const bool bits = S.GetBitCount() == 1;
  std::vector<int32_t> c(DW);
  for (int32_t k = 0; k < DW; ++k)
    c[k] =
        static_cast<int32_t>(Clamp<int64_t>(TruncSat(static_cast<double>(SW) / DW * k), 0, SW - 1));
  const double bq = static_cast<double>(SH) / DH;
  std::vector<uint8_t> hit(SW), any(DW);
  std::vector<uint8_t> copy;
  for (int32_t j = 0; j < DH; ++j) {
    const int64_t ra = j == 0 ? 0 : Clamp<int64_t>(TruncSat(bq * (j - 1)), 0, SH - 1);
    const int64_t rb = j == 0 ? 0 : Clamp<int64_t>(TruncSat(bq * j), ra, SH - 1);
    std::fill(any.begin(), any.end(), 0);
    for (int64_t r = ra; r <= rb; ++r) {
      const uint8_t* p = S.GetScanline(static_cast<int32_t>(r));
      for (int32_t x = 0; x < SW; ++x) {
        if (bits) {
          const bool set = p[x >> 3] & (0x80 >> (x & 7));
          hit[x] = BlackWins ? !set : set;
        } else {
          const uint8_t* q = p + 3 * x;
          hit[x] = BlackWins ? (q[0] < 128 && q[1] < 128 && q[2] < 128)
                             : (q[0] > 128 && q[1] > 128 && q[2] > 128);
        }
      }
      for (int32_t k = 0; k < DW; ++k) {
        const int32_t xa = k == 0 ? 0 : c[k - 1], xb = k == 0 ? 0 : c[k];
        for (int32_t x = xa; x <= xb && !any[k]; ++x) any[k] = hit[x];
      }
    }
    uint8_t* d = D.GetScanline(j);
    std::memset(d, BlackWins ? 0xFF : 0x00, static_cast<size_t>((DW + 7) / 8));
    for (int32_t k = 0; k < DW; ++k)
      if (any[k]) {
        if (BlackWins)
          d[k >> 3] &= static_cast<uint8_t>(~(0x80 >> (k & 7)));
        else
          d[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
      }
  }
}

// Fixed-point linear interpolation of a 1-bit source enlarged along an axis.
void Linear1Bit(TIEBaseBitmap& S, TIEBitmap& D) {
  const int32_t SW = S.GetWidth(), SH = S.GetHeight(), DW = D.Width(), DH = D.Height();
  const double a = static_cast<double>(DW) / SW, b = static_cast<double>(DH) / SH;
  const TRowSource<uint8_t> src(S, 1);
  std::vector<int32_t> x0(DW), x1(DW), f(DW);
  for (int32_t i = 0; i < DW; ++i) {
    x0[i] = static_cast<int32_t>(Clamp<int64_t>(TruncSat(i / a), 0, SW - 1));
    f[i] = static_cast<int32_t>(TruncSat((i / a - x0[i]) * 131072));
    x1[i] = std::min(x0[i] + 1, SW - 1);
  }
  std::vector<uint8_t> work(static_cast<size_t>(DW) * SH), scratch;
  for (int32_t y = 0; y < SH; ++y) {
    const uint8_t* p = src.Row(y, scratch);
    uint8_t* w = work.data() + static_cast<size_t>(DW) * y;
    for (int32_t i = 0; i < DW; ++i)
      w[i] = static_cast<uint8_t>(p[x0[i]] + ((int64_t{p[x1[i]]} - p[x0[i]]) * f[i] >> 17));
  }
  std::vector<uint8_t> line(DW);
  for (int32_t y = 0; y < DH; ++y) {
    const int32_t r0 = static_cast<int32_t>(Clamp<int64_t>(TruncSat(y / b), 0, SH - 1));
    const int32_t r1 = r0 + 1 == SH ? r0 : r0 + 1;
    const int64_t fy = TruncSat((y / b - r0) * 131072);
    const uint8_t* A = work.data() + static_cast<size_t>(DW) * r0;
    const uint8_t* B = work.data() + static_cast<size_t>(DW) * r1;
    for (int32_t i = 0; i < DW; ++i)
      line[i] = static_cast<uint8_t>(A[i] + ((int64_t{B[i]} - A[i]) * fy >> 17));
    WriteRow(D, y, line.data(), DW, 1);
  }
}

// The stand-in for the platform bitmap scaler: nearest pixel, or the area
// interpolator for the smooth modes (Fant is an area method; the cubic modes
// take the cubic variant).
TResampleFilter PlatformScalerStandIn(TResampleFilter F) {
  switch (F) {
    case rfWICNearestNeighbor:
      return rfNone;
    case rfWICLinear:
    case rfWICFant:
      return rfBilinear;
    default:
      return rfBicubic;
  }
}

bool IsKernel(TResampleFilter F) { return F >= rfTriangle && F <= rfLinear; }

// The filter that replaces one a pixel format cannot take.
TResampleFilter DefaultFilter() {
  const auto f = static_cast<TResampleFilter>(IEGlobalSettings().DefaultResampleFilter);
  return (IsKernel(f) || f == rfFastLinear || f == rfProjectBW || f == rfProjectWB) ? f
                                                                                    : rfFastLinear;
}

bool Reallocate(TIEBitmap& D, TIEPixelFormat pf) {
  if (D.PixelFormat() == pf) return true;
  const int32_t w = D.Width(), h = D.Height();
  return D.Allocate(w, h, pf) && !D.IsEmpty();
}

// A 1 x 1 source: its pixel everywhere, in the source's format (Dest is
// reallocated when it has another).
void FillWithOnePixel(TIEBaseBitmap& S, TIEBitmap& D) {
  const TIEPixelFormat pf = S.GetPixelFormat();
  if (D.PixelFormat() != pf && !Reallocate(D, pf)) return;
  if (pf == ie8p)
    if (TIEBitmap* u = Underlying(S)) u->CopyPaletteTo(D);
  const uint8_t* s = S.GetScanline(0);
  const int32_t bpp = S.GetBitCount();
  if (bpp == 1) {
    const bool set = s[0] & 0x80;
    for (int32_t y = 0; y < D.Height(); ++y)
      std::memset(D.GetScanline(y), set ? 0xFF : 0, static_cast<size_t>(D.RowLen()));
    return;
  }
  const size_t n = static_cast<size_t>(bpp / 8);
  std::vector<uint8_t> px(s, s + n);
  for (int32_t y = 0; y < D.Height(); ++y) {
    uint8_t* d = D.GetScanline(y);
    for (int32_t x = 0; x < D.Width(); ++x) std::memcpy(d + x * n, px.data(), n);
  }
}

// A copy of Source converted to ie24RGB.
std::unique_ptr<TIEBitmap> Copy24(TIEBaseBitmap& S) {
  auto c = std::make_unique<TIEBitmap>();
  if (auto* v = dynamic_cast<TIEVirtualClippedBitmap*>(&S))
    c->AssignRect(&v->Source(), TRect{v->X(), v->Y(), v->X() + v->GetWidth(),
                                      v->Y() + v->GetHeight()});
  else if (auto* b = dynamic_cast<TIEBitmap*>(&S))
    c->AssignImage(b);
  if (c->IsEmpty()) return nullptr;
  c->SetPixelFormat(ie24RGB);
  return c->PixelFormat() == ie24RGB ? std::move(c) : nullptr;
}

}  // namespace

TIEVirtualClippedBitmap::TIEVirtualClippedBitmap(TIEBitmap& Source, int32_t X, int32_t Y,
                                                 int32_t W, int32_t H)
    : fSource(Source), fX(X), fY(Y), fW(W), fH(H),
      fByteOffset(int64_t{X} * Source.BitCount() / 8) {}

uint8_t* TIEVirtualClippedBitmap::GetScanline(int32_t Row) {
  return fSource.GetScanline(fY + Row) + fByteOffset;
}

double IEFilterKernel(TResampleFilter Filter, double x) {
  const double a = std::fabs(x);
  const auto sinc = [](double t) {
    if (t == 0) return 1.0;
    t *= std::numbers::pi;
    return std::sin(t) / t;
  };
  switch (Filter) {
    case rfTriangle:
      return a < 1 ? 1 - a : 0;
    case rfHermite:
      return a < 1 ? (2 * a - 3) * x * x + 1 : 0;
    case rfBell:
      if (a < 0.5) return 0.75 - x * x;
      if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
      return 0;
    case rfBSpline:
      if (a < 1) return 0.5 * a * a * a - x * x + 2.0 / 3;
      if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
      return 0;
    case rfLanczos3:
      return a < 3 ? sinc(x) * sinc(x / 3) : 0;
    case rfMitchell:
      if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3) / 6;
      if (a < 2) return (-(7.0 / 3) * a * a * a + 12 * x * x - 20 * a + 32.0 / 3) / 6;
      return 0;
    case rfNearest:
      return (x > -0.5 && x <= 0.5) ? 1 : 0;
    case rfLinear:
      if (x >= -1 && x < 0) return x + 1;
      if (x >= 0 && x < 1) return 1 - x;
      return 0;
    default:
      return 0;
  }
}

double IEFilterSupport(TResampleFilter Filter) {
  switch (Filter) {
    case rfTriangle:
    case rfHermite:
    case rfNearest:
    case rfLinear:
      return 1;
    case rfBell:
      return 1.5;
    case rfBSpline:
    case rfMitchell:
      return 2;
    case rfLanczos3:
      return 3;
    default:
      return 0;
  }
}

int32_t IEResampleThreadCount(TIEBaseBitmap& Source) {
  TIEGlobalSettings& g = IEGlobalSettings();
  // Width x height as a 32-bit product, wrapping as such a product does.
  const int32_t pixels = static_cast<int32_t>(static_cast<uint32_t>(Source.GetWidth()) *
                                              static_cast<uint32_t>(Source.GetHeight()));
  if (pixels < g.ImageProcThreadsMinSize || !RowsShareable(Source)) return 1;
  if (g.DefaultCoresCount < 1) g.DefaultCoresCount = std::max(1, platform::CoreCount());
  return std::max(1, std::min(g.ImageProcMaxThreads, g.DefaultCoresCount));
}

void IEResampleNearest(TIEBaseBitmap& Source, TIEBitmap& Dest) {
  const int32_t sw = Source.GetWidth(), sh = Source.GetHeight();
  const int32_t dw = Dest.Width(), dh = Dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || Source.GetBitCount() != Dest.BitCount()) return;
  const double qx = static_cast<double>(sw) / dw, qy = static_cast<double>(sh) / dh;
  const int32_t bpp = Source.GetBitCount();
  std::vector<int32_t> cols(static_cast<size_t>(dw));
  for (int32_t x = 0; x < dw; ++x)
    cols[x] = static_cast<int32_t>(std::min<int64_t>(TruncSat(qx * x), sw - 1));
  const size_t bytes = static_cast<size_t>(bpp / 8);
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < dh; ++y) {
    // Copied first: Source and Dest may both be in file storage, one live row each.
    const uint8_t* s =
        Source.GetScanline(static_cast<int32_t>(std::min<int64_t>(TruncSat(qy * y), sh - 1)));
    row.assign(s, s + (static_cast<int64_t>(sw) * bpp + 7) / 8);
    const uint8_t* src = row.data();
    uint8_t* dst = Dest.GetScanline(y);
    if (bpp == 1) {
      for (int32_t x = 0; x < dw; ++x) {
        const int32_t sx = cols[x];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (src[sx >> 3] & (0x80 >> (sx & 7)))
          dst[x >> 3] |= bit;
        else
          dst[x >> 3] &= static_cast<uint8_t>(~bit);
      }
    } else if (bytes == 1) {
      for (int32_t x = 0; x < dw; ++x) dst[x] = src[cols[x]];
    } else {
      for (int32_t x = 0; x < dw; ++x) std::memcpy(dst + x * bytes, src + cols[x] * bytes, bytes);
    }
  }
  Dest.Changed();
}

void IEResample1BitBox(TIEBaseBitmap& Source, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                       TIEBitmap& Dest) {
  const int32_t SW = Source.GetWidth(), SH = Source.GetHeight();
  const int32_t DW = Dest.Width(), DH = Dest.Height();
  if (SW <= 0 || SH <= 0 || DW <= 0 || DH <= 0 || !Reallocate(Dest, ie24RGB)) return;
  sx1 = Clamp(sx1, 0, SW - 1);
  sx2 = Clamp(sx2, sx1, SW - 1);
  sy1 = Clamp(sy1, 0, SH - 1);
  sy2 = Clamp(sy2, sy1, SH - 1);
  // The box's own windows: centred on each destination pixel, whole bits,
  // neighbours overlapping. Each bit counts once (as 255), and the gray is
  // the share of the window, truncated: the sums are whole numbers, exact in
  // double precision, and a quotient of two of them truncates to the integer
  // division's result.
  const double g = static_cast<double>(sy2 - sy1 + 1) / DH;
  const double h = static_cast<double>(sx2 - sx1 + 1) / DW;
  std::vector<int32_t> ca(DW), cb(DW);
  for (int32_t k = 0; k < DW; ++k) {
    ca[k] = static_cast<int32_t>(Clamp<int64_t>(sx1 + TruncSat(h * k - h / 2), 0, SW - 1));
    cb[k] = static_cast<int32_t>(Clamp<int64_t>(sx1 + TruncSat(h / 2 + h * k), ca[k], SW - 1));
  }
  const int32_t first = *std::min_element(ca.begin(), ca.end());
  const int32_t last = *std::max_element(cb.begin(), cb.end());
  TAreaTaps<double> tx, ty;
  tx.Start.push_back(0);
  for (int32_t k = 0; k < DW; ++k) {
    for (int32_t x = ca[k]; x <= cb[k]; ++x) {
      tx.Src.push_back(x - first);
      tx.W.push_back(1);
    }
    tx.Start.push_back(static_cast<int32_t>(tx.Src.size()));
  }
  ty.Start.push_back(0);
  for (int32_t j = 0; j < DH; ++j) {
    const int64_t ra = Clamp<int64_t>(sy1 + TruncSat(g * j - g / 2), 0, SH - 1);
    const int64_t rb =
        Clamp<int64_t>(sy1 + TruncSat(static_cast<double>(TruncSat(g)) / 2 + g * j), ra, SH - 1);
    for (int64_t r = ra; r <= rb; ++r) {
      ty.Src.push_back(static_cast<int32_t>(r));
      ty.W.push_back(1);
    }
    ty.Start.push_back(static_cast<int32_t>(ty.Src.size()));
  }
  const auto share = [&](const double* v, int32_t j, uint8_t* out) {
    const double rows = ty.Start[j + 1] - ty.Start[j];
    for (int32_t k = 0; k < DW; ++k)
      out[k] = static_cast<uint8_t>(v[k] / (rows * (tx.Start[k + 1] - tx.Start[k])));
  };
  AreaReduce<uint8_t, double, 1>(Source, TRowSource<uint8_t>(Source, 1, first, last - first + 1),
                                 Dest, tx, ty, share);
  Dest.Changed();
}

void IEResample1BitEx(TIEBaseBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) {
  const int32_t SW = Source.GetWidth(), SH = Source.GetHeight();
  const int32_t DW = Dest.Width(), DH = Dest.Height();
  if (SW <= 0 || SH <= 0 || DW <= 0 || DH <= 0) return;
  if (Filter >= rfWICNearestNeighbor) Filter = PlatformScalerStandIn(Filter);
  const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
  if (!Reallocate(Dest, project || Filter == rfNone ? ie1g : ie24RGB)) return;
  if (Filter == rfNone) {
    IEResampleNearest(Source, Dest);
    return;
  }
  const bool same = SW == DW && SH == DH;
  if ((SW == 1 && SH == 1) || same) {
    const TRowSource<uint8_t> src(Source, 1);
    std::vector<uint8_t> scratch, line(DW);
    for (int32_t y = 0; y < DH; ++y) {
      const uint8_t* p = src.Row(same ? y : 0, scratch);
      for (int32_t x = 0; x < DW; ++x) line[x] = p[same ? x : 0];
      if (project) {
        uint8_t* d = Dest.GetScanline(y);
        std::memset(d, 0, static_cast<size_t>((DW + 7) / 8));
        for (int32_t x = 0; x < DW; ++x)
          if (line[x]) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        WriteRow(Dest, y, line.data(), DW, 1);
      }
    }
  } else if (project) {
    Project(Source, Dest, Filter == rfProjectBW);
  } else if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic) {
    if (static_cast<double>(DW) / SW < 1 && static_cast<double>(DH) / SH < 1)
      IEResample1BitBox(Source, 0, 0, SW - 1, SH - 1, Dest);
    else
      Linear1Bit(Source, Dest);
  } else {
    KernelResample<uint8_t, 1>(Source, Dest, IsKernel(Filter) ? Filter : rfTriangle, 255, 1);
  }
  Dest.Changed();
}

void IEResampleEx(TIEBaseBitmap& Source, TIEBitmap& Dest, TIEBaseBitmap* Alpha,
                  const TRect* UpdateRect, TResampleFilter Filter) {
  const int32_t SW = Source.GetWidth(), SH = Source.GetHeight();
  const int32_t DW = Dest.Width(), DH = Dest.Height();
  if (SW <= 0 || SH <= 0 || DW <= 0 || DH <= 0) return;
  const TIEPixelFormat pf = Source.GetPixelFormat();
  if (pf == ie1g) {
    IEResample1BitEx(Source, Dest, Filter);
    return;
  }
  if (SW == 1 && SH == 1) {
    FillWithOnePixel(Source, Dest);
    Dest.Changed();
    return;
  }
  if (Filter >= rfWICNearestNeighbor) Filter = PlatformScalerStandIn(Filter);
  if (Filter == rfNone) {
    if (!Reallocate(Dest, pf)) return;
    if (pf == ie8p)
      if (TIEBitmap* u = Underlying(Source)) u->CopyPaletteTo(Dest);
    IEResampleNearest(Source, Dest);
    return;
  }
  const bool sameFormat = Dest.PixelFormat() == pf;
  if (Filter == rfBilinear || Filter == rfBicubic) {
    const bool cubic = Filter == rfBicubic;
    bool done = true;
    if (!sameFormat)
      done = false;
    else if (pf == ie8g)
      AreaResample<uint8_t, 1>(Source, Dest, Alpha, cubic, 255);
    else if (pf == ie24RGB)
      AreaResample<uint8_t, 3>(Source, Dest, Alpha, cubic, 255);
    else if (pf == ie32RGB)
      AreaResample<uint8_t, 4>(Source, Dest, Alpha, cubic, 255);
    else if (pf == ie16g)
      AreaResample<uint16_t, 1>(Source, Dest, Alpha, cubic, 65535);
    else if (pf == ie48RGB)
      AreaResample<uint16_t, 3>(Source, Dest, Alpha, cubic, 65535);
    else
      done = false;
    if (done) {
      Dest.Changed();
      return;
    }
    Filter = DefaultFilter();
  }
  if (sameFormat && (pf == ie8g || pf == ie16g)) {
    const bool eight = pf == ie8g;
    if (IsKernel(Filter)) {
      if (eight)
        KernelResample<uint8_t, 1>(Source, Dest, Filter, 255, 1);
      else
        KernelResample<uint16_t, 1>(Source, Dest, Filter, 65535, 1);
    } else if (eight) {
      FastLinear<uint8_t, 1>(Source, Dest, UpdateRect, true, 255);
    } else {
      FastLinear<uint16_t, 1>(Source, Dest, UpdateRect, true, 65535);
    }
    Dest.Changed();
    return;
  }
  std::unique_ptr<TIEBitmap> converted;
  TIEBaseBitmap* src = &Source;
  if (pf != ie24RGB) {
    converted = Copy24(Source);
    if (!converted) return;
    src = converted.get();
  }
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    if (!Reallocate(Dest, ie1g)) return;
    Project(*src, Dest, Filter == rfProjectBW);
  } else {
    if (!Reallocate(Dest, ie24RGB)) return;
    if (Filter == rfFastLinear)
      FastLinear<uint8_t, 3>(*src, Dest, UpdateRect, false, 255);
    else
      KernelResample<uint8_t, 3>(*src, Dest, IsKernel(Filter) ? Filter : rfTriangle, 255,
                                 IEResampleThreadCount(*src));
  }
  Dest.Changed();
}

bool IEResampleReduce(TIEBaseBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) {
  const int32_t SW = Source.GetWidth(), SH = Source.GetHeight();
  const int32_t DW = Dest.Width(), DH = Dest.Height();
  const TIEPixelFormat pf = Source.GetPixelFormat();
  if (!IsKernel(Filter) || SW <= 0 || SH <= 0 || DW <= 0 || DH <= 0 || DW >= SW || DH >= SH ||
      Dest.PixelFormat() != pf)
    return false;
  const TAreaTaps<float> tx = ReduceTaps(SW, DW, Filter), ty = ReduceTaps(SH, DH, Filter);
  const auto finish = RoundedTo<uint8_t, float>(DW * (pf == ie8g ? 1 : pf == ie24RGB ? 3 : 4));
  switch (pf) {
    case ie8g:
      AreaReduce<uint8_t, float, 1>(Source, TRowSource<uint8_t>(Source, 1), Dest, tx, ty, finish);
      break;
    case ie24RGB:
      AreaReduce<uint8_t, float, 3>(Source, TRowSource<uint8_t>(Source, 3), Dest, tx, ty, finish);
      break;
    case ie32RGB:
      AreaReduce<uint8_t, float, 4>(Source, TRowSource<uint8_t>(Source, 4), Dest, tx, ty, finish);
      break;
    default:
      return false;
  }
  Dest.Changed();
  return true;
}

namespace {

// Colour times alpha, rounded: what a pixel contributes to its neighbours.
void Premultiply(TIEBaseBitmap& S, TIEBaseBitmap& A, TIEBitmap& P, int32_t N) {
  const int32_t W = S.GetWidth(), H = S.GetHeight();
  std::vector<uint8_t> row, arow;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* s = S.GetScanline(y);
    row.assign(s, s + static_cast<size_t>(W) * N);
    const uint8_t* a = A.GetScanline(y);
    arow.assign(a, a + W);
    uint8_t* d = P.GetScanline(y);
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < N; ++c)
        d[x * N + c] = static_cast<uint8_t>((row[x * N + c] * arow[x] + 127) / 255);
  }
}

// Back from premultiplied colour where any alpha is left; fully transparent
// pixels keep black.
void Unpremultiply(TIEBitmap& D, TIEBitmap& A, int32_t N) {
  for (int32_t y = 0; y < D.Height(); ++y) {
    uint8_t* d = D.GetScanline(y);
    const uint8_t* a = A.GetScanline(y);
    for (int32_t x = 0; x < D.Width(); ++x) {
      const int32_t al = a[x];
      for (int32_t c = 0; c < N; ++c) {
        uint8_t& v = d[x * N + c];
        v = al == 0 ? 0 : static_cast<uint8_t>(std::min(255, (v * 255 + al / 2) / al));
      }
    }
  }
}

}  // namespace

bool IEResampleWithAlpha(TIEBaseBitmap& Source, TIEBaseBitmap& SourceAlpha, TIEBitmap& Dest,
                         TIEBitmap& DestAlpha, const TRect* UpdateRect, TResampleFilter Filter) {
  const TIEPixelFormat pf = Source.GetPixelFormat();
  const int32_t N = pf == ie24RGB ? 3 : pf == ie8g ? 1 : 0;
  if (N == 0 || Dest.PixelFormat() != pf || SourceAlpha.GetPixelFormat() != ie8g ||
      DestAlpha.PixelFormat() != ie8g || SourceAlpha.GetWidth() != Source.GetWidth() ||
      SourceAlpha.GetHeight() != Source.GetHeight() || DestAlpha.Width() != Dest.Width() ||
      DestAlpha.Height() != Dest.Height() || Filter == rfNone || Filter == rfProjectBW ||
      Filter == rfProjectWB ||
      // The fast linear routine samples one channel at other positions than
      // three, so colour and alpha would not meet again.
      Filter == rfFastLinear)
    return false;
  TIEBitmap pre;
  if (!pre.Allocate(Source.GetWidth(), Source.GetHeight(), pf) || pre.IsEmpty()) return false;
  Premultiply(Source, SourceAlpha, pre, N);
  if (!IEResampleReduce(pre, Dest, Filter)) IEResampleEx(pre, Dest, nullptr, UpdateRect, Filter);
  if (!IEResampleReduce(SourceAlpha, DestAlpha, Filter))
    IEResampleEx(SourceAlpha, DestAlpha, nullptr, UpdateRect, Filter);
  if (Dest.PixelFormat() != pf || DestAlpha.PixelFormat() != ie8g) return false;
  Unpremultiply(Dest, DestAlpha, N);
  Dest.Changed();
  return true;
}
