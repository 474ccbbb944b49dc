#pragma once
// Sharp SVG at any zoom. The reader draws a document once at its intrinsic
// size; magnified, that raster would show its pixels. Once the view stands
// still, the part of the document it shows is drawn again at the zoom shown,
// on a worker thread (a document may take its time, the window never waits
// for it), and laid over the view's back buffer on the view's background
// when it is ready. While the view moves, or until the region is drawn, the
// raster is drawn as any picture, so a glide stays fast.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"

class TGlideView;

class TSVGZoom {
 public:
  TSVGZoom();
  ~TSVGZoom();
  // The document shown (its file, read now) and picture pixels per document
  // pixel of the raster the reader made. An empty path: no SVG is shown.
  void SetDocument(const std::string& Path, double RasterScale);
  bool Active() const { return fData && !fData->empty(); }
  // After the view has rebuilt its back buffer: the sharp region over it,
  // when the view is still, the picture magnified and the region drawn;
  // else the region is asked of the worker.
  void Draw(TGlideView& View, TIEBitmap& BackBuffer);
  // On the window's thread, when a region the worker drew is ready: the
  // back buffer should be rebuilt so that Draw lays it.
  std::function<void()> OnRendered;
  // A region is being drawn on the worker.
  bool Rendering() const { return fInFlight; }
  // Documents drawn again so far (for tests and benchmarks).
  int32_t Renders() const { return fRenders; }

 private:
  struct TTerms {
    double Zoom = -1;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TTerms&) const = default;
  };
  struct TOwner;  // what a worker reports to, while this object lives
  void Render(const TTerms& Terms);
  void Rendered(uint64_t Generation, const TTerms& Terms, std::shared_ptr<TIEBitmap> Region,
                bool Drawn);

  std::shared_ptr<TOwner> fOwner;
  std::shared_ptr<const std::vector<uint8_t>> fData;
  std::string fPath;
  double fRasterScale = 1;
  // Each document is a generation: a region drawn for an earlier one is dropped.
  uint64_t fGeneration = 0;
  // The last region drawn, kept while the view shows the same one.
  std::shared_ptr<TIEBitmap> fRegion;
  TTerms fRegionTerms;
  bool fFailed = false;
  bool fInFlight = false;
  int32_t fRenders = 0;
};
