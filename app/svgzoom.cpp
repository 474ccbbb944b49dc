#include "app/svgzoom.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include "common/color.h"
#include "formats/svg/svgreader.h"
#include "view/glideview.h"

// Reports arrive on the window's thread, where this object also goes: a
// report that finds no owner belongs to a zoom that is gone.
struct TSVGZoom::TOwner {
  TSVGZoom* Zoom = nullptr;
};

TSVGZoom::TSVGZoom() : fOwner(std::make_shared<TOwner>()) { fOwner->Zoom = this; }

TSVGZoom::~TSVGZoom() { fOwner->Zoom = nullptr; }

void TSVGZoom::SetDocument(const std::string& Path, double RasterScale) {
  ++fGeneration;
  fPath = Path;
  fRasterScale = RasterScale > 0 ? RasterScale : 1;
  fRegion.reset();
  fRegionTerms = TTerms();
  fFailed = false;
  auto data = std::make_shared<std::vector<uint8_t>>();
  if (!Path.empty()) {
    std::ifstream in(Path, std::ios::binary);
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fData = std::move(data);
}

void TSVGZoom::Render(const TTerms& Terms) {
  fInFlight = true;
  std::thread([owner = fOwner, data = fData, path = fPath, scale = fRasterScale,
               generation = fGeneration, Terms] {
    auto region = std::make_shared<TIEBitmap>();
    std::string reason;
    const bool drawn = IERenderSVG(data->data(), data->size(), path, Terms.Zoom / 100 * scale,
                                   Terms.Left, Terms.Top, Terms.Width, Terms.Height, *region,
                                   reason);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, generation, Terms, region, drawn] {
          if (owner->Zoom) owner->Zoom->Rendered(generation, Terms, region, drawn);
        },
        Qt::QueuedConnection);
  }).detach();
}

void TSVGZoom::Rendered(uint64_t Generation, const TTerms& Terms,
                        std::shared_ptr<TIEBitmap> Region, bool Drawn) {
  fInFlight = false;
  if (Generation != fGeneration) return;
  fRegion = std::move(Region);
  fRegionTerms = Terms;
  fFailed = !Drawn;
  ++fRenders;
  if (OnRendered) OnRendered();
}

void TSVGZoom::Draw(TGlideView& View, TIEBitmap& BackBuffer) {
  if (!Active() || View.ViewStable() > 0) return;
  const double zoom = View.Zoom();
  // Shown at or below the raster's own size, the raster is as sharp as the
  // screen; only a magnified one is drawn again.
  if (zoom <= 100 || std::abs(View.ZoomY() - zoom) > 1e-9) return;
  const int32_t ox = View.OffsetX(), oy = View.OffsetY();
  const int32_t w = std::min(View.DrawnWidth(), BackBuffer.Width() - ox);
  const int32_t h = std::min(View.DrawnHeight(), BackBuffer.Height() - oy);
  if (w <= 0 || h <= 0 || ox < 0 || oy < 0) return;
  // The region of the zoomed document the view's drawn area shows.
  TTerms wanted;
  wanted.Zoom = zoom;
  wanted.Left = static_cast<int32_t>(std::lround(View.XScr2Bmp(ox) * zoom / 100));
  wanted.Top = static_cast<int32_t>(std::lround(View.YScr2Bmp(oy) * zoom / 100));
  wanted.Width = w;
  wanted.Height = h;
  if (!fRegion || wanted != fRegionTerms) {
    // One region at a time; the view asks again for the latest once the
    // one being drawn is ready.
    if (!fInFlight) Render(wanted);
    return;
  }
  if (fFailed || !fRegion->HasAlphaChannel()) return;
  TIEBitmap& region = *fRegion;
  // Laid on the view's background, as the picture's transparency shows it.
  const TColor bg = ColorToRGB(View.BackgroundOuter() != clNone ? View.BackgroundOuter()
                                                                : View.Background());
  const int br = GetRValue(bg), bgg = GetGValue(bg), bb = GetBValue(bg);
  TIEBitmap* alpha = region.AlphaChannel();
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* src = reinterpret_cast<const TRGB*>(region.GetScanline(y));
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
