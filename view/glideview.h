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
// each area keeps its code and its state (a struct in the area's header) in
// the folder of the same name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "load/viewlink.h"
#include "view/animation/viewanimation.h"
#include "view/geometry/viewgeometry.h"
#include "view/navigation/navtypes.h"
#include "view/navigation/viewnavigation.h"
#include "view/paint/viewpaint.h"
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
  double Zoom() const { return fGeo.X.Zoom; }
  void SetZoom(double Value) { SetZoomEx(iezdBoth, Value); }
  double ZoomX() const { return fGeo.X.Zoom; }
  void SetZoomX(double Value) { SetZoomEx(iezdX, Value); }
  double ZoomY() const { return fGeo.Y.Zoom; }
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

  bool AutoShrink() const { return fGeo.AutoShrink; }
  void SetAutoShrink(bool Value);
  bool AutoStretch() const { return fGeo.AutoStretch; }
  void SetAutoStretch(bool Value);
  bool AutoFit() const { return fGeo.AutoShrink && fGeo.AutoStretch; }
  void SetAutoFit(bool Value);
  TIEFitMode FitMode() const { return fGeo.FitMode; }
  void SetFitMode(TIEFitMode Value) { fGeo.FitMode = Value; }
  double FitCropping() const { return fGeo.FitCropping; }
  void SetFitCropping(double Value) { fGeo.FitCropping = Value; }
  // True while a user zoom keeps auto-fit from running.
  bool TempDisableAutoFit() const { return fGeo.TempDisableAutoFit; }
  TIEDisplayOptions DisplayOptions() const { return fGeo.DisplayOptions; }
  void SetDisplayOptions(TIEDisplayOptions Value) { fGeo.DisplayOptions = Value; }

  TIEHAlign ImageHorizAlignment() const { return fGeo.ImageHorizAlignment; }
  void SetImageHorizAlignment(TIEHAlign Value) { fGeo.ImageHorizAlignment = Value; }
  TIEVAlign ImageVertAlignment() const { return fGeo.ImageVertAlignment; }
  void SetImageVertAlignment(TIEVAlign Value) { fGeo.ImageVertAlignment = Value; }
  bool Center() const {
    return fGeo.ImageHorizAlignment == iehCenter && fGeo.ImageVertAlignment == ievCenter;
  }
  TIEScrollStyle ScrollBars() const { return fGeo.ScrollBars; }
  void SetScrollBars(TIEScrollStyle Value) { fGeo.ScrollBars = Value; }

  // The origin, in screen pixels of the zoomed picture.
  int32_t ViewX() const { return fGeo.X.View; }
  int32_t ViewY() const { return fGeo.Y.View; }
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
  TIEUpdateReason UpdateReason() const { return fGeo.UpdateReason; }
  void SetUpdateReason(TIEUpdateReason Value) { fGeo.UpdateReason = Value; }
  bool IsUpdating() const { return fGeo.IsUpdating; }

  int32_t LockUpdate();
  int32_t UnlockUpdate();  // reaching 0 updates
  int32_t LockUpdateCount() const { return fGeo.LockUpdate; }
  int32_t LockPaint();
  int32_t UnlockPaint();    // reaching 0 updates
  int32_t NPUnlockPaint();  // leaves the repaint to the caller
  int32_t LockPaintCount() const { return fGeo.LockPaint; }

  void CalcImagePlacement();
  void CalcRenderGeometry();

  // Control coordinate <-> picture coordinate, through the coordinate tables.
  int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false);
  int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false);
  int32_t XBmp2Scr(int32_t x, bool CurrentLayer = false);
  int32_t YBmp2Scr(int32_t y, bool CurrentLayer = false);

  // Placement.
  int32_t ExtentX() const { return fGeo.X.Extent; }
  int32_t ExtentY() const { return fGeo.Y.Extent; }
  int32_t OffsetX() const { return fGeo.X.Offset; }
  int32_t OffsetY() const { return fGeo.Y.Offset; }
  int32_t ZoomedWidth() const { return fGeo.X.Zoomed; }
  int32_t ZoomedHeight() const { return fGeo.Y.Zoomed; }
  // Visible source and drawn size (CalcRenderGeometry).
  TRect VisibleSource() const {
    return TRect{fGeo.X.SourceStart, fGeo.Y.SourceStart, fGeo.X.SourceStart + fGeo.X.SourceLength,
                 fGeo.Y.SourceStart + fGeo.Y.SourceLength};
  }
  int32_t DrawnWidth() const { return fGeo.X.Drawn; }
  int32_t DrawnHeight() const { return fGeo.Y.Drawn; }
  // Origin units per scroll-bar unit.
  double RXScroll() const { return fGeo.X.ScrollUnit; }
  double RYScroll() const { return fGeo.Y.ScrollUnit; }
  // The coordinate tables' windows for the current origin (nullptr without tables).
  const int32_t* XScr2BmpTable() const { return fGeo.X.Scr2Bmp; }
  const int32_t* YScr2BmpTable() const { return fGeo.Y.Scr2Bmp; }
  const int32_t* XBmp2ScrTable() const { return fGeo.X.Bmp2Scr; }
  const int32_t* YBmp2ScrTable() const { return fGeo.Y.Bmp2Scr; }
  int32_t XScr2BmpSize() const { return fGeo.X.Scr2BmpSize; }
  int32_t YScr2BmpSize() const { return fGeo.Y.Scr2BmpSize; }
  int32_t XBmp2ScrSize() const { return fGeo.X.Bmp2ScrSize; }
  int32_t YBmp2ScrSize() const { return fGeo.Y.Bmp2ScrSize; }
  // How many times the tables were rebuilt (they are reused while the key holds).
  int64_t CoordTableBuilds() const { return fGeo.CoordTableBuilds; }

  bool UpdateBackBuffer() const { return fGeo.UpdateBackBuffer; }
  bool FullUpdateRequest() const { return fGeo.FullUpdateRequest; }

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
  bool ZoomAnimationRunning() const { return fAnim.GlidescaleTimer != nullptr; }
  // The target and the control point of the animated zoom ((-1, -1): the centre).
  double GlidescaleDest() const { return fAnim.GlidescaleDest; }
  TPoint GlidescalePos() const { return fAnim.GlidescalePos; }
  // Step divisor of the animated zoom; 0 turns the animation off.
  int32_t GlidescaleValue() const { return fAnim.GlidescaleValue; }
  void SetGlidescaleValue(int32_t Value) { fAnim.GlidescaleValue = Value; }

  // Animates the origin to (x, y) as SetZoomSmooth does the zoom (divisor:
  // SmoothScrollValue). The scroll ends as soon as a step makes no progress, so
  // it may stop up to N / 2 pixels short of the target, or at a limit.
  void SetViewXYSmooth(int32_t x, int32_t y);
  bool ScrollAnimationRunning() const { return fAnim.SmoothScrollTimer != nullptr; }
  int32_t SmoothScrollValue() const { return fAnim.SmoothScrollValue; }
  void SetSmoothScrollValue(int32_t Value) { fAnim.SmoothScrollValue = Value; }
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

  TIEBitmap* BackBuffer() { return fPaint.BackBuffer.get(); }
  // How many times the back buffer was rebuilt (composed anew, in whole or in part).
  int64_t BackBufferRebuilds() const { return fPaint.BackBufferRebuilds; }
  // Raised after each rebuild of the back buffer, before it is copied.
  TIENotifyEvent OnDrawBackBuffer;

  // Starts the stability countdown after a zoom or origin change.
  void MarkViewUnstable();
  // One step of the countdown, at the end of every paint and on every tick of
  // the housekeeping timer; the step that reaches 0 updates the view, which
  // repaints it in full.
  void StabilityTick(bool FromTimer);
  int32_t ViewStable() const { return fPaint.ViewStable; }
  int32_t DelayZoomTime() const { return fPaint.DelayZoomTicks; }
  void SetDelayZoomTime(int32_t Value) { fPaint.DelayZoomTicks = Value; }
  // The housekeeping timer behind the countdown (210 ms), created with the view.
  TIEViewTimer* DrawSelTimer() const { return fPaint.DrawSelTimer.get(); }

  // The filter the picture is drawn with while the view is still; rfNone (the
  // default) draws by nearest pixel through the coordinate tables. Setting it
  // updates the view.
  TResampleFilter ZoomFilter() const { return fPaint.ZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  TResampleFilter ActiveZoomFilter() const { return fPaint.ActiveZoomFilter; }
  // With ZoomFilterShrinkOnly the filter applies only while the picture is
  // shown smaller than its size on both axes; from 100 % up it is drawn in
  // exact pixels. Off by default.
  bool ZoomFilterShrinkOnly() const { return fPaint.ZoomFilterShrinkOnly; }
  void SetZoomFilterShrinkOnly(bool Value) { SetPaintProperty(fPaint.ZoomFilterShrinkOnly, Value); }
  // The window's quality zoom: a picture shown smaller is drawn with
  // kQualityZoomFilter once the view is still (nearest pixels while it moves),
  // and in exact pixels from 100 % up. Off gives nearest pixels at every zoom.
  static constexpr TResampleFilter kQualityZoomFilter = rfLanczos3;
  void SetQualityZoom(bool On);

  // A picture narrower and lower than this is not drawn (only the background).
  int32_t MinBitmapSize() const { return fPaint.MinBitmapSize; }
  void SetMinBitmapSize(int32_t Value) { SetPaintProperty(fPaint.MinBitmapSize, Value); }
  // Whether the picture's alpha channel blends it over the background.
  bool EnableAlphaChannel() const { return fPaint.EnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value) { SetPaintProperty(fPaint.EnableAlphaChannel, Value); }
  // The colour around the picture: clBtnFace by default, which stands for the
  // platform's button face (platform::SystemButtonFaceColor).
  TColor Background() const { return fPaint.Background; }
  void SetBackground(TColor Value) { SetPaintProperty(fPaint.Background, Value); }
  // A colour used instead of Background when it is not clNone (the default).
  TColor BackgroundOuter() const { return fPaint.BackgroundOuter; }
  void SetBackgroundOuter(TColor Value) { SetPaintProperty(fPaint.BackgroundOuter, Value); }

  // ===== navigation =============================================================
  // Zoom-in steps and wheel zooming stop here; 0 means no limit.
  int32_t MaxZoom() const { return fNav.MaxZoom; }
  void SetMaxZoom(int32_t Value) { fNav.MaxZoom = Value; }

  // Line and page steps and thumb tracking of each scroll bar.
  TIEScrollBarParams& HScrollBarParams() { return fNav.HScrollBarParams; }
  TIEScrollBarParams& VScrollBarParams() { return fNav.VScrollBarParams; }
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
  TIEMouseWheelParams& MouseWheelParams() { return fNav.MouseWheelParams; }
  TIEMouseWheelParams& MouseWheelParamsAlt() { return fNav.MouseWheelParamsAlt; }
  // A turn of the wheel: Delta in platform units (kIEWheelDelta a notch,
  // positive away from the user), (X, Y) the cursor in client coordinates.
  // Each whole notch is one step; finer wheels add up to notches. Returns
  // whether the turn was taken.
  bool MouseWheel(int32_t Delta, int32_t X, int32_t Y, TShiftState Shift);

  TIEKeyInteract KeyInteract() const { return fNav.KeyInteract; }
  void SetKeyInteract(TIEKeyInteract Value) { fNav.KeyInteract = Value; }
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
  // FullWidth x FullHeight (when given) is the size Decoded stands in for:
  // a reduced decode for a first view. The geometry then works on that size
  // (zoom, fit, origin, scroll bars and coordinates are those of the full
  // picture) and the picture is drawn stretched over it, so that the full
  // picture can take its place later without anything moving.
  // Prepared: OnPreparePicture has been run on Decoded already (a load on
  // another thread does it there); otherwise it runs here.
  void AdoptLoadedPicture(TIEBitmap& Decoded, const TIOParams& Params, int32_t FullWidth = 0,
                          int32_t FullHeight = 0, bool Prepared = false);
  // True while the picture shown stands in for a larger one.
  // Anything that gives the view a picture of another size ends the stand-in.
  bool ShowsStandIn() {
    return fStandInWidth > 0 && fIEBitmap->Width() == fStandInOwnWidth &&
           fIEBitmap->Height() == fStandInOwnHeight;
  }
  // The size the geometry works on: the picture's own, or the one it stands in for.
  int32_t PictureWidth() { return ShowsStandIn() ? fStandInWidth : fIEBitmap->Width(); }
  int32_t PictureHeight() { return ShowsStandIn() ? fStandInHeight : fIEBitmap->Height(); }
  // Puts the full picture in place of the stand-in it was decoded for: no
  // geometry changes, only what is drawn. False (nothing done) when no
  // stand-in is shown or Full is not of its size.
  bool ReplaceStandIn(TIEBitmap& Full);
  // Makes a decoded picture ready for the view's storage: converted to the
  // nearest pixel format that storage holds and moved there (without a copy
  // where that can be had). Safe on any thread for a picture of its own.
  static void PrepareForStorage(TIEBitmap& Decoded, TIELocation Location);
  // Runs on every picture a load brings, after its reader and before it takes
  // the old picture's place, with the parameters the reader filled: where a
  // viewer turns the picture upright and converts its colours
  // (IEPrepareForDisplay). None by default: the picture is shown as stored.
  // A load on the window's worker runs it there: it must not touch the view.
  std::function<void(TIEBitmap& Picture, TIOParams& Params)> OnPreparePicture;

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
  // The axis along which a scroll bar moves the view, and its image-area length.
  TIEViewAxis& Axis(TIEScrollBarKind Bar) { return Bar == iesbHorizontal ? fGeo.X : fGeo.Y; }
  const TIEViewAxis& Axis(TIEScrollBarKind Bar) const {
    return Bar == iesbHorizontal ? fGeo.X : fGeo.Y;
  }
  int32_t ImageAreaSize(TIEScrollBarKind Bar);
  void FitToSide(TIEScrollBarKind Bar);
  void FreeCoordTables();
  void PlaceCoordTableWindows();

  // ===== animation ==============================================================
  void ZoomAnimationTick();
  void ScrollAnimationTick();
  // One zoom step of the animation, about its control point.
  void ApplyGlideZoom(double Value);
  void StartZoomAnimation();
  void StartScrollAnimation();

  // ===== painting ===============================================================
  // A property that changes what is drawn: the whole view is drawn anew.
  template <class T>
  void SetPaintProperty(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    RepaintAll();
  }
  void RepaintAll();
  std::unique_ptr<TIEViewTimer> NewDrawSelTimer();
  // The background of ABitmap within UpdRect (inclusive) outside Picture
  // (right and bottom exclusive), which the picture is drawn over.
  void FillAroundPicture(TIEBitmap* ABitmap, const TRect* UpdRect, TColor Colour,
                         const TRect& Picture);

  // ===== navigation =============================================================
  bool DoScroll(TIEScrollBarKind Bar, TIEScrollCommand Command, int32_t Position);
  void WheelZoomStep(const TIEMouseWheelParams& Params, int32_t Direction, int32_t X, int32_t Y);
  void WheelScrollStep(const TIEMouseWheelParams& Params, int32_t Direction, TShiftState Shift);
  void ApplyZoomStep(double Value, int32_t X, int32_t Y);

  // ===== state ==================================================================
  TIEViewHost& fHost;
  std::unique_ptr<TIEBitmap> fIEBitmap;
  bool fLegacyBitmap = false;
  bool fLoading = false;
  bool fDestroying = false;
  // OnResize waits for the end of the parent's layout pass.
  bool fResizePending = false;
  // The size of the picture the one shown stands in for; 0 when none.
  int32_t fStandInWidth = 0;
  int32_t fStandInHeight = 0;
  // The stand-in's own size, while it is what the view shows.
  int32_t fStandInOwnWidth = 0;
  int32_t fStandInOwnHeight = 0;
  friend struct TIEViewInput;

  // Each area's state is declared with its code.
  TIEViewGeometry fGeo;
  TIEViewAnimation fAnim;
  TIEViewPaint fPaint;
  TIEViewNavigation fNav;

  // Last member: destroyed first, while the view is still whole.
  std::unique_ptr<TIEViewInput, TIEViewInputDeleter> fInput;
};
