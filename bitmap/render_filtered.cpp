// The filtered road of scaled rendering: resample what is seen, then draw it
// at 1:1 down the lookup road, which applies alpha, adjustments and blending.
#include <algorithm>
#include <cmath>

#include "bitmap/iebitmap.h"
#include "bitmap/resample.h"

namespace {

int64_t Trunc(double v) {
  if (!(v == v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -4.0e18, 4.0e18));
}
int64_t Ceil(double v) { return Trunc(std::ceil(v)); }

void CopyDisplayAdjustments(TIEBitmap& From, TIEBitmap& To) {
  for (int32_t c = 0; c < 3; ++c) To.SetChannelOffset(c, From.GetChannelOffset(c));
  To.SetEnableChannelOffset(From.EnableChannelOffset());
  To.SetContrast(From.Contrast());
  To.SetBlackValue(From.BlackValue());
  To.SetWhiteValue(From.WhiteValue());
  To.AssignColorMap(From.ColorMap());
}

void DrawOneToOne(TIEBitmap& Temp, TIEBitmap& Dest, const TRect* UpdRect, int32_t xDst,
                  int32_t yDst, int32_t dxDst, int32_t dyDst, bool EnableAlpha,
                  bool SolidBackground, int32_t Transparency, TIERenderOperation Op,
                  double Opacity) {
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  Temp.RenderToTIEBitmap(&Dest, xlut, ylut, UpdRect, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst,
                         EnableAlpha, SolidBackground, Transparency, rfNone, true, Op, Opacity);
}

}  // namespace

void IERenderFiltered(TIEBitmap& Source, TIEBitmap& Dest, const TRect* UpdRect, int32_t xDst,
                      int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                      int32_t dxSrc, int32_t dySrc, double rx, double ry, bool EnableAlpha,
                      bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                      TIERenderOperation RenderOperation, double Opacity) {
  const int64_t WS = Source.Width(), HS = Source.Height();
  const int64_t WD = Dest.Width(), HD = Dest.Height();
  const TIEPixelFormat pf = Source.PixelFormat();
  TIEBitmap* alpha = Source.AlphaChannelOpt();
  const bool projection = Filter == rfProjectBW || Filter == rfProjectWB;
  const bool alphaToBlend = EnableAlpha && alpha && !alpha->Full();

  // A black-and-white picture made smaller: the share of set bits per pixel,
  // so that thin lines stay visible as gray.
  if (pf == ie1g && !alphaToBlend && !projection && dxSrc >= dxDst) {
    TIEBitmap temp;
    if (!temp.Allocate(dxDst, dyDst, ie24RGB) || temp.IsEmpty()) return;
    IEResample1BitBox(Source, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1, temp);
    CopyDisplayAdjustments(Source, temp);
    DrawOneToOne(temp, Dest, UpdRect, xDst, yDst, dxDst, dyDst, EnableAlpha, SolidBackground,
                 Transparency, RenderOperation, Opacity);
    return;
  }

  // The painted area, without the update rectangle: the whole rectangle is
  // resampled so that every update of it shows the same pixels.
  const int64_t x1 = std::clamp<int64_t>(xDst, 0, WD - 1), y1 = std::clamp<int64_t>(yDst, 0, HD - 1);
  const int64_t x2 = std::clamp<int64_t>(std::min<int64_t>(int64_t{xDst} + dxDst - 1, WD - 1), 0, WD - 1);
  const int64_t y2 = std::clamp<int64_t>(std::min<int64_t>(int64_t{yDst} + dyDst - 1, HD - 1), 0, HD - 1);
  if (x2 < x1 || y2 < y1) return;

  // The source columns and rows that map into it, up to the far edge of the
  // last painted pixel: the source position of that pixel's near edge would
  // leave out the last source pixels and stretch the rest over their place.
  const int64_t sx1 = std::clamp<int64_t>(Trunc((x1 - xDst) * rx + xSrc), 0, WS);
  const int64_t sx2 = std::clamp<int64_t>(Ceil((x2 + 1 - xDst) * rx + xSrc) - 1, 0, WS);
  const int64_t sy1 = std::clamp<int64_t>(Trunc((y1 - yDst) * ry + ySrc), 0, HS);
  const int64_t sy2 = std::clamp<int64_t>(Ceil((y2 + 1 - yDst) * ry + ySrc) - 1, 0, HS);
  const int32_t vw = static_cast<int32_t>(std::clamp<int64_t>(sx2 - sx1 + 1, 1, WS - xSrc));
  const int32_t vh = static_cast<int32_t>(std::clamp<int64_t>(sy2 - sy1 + 1, 1, HS - ySrc));

  TRect moved{0, 0, -1, -1};
  if (UpdRect)
    moved = TRect{UpdRect->Left - xDst, UpdRect->Top - yDst, UpdRect->Right - xDst,
                  UpdRect->Bottom - yDst};

  TIEBitmap temp;
  bool premultiplied = false;
  if (pf == ie1g) {
    // Bit rows cannot be viewed from an arbitrary column: copy the rectangle.
    TIEBitmap part;
    part.AssignRect(&Source, TRect{xSrc, ySrc, xSrc + vw, ySrc + vh});
    if (part.IsEmpty()) return;
    if (!temp.Allocate(dxDst, dyDst, projection ? ie1g : ie24RGB) || temp.IsEmpty()) return;
    IEResample1BitEx(part, temp, Filter);
  } else {
    TIEVirtualClippedBitmap view(Source, xSrc, ySrc, vw, vh);
    // RGBA pixels carry their alpha in the fourth byte, which only the area
    // method (the platform scaler's stand-in) resamples as a channel of its own.
    if (Source.AlphaLocation() == iaRGBA) Filter = rfWICFant;
    if (!temp.Allocate(dxDst, dyDst, pf) || temp.IsEmpty()) return;
    if (pf == ie8p) Source.CopyPaletteTo(temp);
    const bool alphaFits = alpha && alpha->Width() == WS && alpha->Height() == HS &&
                           alpha->PixelFormat() == ie8g;
    TIEVirtualClippedBitmap alphaView(alphaFits ? *alpha : Source, xSrc, ySrc, vw, vh);
    // Colour and alpha go together, premultiplied, where alpha will blend.
    if (EnableAlpha && alphaFits && !alpha->Full() && Source.AlphaLocation() != iaRGBA) {
      TIEBitmap* ta = temp.AlphaChannel();
      premultiplied =
          ta && !ta->IsEmpty() && IEResampleWithAlpha(view, alphaView, temp, *ta, &moved, Filter);
      if (premultiplied) ta->SetFull(false);
    }
    if (!premultiplied && !IEResampleReduce(view, temp, Filter))
      IEResampleEx(view, temp, alphaFits ? &alphaView : nullptr, &moved, Filter);
    if (Source.AlphaLocation() == iaRGBA && temp.PixelFormat() == ie32RGB)
      temp.SetAlphaLocation(iaRGBA);
  }

  if (!premultiplied && EnableAlpha && alpha && Source.AlphaLocation() != iaRGBA &&
      !alpha->IsEmpty()) {
    // An alpha channel that lags behind the picture's size is first brought
    // to it, as the lookup road does.
    TIEBitmap sized;
    TIEBitmap* a = alpha;
    if (alpha->Width() != WS || alpha->Height() != HS || alpha->PixelFormat() != ie8g) {
      if (!sized.Allocate(static_cast<int32_t>(WS), static_cast<int32_t>(HS), ie8g)) return;
      IEResampleNearest(*alpha, sized);
      a = &sized;
    }
    TIEVirtualClippedBitmap av(*a, xSrc, ySrc, vw, vh);
    TIEBitmap* ta = temp.AlphaChannel();
    if (ta && !ta->IsEmpty()) {
      IEResampleEx(av, *ta, nullptr, &moved, Filter);
      ta->SetFull(alpha->Full());
    }
  }
  CopyDisplayAdjustments(Source, temp);
  DrawOneToOne(temp, Dest, UpdRect, xDst, yDst, dxDst, dyDst, EnableAlpha, SolidBackground,
               Transparency, RenderOperation, Opacity);
}
