#pragma once
// Internals of the pixel format conversions, shared by their translation
// units; not for other callers.
//
// A conversion decides once per call what to run: a row converter for the
// pair, a dither to ie1g, or the quantiser for ie24RGB to ie8p. A row
// converter turns one source row into one destination row and nothing in it
// asks per pixel which formats it serves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/colorspace.h"
#include "bitmap/iebitmap.h"
#include "bitmap/pixelrules.h"

namespace ieconvert {

using iepixel::ScaleFloat;

// What the row converters need besides the rows; filled once per call.
struct TIEConvertContext {
  // A size_t, as is every index into a row: a row's bytes can pass 2^31.
  size_t Width = 0;
  TIEGrayWeights Gray;
  // The source palette (256 entries, black where the source has none) and
  // what each entry becomes in the gray targets.
  TRGB Palette[256] = {};
  uint8_t PaletteGray8[256] = {};
  uint16_t PaletteGray16[256] = {};
  float PaletteLuma[256] = {};
  // Levels of ie8g and ie16g sources into ie24RGB (the target's black and
  // white values, when they differ).
  bool Levels = false;
  double BlackValue = 0, WhiteValue = 0;
  uint8_t Levels8[256] = {};
  // The CMYK profile converter, or null for the plain formulas.
  std::shared_ptr<const TIECMYKConverter> CMYK;
};

// Fills everything but Width from the settings in force, the source palette
// and the target's levels.
void PrepareContext(TIEConvertContext& C, TIEBitmap& Source, TIEBitmap& Target);

using TIERowConverter = void (*)(const TIEConvertContext& C, const uint8_t* Src, uint8_t* Dst);

// The converter of a pair with a rule of its own into any target but ie1g
// and into ie8p from the gray formats and ie1g (whose palettes PaletteOf
// gives); null for the pairs that go through ie24RGB and the special ones.
TIERowConverter RowConverter(TIEPixelFormat From, TIEPixelFormat To, const TIEConvertContext& C);

// The palette that the ie8p rows of RowConverter index: black and white for
// ie1g sources, the gray ramp for gray ones.
std::vector<TRGB> PaletteOf(TIEPixelFormat From);

// Whether a source of this format dithers to ie1g directly with Method; the
// others are first converted to ie24RGB.
bool DithersDirectly(TIEPixelFormat From, TIEDitherMethod Method);

// Fills the ie1g Target from Source (same size) with Method.
void DitherToBits(TIEBitmap& Source, TIEBitmap& Target, TIEDitherMethod Method,
                  const TIEConvertContext& C);

// Fills the ie8p Target from the ie24RGB Source (same size) with at most
// Colors colours and returns the palette (256 entries).
std::vector<TRGB> QuantizeToPalette(TIEBitmap& Source, TIEBitmap& Target, int32_t Colors);

}  // namespace ieconvert
