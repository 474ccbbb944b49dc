#pragma once
// Resampling between sizes: the kernel filters, the fast linear routine, the
// area interpolator, the black-and-white projections and the 1-bit paths.
//
// The resamplers read their source through TIEBaseBitmap, so that a clipped
// view of part of a bitmap (TIEVirtualClippedBitmap) serves as a source
// without a copy. Rows of a source in file storage are read one at a time and
// copied when more than one is needed at once.
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "common/rect.h"

// A rectangle of another bitmap presented as a bitmap of its own, without
// copying. Read-only in practice: the resamplers never write their source.
// The left edge of an ie1g view must fall on a byte boundary.
class TIEVirtualClippedBitmap : public TIEBaseBitmap {
 public:
  TIEVirtualClippedBitmap(TIEBitmap& Source, int32_t X, int32_t Y, int32_t W, int32_t H);

  uint8_t* GetScanline(int32_t Row) override;
  int32_t GetBitCount() override { return fSource.BitCount(); }
  int32_t GetHeight() override { return fH; }
  int32_t GetWidth() override { return fW; }
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  TIEPixelFormat GetPixelFormat() override { return fSource.PixelFormat(); }
  int64_t GetRowLen() override { return fSource.RowLen(); }
  TIEBitmap& Source() { return fSource; }
  int32_t X() const { return fX; }
  int32_t Y() const { return fY; }

 private:
  TIEBitmap& fSource;
  int32_t fX, fY, fW, fH;
  int64_t fByteOffset;
};

// The kernel of filters rfTriangle .. rfLinear at x, and its support (0 for
// the filters that are not kernels).
double IEFilterKernel(TResampleFilter Filter, double x);
double IEFilterSupport(TResampleFilter Filter);

// Threads the kernel resampler's horizontal pass uses for Source: one for a
// small source or one in file storage, else min(ImageProcMaxThreads, cores).
int32_t IEResampleThreadCount(TIEBaseBitmap& Source);

// Resamples the whole Source into Dest at the size Dest already has. Dest is
// normally in Source's format; sources the chosen filter cannot take in their
// own format are converted to ie24RGB and Dest reallocated as ie24RGB (as
// ie1g for the projections). Alpha (ie8g, Source's size, may be null) guides
// the colours the area interpolator mixes. UpdateRect (inclusive, Dest
// coordinates; null or (0, 0, -1, -1) for all) limits the pixels the fast
// linear routine computes.
void IEResampleEx(TIEBaseBitmap& Source, TIEBitmap& Dest, TIEBaseBitmap* Alpha,
                  const TRect* UpdateRect, TResampleFilter Filter);

// A reduction of both axes by kernel Filter without aliasing: a box over the
// largest whole factor that leaves at least twice the target, then the kernel
// in floating point with pixel centres aligned. For ie8g, ie24RGB and ie32RGB
// with Dest in Source's format; false (Dest untouched) for anything else.
bool IEResampleReduce(TIEBaseBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter);

// Source with its alpha plane into Dest and DestAlpha (their sizes) with the
// colour premultiplied by alpha, so that the colour of transparent pixels
// never bleeds into their neighbours; kernel reductions go through
// IEResampleReduce. ie8g and ie24RGB with ie8g alpha; false when the formats
// or filter do not allow it, for the caller to resample as before.
bool IEResampleWithAlpha(TIEBaseBitmap& Source, TIEBaseBitmap& SourceAlpha, TIEBitmap& Dest,
                         TIEBitmap& DestAlpha, const TRect* UpdateRect, TResampleFilter Filter);

// The same for an ie1g Source: Dest becomes ie24RGB gray, or ie1g for the
// projections.
void IEResample1BitEx(TIEBaseBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter);

// The box reduction of the ie1g rectangle sx1..sx2, sy1..sy2 (inclusive) of
// Source into Dest (reallocated as ie24RGB at its size): each pixel is the
// share of set bits in its window, as gray.
void IEResample1BitBox(TIEBaseBitmap& Source, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                       TIEBitmap& Dest);

// Nearest pixel in Source's own format into Dest (same format, its own size).
void IEResampleNearest(TIEBaseBitmap& Source, TIEBitmap& Dest);

// The filtered road of TIEBitmap::RenderToTIEBitmap, taken with a filter other
// than rfNone when the clipped source and destination sizes differ: the part
// of Source that maps into the destination rectangle is resampled to the
// rectangle's size and drawn 1:1. The arguments are the renderer's after
// clipping; rx and ry are its ratios of the rectangles as passed.
void IERenderFiltered(TIEBitmap& Source, TIEBitmap& Dest, const TRect* UpdRect, int32_t xDst,
                      int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                      int32_t dxSrc, int32_t dySrc, double rx, double ry, bool EnableAlpha,
                      bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                      TIERenderOperation RenderOperation, double Opacity);
