// The row renderers of RenderToTIEBitmap.
//
// A pixel travels packed in a 32-bit word: blue in the low byte, then green,
// red, and a fourth byte that only ie32RGB fills (with its alpha). Each source
// format has a fetcher that turns the source pixel of a column into that word;
// the row loops are templates over the fetcher, so the compiler builds one
// tight loop per format and nothing per pixel asks which format it is.
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/colorprofile.h"
#include "bitmap/pixelrules.h"
#include "bitmap/render.h"

namespace ierender {
namespace {

using iepixel::ClampByte;
using iepixel::Load16;
using iepixel::Load3;
using iepixel::LoadFloat;
using iepixel::To8;
using iepixel::TruncSat;

// --- packed pixels -----------------------------------------------------------

inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store3(uint8_t* d, uint32_t p) {
  d[0] = static_cast<uint8_t>(p);
  d[1] = static_cast<uint8_t>(p >> 8);
  d[2] = static_cast<uint8_t>(p >> 16);
}
// Four pixels into twelve bytes with three 32-bit stores. The fourth byte of
// each word may hold anything: it is shifted or masked away.
inline void Store4Px(uint8_t* d, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  const uint32_t w0 = (p0 & 0xFFFFFFu) | (p1 << 24);
  const uint32_t w1 = ((p1 >> 8) & 0xFFFFu) | (p2 << 16);
  const uint32_t w2 = ((p2 >> 16) & 0xFFu) | (p3 << 8);
  std::memcpy(d, &w0, 4);
  std::memcpy(d + 4, &w1, 4);
  std::memcpy(d + 8, &w2, 4);
}
inline uint32_t Gray3(uint32_t g) { return g * 0x010101u; }
inline uint32_t Pack(TRGB c) {
  return c.b | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.r) << 16);
}

// --- fetchers: the source pixel of column c of a row, packed -------------------

struct Fetch24 {
  uint32_t operator()(const uint8_t* r, int32_t c) const { return Load3(r + 3 * size_t(c)); }
};
// Reads four bytes; only for columns whose fourth byte is still inside the row.
struct Fetch24Wide {
  uint32_t operator()(const uint8_t* r, int32_t c) const { return Load4(r + 3 * size_t(c)); }
};
struct Fetch32 {
  uint32_t operator()(const uint8_t* r, int32_t c) const { return Load4(r + 4 * size_t(c)); }
};
struct Fetch1g {
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    return ((r[c >> 3] >> (7 - (c & 7))) & 1) ? 0xFFFFFFu : 0u;
  }
};
struct Fetch8g {
  uint32_t operator()(const uint8_t* r, int32_t c) const { return Gray3(r[c]); }
};
struct Fetch8p {
  const uint32_t* Palette;
  uint32_t operator()(const uint8_t* r, int32_t c) const { return Palette[r[c]]; }
};
struct Fetch16g {
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    return Gray3(To8(Load16(r + 2 * size_t(c))));
  }
};
struct Fetch16gLevels {
  double B, W;
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    return Gray3(IELevels(Load16(r + 2 * size_t(c)), B, W));
  }
};
struct Fetch32f {
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    return Gray3(static_cast<uint32_t>(iepixel::ScaleFloat(LoadFloat(r + 4 * size_t(c)), 255)));
  }
};
struct Fetch32fLevels {
  double B, W;
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    return Gray3(IELevels(LoadFloat(r + 4 * size_t(c)), B, W));
  }
};
struct FetchCMYK {
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    const uint8_t* p = r + 4 * size_t(c);
    return Pack(IECMYK2RGB(p[0], p[1], p[2], p[3]));
  }
};
struct FetchLab {
  mutable iepixel::TIELabCache<uint32_t, Pack> Cache;
  uint32_t operator()(const uint8_t* r, int32_t c) const { return Cache(r + 3 * size_t(c)); }
};
struct Fetch48 {
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    const TRGB48 v = iepixel::Load48(r + 6 * size_t(c));
    return To8(v.b) | (static_cast<uint32_t>(To8(v.g)) << 8) |
           (static_cast<uint32_t>(To8(v.r)) << 16);
  }
};
// 16-bit channels keep their precision through levels and contrast: levels give
// a byte that is scaled back by 257, contrast then works on the 16-bit value.
struct Fetch48Adjusted {
  const TIERenderJob* J;
  uint32_t Channel(uint32_t v, int32_t o) const {
    double x = v;
    if (J->Levels) x = IELevels(x, J->BlackValue, J->WhiteValue) * 257.0;
    if (J->Contrast)
      return static_cast<uint32_t>(
          ClampByte(TruncSat((x + o - 32768) * J->ContrastFactor + 32768) / 256));
    return static_cast<uint32_t>(x) >> 8;
  }
  uint32_t operator()(const uint8_t* r, int32_t c) const {
    const TRGB48 v = iepixel::Load48(r + 6 * size_t(c));
    return Channel(v.b, J->Offset[0]) | (Channel(v.g, J->Offset[1]) << 8) |
           (Channel(v.r, J->Offset[2]) << 16);
  }
};
// Through the embedded profile: a whole row at a time, since a colour transform
// is worth calling only on many pixels.
struct FetchCMYKProfile {
  const TIEColorTransform* T;
  mutable std::vector<uint32_t> In;
  mutable std::vector<uint8_t> Out;
  void Row(const uint8_t* src, const int32_t* cols, int32_t n, uint32_t* px) const {
    In.resize(n);
    Out.resize(3 * size_t(n));
    for (int32_t i = 0; i < n; ++i) In[i] = Load4(src + 4 * size_t(cols[i]));
    T->Apply(In.data(), Out.data(), static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) px[i] = Load3(Out.data() + 3 * size_t(i));
  }
};

template <class F>
void FetchRow(const F& f, const uint8_t* src, const int32_t* cols, int32_t n, uint32_t* px) {
  if constexpr (requires { f.Row(src, cols, n, px); }) {
    f.Row(src, cols, n, px);
  } else {
    for (int32_t i = 0; i < n; ++i) px[i] = f(src, cols[i]);
  }
}

// --- rows ------------------------------------------------------------------------

// Walks the painted rows. Render(destination at x1, source row) draws one row;
// a row fed by the same source row as the row above is copied from a saved copy
// of that row when the job allows it (a saved copy, because in file storage the
// previous row's pointer is gone once the next row is asked for).
template <class RenderFn>
void ForEachRow(TIERenderJob& j, RenderFn&& render) {
  const int32_t rows = j.y2 - j.y1 + 1;
  const bool copying = j.WholeRowCopy || j.SpanCopy;
  const size_t rowLen = static_cast<size_t>(j.Dest->RowLen());
  const size_t offset = 3 * size_t(j.x1);
  const size_t spanBytes = 3 * size_t(j.x2 - j.x1 + 1);
  std::vector<uint8_t> saved;
  bool haveSaved = false;
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t sy = j.Rows[k];
    uint8_t* d = j.Dest->GetScanline(j.y1 + k);
    if (haveSaved && sy == j.Rows[k - 1]) {
      if (j.WholeRowCopy)
        std::memcpy(d, saved.data(), rowLen);
      else
        std::memcpy(d + offset, saved.data(), spanBytes);
      continue;
    }
    haveSaved = false;
    render(d + offset, sy);
    if (copying && k + 1 < rows && j.Rows[k + 1] == sy) {
      if (j.WholeRowCopy)
        saved.assign(d, d + rowLen);
      else
        saved.assign(d + offset, d + offset + spanBytes);
      haveSaved = true;
    }
  }
}

// The source column of painted column i: from the table, or, when the table is
// a plain run (1:1 across), counted from its first entry, which spares a load
// per pixel and lets the compiler see contiguous reads.
struct TableCols {
  const int32_t* c;
  int32_t operator[](int32_t i) const { return c[i]; }
  TableCols From(int32_t i) const { return TableCols{c + i}; }
};
struct RunCols {
  int32_t c0;
  int32_t operator[](int32_t i) const { return c0 + i; }
  RunCols From(int32_t i) const { return RunCols{c0 + i}; }
};

template <class F, class C>
inline void GatherSpan(const F& f, const uint8_t* src, C cols, int32_t n, uint8_t* dst) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4, dst += 12)
    Store4Px(dst, f(src, cols[i]), f(src, cols[i + 1]), f(src, cols[i + 2]), f(src, cols[i + 3]));
  for (; i < n; ++i, dst += 3) Store3(dst, f(src, cols[i]));
}

// Calls Body with the column source that fits the job.
template <class Body>
inline void WithCols(const TIERenderJob& j, Body&& body) {
  if (j.ContiguousCols)
    body(RunCols{j.Cols[0]});
  else
    body(TableCols{j.Cols.data()});
}

template <class F>
void OpaqueRows(TIERenderJob& j, const F& f) {
  const int32_t n = j.x2 - j.x1 + 1;
  WithCols(j, [&](auto cols) {
    ForEachRow(j,
               [&](uint8_t* d, int32_t sy) { GatherSpan(f, j.Src->GetScanline(sy), cols, n, d); });
  });
}

// D moves toward S by E/256 of the difference, rounding toward minus infinity.
inline int32_t BlendChannel(int32_t d, int32_t s, int32_t e) { return d + ((e * (s - d)) >> 8); }
inline uint32_t BlendPacked(uint32_t d, uint32_t s, int32_t e) {
  const int32_t b = BlendChannel(d & 0xFF, s & 0xFF, e);
  const int32_t g = BlendChannel((d >> 8) & 0xFF, (s >> 8) & 0xFF, e);
  const int32_t r = BlendChannel((d >> 16) & 0xFF, (s >> 16) & 0xFF, e);
  return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) |
         (static_cast<uint32_t>(r) << 16);
}
inline void BlendPixel(uint8_t* d, uint32_t p, int32_t e) {
  Store3(d, BlendPacked(Load3(d), p, e));
}

#if defined(__SSE2__)
// Four destination pixels (twelve bytes at d, sixteen readable) toward four
// packed source pixels sv with the weights in the low four 16-bit lanes of ew.
// On 16-bit lanes (S - D) * 128 and E * 2 both fit, and the high half of their
// product is floor((S - D) * E / 256), exactly the scalar rule.
inline void Blend4Lanes(uint8_t* d, __m128i sv, __m128i ew) {
  const __m128i zero = _mm_setzero_si128();
  // Twelve bytes of three-byte pixels into four 32-bit lanes.
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i dv =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(raw, _mm_srli_si128(raw, 3)),
                         _mm_unpacklo_epi32(_mm_srli_si128(raw, 6), _mm_srli_si128(raw, 9)));
  ew = _mm_slli_epi16(ew, 1);
  const __m128i ee = _mm_unpacklo_epi16(ew, ew);  // e0 e0 e1 e1 e2 e2 e3 e3
  const __m128i el = _mm_unpacklo_epi32(ee, ee), eh = _mm_unpackhi_epi32(ee, ee);
  const __m128i dl = _mm_unpacklo_epi8(dv, zero), dh = _mm_unpackhi_epi8(dv, zero);
  const __m128i sl = _mm_unpacklo_epi8(sv, zero), sh = _mm_unpackhi_epi8(sv, zero);
  const __m128i rl =
      _mm_add_epi16(dl, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(sl, dl), 7), el));
  const __m128i rh =
      _mm_add_epi16(dh, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(sh, dh), 7), eh));
  const __m128i r = _mm_and_si128(_mm_packus_epi16(rl, rh), _mm_set1_epi32(0x00FFFFFF));
  // Four lanes back to twelve bytes: pairs of pixels within each 64-bit half,
  // then the upper half moved down next to the lower one.
  const __m128i h =
      _mm_or_si128(_mm_and_si128(r, _mm_set1_epi64x(0x0000000000FFFFFFLL)),
                   _mm_and_si128(_mm_srli_epi64(r, 8), _mm_set1_epi64x(0x0000FFFFFF000000LL)));
  const __m128i lowHalf = _mm_setr_epi32(-1, 0xFFFF, 0, 0);
  const __m128i packed =
      _mm_or_si128(_mm_and_si128(h, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, h), 2));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
  const uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
  std::memcpy(d + 8, &tail, 4);
}
#endif

// Four-pixel groups read sixteen destination bytes and write twelve; the four
// extra bytes must still belong to the span of n pixels.
inline bool GroupFits(int32_t i, int32_t n) { return 3 * (i + 4) + 4 <= 3 * n; }

// Blends n destination pixels toward the packed source pixels s with the
// weights e, all contiguous.
inline void BlendSpan(uint8_t* d, const uint32_t* s, const uint16_t* e, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; GroupFits(i, n); i += 4, d += 12)
    Blend4Lanes(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + i)));
#endif
  for (; i < n; ++i, d += 3) BlendPixel(d, s[i], e[i]);
}

// With Transparency 255 and Opacity 1 every weight is the alpha value itself.
template <TIEAlphaSource A, bool IdentityWeight>
inline int32_t WeightOf(const TIERenderJob& j, uint32_t p, const uint8_t* alphaRow, int32_t c) {
  if constexpr (A == iasConstant) {
    return j.ConstWeight;
  } else if constexpr (A == iasRGBA) {
    return IdentityWeight ? static_cast<int32_t>(p >> 24) : j.Weight[p >> 24];
  } else {
    return IdentityWeight ? alphaRow[c] : j.Weight[alphaRow[c]];
  }
}

template <TIEAlphaSource A>
inline const uint8_t* AlphaRow(const TIERenderJob& j, int32_t sy) {
  if constexpr (A == iasChannel) {
    return j.Alpha->GetScanline(sy);
  } else {
    return nullptr;
  }
}

// Blending in two passes per row: gather the source pixels and their weights,
// then blend the contiguous arrays into the destination.
template <TIEAlphaSource A, bool IdentityWeight, class F, class C>
void BlendRowsWith(TIERenderJob& j, const F& f, C cols) {
  const int32_t n = j.x2 - j.x1 + 1;
  std::vector<uint32_t> px(n);
  std::vector<uint16_t> weight(n);
  ForEachRow(j, [&](uint8_t* d, int32_t sy) {
    const uint8_t* s = j.Src->GetScanline(sy);
    const uint8_t* a = AlphaRow<A>(j, sy);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = cols[i];
      const uint32_t p = f(s, c);
      px[i] = p;
      weight[i] = static_cast<uint16_t>(WeightOf<A, IdentityWeight>(j, p, a, c));
    }
    BlendSpan(d, px.data(), weight.data(), n);
  });
}

// ie32RGB one to one across: four source pixels and their alpha bytes load as
// one piece each, with no gathering at all (a picture with alpha at 100 %).
template <TIEAlphaSource A, bool IdentityWeight>
void BlendRows32Run(TIERenderJob& j) {
  const int32_t n = j.x2 - j.x1 + 1;
  const int32_t c0 = j.Cols[0];
  ForEachRow(j, [&](uint8_t* d, int32_t sy) {
    const uint8_t* s = j.Src->GetScanline(sy) + 4 * size_t(c0);
    const uint8_t* a = A == iasChannel ? AlphaRow<A>(j, sy) + c0 : nullptr;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; GroupFits(i, n); i += 4, d += 12) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * size_t(i)));
      __m128i ew;
      if constexpr (A == iasConstant) {
        ew = _mm_set1_epi16(static_cast<int16_t>(j.ConstWeight));
      } else if constexpr (IdentityWeight && A == iasRGBA) {
        const __m128i al = _mm_srli_epi32(sv, 24);
        ew = _mm_packs_epi32(al, al);
      } else if constexpr (IdentityWeight) {
        uint32_t a4;
        std::memcpy(&a4, a + i, 4);
        ew = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a4)), zero);
      } else {
        int32_t e[4];
        for (int k = 0; k < 4; ++k)
          e[k] = WeightOf<A, false>(j, Load4(s + 4 * size_t(i + k)), a, i + k);
        ew = _mm_setr_epi16(static_cast<int16_t>(e[0]), static_cast<int16_t>(e[1]),
                            static_cast<int16_t>(e[2]), static_cast<int16_t>(e[3]), 0, 0, 0, 0);
      }
      Blend4Lanes(d, sv, ew);
    }
#endif
    for (; i < n; ++i, d += 3) {
      const uint32_t p = Load4(s + 4 * size_t(i));
      BlendPixel(d, p, WeightOf<A, IdentityWeight>(j, p, a, i));
    }
  });
}

template <class F>
void BlendRows(TIERenderJob& j, const F& f) {
  if constexpr (std::is_same_v<F, Fetch32>) {
    if (j.ContiguousCols) {
      switch (j.AlphaSource) {
        case iasConstant:
          return BlendRows32Run<iasConstant, false>(j);
        case iasChannel:
          return j.IdentityWeight ? BlendRows32Run<iasChannel, true>(j)
                                  : BlendRows32Run<iasChannel, false>(j);
        case iasRGBA:
          return j.IdentityWeight ? BlendRows32Run<iasRGBA, true>(j)
                                  : BlendRows32Run<iasRGBA, false>(j);
      }
    }
  }
  WithCols(j, [&](auto cols) {
    switch (j.AlphaSource) {
      case iasConstant:
        return BlendRowsWith<iasConstant, false>(j, f, cols);
      case iasChannel:
        return j.IdentityWeight ? BlendRowsWith<iasChannel, true>(j, f, cols)
                                : BlendRowsWith<iasChannel, false>(j, f, cols);
      case iasRGBA:
        return j.IdentityWeight ? BlendRowsWith<iasRGBA, true>(j, f, cols)
                                : BlendRowsWith<iasRGBA, false>(j, f, cols);
    }
  });
}

// --- display adjustments ----------------------------------------------------------

template <class Op>
void OperationRow(uint32_t* px, const uint8_t* d, int32_t n, Op op) {
  for (int32_t i = 0; i < n; ++i, d += 3) {
    const uint32_t s = px[i];
    px[i] = op(s & 0xFF, d[0]) | (op((s >> 8) & 0xFF, d[1]) << 8) |
            (op((s >> 16) & 0xFF, d[2]) << 16) | (s & 0xFF000000u);
  }
}

// Combines the adjusted source pixels with the destination pixels. Operations
// other than these per-channel ones replace, as ielNormal does.
void ApplyOperation(TIERenderOperation op, uint32_t* px, const uint8_t* d, int32_t n) {
  switch (op) {
    case ielAdd:
      return OperationRow(px, d, n, [](uint32_t s, uint32_t t) { return std::min(s + t, 255u); });
    case ielSub:
      return OperationRow(px, d, n, [](uint32_t s, uint32_t t) { return s > t ? s - t : t - s; });
    case ielDiv:
      return OperationRow(px, d, n, [](uint32_t s, uint32_t t) { return t / std::max(s, 1u); });
    case ielMul:
      return OperationRow(px, d, n, [](uint32_t s, uint32_t t) { return (s * t) >> 8; });
    case ielOR:
      return OperationRow(px, d, n, [](uint32_t s, uint32_t t) { return s | t; });
    case ielAND:
      return OperationRow(px, d, n, [](uint32_t s, uint32_t t) { return s & t; });
    case ielXOR:
      return OperationRow(px, d, n, [](uint32_t s, uint32_t t) { return s ^ t; });
    default:
      return;
  }
}

inline uint32_t MapColor(const TIERenderJob& j, uint32_t p) {
  return j.ColorMap[IEGray8((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, j.Gray)];
}

// The general path, for rows with display adjustments (and for sources that are
// converted a row at a time): fetch the row, then apply each active step to the
// whole row, in the order contrast and offsets, levels, operation, blending,
// colour map.
template <class F>
void GeneralRows(TIERenderJob& j, const F& f, bool blend) {
  const int32_t n = j.x2 - j.x1 + 1;
  const int32_t* cols = j.Cols.data();
  std::vector<uint32_t> px(n);
  std::vector<uint16_t> weight(blend ? n : 0);
  ForEachRow(j, [&](uint8_t* d, int32_t sy) {
    const uint8_t* s = j.Src->GetScanline(sy);
    FetchRow(f, s, cols, n, px.data());
    if (blend) {
      if (j.AlphaSource == iasChannel) {
        const uint8_t* a = j.Alpha->GetScanline(sy);
        for (int32_t i = 0; i < n; ++i) weight[i] = j.Weight[a[cols[i]]];
      } else if (j.AlphaSource == iasRGBA) {
        for (int32_t i = 0; i < n; ++i) weight[i] = j.Weight[px[i] >> 24];
      } else {
        std::fill(weight.begin(), weight.end(), static_cast<uint16_t>(j.ConstWeight));
      }
    }
    if (j.ChannelLUT)
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t p = px[i];
        px[i] = j.Lut[0][p & 0xFF] | (static_cast<uint32_t>(j.Lut[1][(p >> 8) & 0xFF]) << 8) |
                (static_cast<uint32_t>(j.Lut[2][(p >> 16) & 0xFF]) << 16);
      }
    if (j.Operation != ielNormal) ApplyOperation(j.Operation, px.data(), d, n);
    if (!blend) {
      if (j.ColorMapOn)
        for (int32_t i = 0; i < n; ++i) px[i] = MapColor(j, px[i]);
      for (int32_t i = 0; i < n; ++i) Store3(d + 3 * size_t(i), px[i]);
      return;
    }
    BlendSpan(d, px.data(), weight.data(), n);
    if (j.ColorMapOn)
      for (int32_t i = 0; i < n; ++i)
        Store3(d + 3 * size_t(i), MapColor(j, Load3(d + 3 * size_t(i))));
  });
}

template <class F>
void Opaque(TIERenderJob& j, const F& f) {
  if (j.Adjust)
    GeneralRows(j, f, false);
  else
    OpaqueRows(j, f);
}
template <class F>
void Blend(TIERenderJob& j, const F& f) {
  if (j.Adjust)
    GeneralRows(j, f, true);
  else
    BlendRows(j, f);
}

}  // namespace

// --- the renderers ------------------------------------------------------------------

void RenderRow_ie24RGB(TIERenderJob& j) {
  if (j.Adjust) return GeneralRows(j, Fetch24{}, false);
  const int32_t n = j.x2 - j.x1 + 1;
  const int32_t fast = std::min(j.Fast24Count, n);
  WithCols(j, [&](auto cols) {
    ForEachRow(j, [&](uint8_t* d, int32_t sy) {
      const uint8_t* s = j.Src->GetScanline(sy);
      GatherSpan(Fetch24Wide{}, s, cols, fast, d);
      GatherSpan(Fetch24{}, s, cols.From(fast), n - fast, d + 3 * size_t(fast));
    });
  });
}
void RenderRowBlend_ie24RGB(TIERenderJob& j) { Blend(j, Fetch24{}); }

void RenderRow_ie32RGB(TIERenderJob& j) { Opaque(j, Fetch32{}); }
void RenderRowBlend_ie32RGB(TIERenderJob& j) { Blend(j, Fetch32{}); }

void RenderRow_ie1g(TIERenderJob& j) { Opaque(j, Fetch1g{}); }
void RenderRowBlend_ie1g(TIERenderJob& j) { Blend(j, Fetch1g{}); }

void RenderRow_ie8g(TIERenderJob& j) { Opaque(j, Fetch8g{}); }
void RenderRowBlend_ie8g(TIERenderJob& j) { Blend(j, Fetch8g{}); }

// A source without palette entries has nothing to show: the destination stays.
void RenderRow_ie8p(TIERenderJob& j) {
  if (j.Src->PaletteLength() > 0) Opaque(j, Fetch8p{j.Palette});
}
void RenderRowBlend_ie8p(TIERenderJob& j) {
  if (j.Src->PaletteLength() > 0) Blend(j, Fetch8p{j.Palette});
}

void RenderRow_ie16g(TIERenderJob& j) {
  if (j.Levels)
    Opaque(j, Fetch16gLevels{j.BlackValue, j.WhiteValue});
  else
    Opaque(j, Fetch16g{});
}
void RenderRowBlend_ie16g(TIERenderJob& j) {
  if (j.Levels)
    Blend(j, Fetch16gLevels{j.BlackValue, j.WhiteValue});
  else
    Blend(j, Fetch16g{});
}

void RenderRow_ie32f(TIERenderJob& j) {
  if (j.Levels)
    Opaque(j, Fetch32fLevels{j.BlackValue, j.WhiteValue});
  else
    Opaque(j, Fetch32f{});
}
void RenderRowBlend_ie32f(TIERenderJob& j) {
  if (j.Levels)
    Blend(j, Fetch32fLevels{j.BlackValue, j.WhiteValue});
  else
    Blend(j, Fetch32f{});
}

void RenderRow_ieCMYK(TIERenderJob& j) {
  if (j.CMYKTransform)
    GeneralRows(j, FetchCMYKProfile{j.CMYKTransform, {}, {}}, false);
  else
    Opaque(j, FetchCMYK{});
}
void RenderRowBlend_ieCMYK(TIERenderJob& j) {
  if (j.CMYKTransform)
    GeneralRows(j, FetchCMYKProfile{j.CMYKTransform, {}, {}}, true);
  else
    Blend(j, FetchCMYK{});
}

void RenderRow_ieCIELab(TIERenderJob& j) { Opaque(j, FetchLab{}); }
void RenderRowBlend_ieCIELab(TIERenderJob& j) { Blend(j, FetchLab{}); }

void RenderRow_ie48RGB(TIERenderJob& j) {
  if (j.Levels || j.Contrast)
    GeneralRows(j, Fetch48Adjusted{&j}, false);
  else
    Opaque(j, Fetch48{});
}
void RenderRowBlend_ie48RGB(TIERenderJob& j) {
  if (j.Levels || j.Contrast)
    GeneralRows(j, Fetch48Adjusted{&j}, true);
  else
    Blend(j, Fetch48{});
}

}  // namespace ierender
