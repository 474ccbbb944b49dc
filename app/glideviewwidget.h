#pragma once
// TGlideViewWidget: the Qt window of the image view. It owns the TGlideView
// and is its host: it places its two scroll bars itself, so that showing or
// hiding one changes the client area at once and the view hears of it before
// the call returns, as the view's update sequence requires.
//
// A parent that lays the widget out brackets its layout pass with
// BeginParentLayout / EndParentLayout and sets the bounds with SetBounds; the
// view then raises its resize event when the pass ends.
//
// Input: the user's actions on the scroll bars, the wheel and the keys are
// translated into the view's own calls, which decide what they do. The wheel
// acts on the view under the pointer, as X11 delivers it, focus or not; keys
// reach the view while it has the focus, which a click gives it.
//
// Painting: every pixel of the client area comes from the view's back buffer.
// A paint event asks the view to paint the event's rectangle; the view
// rebuilds its buffer when needed and hands the rectangle back through
// CopyToWindow, which draws the buffer's rows, wrapped as a QImage, with no
// conversion of our own. Erasing the background draws nothing.
#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

#include "view/glideview.h"
#include "view/viewhost.h"

class QPainter;
class QScrollBar;
struct TQtTimerState;

class TGlideViewWidget : public QWidget, public TIEViewHost {
  Q_OBJECT

 public:
  explicit TGlideViewWidget(QWidget* Parent = nullptr);
  ~TGlideViewWidget() override;

  TGlideView* View() const { return fView.get(); }
  QScrollBar* ScrollBar(TIEScrollBarKind Bar) const { return fBars[Bar]; }
  // Width of the vertical bar, height of the horizontal one.
  int ScrollBarExtent() const;

  void BeginParentLayout();
  void EndParentLayout();
  // Sets the widget's geometry and reports the size change to the view at once
  // (Qt delivers resize events of a hidden widget only when it is shown).
  void SetBounds(const QRect& Bounds);

  // TIEViewHost
  bool HasWindow() const override { return true; }
  bool HasParent() const override { return parentWidget() != nullptr; }
  // The view works in device pixels, so that at 100 % one picture pixel is one
  // pixel of the screen whatever the platform's scaling.
  int32_t ControlWidth() const override { return ToDevice(width()); }
  int32_t ControlHeight() const override { return ToDevice(height()); }
  int32_t ClientWidth() const override;
  int32_t ClientHeight() const override;
  bool ScrollBarVisible(TIEScrollBarKind Bar) const override { return fBarVisible[Bar]; }
  void ShowScrollBar(TIEScrollBarKind Bar, bool Visible) override;
  void HideScrollBars() override;
  void EnableScrollBar(TIEScrollBarKind Bar, bool Enabled) override;
  void SetScrollBarParams(TIEScrollBarKind Bar, int32_t Min, int32_t Max, int32_t Page,
                          int32_t Position) override;
  void SetScrollBarPosition(TIEScrollBarKind Bar, int32_t Position) override;
  void Invalidate() override;
  void InvalidateRect(const TRect& Rect) override;
  void PaintNow(const TRect& Rect) override;
  void CopyToWindow(TIEBitmap& BackBuffer, const TRect& Rect) override;
  std::unique_ptr<TIEViewTimer> CreateTimer(int32_t IntervalMs,
                                            std::function<void()> OnTick) override;
  bool PrimaryButtonDown() const override;
  void PostTask(std::function<void()> Task) override;

  // A double click on the picture (the window switches full screen with it).
  std::function<void()> OnDoubleClick;
  // The right button: a drag (once the mouse has moved the platform's drag
  // distance) goes to OnRightDragStart, which takes it by returning true, then
  // to OnRightDrag with the offset from the press, in logical pixels; a press
  // and release that did not drag, and the menu key, open OnContextMenu at a
  // global position.
  std::function<bool()> OnRightDragStart;
  std::function<void(QPoint Offset)> OnRightDrag;
  std::function<void()> OnRightDragEnd;
  std::function<void(QPoint Global)> OnContextMenu;
  // True while the primary button drags the picture.
  bool Dragging() const { return fDragging; }

  // --- seams for tests ----------------------------------------------------------
  // With manual timers the view's timers never fire by themselves; StepTimers
  // fires every running timer once, as if its interval had passed, and returns
  // how many fired. With IntervalMs only the timers of that interval count
  // (30: the animations, 210: the view's housekeeping timer).
  void SetManualTimers(bool Value);
  int StepTimers(int IntervalMs = 0);
  int RunningTimers(int IntervalMs = 0) const;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  qreal Dpr() const { return devicePixelRatioF(); }
  int ToDevice(int Logical) const { return qRound(Logical * Dpr()); }
  // The client area in this widget's own (logical) units.
  int LogicalClientWidth() const;
  int LogicalClientHeight() const;
  // The logical rectangle that covers a rectangle of device pixels.
  QRect ToLogical(const TRect& Device) const;
  // Places the bars for the current size and visibility and tells the view
  // when the control or client size changed.
  void Relayout();
  void ConnectScrollBar(TIEScrollBarKind Bar);
  void ScrollBarUserAction(TIEScrollBarKind Bar, TIEScrollBarCode Code, int Position);
  // A wheel turn at Position (client coordinates); true when the view took it.
  bool HandleWheel(QWheelEvent* Event, const QPointF& Position);
  // A click with any button, on the picture or a bar, gives the view the focus.
  void TakeFocusOnClick();
  bool fRightDown = false;
  bool fRightDragging = false;
  bool fRightMoved = false;
  QPoint fRightStart;
  // The platform's button face, which the view's default background stands
  // for, follows this widget's palette.
  void PublishButtonFace();

  QScrollBar* fBars[2] = {nullptr, nullptr};
  bool fBarVisible[2] = {false, false};
  int fLayoutDepth = 0;
  QSize fReportedControl;
  QSize fReportedClient;
  std::vector<std::weak_ptr<TQtTimerState>> fTimers;
  bool fManualTimers = false;
  // The painter of the paint event in progress, for CopyToWindow.
  QPainter* fPainter = nullptr;
  // The back buffer's rows as an image; wrapped again whenever the buffer's
  // pixels move (every re-allocation).
  QImage fBackImage;
  std::unique_ptr<TGlideView> fView;
  // The drag of the picture: where the button went down and the origin then.
  bool fDragging = false;
  QPoint fDragStart;
  int32_t fDragViewX = 0;
  int32_t fDragViewY = 0;
};
