#pragma once
// TGlideView: the scrollable image view. It shows one picture scaled by a zoom
// factor and scrolled by an origin inside its client area, and owns everything
// that decides what is seen: the zoom model and the fit operations, the origin
// and its limits, the placement of a picture smaller than the view, and the
// coordinate tables that map control pixels to picture pixels.
//
// The view is plain C++: it reaches its platform window only through a
// TIEViewHost, which reports size changes back through SizeChanged and
// ParentLayoutEnded. It implements TIEIOViewLink so that an input component
// can load into its picture and update it.
//
// Members are grouped by area (geometry, animation, painting, navigation);
// each area keeps its code in the folder of the same name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "io/viewlink.h"
#include "view/navigation/navtypes.h"
#include "view/viewhost.h"
#include "view/viewtypes.h"
class TIOParams;

class TGlideIO;
// The view's input component with what a load that keeps the picture needs
// (view/load/).
struct TIEViewInput;
struct TIEViewInputDeleter {
  void operator()(TIEViewInput* Input) const;
};

class TGlideView : public TIEIOViewLink {
 public:
  // The host must outlive the view.
  explicit TGlideView(TIEViewHost& Host);
  ~TGlideView() override;
  TGlideView(const TGlideView&) = delete;
  TGlideView& operator=(const TGlideView&) = delete;

  TIEViewHost& Host() { return fHost; }

  // --- the picture ------------------------------------------------------------
  // The picture shown, owned by the view. Change it freely, then call Update.
  TIEBitmap* IEBitmap() { return fIEBitmap.get(); }
  // With LegacyBitmap the picture is kept in platform-bitmap storage (ieTBitmap).
  bool LegacyBitmap() const { return fLegacyBitmap; }
  void SetLegacyBitmap(bool Value);

  // --- component state --------------------------------------------------------
  // Between BeginLoading and Loaded the view's design is being applied: Update
  // does nothing, and every size change re-creates the picture as a white
  // 24-bit picture of the control's size. Loaded ends that state and updates.
  void BeginLoading();
  void Loaded();
  bool IsLoading() const { return fLoading; }

  // --- platform notifications (called by the host) ------------------------------
  // The control or its client area changed size. InParentLayout: the change
  // comes from the parent window's layout pass, which then ends with
  // ParentLayoutEnded; OnResize waits for that end.
  void SizeChanged(bool InParentLayout);
  void ParentLayoutEnded();

  // ===== geometry ===============================================================
  double Zoom() const { return fZoomX; }
  void SetZoom(double Value) { SetZoomEx(iezdBoth, Value); }
  double ZoomX() const { return fZoomX; }
  void SetZoomX(double Value) { SetZoomEx(iezdX, Value); }
  double ZoomY() const { return fZoomY; }
  void SetZoomY(double Value) { SetZoomEx(iezdY, Value); }
  // The one path by which a zoom reaches the view outside auto-fit: keeps the
  // picture point at the centre of the image area in place, updates and repaints.
  // A zoom of 0 or below is refused.
  void SetZoomEx(TIEZoomDirection Which, double Value);
  // Stores a zoom and moves the origin so that the centre stays put; no update.
  void SetZoomKeepCenter(TIEZoomDirection Which, double Value);

  // Fit the picture into the view; StretchSmall allows enlarging beyond 100 %.
  void Fit(bool StretchSmall = true, double Cropping = 0);
  void FitToWidth();
  void FitToHeight();
  // The zoom that fits the whole picture into the control (scroll bars hidden).
  double GetIdealZoom(double Cropping = 0);
  // Per-direction fit zooms, from the image area (IgnoreScrollBars) or the control.
  void GetIdealZoom(double& x, double& y, bool IgnoreScrollBars);
  // The auto-fit zoom.
  double GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode);

  bool AutoShrink() const { return fAutoShrink; }
  void SetAutoShrink(bool Value);
  bool AutoStretch() const { return fAutoStretch; }
  void SetAutoStretch(bool Value);
  bool AutoFit() const { return fAutoShrink && fAutoStretch; }
  void SetAutoFit(bool Value);
  TIEFitMode FitMode() const { return fFitMode; }
  void SetFitMode(TIEFitMode Value) { fFitMode = Value; }
  double FitCropping() const { return fFitCropping; }
  void SetFitCropping(double Value) { fFitCropping = Value; }
  // True while a user zoom keeps auto-fit from running.
  bool TempDisableAutoFit() const { return fTempDisableAutoFit; }
  TIEDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TIEDisplayOptions Value) { fDisplayOptions = Value; }

  TIEHAlign ImageHorizAlignment() const { return fImageHorizAlignment; }
  void SetImageHorizAlignment(TIEHAlign Value) { fImageHorizAlignment = Value; }
  TIEVAlign ImageVertAlignment() const { return fImageVertAlignment; }
  void SetImageVertAlignment(TIEVAlign Value) { fImageVertAlignment = Value; }
  bool Center() const {
    return fImageHorizAlignment == iehCenter && fImageVertAlignment == ievCenter;
  }
  TIEScrollStyle ScrollBars() const { return fScrollBars; }
  void SetScrollBars(TIEScrollStyle Value) { fScrollBars = Value; }

  // The origin, in screen pixels of the zoomed picture.
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  void SetViewX(int32_t Value) { SetViewXY(Value, kIEKeepViewCoordinate); }
  void SetViewY(int32_t Value) { SetViewXY(kIEKeepViewCoordinate, Value); }
  // Moves the origin within its limits; kIEKeepViewCoordinate keeps a coordinate.
  // Does not update the zoom or the placement.
  void SetViewXY(int32_t x, int32_t y);
  void GetMaxViewXY(int32_t& mx, int32_t& my);
  void GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative = false);

  // The size of the image area: the client area, or a stand-in without a window.
  int32_t ImageAreaWidth();
  int32_t ImageAreaHeight();
  // The space around the image area that fitting leaves free.
  void CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge, int32_t& BottomEdge,
                 bool NoVertSB, bool NoHorizSB);

  // Brings zoom, origin, scroll bars and placement into line and invalidates.
  void Update();
  TIEUpdateReason UpdateReason() const { return fUpdateReason; }
  void SetUpdateReason(TIEUpdateReason Value) { fUpdateReason = Value; }
  bool IsUpdating() const { return fIsUpdating; }

  int32_t LockUpdate();
  int32_t UnlockUpdate();  // reaching 0 updates
  int32_t LockUpdateCount() const { return fLockUpdate; }
  int32_t LockPaint();
  int32_t UnlockPaint();    // reaching 0 updates
  int32_t NPUnlockPaint();  // leaves the repaint to the caller
  int32_t LockPaintCount() const { return fLockPaint; }

  void CalcImagePlacement();
  void CalcRenderGeometry();

  // Control coordinate <-> picture coordinate, through the coordinate tables.
  int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false);
  int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false);
  int32_t XBmp2Scr(int32_t x, bool CurrentLayer = false);
  int32_t YBmp2Scr(int32_t y, bool CurrentLayer = false);

  // Placement.
  int32_t ExtentX() const { return fExtX; }
  int32_t ExtentY() const { return fExtY; }
  int32_t OffsetX() const { return fOffX; }
  int32_t OffsetY() const { return fOffY; }
  int32_t ZoomedWidth() const { return fZZWW; }
  int32_t ZoomedHeight() const { return fZZHH; }
  // Visible source and drawn size (CalcRenderGeometry).
  TRect VisibleSource() const { return TRect{fScX, fScY, fScX + fScW, fScY + fScH}; }
  int32_t DrawnWidth() const { return fRW; }
  int32_t DrawnHeight() const { return fRH; }
  // Origin units per scroll-bar unit.
  double RXScroll() const { return fRXScroll; }
  double RYScroll() const { return fRYScroll; }
  // The coordinate tables' windows for the current origin (nullptr without tables).
  const int32_t* XScr2BmpTable() const { return fXScr2Bmp; }
  const int32_t* YScr2BmpTable() const { return fYScr2Bmp; }
  const int32_t* XBmp2ScrTable() const { return fXBmp2Scr; }
  const int32_t* YBmp2ScrTable() const { return fYBmp2Scr; }
  int32_t XScr2BmpSize() const { return fXScr2BmpSize; }
  int32_t YScr2BmpSize() const { return fYScr2BmpSize; }
  int32_t XBmp2ScrSize() const { return fXBmp2ScrSize; }
  int32_t YBmp2ScrSize() const { return fYBmp2ScrSize; }
  // How many times the tables were rebuilt (they are reused while the key holds).
  int64_t CoordTableBuilds() const { return fCoordTableBuilds; }

  bool UpdateBackBuffer() const { return fUpdateBackBuffer; }
  bool FullUpdateRequest() const { return fFullUpdateRequest; }

  // Raised before an origin or zoom change (Change: kIEChangingViewX, ...ViewY,
  // ...Zoom; NewValue: the value about to be applied) and after it
  // (kIEChangeOrigin, kIEChangeZoom).
  TIEViewChangingEvent OnViewChanging;
  TIEViewChangeEvent OnViewChange;
  // The control's client area changed size.
  TIENotifyEvent OnResize;

  // ===== animation ==============================================================
  // Animates the zoom to Zoom about the control point (ZoomX, ZoomY), or about
  // the centre of the view when both are -1. A 30 ms timer moves the zoom by
  // 1/N of the distance left on each tick (N: GlidescaleValue), the first tick
  // before the call returns; OnFinishSmoothTask reports iestZoom at the end. A
  // request while an animation runs retargets it. With N = 0 the zoom jumps at
  // once and nothing is reported; a negative N jumps and reports the end.
  void SetZoomSmooth(double Zoom, int32_t ZoomX = -1, int32_t ZoomY = -1);
  // Stops the animated zoom where it is and reports iestZoom.
  void EndZoomAnimation();
  bool ZoomAnimationRunning() const { return fGlidescaleTimer != nullptr; }
  // The target and the control point of the animated zoom ((-1, -1): the centre).
  double GlidescaleDest() const { return fGlidescaleDest; }
  TPoint GlidescalePos() const { return fGlidescalePos; }
  // Step divisor of the animated zoom; 0 turns the animation off.
  int32_t GlidescaleValue() const { return fGlidescaleValue; }
  void SetGlidescaleValue(int32_t Value) { fGlidescaleValue = Value; }

  // Animates the origin to (x, y) as SetZoomSmooth does the zoom (divisor:
  // SmoothScrollValue). The scroll ends as soon as a step makes no progress, so
  // it may stop up to N / 2 pixels short of the target, or at a limit.
  void SetViewXYSmooth(int32_t x, int32_t y);
  bool ScrollAnimationRunning() const { return fSmoothScrollTimer != nullptr; }
  int32_t SmoothScrollValue() const { return fSmoothScrollValue; }
  void SetSmoothScrollValue(int32_t Value) { fSmoothScrollValue = Value; }
  // Stops a running animated scroll and reports iestScroll, whether or not a
  // scroll was running.
  void EndScrollAnimation();
  // Raised when an animation ends (and by every stop of the animated scroll).
  TIEFinishSmoothTaskEvent OnFinishSmoothTask;

  // True while the primary mouse button is held; a held button ends an
  // animation after its current step.
  bool PrimaryButtonDown() const { return fHost.PrimaryButtonDown(); }

  // ===== painting ===============================================================
  // The view never draws straight onto the window: it composes background and
  // picture into a back buffer of the client size (ie24RGB, in TBitmap storage)
  // and copies rectangles of it to the window through the host. The buffer is
  // rebuilt only when a change asked for it; uncovering the window only copies.

  // A paint request of the platform. ClipBox is the part of the client area to
  // draw (right and bottom exclusive; a box whose right or bottom is 0 means the
  // whole area); after any geometry change the whole area is drawn whatever the
  // box. While painting is locked nothing is drawn. A failure inside is
  // swallowed, so that one failed paint does not stop later ones.
  void Paint(const TRect& ClipBox);
  // Rebuilds the back buffer inside rc (client coordinates, right and bottom
  // exclusive) when it is flagged for rebuild, then copies rc to the window.
  void PaintRect(const TRect& rc);
  // Composes background and picture into ABitmap (ie24RGB, the client size),
  // limited to UpdRect when given; UpdRect's right and bottom are inside it, as
  // for the renderer. drawGadgets has nothing to draw in this view.
  void PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets);
  // Fills the background into ABitmap within UpdRect (inclusive): the whole
  // bitmap, or with imageRectOnly the picture's drawn rectangle. skipIfCovered
  // skips the fill when the opaque picture covers the whole bitmap. Colour
  // clNone means Background.
  void PaintBackgroundArea(TIEBitmap* ABitmap, const TRect* UpdRect, bool skipIfCovered,
                           bool imageRectOnly, TColor Colour, bool Transparent);
  // Marks the back buffer for rebuild and invalidates ARect (client
  // coordinates, right and bottom exclusive); with UpdateNow it is painted
  // before the call returns.
  void UpdateRect(const TRect& ARect, bool UpdateNow);

  TIEBitmap* BackBuffer() { return fBackBuffer.get(); }
  // How many times the back buffer was rebuilt (composed anew, in whole or in part).
  int64_t BackBufferRebuilds() const { return fBackBufferRebuilds; }
  // Raised after each rebuild of the back buffer, before it is copied.
  TIENotifyEvent OnDrawBackBuffer;

  // Starts the stability countdown after a zoom or origin change.
  void MarkViewUnstable();
  // One step of the countdown, at the end of every paint and on every tick of
  // the housekeeping timer; the step that reaches 0 updates the view, which
  // repaints it in full.
  void StabilityTick(bool FromTimer);
  int32_t ViewStable() const { return fViewStable; }
  int32_t DelayZoomTime() const { return fDelayZoomTicks; }
  void SetDelayZoomTime(int32_t Value) { fDelayZoomTicks = Value; }
  // The housekeeping timer behind the countdown (210 ms), created with the view.
  TIEViewTimer* DrawSelTimer() const { return fDrawSelTimer.get(); }

  // The filter the picture is drawn with while the view is still; rfNone (the
  // default) draws by nearest pixel through the coordinate tables. Setting it
  // updates the view.
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  TResampleFilter ActiveZoomFilter() const { return fActiveZoomFilter; }
  // With ZoomFilterShrinkOnly the filter applies only while the picture is
  // shown smaller than its size on both axes; from 100 % up it is drawn in
  // exact pixels. Off by default.
  bool ZoomFilterShrinkOnly() const { return fZoomFilterShrinkOnly; }
  void SetZoomFilterShrinkOnly(bool Value) { SetPaintProperty(fZoomFilterShrinkOnly, Value); }
  // The window's quality zoom: a picture shown smaller is drawn with
  // kQualityZoomFilter once the view is still (nearest pixels while it moves),
  // and in exact pixels from 100 % up. Off gives nearest pixels at every zoom.
  static constexpr TResampleFilter kQualityZoomFilter = rfBilinear;
  void SetQualityZoom(bool On);

  // A picture narrower and lower than this is not drawn (only the background).
  int32_t MinBitmapSize() const { return fMinBitmapSize; }
  void SetMinBitmapSize(int32_t Value) { SetPaintProperty(fMinBitmapSize, Value); }
  // Whether the picture's alpha channel blends it over the background.
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value) { SetPaintProperty(fEnableAlphaChannel, Value); }
  // The colour around the picture: clBtnFace by default, which stands for the
  // platform's button face (platform::SystemButtonFaceColor).
  TColor Background() const { return fBackground; }
  void SetBackground(TColor Value) { SetPaintProperty(fBackground, Value); }
  // A colour used instead of Background when it is not clNone (the default).
  TColor BackgroundOuter() const { return fBackgroundOuter; }
  void SetBackgroundOuter(TColor Value) { SetPaintProperty(fBackgroundOuter, Value); }

  // ===== navigation =============================================================
  // Zoom-in steps and wheel zooming stop here; 0 means no limit.
  int32_t MaxZoom() const { return fMaxZoom; }
  void SetMaxZoom(int32_t Value) { fMaxZoom = Value; }

  // Line and page steps and thumb tracking of each scroll bar.
  TIEScrollBarParams& HScrollBarParams() { return fHScrollBarParams; }
  TIEScrollBarParams& VScrollBarParams() { return fVScrollBarParams; }
  // Moves the origin by a scroll command (Position: the target of iescPosition,
  // in origin units). Returns whether the origin changed.
  bool DoHorizScroll(TIEScrollCommand Command, int32_t Position);
  bool DoVertScroll(TIEScrollCommand Command, int32_t Position);
  // A user action on a scroll bar as the host reports it; ThumbPosition is in
  // bar units. Returns whether the origin changed.
  bool ScrollBarAction(TIEScrollBarKind Bar, TIEScrollBarCode Code, int32_t ThumbPosition);
  // The bar position that shows the current origin.
  int32_t ScrollBarPositionFor(TIEScrollBarKind Bar) const;

  // What the wheel does, alone and with Ctrl (the alternative applies when its
  // action is not iemwNone).
  TIEMouseWheelParams& MouseWheelParams() { return fMouseWheelParams; }
  TIEMouseWheelParams& MouseWheelParamsAlt() { return fMouseWheelParamsAlt; }
  // A turn of the wheel: Delta in platform units (kIEWheelDelta a notch,
  // positive away from the user), (X, Y) the cursor in client coordinates.
  // Each whole notch is one step; finer wheels add up to notches. Returns
  // whether the turn was taken.
  bool MouseWheel(int32_t Delta, int32_t X, int32_t Y, TShiftState Shift);

  TIEKeyInteract KeyInteract() const { return fKeyInteract; }
  void SetKeyInteract(TIEKeyInteract Value) { fKeyInteract = Value; }
  // A key press while the view has the focus: arrows scroll (10 pixels with
  // Shift), Ctrl with +, - and 0 zoom. Returns whether the view took the key.
  bool KeyDown(TIEViewKey Key, TShiftState Shift);

  // Steps the zoom to the next level up or down (1, 5, 10, 25, 33, 50, 75, 100,
  // 150, then by 100 and from 500 by 250), the fit zoom taking the place of the
  // next level when it lies in between; about (X, Y), or the centre for -1, -1.
  // FitAndFullOnly steps between the fit zoom and 100 only.
  void ZoomIn(bool FitAndFullOnly = false, int32_t X = -1, int32_t Y = -1);
  void ZoomOut(bool FitAndFullOnly = false, int32_t X = -1, int32_t Y = -1);
  // Sets the zoom so that the picture point under the control point (x, y)
  // stays there, or with Center moves to the centre of the image area.
  void ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center = false);
  // Raised before a zoom-in or zoom-out step of the wheel or the zoom commands.
  TIEZoomEvent OnZoomIn;
  TIEZoomEvent OnZoomOut;

  // ===== TIEIOViewLink ==========================================================
  TIEBitmap* IOTargetBitmap() override { return fIEBitmap.get(); }
  void IOUpdateView() override;
  void IOImageChanged() override;
  void IOClearModified() override;
  void PostToViewThread(std::function<void()> Task) override;

  // ===== input component ========================================================
  // The view's input component, created on first use: owned by the view and
  // attached to it, so that its loads fill the picture (which it never frees)
  // and end by updating the view.
  TGlideIO* IO();
  struct TIELoadResult {
    bool Loaded = false;           // what LoadFromFile returned
    bool PictureReplaced = false;  // a reader produced a picture, now shown
  };
  // IO()->LoadFromFile(FileName, true), with the readers decoding into a
  // buffer of their own that takes the picture's place in the load's update,
  // and only when a reader allocated a picture there. A load that no reader
  // started, or whose reader gave up before allocating (a header it rejected),
  // leaves the picture exactly as it was, alpha channel included, and neither
  // updates the view nor lifts a suspended auto-fit. An exception from the
  // loader reaches the caller with the picture as it was. Runs on the
  // caller's thread, whatever the asynchronous settings.
  TIELoadResult LoadPicture(const std::string& FileName);
  // Shows a picture decoded elsewhere (a load on another thread, into a
  // buffer and parameters of its own) as if LoadPicture had read it: the
  // picture takes the old one's place, the input's parameters become Params,
  // and the view updates as after a load. Decoded is left empty. An empty
  // Decoded changes nothing.
  void AdoptLoadedPicture(TIEBitmap& Decoded, const TIOParams& Params);

 private:
  // The white start picture of the design size.
  void RecreateStartPicture();
  void DoResize();
  void DoViewChanging(int32_t Change, double NewValue);
  void DoViewChange(int32_t Change);
  bool HasClientSize();
  bool ScrollBarAllowed(TIEScrollBarKind Bar) const;

  // ===== geometry ===============================================================
  void StoreZoom(TIEZoomDirection Which, double Value);
  void ReadLayersRect();
  void UpdateScrollBar(TIEScrollBarKind Bar, int32_t MaxOrigin);
  int32_t SnapViewX(int32_t v);
  int32_t SnapViewY(int32_t v);
  void FreeCoordTables();
  void PlaceCoordTableWindows();

  TIEViewHost& fHost;
  std::unique_ptr<TIEBitmap> fIEBitmap;
  bool fLegacyBitmap = false;
  bool fLoading = false;
  bool fDestroying = false;
  // OnResize waits for the end of the parent's layout pass.
  bool fResizePending = false;

  // Zoom, percent, and the derived factors.
  double fZoomX = 100;
  double fZoomY = 100;
  double fZoomD100X = 1;
  double f100DZoomX = 1;
  double fZoomD100Y = 1;
  double f100DZoomY = 1;

  // Origin.
  int32_t fViewX = 0;
  int32_t fViewY = 0;

  // The picture's rectangle.
  TRect fLayersRect;
  // Picture size at the last Update.
  int32_t fLastImageWidth = -1;
  int32_t fLastImageHeight = -1;

  // Placement.
  int32_t fZZWW = 0;
  int32_t fZZHH = 0;
  int32_t fExtX = 0;
  int32_t fExtY = 0;
  int32_t fOffX = 0;
  int32_t fOffY = 0;

  // Visible source and drawn size.
  int32_t fScX = 0;
  int32_t fScY = 0;
  int32_t fScW = 0;
  int32_t fScH = 0;
  int32_t fRW = 0;
  int32_t fRH = 0;

  // Coordinate tables: full tables and the windows into them for the origin.
  std::vector<int32_t> fGXScr2Bmp;
  std::vector<int32_t> fGYScr2Bmp;
  std::vector<int32_t> fGXBmp2Scr;
  std::vector<int32_t> fGYBmp2Scr;
  int32_t* fXScr2Bmp = nullptr;
  int32_t* fYScr2Bmp = nullptr;
  int32_t* fXBmp2Scr = nullptr;
  int32_t* fYBmp2Scr = nullptr;
  int32_t fXScr2BmpSize = 0;
  int32_t fYScr2BmpSize = 0;
  int32_t fXBmp2ScrSize = 0;
  int32_t fYBmp2ScrSize = 0;
  // The key the tables were built for.
  double fLutLastZoomX = -1;
  double fLutLastZoomY = -1;
  int32_t fLutLastRW = -1;
  int32_t fLutLastRH = -1;
  int32_t fLutLastMaxLayerWidth = -1;
  int32_t fLutLastMaxLayerHeight = -1;
  int64_t fCoordTableBuilds = 0;

  // Fit settings.
  bool fAutoShrink = false;
  bool fAutoStretch = false;
  TIEFitMode fFitMode = iefmBoth;
  double fFitCropping = 0;
  bool fTempDisableAutoFit = false;
  TIEDisplayOptions fDisplayOptions = iedoMaintainAROnZoomSelect;
  TIEHAlign fImageHorizAlignment = iehCenter;
  TIEVAlign fImageVertAlignment = ievCenter;
  TIEScrollStyle fScrollBars = iessBoth;

  // Update control.
  TIEUpdateReason fUpdateReason = ieurDefault;
  int32_t fLockUpdate = 0;
  int32_t fLockPaint = 0;
  bool fIsUpdating = false;
  bool fUpdateInsideUpdate = false;
  bool fBlockPaint = false;
  bool fUpdateInvalidate = true;
  bool fUpdateBackBuffer = true;
  bool fFullUpdateRequest = true;
  double fRXScroll = 1;
  double fRYScroll = 1;

  // ===== animation ==============================================================
  void ZoomAnimationTick();
  void ScrollAnimationTick();
  // One zoom step of the animation, about its control point.
  void ApplyGlideZoom(double Value);
  void StartZoomAnimation();
  void StartScrollAnimation();

  std::unique_ptr<TIEViewTimer> fSmoothScrollTimer;
  int32_t fSmoothScrollValue = 8;
  int32_t fSmoothScrollDestX = 0;
  int32_t fSmoothScrollDestY = 0;
  // Counts started scrolls, so that a tick can tell that a handler it ran
  // ended its scroll or started another.
  uint64_t fSmoothScrollRun = 0;
  std::unique_ptr<TIEViewTimer> fGlidescaleTimer;
  int32_t fGlidescaleValue = 8;
  double fGlidescaleDest = 100;
  TPoint fGlidescalePos{-1, -1};
  uint64_t fGlidescaleRun = 0;

  // ===== painting ===============================================================
  static std::unique_ptr<TIEBitmap> NewBackBuffer();
  // A property that changes what is drawn: the whole view is drawn anew.
  template <class T>
  void SetPaintProperty(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    RepaintAll();
  }
  void RepaintAll();
  std::unique_ptr<TIEViewTimer> NewDrawSelTimer();
  // Column (row) tables for the painted area when the geometry has none to
  // offer or its window is too short; nullptr when nothing can be drawn.
  int32_t* PaintTableX(int32_t Needed);
  int32_t* PaintTableY(int32_t Needed);
  // The background of ABitmap within UpdRect (inclusive) outside Picture
  // (right and bottom exclusive), which the picture is drawn over.
  void FillAroundPicture(TIEBitmap* ABitmap, const TRect* UpdRect, TColor Colour,
                         const TRect& Picture);

  // Created with the view, in declaration order (the host is already there).
  std::unique_ptr<TIEBitmap> fBackBuffer = NewBackBuffer();
  int64_t fBackBufferRebuilds = 0;
  int32_t fViewStable = 0;
  int32_t fDelayZoomTicks = 4;
  int32_t fSelStable = 0;
  int32_t fDelayAniSelTicks = 2;
  std::unique_ptr<TIEViewTimer> fDrawSelTimer = NewDrawSelTimer();
  TResampleFilter fZoomFilter = rfNone;
  TResampleFilter fActiveZoomFilter = rfNone;
  bool fZoomFilterShrinkOnly = false;
  int32_t fMinBitmapSize = 2;
  bool fEnableAlphaChannel = true;
  TColor fBackground = clBtnFace;
  TColor fBackgroundOuter = clNone;
  std::vector<int32_t> fPaintXLUT;
  std::vector<int32_t> fPaintYLUT;

  // ===== navigation =============================================================
  bool DoScroll(TIEScrollBarKind Bar, TIEScrollCommand Command, int32_t Position);
  void WheelZoomStep(const TIEMouseWheelParams& Params, int32_t Direction, int32_t X, int32_t Y);
  void WheelScrollStep(const TIEMouseWheelParams& Params, int32_t Direction, TShiftState Shift);
  void ApplyZoomStep(double Value, int32_t X, int32_t Y);

  int32_t fMaxZoom = 0;
  TIEScrollBarParams fHScrollBarParams;
  TIEScrollBarParams fVScrollBarParams;
  TIEMouseWheelParams fMouseWheelParams;
  // With Ctrl the wheel does what it does without it, unless this says otherwise.
  TIEMouseWheelParams fMouseWheelParamsAlt = [] {
    TIEMouseWheelParams p;
    p.Action = p.ActionDefault = iemwNone;
    return p;
  }();
  TIEKeyInteract fKeyInteract = kIEAllKeyInteract;
  // The part of a notch that a fine-grained wheel has turned so far.
  int32_t fWheelRemainder = 0;

  // ===== input component ========================================================
  // Last member: destroyed first, while the view is still whole.
  std::unique_ptr<TIEViewInput, TIEViewInputDeleter> fInput;
};
