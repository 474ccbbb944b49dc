#pragma once
// TGlideViewWidget: the Qt window of the image view. It owns the TGlideView
// and is its host: it places its two scroll bars itself, so that showing or
// hiding one changes the client area at once and the view hears of it before
// the call returns, as the view's update sequence requires.
//
// A parent that lays the widget out brackets its layout pass with
// BeginParentLayout / EndParentLayout and sets the bounds with SetBounds; the
// view then raises its resize event when the pass ends.
#include <QWidget>
#include <memory>

#include "view/glideview.h"
#include "view/viewhost.h"

class QScrollBar;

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
  int32_t ControlWidth() const override { return width(); }
  int32_t ControlHeight() const override { return height(); }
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
  std::unique_ptr<TIEViewTimer> CreateTimer(int32_t IntervalMs,
                                            std::function<void()> OnTick) override;
  bool PrimaryButtonDown() const override;
  void PostTask(std::function<void()> Task) override;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  // Places the bars for the current size and visibility and tells the view
  // when the control or client size changed.
  void Relayout();

  QScrollBar* fBars[2] = {nullptr, nullptr};
  bool fBarVisible[2] = {false, false};
  int fLayoutDepth = 0;
  QSize fReportedControl;
  QSize fReportedClient;
  std::unique_ptr<TGlideView> fView;
};
