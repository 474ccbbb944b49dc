#pragma once
// The painting state: the back buffer, the stability countdown and the
// settings that decide what is drawn.
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/iebitmap.h"
#include "view/viewhost.h"

// The back buffer as the view starts with it.
std::unique_ptr<TIEBitmap> IENewBackBuffer();

struct TIEViewPaint {
  std::unique_ptr<TIEBitmap> BackBuffer = IENewBackBuffer();
  int64_t BackBufferRebuilds = 0;

  // The stability countdown.
  int32_t ViewStable = 0;
  int32_t DelayZoomTicks = 4;
  int32_t SelStable = 0;
  int32_t DelayAniSelTicks = 2;
  // Created by the view once it is whole, since its ticks run the countdown.
  std::unique_ptr<TIEViewTimer> DrawSelTimer;

  TResampleFilter ZoomFilter = rfNone;
  TResampleFilter ActiveZoomFilter = rfNone;
  bool ZoomFilterShrinkOnly = false;
  int32_t MinBitmapSize = 2;
  bool EnableAlphaChannel = true;
  TColor Background = clBtnFace;
  TColor BackgroundOuter = clNone;

  // Column and row tables worked out by painting when the geometry has none.
  std::vector<int32_t> PaintXLUT;
  // The painted tables mapped onto a stand-in picture (smaller than the
  // picture the geometry works on).
  std::vector<int32_t> StandInXLUT;
  std::vector<int32_t> StandInYLUT;
  std::vector<int32_t> PaintYLUT;
};
