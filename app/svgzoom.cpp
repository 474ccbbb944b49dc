#include "app/svgzoom.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "common/color.h"
#include "formats/svg/svgreader.h"
#include "view/glideview.h"

void TSVGZoom::SetDocument(const std::string& Path, double RasterScale) {
  fData.clear();
  fPath = Path;
  fRasterScale = RasterScale > 0 ? RasterScale : 1;
  fZoom = -1;
  fFailed = false;
  fRegion.Allocate(1, 1, ie24RGB);
  if (Path.empty()) return;
  std::ifstream in(Path, std::ios::binary);
  fData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TSVGZoom::Draw(TGlideView& View, TIEBitmap& BackBuffer) {
  if (fData.empty() || View.ViewStable() > 0) return;
  const double zoom = View.Zoom();
  // Shown at or below the raster's own size, the raster is as sharp as the
  // screen; only a magnified one is drawn again.
  if (zoom <= 100 || std::abs(View.ZoomY() - zoom) > 1e-9) return;
  const int32_t ox = View.OffsetX(), oy = View.OffsetY();
  const int32_t w = std::min(View.DrawnWidth(), BackBuffer.Width() - ox);
  const int32_t h = std::min(View.DrawnHeight(), BackBuffer.Height() - oy);
  if (w <= 0 || h <= 0 || ox < 0 || oy < 0) return;
  // The region of the zoomed document the view's drawn area shows.
  const int32_t left = static_cast<int32_t>(std::lround(View.XScr2Bmp(ox) * zoom / 100));
  const int32_t top = static_cast<int32_t>(std::lround(View.YScr2Bmp(oy) * zoom / 100));
  if (zoom != fZoom || left != fLeft || top != fTop || w != fWidth || h != fHeight) {
    fZoom = zoom, fLeft = left, fTop = top, fWidth = w, fHeight = h;
    std::string reason;
    fFailed = !IERenderSVG(fData.data(), fData.size(), fPath, zoom / 100 * fRasterScale, left, top,
                           w, h, fRegion, reason);
    ++fRenders;
  }
  if (fFailed || !fRegion.HasAlphaChannel()) return;
  // Laid on the view's background, as the picture's transparency shows it.
  const TColor bg = ColorToRGB(View.BackgroundOuter() != clNone ? View.BackgroundOuter()
                                                                : View.Background());
  const int br = GetRValue(bg), bgg = GetGValue(bg), bb = GetBValue(bg);
  TIEBitmap* alpha = fRegion.AlphaChannel();
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* src = reinterpret_cast<const TRGB*>(fRegion.GetScanline(y));
    const uint8_t* a = alpha->GetScanline(y);
    TRGB* dst = reinterpret_cast<TRGB*>(BackBuffer.GetScanline(oy + y)) + ox;
    for (int32_t x = 0; x < w; ++x) {
      const int al = a[x], inv = 255 - al;
      dst[x] = CreateRGB(static_cast<uint8_t>((src[x].r * al + br * inv + 127) / 255),
                         static_cast<uint8_t>((src[x].g * al + bgg * inv + 127) / 255),
                         static_cast<uint8_t>((src[x].b * al + bb * inv + 127) / 255));
    }
  }
}
