#pragma once
// The geometry's state. The two axes follow the same rules, so each keeps its
// zoom, origin, placement, visible source and coordinate tables in a
// TIEViewAxis, and the rules are written once, for one axis; what belongs to
// the view as a whole (the picture's rectangle, the fit settings, the update
// control) sits in TIEViewGeometry beside the two axes.
#include <cstdint>
#include <vector>

#include "bitmap/pixelformat.h"
#include "common/rect.h"
#include "view/viewtypes.h"

struct TIEViewAxis {
  // Zoom, percent, and the derived factors.
  double Zoom = 100;
  double ZoomD100 = 1;
  double D100Zoom = 1;

  // The origin, in screen pixels of the zoomed picture.
  int32_t View = 0;

  // Placement: the zoomed picture's length, the part of it inside the image
  // area, and where that part starts in the control.
  int32_t Zoomed = 0;
  int32_t Extent = 0;
  int32_t Offset = 0;

  // Visible source (in picture pixels) and drawn length.
  int32_t SourceStart = 0;
  int32_t SourceLength = 0;
  int32_t Drawn = 0;

  // Origin units per scroll-bar unit.
  double ScrollUnit = 1;

  // Coordinate tables: full tables and the windows into them for the origin.
  std::vector<int32_t> FullScr2Bmp;
  std::vector<int32_t> FullBmp2Scr;
  int32_t* Scr2Bmp = nullptr;
  int32_t* Bmp2Scr = nullptr;
  int32_t Scr2BmpSize = 0;
  int32_t Bmp2ScrSize = 0;
  // The key the tables were built for.
  double LutZoom = -1;
  int32_t LutDrawn = -1;
  int32_t LutPictureSize = -1;

  // Stores a zoom with its derived factors.
  void SetZoom(double Value);
  // The origin v moved back to the first zoomed pixel of the picture pixel it
  // shows, so that a picture pixel is never drawn cut.
  int32_t Snap(int32_t v) const;
  // The visible source and the drawn length for the origin, on a picture
  // PictureSize pixels long.
  void CalcSource(int32_t PictureSize);
  // Placement in an image area AreaSize long, by Align (0 start, 1 centre,
  // 2 end: the order of both alignment enumerations). PictureStart is the
  // picture's first coordinate.
  void Place(int32_t PictureSize, int32_t AreaSize, int32_t Align, int32_t PictureStart);

  // Whether the tables were built for this zoom, drawn length and picture.
  bool TablesMatch(int32_t PictureSize) const;
  // Builds the tables and records their key; false (tables empty) when they
  // would be too large.
  bool BuildTables(int32_t PictureSize);
  void FreeTables();
  // Moves the windows into the tables to the origin.
  void PlaceWindows();

  // Control coordinate -> picture coordinate and back, through the windows
  // where they reach, by arithmetic elsewhere.
  int32_t ToPicture(int32_t v) const;
  int32_t ToControl(int32_t v) const;
};

struct TIEViewGeometry {
  TIEViewAxis X;
  TIEViewAxis Y;

  // The picture's rectangle.
  TRect LayersRect;
  // Picture size at the last Update.
  int32_t LastImageWidth = -1;
  int32_t LastImageHeight = -1;
  int64_t CoordTableBuilds = 0;

  // Fit settings.
  bool AutoShrink = false;
  bool AutoStretch = false;
  TIEFitMode FitMode = iefmBoth;
  double FitCropping = 0;
  bool TempDisableAutoFit = false;
  TIEDisplayOptions DisplayOptions = iedoMaintainAROnZoomSelect;
  TIEHAlign ImageHorizAlignment = iehCenter;
  TIEVAlign ImageVertAlignment = ievCenter;
  TIEScrollStyle ScrollBars = iessBoth;

  // Update control.
  TIEUpdateReason UpdateReason = ieurDefault;
  int32_t LockUpdate = 0;
  int32_t LockPaint = 0;
  bool IsUpdating = false;
  bool UpdateInsideUpdate = false;
  bool BlockPaint = false;
  bool UpdateInvalidate = true;
  bool UpdateBackBuffer = true;
  bool FullUpdateRequest = true;
};
