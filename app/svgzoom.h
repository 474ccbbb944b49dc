#pragma once
// Sharp SVG at any zoom. The reader draws a document once at its intrinsic
// size; magnified, that raster would show its pixels. Once the view stands
// still, the part of the document it shows is drawn again at the zoom shown
// and laid over the view's back buffer on the view's background. While the
// view moves, the raster is drawn as any picture, so a glide stays fast.
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"

class TGlideView;

class TSVGZoom {
 public:
  // The document shown (its file, read now) and picture pixels per document
  // pixel of the raster the reader made. An empty path: no SVG is shown.
  void SetDocument(const std::string& Path, double RasterScale);
  bool Active() const { return !fData.empty(); }
  // After the view has rebuilt its back buffer: the sharp region over it,
  // when the view is still and the picture magnified.
  void Draw(TGlideView& View, TIEBitmap& BackBuffer);
  // Documents drawn again so far (for tests and benchmarks).
  int32_t Renders() const { return fRenders; }

 private:
  std::vector<uint8_t> fData;
  std::string fPath;
  double fRasterScale = 1;
  // The last region drawn, kept while the view shows the same one.
  TIEBitmap fRegion;
  double fZoom = -1;
  int32_t fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  bool fFailed = false;
  int32_t fRenders = 0;
};
