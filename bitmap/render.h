#pragma once
// Internals of TIEBitmap::RenderToTIEBitmap: the state of one render call and
// the row renderers, one opaque and one blending renderer per source format.
//
// The entry point (render.cpp) clips, works out the painted area and the
// coordinate tables, fills a TIERenderJob and calls the one renderer that fits;
// a renderer walks the destination rows of the painted area and chooses its
// inner loop once per call, so no pixel pays for a format or option switch.
#include <cstdint>
#include <vector>

#include "bitmap/colorspace.h"
#include "bitmap/iebitmap.h"

class TIEColorTransform;

namespace ierender {

// Where the blending weight of a pixel comes from.
enum TIEAlphaSource : int32_t {
  iasConstant,  // one weight for every pixel (Transparency and Opacity only)
  iasChannel,   // the source's alpha channel, through Weight[]
  iasRGBA,      // the fourth byte of ie32RGB pixels, through Weight[]
};

struct TIERenderJob {
  TIEBitmap* Src = nullptr;
  TIEBitmap* Dest = nullptr;

  // The painted area in destination coordinates, bounds inclusive.
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  // Source column of each painted column x1..x2 and source row of each painted
  // row y1..y2, already limited to the source.
  std::vector<int32_t> Cols;
  std::vector<int32_t> Rows;
  // Leading painted columns whose source pixel may be read as four bytes from
  // an ie24RGB row (the fourth byte still inside the row).
  int32_t Fast24Count = 0;
  // Cols[k] == Cols[0] + k throughout: one source pixel per painted column.
  bool ContiguousCols = false;

  // A destination row fed by the same source row as the row above is copied from
  // it: WholeRowCopy copies all RowLen bytes (the caller promised a uniform
  // background), SpanCopy only the painted columns (exact whenever the result
  // depends on the source alone).
  bool WholeRowCopy = false;
  bool SpanCopy = false;

  // Blending.
  TIEAlphaSource AlphaSource = iasConstant;
  TIEBitmap* Alpha = nullptr;  // ie8g, of the source's size, for iasChannel
  int32_t ConstWeight = 255;
  uint8_t Weight[256] = {};     // weight of each alpha value
  bool IdentityWeight = false;  // Weight[a] == a for every a

  // Display adjustments. Adjust selects the general row path that applies them.
  bool Adjust = false;
  bool ChannelLUT = false;   // Lut below applies (contrast, offsets, 8-bit levels)
  uint8_t Lut[3][256] = {};  // per channel: blue, green, red
  bool Levels = false;       // black and white values differ
  double BlackValue = 0, WhiteValue = 0;
  bool Contrast = false;          // contrast and offsets step runs
  double ContrastFactor = 1;      // for 16-bit channels
  int32_t Offset[3] = {0, 0, 0};  // blue, green, red
  TIERenderOperation Operation = ielNormal;
  bool ColorMapOn = false;
  uint32_t ColorMap[256] = {};  // result of each gray value, packed
  TIEGrayWeights Gray;          // weights of that gray value

  uint32_t Palette[256] = {};  // ie8p palette, packed
  const TIEColorTransform* CMYKTransform = nullptr;
};

// The row renderers. Each draws the whole painted area of Job.
void RenderRow_ie24RGB(TIERenderJob& Job);
void RenderRowBlend_ie24RGB(TIERenderJob& Job);
void RenderRow_ie32RGB(TIERenderJob& Job);
void RenderRowBlend_ie32RGB(TIERenderJob& Job);
void RenderRow_ie1g(TIERenderJob& Job);
void RenderRowBlend_ie1g(TIERenderJob& Job);
void RenderRow_ie8g(TIERenderJob& Job);
void RenderRowBlend_ie8g(TIERenderJob& Job);
void RenderRow_ie8p(TIERenderJob& Job);
void RenderRowBlend_ie8p(TIERenderJob& Job);
void RenderRow_ie16g(TIERenderJob& Job);
void RenderRowBlend_ie16g(TIERenderJob& Job);
void RenderRow_ie32f(TIERenderJob& Job);
void RenderRowBlend_ie32f(TIERenderJob& Job);
void RenderRow_ieCMYK(TIERenderJob& Job);
void RenderRowBlend_ieCMYK(TIERenderJob& Job);
void RenderRow_ieCIELab(TIERenderJob& Job);
void RenderRowBlend_ieCIELab(TIERenderJob& Job);
void RenderRow_ie48RGB(TIERenderJob& Job);
void RenderRowBlend_ie48RGB(TIERenderJob& Job);

// Display levels: black value B and white value W in the source's units map v to
// 0 at or below B, 255 above W and linearly (rounded) in between.
inline uint8_t IELevels(double v, double B, double W) {
  const double d = W - B, m = (W + B) / 2;
  if (v <= m - d / 2) return 0;
  if (v > m + d / 2) return 255;
  const double r = std::floor(((v - m) / d + 0.5) * 255 + 0.5);
  if (!(r > 0)) return 0;  // also NaN
  return r >= 255 ? 255 : static_cast<uint8_t>(r);
}

// Contrast weight in 1/65536 for contrast c (0 = none), and the same as a factor.
inline double IEContrastFactor(int32_t c) {
  return c < 0 ? 1 - std::sqrt(-static_cast<double>(c)) / 10 : static_cast<double>(c) / 10 + 1;
}

}  // namespace ierender
