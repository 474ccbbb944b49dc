/*
 * Makes the bitmaps a test draws between, keeps the renderer's long argument list in a record, and
 * forwards that record in one call. A test takes Whole for the geometry, changes single fields,
 * calls Render and reads pixels back. The record goes by reference, so lookup tables made during
 * the call can be seen in it afterwards.
 */
#pragma once
// Small helpers of the renderer tests: bitmaps with chosen pixels, pixel reads,
// and one call of RenderToTIEBitmap with named arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bitmap/iebitmap.h"

namespace rendertest {

// Each row is zeroed over its full RowLen, so pixels a test does not write have a known value.
inline std::unique_ptr<TIEBitmap> MakeBitmap(int32_t w, int32_t h, TIEPixelFormat pf) {
  auto b = std::make_unique<TIEBitmap>();
  EXPECT_TRUE(b->Allocate(w, h, pf));
  for (int32_t y = 0; y < h; ++y) std::memset(b->GetScanline(y), 0, b->RowLen());
  return b;
}

// The bytes lie in the order blue, green, red, as SetRGB writes them. The format must be ie24RGB,
// and x and y are not checked.
inline TRGB GetRGB(TIEBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  return TRGB{p[0], p[1], p[2]};
}
inline void SetRGB(TIEBitmap& b, int32_t x, int32_t y, TRGB c) {
  uint8_t* p = b.GetScanline(y) + 3 * x;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}
inline void FillRGB(TIEBitmap& b, TRGB c) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) SetRGB(b, x, y, c);
}
inline TRGB Gray(uint8_t v) { return TRGB{v, v, v}; }

inline std::unique_ptr<TIEBitmap> MakeRGB(int32_t w, int32_t h, TRGB c) {
  auto b = MakeBitmap(w, h, ie24RGB);
  FillRGB(*b, c);
  return b;
}

// The arguments of RenderToTIEBitmap with the view's usual values.
struct RenderArgs {
  int32_t xDst = 0, yDst = 0, dxDst = 0, dyDst = 0;
  int32_t xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
  bool EnableAlpha = true;
  bool SolidBackground = false;
  int32_t Transparency = 255;
  TResampleFilter Filter = rfNone;
  bool FreeTables = true;
  TIERenderOperation Operation = ielNormal;
  double Opacity = 1;
  const TRect* UpdRect = nullptr;
  // Null lets the renderer compute the table; with FreeTables false the test then releases it with
  // IEFreeLUT.
  int32_t* XLUT = nullptr;
  int32_t* YLUT = nullptr;
};

// Draws the whole source into (xDst, yDst, dxDst x dyDst).
inline RenderArgs Whole(TIEBitmap& src, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst) {
  RenderArgs a;
  a.xDst = xDst;
  a.yDst = yDst;
  a.dxDst = dxDst;
  a.dyDst = dyDst;
  a.dxSrc = src.Width();
  a.dySrc = src.Height();
  return a;
}

inline void Render(TIEBitmap& src, TIEBitmap& dst, RenderArgs& a) {
  src.RenderToTIEBitmap(&dst, a.XLUT, a.YLUT, a.UpdRect, a.xDst, a.yDst, a.dxDst, a.dyDst, a.xSrc,
                        a.ySrc, a.dxSrc, a.dySrc, a.EnableAlpha, a.SolidBackground, a.Transparency,
                        a.Filter, a.FreeTables, a.Operation, a.Opacity);
}

}  // namespace rendertest

// Without the casts to int, the uint8_t components would print as characters.
inline std::ostream& operator<<(std::ostream& os, const TRGB& c) {
  return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
