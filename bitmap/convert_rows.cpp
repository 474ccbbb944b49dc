// The row converters of the pixel format conversions: one small function per
// pair of formats that has a rule of its own, chosen from a table once per
// conversion. Pixels are read and written bytewise (rows carry no alignment
// beyond bytes, and 16-bit and float values are little-endian).
#include <algorithm>
#include <cstring>

#include "bitmap/convert_internal.h"
#include "bitmap/pixelrules.h"
#include "bitmap/render.h"

namespace ieconvert {
namespace {

using C = TIEConvertContext;
using iepixel::Load16;
using iepixel::Load48;
using iepixel::LoadFloat;
using iepixel::ScaleFloat;
using iepixel::Store16;
using iepixel::StoreFloat;
using iepixel::To16;
using iepixel::To8;

// Bit 7 of a byte is the leftmost pixel, the order SetBit writes in the dither: x = 10 reads byte
// 1 and shifts it by 7 - 2 = 5, which selects mask 0x20.
inline bool Bit(const uint8_t* s, size_t x) { return (s[x >> 3] >> (7 - (x & 7))) & 1; }
// Writes through memcpy because a row gives no 16-bit alignment; the fixed 6 relies on TRGB48
// having no padding.
inline void Store48(uint8_t* p, uint16_t r, uint16_t g, uint16_t b) {
  const TRGB48 v{r, g, b};
  std::memcpy(p, &v, 6);
}
// The channels drop to 8 bits before the weighting, so a pixel gets the gray it would also get by
// way of ie24RGB, where From48 applies the same To8.
inline uint8_t Gray8Of48(const TRGB48& v, const C& c) {
  return static_cast<uint8_t>(IEGray8(To8(v.r), To8(v.g), To8(v.b), c.Gray));
}

// --- sources as 8-bit RGB, for the ie24RGB and ie32RGB targets -----------------

inline TRGB Gray(uint8_t v) { return TRGB{v, v, v}; }

// This and the following From types are pixel readers: To24 and To32 create one per row and call
// it with rising x. As template arguments they can be inlined into the loop, so no function
// pointer is followed per pixel. A set bit is white, as in G1_8g and in the palette for ie1g.
struct From1g {
  TRGB operator()(const C&, const uint8_t* s, size_t x) { return Gray(Bit(s, x) ? 255 : 0); }
};
struct From8p {
  // No index check is needed, since Palette has as many entries as a byte has values.
  TRGB operator()(const C& c, const uint8_t* s, size_t x) { return c.Palette[s[x]]; }
};
struct From8g {
  TRGB operator()(const C&, const uint8_t* s, size_t x) { return Gray(s[x]); }
};
// Valid only while c.Levels is set: PrepareContext leaves Levels8 unfilled otherwise, and a fresh
// context holds zeros there, which would turn the row black.
struct From8gLevels {
  TRGB operator()(const C& c, const uint8_t* s, size_t x) { return Gray(c.Levels8[s[x]]); }
};
struct From16g {
  TRGB operator()(const C&, const uint8_t* s, size_t x) { return Gray(To8(Load16(s + 2 * x))); }
};
struct From16gLevels {
  TRGB operator()(const C& c, const uint8_t* s, size_t x) {
    // The full 16-bit value goes into IELevels, so black and white values count in 0 to 65535 here
    // but in 0 to 255 for ie8g. It is worked out per pixel because Levels8 covers byte values
    // only.
    return Gray(ierender::IELevels(Load16(s + 2 * x), c.BlackValue, c.WhiteValue));
  }
};
struct From24 {
  TRGB operator()(const C&, const uint8_t* s, size_t x) {
    // The row holds blue, green, red, and the braces fill TRGB in that same order, unlike
    // CreateRGB in From48, which is given red first.
    return TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
  }
};
struct From32f {
  TRGB operator()(const C&, const uint8_t* s, size_t x) {
    return Gray(static_cast<uint8_t>(ScaleFloat(LoadFloat(s + 4 * x), 255)));
  }
};
// Plain-formula reader, reached through the table when the context has no profile converter.
struct FromCMYK {
  TRGB operator()(const C&, const uint8_t* s, size_t x) {
    const uint8_t* p = s + 4 * x;
    return IECMYK2RGB(p[0], p[1], p[2], p[3]);
  }
};
struct From48 {
  TRGB operator()(const C&, const uint8_t* s, size_t x) {
    const TRGB48 v = Load48(s + 6 * x);
    return CreateRGB(To8(v.r), To8(v.g), To8(v.b));
  }
};
inline TRGB AsRGB(TRGB c) { return c; }
struct FromLab {
  // The cache lives as long as its reader, so each row starts with a new one and rows share no
  // state. It is also why the readers are local objects rather than static functions.
  iepixel::TIELabCache<TRGB, AsRGB> Cache;
  TRGB operator()(const C&, const uint8_t* s, size_t x) { return Cache(s + 3 * x); }
};
struct From32 {
  TRGB operator()(const C&, const uint8_t* s, size_t x) {
    // The fourth source byte is dropped; the ie24RGB target has no place for it.
    return TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]};
  }
};

// Runs one reader over a whole row and stores the colour blue first.
template <class From>
void To24(const C& c, const uint8_t* s, uint8_t* d) {
  From f{};
  for (size_t x = 0; x < c.Width; ++x) {
    const TRGB p = f(c, s, x);
    d[3 * x] = p.b, d[3 * x + 1] = p.g, d[3 * x + 2] = p.r;
  }
}
template <class From>
void To32(const C& c, const uint8_t* s, uint8_t* d) {
  // Source and destination must not overlap: with a 3-byte source, pixel 0 writes bytes 0 to 3,
  // and byte 3 is the still unread blue of pixel 1.
  From f{};
  for (size_t x = 0; x < c.Width; ++x) {
    const TRGB p = f(c, s, x);
    d[4 * x] = p.b, d[4 * x + 1] = p.g, d[4 * x + 2] = p.r, d[4 * x + 3] = 255;
  }
}

// Through the CMYK profile a row goes to the colour engine in one piece (in
// chunks for ie32RGB, which needs the three bytes spread to four).
void CMYKProfileTo24(const C& c, const uint8_t* s, uint8_t* d) {
  // The casts need TCMYK and TRGB to stay packed at 4 and 3 bytes in the row's channel order.
  // c.CMYK must not be null; RowConverter returns this function only for a context that has a
  // converter.
  c.CMYK->CMYKToRGB(reinterpret_cast<const TCMYK*>(s), reinterpret_cast<TRGB*>(d), c.Width);
}
void CMYKProfileTo32(const C& c, const uint8_t* s, uint8_t* d) {
  // The chunk bounds the stack buffer whatever the width: 600 pixels go through as 256, 256 and
  // 88.
  constexpr size_t kChunk = 256;
  TRGB rgb[kChunk];
  for (size_t x0 = 0; x0 < c.Width; x0 += kChunk) {
    const size_t n = std::min(kChunk, c.Width - x0);
    c.CMYK->CMYKToRGB(reinterpret_cast<const TCMYK*>(s + 4 * x0), rgb, n);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = d + 4 * (x0 + i);
      p[0] = rgb[i].b, p[1] = rgb[i].g, p[2] = rgb[i].r, p[3] = 255;
    }
  }
}
void RGBTo_CMYK(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    // IERGB2CMYK takes red first while the row starts with blue, hence the falling indexes.
    const TCMYK k = IERGB2CMYK(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
    std::memcpy(d + 4 * x, &k, 4);
  }
}
void RGBTo_CMYKProfile(const C& c, const uint8_t* s, uint8_t* d) {
  c.CMYK->RGBToCMYK(reinterpret_cast<const TRGB*>(s), reinterpret_cast<TCMYK*>(d), c.Width);
}
void RGBTo_Lab(const C& c, const uint8_t* s, uint8_t* d) {
  // A run of equal pixels is converted once. The key uses only 24 bits, white being 0x00FFFFFF, so
  // this start value matches no pixel and the first one is always computed.
  uint32_t lastKey = 0xFFFFFFFFu;
  TCIELab last{};
  for (size_t x = 0; x < c.Width; ++x) {
    const uint8_t* p = s + 3 * x;
    const uint32_t key = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    if (key != lastKey) {
      lastKey = key;
      last = IERGB2Lab(p[2], p[1], p[0]);
    }
    std::memcpy(d + 3 * x, &last, 3);
  }
}

// --- into ie8g -----------------------------------------------------------------

void G1_8g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) d[x] = Bit(s, x) ? 255 : 0;
}
void P8_8g(const C& c, const uint8_t* s, uint8_t* d) {
  // The gray weights were applied to the palette beforehand in PrepareContext, so a pixel costs
  // one lookup.
  for (size_t x = 0; x < c.Width; ++x) d[x] = c.PaletteGray8[s[x]];
}
// Also serves the ie8p target, as F32_8g does: the gray value is stored as an index, and entry i
// of the ramp from PaletteOf is gray i.
void G16_8g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) d[x] = To8(Load16(s + 2 * x));
}
void RGB_8g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x)
    d[x] = static_cast<uint8_t>(IEGray8(s[3 * x + 2], s[3 * x + 1], s[3 * x], c.Gray));
}
void F32_8g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x)
    d[x] = static_cast<uint8_t>(ScaleFloat(LoadFloat(s + 4 * x), 255));
}
void RGB48_8g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) d[x] = Gray8Of48(Load48(s + 6 * x), c);
}

// --- into ie16g ----------------------------------------------------------------

void G1_16g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) Store16(d + 2 * x, Bit(s, x) ? 65535 : 0);
}
void P8_16g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) Store16(d + 2 * x, c.PaletteGray16[s[x]]);
}
void G8_16g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) Store16(d + 2 * x, To16(s[x]));
}
void RGB_16g(const C& c, const uint8_t* s, uint8_t* d) {
  // The factor 257 repeats the byte in both halves, so the full range is reached: 255 becomes
  // 65535 and 128 becomes 32896 (0x8080).
  for (size_t x = 0; x < c.Width; ++x)
    Store16(d + 2 * x, IEGray16(s[3 * x + 2] * 257u, s[3 * x + 1] * 257u, s[3 * x] * 257u));
}
void F32_16g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x)
    Store16(d + 2 * x, static_cast<uint16_t>(ScaleFloat(LoadFloat(s + 4 * x), 65535)));
}
void RGB48_16g(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    const TRGB48 v = Load48(s + 6 * x);
    Store16(d + 2 * x, IEGray16(v.r, v.g, v.b));
  }
}

// --- into ie32f ----------------------------------------------------------------

void G1_32f(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) StoreFloat(d + 4 * x, Bit(s, x) ? 1.0f : 0.0f);
}
void P8_32f(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) StoreFloat(d + 4 * x, c.PaletteLuma[s[x]]);
}
void G8_32f(const C& c, const uint8_t* s, uint8_t* d) {
  // Divides in double and narrows once at the end; 0 gives 0.0 and 255 gives exactly 1.0.
  for (size_t x = 0; x < c.Width; ++x) StoreFloat(d + 4 * x, static_cast<float>(s[x] / 255.0));
}
void G16_32f(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x)
    StoreFloat(d + 4 * x, static_cast<float>(Load16(s + 2 * x) / 65535.0));
}
void RGB_32f(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x)
    StoreFloat(d + 4 * x, static_cast<float>(IELuma(s[3 * x + 2], s[3 * x + 1], s[3 * x]) / 255.0));
}
void RGB48_32f(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    const TRGB48 v = Load48(s + 6 * x);
    StoreFloat(d + 4 * x,
               static_cast<float>(IELuma(v.r / 256.0, v.g / 256.0, v.b / 256.0) / 255.0));
  }
}

// --- into ie48RGB --------------------------------------------------------------

void G1_48(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    const uint16_t v = Bit(s, x) ? 65535 : 0;
    Store48(d + 6 * x, v, v, v);
  }
}
void P8_48(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    const TRGB p = c.Palette[s[x]];
    Store48(d + 6 * x, To16(p.r), To16(p.g), To16(p.b));
  }
}
void G8_48(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    const uint16_t v = To16(s[x]);
    Store48(d + 6 * x, v, v, v);
  }
}
void G16_48(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    // All 16 bits are kept, which a detour through ie24RGB would cut to 8.
    const uint16_t v = Load16(s + 2 * x);
    Store48(d + 6 * x, v, v, v);
  }
}
void RGB_48(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x)
    Store48(d + 6 * x, To16(s[3 * x + 2]), To16(s[3 * x + 1]), To16(s[3 * x]));
}
void F32_48(const C& c, const uint8_t* s, uint8_t* d) {
  for (size_t x = 0; x < c.Width; ++x) {
    // Scaled once and stored three times, so the three channels cannot differ.
    const uint16_t v = static_cast<uint16_t>(ScaleFloat(LoadFloat(s + 4 * x), 65535));
    Store48(d + 6 * x, v, v, v);
  }
}

// --- into ie8p indexes (palette from PaletteOf) --------------------------------

void G1_8p(const C& c, const uint8_t* s, uint8_t* d) {
  // The indexes match PaletteOf(ie1g), where entry 0 is black and entry 1 white; the two must
  // change together.
  for (size_t x = 0; x < c.Width; ++x) d[x] = Bit(s, x) ? 1 : 0;
}
void G8_8p(const C& c, const uint8_t* s, uint8_t* d) { std::memcpy(d, s, c.Width); }

// A null entry reaches the caller of RowConverter as its answer, so it must be tested there before
// any row is run.
constexpr TIERowConverter kNone = nullptr;

// [source][target], both in TIEPixelFormat order: ieNull, ie1g, ie8p, ie8g,
// ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB. Empty entries go
// through ie24RGB or are handled elsewhere (ie1g targets, ie24RGB to ie8p,
// one format to itself). The profile and levels variants are chosen below.
constexpr TIERowConverter kRows[kPixelFormatCount][kPixelFormatCount] = {
    {},  // ieNull
    {kNone, kNone, G1_8p, G1_8g, G1_16g, To24<From1g>, G1_32f, kNone, G1_48, kNone, To32<From1g>},
    {kNone, kNone, kNone, P8_8g, P8_16g, To24<From8p>, P8_32f, kNone, P8_48, kNone, To32<From8p>},
    {kNone, kNone, G8_8p, kNone, G8_16g, To24<From8g>, G8_32f, kNone, G8_48, kNone, To32<From8g>},
    {kNone, kNone, G16_8g, G16_8g, kNone, To24<From16g>, G16_32f, kNone, G16_48, kNone,
     To32<From16g>},
    {kNone, kNone, kNone, RGB_8g, RGB_16g, kNone, RGB_32f, RGBTo_CMYK, RGB_48, RGBTo_Lab,
     To32<From24>},
    {kNone, kNone, F32_8g, F32_8g, F32_16g, To24<From32f>, kNone, kNone, F32_48, kNone,
     To32<From32f>},
    {kNone, kNone, kNone, kNone, kNone, To24<FromCMYK>, kNone, kNone, kNone, kNone, To32<FromCMYK>},
    {kNone, kNone, kNone, RGB48_8g, RGB48_16g, To24<From48>, RGB48_32f, kNone, kNone, kNone,
     To32<From48>},
    {kNone, kNone, kNone, kNone, kNone, To24<FromLab>, kNone, kNone, kNone, kNone, To32<FromLab>},
    {kNone, kNone, kNone, kNone, kNone, To24<From32>, kNone, kNone, kNone, kNone, kNone},
};

}  // namespace

// Picks by three steps in order: profile variants, levels variants, then the table. The function
// returned must run with a context prepared like c, since the variants read its CMYK or levels
// fields without checking them.
TIERowConverter RowConverter(TIEPixelFormat From, TIEPixelFormat To, const C& c) {
  // Both formats index the table below, so out-of-range values have to leave here.
  if (From < 0 || From >= kPixelFormatCount || To < 0 || To >= kPixelFormatCount) return nullptr;
  // With a null converter these pairs fall through to the table and its plain formulas.
  if (c.CMYK) {
    if (From == ieCMYK && To == ie24RGB) return CMYKProfileTo24;
    if (From == ieCMYK && To == ie32RGB) return CMYKProfileTo32;
    if (From == ie24RGB && To == ieCMYK) return RGBTo_CMYKProfile;
  }
  // Levels replace only the two gray readers for ie24RGB; a gray to ie8g or ie48RGB conversion
  // ignores them.
  if (c.Levels && To == ie24RGB) {
    if (From == ie8g) return To24<From8gLevels>;
    if (From == ie16g) return To24<From16gLevels>;
  }
  return kRows[From][To];
}

std::vector<TRGB> PaletteOf(TIEPixelFormat From) {
  // The result has 256 entries for each source, so any index byte is valid; for ie1g those from 2
  // on stay black.
  std::vector<TRGB> p(256, TRGB{0, 0, 0});
  if (From == ie1g) {
    p[1] = TRGB{255, 255, 255};
  } else {
    for (int i = 0; i < 256; ++i) p[i] = Gray(static_cast<uint8_t>(i));
  }
  return p;
}

// Expects a fresh context: the palette tables, Levels8 and CMYK are written only when the pair
// needs them and are not reset otherwise. Width is left to the caller.
void PrepareContext(C& c, TIEBitmap& Source, TIEBitmap& Target) {
  // Must come before the palette loop, which already weights with c.Gray.
  c.Gray = IEGrayWeights();
  const TIEPixelFormat from = Source.PixelFormat(), to = Target.PixelFormat();
  if (from == ie8p) {
    // Each entry is converted once for all gray targets, using the same formulas as the RGB_8g,
    // RGB_16g and RGB_32f rows, so a palette image and its ie24RGB copy give equal grays.
    for (int i = 0; i < 256; ++i) {
      const TRGB p = Source.GetPalette(i);
      c.Palette[i] = p;
      c.PaletteGray8[i] = static_cast<uint8_t>(IEGray8(p.r, p.g, p.b, c.Gray));
      c.PaletteGray16[i] = IEGray16(p.r * 257u, p.g * 257u, p.b * 257u);
      c.PaletteLuma[i] = static_cast<float>(IELuma(p.r, p.g, p.b) / 255.0);
    }
  }
  // Equal black and white values mean that no levels are set, and the plain readers are used.
  c.Levels = (from == ie8g || from == ie16g) && to == ie24RGB &&
             Target.BlackValue() != Target.WhiteValue();
  if (c.Levels) {
    c.BlackValue = Target.BlackValue();
    c.WhiteValue = Target.WhiteValue();
    for (int v = 0; v < 256; ++v) c.Levels8[v] = ierender::IELevels(v, c.BlackValue, c.WhiteValue);
  }
  // The converter is fetched only when one side is ieCMYK. The context shares its ownership, so it
  // stays alive while rows are converted.
  if ((from == ieCMYK || to == ieCMYK) && IEGlobalSettings().UseCMYKProfile)
    c.CMYK = IEBuiltinCMYKConverter();
}

}  // namespace ieconvert
