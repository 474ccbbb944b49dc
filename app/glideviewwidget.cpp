#include "app/glideviewwidget.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace {

class TQtViewTimer final : public TIEViewTimer {
 public:
  TQtViewTimer(QObject* Owner, int32_t IntervalMs, std::function<void()> OnTick)
      : fTimer(new QTimer(Owner)) {
    fTimer->setInterval(IntervalMs);
    // The handler may destroy this timer object; the QTimer and the slot that
    // runs the handler stay alive until the event loop deletes them.
    auto tick = std::make_shared<std::function<void()>>(std::move(OnTick));
    QObject::connect(fTimer, &QTimer::timeout, fTimer, [tick] {
      const auto keep = tick;
      (*keep)();
    });
  }
  ~TQtViewTimer() override {
    if (!fTimer) return;
    fTimer->stop();
    fTimer->deleteLater();
  }
  void SetEnabled(bool Value) override {
    if (!fTimer) return;
    if (Value)
      fTimer->start();
    else
      fTimer->stop();
  }
  bool Enabled() const override { return fTimer && fTimer->isActive(); }
  void SetInterval(int32_t Milliseconds) override {
    if (fTimer) fTimer->setInterval(Milliseconds);
  }
  int32_t Interval() const override { return fTimer ? fTimer->interval() : 0; }

 private:
  QPointer<QTimer> fTimer;
};

}  // namespace

TGlideViewWidget::TGlideViewWidget(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Clicking gives the view the focus; the tab key passes it by.
  setFocusPolicy(Qt::ClickFocus);
  fBars[iesbHorizontal] = new QScrollBar(Qt::Horizontal, this);
  fBars[iesbVertical] = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : fBars) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
  }
  fReportedControl = size();
  fReportedClient = size();
  fView = std::make_unique<TGlideView>(*this);
}

TGlideViewWidget::~TGlideViewWidget() {
  // The view releases its timers through this host: it goes first.
  fView.reset();
}

int TGlideViewWidget::ScrollBarExtent() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fBars[iesbVertical]);
}

int32_t TGlideViewWidget::ClientWidth() const {
  return std::max(0, width() - (fBarVisible[iesbVertical] ? ScrollBarExtent() : 0));
}

int32_t TGlideViewWidget::ClientHeight() const {
  return std::max(0, height() - (fBarVisible[iesbHorizontal] ? ScrollBarExtent() : 0));
}

void TGlideViewWidget::BeginParentLayout() { ++fLayoutDepth; }

void TGlideViewWidget::EndParentLayout() {
  if (fLayoutDepth == 0) return;
  if (--fLayoutDepth == 0 && fView) fView->ParentLayoutEnded();
}

void TGlideViewWidget::SetBounds(const QRect& Bounds) {
  setGeometry(Bounds);
  Relayout();
}

void TGlideViewWidget::Relayout() {
  const int ext = ScrollBarExtent();
  const int cw = ClientWidth();
  const int ch = ClientHeight();
  QScrollBar* h = fBars[iesbHorizontal];
  QScrollBar* v = fBars[iesbVertical];
  if (fBarVisible[iesbHorizontal]) h->setGeometry(0, height() - ext, cw, ext);
  if (fBarVisible[iesbVertical]) v->setGeometry(width() - ext, 0, ext, ch);
  h->setVisible(fBarVisible[iesbHorizontal]);
  v->setVisible(fBarVisible[iesbVertical]);

  const QSize control = size();
  const QSize client(cw, ch);
  if (control == fReportedControl && client == fReportedClient) return;
  fReportedControl = control;
  fReportedClient = client;
  update();
  if (fView) fView->SizeChanged(fLayoutDepth > 0);
}

void TGlideViewWidget::ShowScrollBar(TIEScrollBarKind Bar, bool Visible) {
  if (fBarVisible[Bar] == Visible) return;
  fBarVisible[Bar] = Visible;
  Relayout();
}

void TGlideViewWidget::HideScrollBars() {
  if (!fBarVisible[iesbHorizontal] && !fBarVisible[iesbVertical]) return;
  fBarVisible[iesbHorizontal] = false;
  fBarVisible[iesbVertical] = false;
  Relayout();
}

void TGlideViewWidget::EnableScrollBar(TIEScrollBarKind Bar, bool Enabled) {
  fBars[Bar]->setEnabled(Enabled);
}

void TGlideViewWidget::SetScrollBarParams(TIEScrollBarKind Bar, int32_t Min, int32_t Max,
                                          int32_t Page, int32_t Position) {
  // The view counts a bar's range as Min..Max with the page inside it; Qt's
  // range is that of the position.
  QScrollBar* bar = fBars[Bar];
  const QSignalBlocker quiet(bar);
  bar->setRange(Min, std::max(Min, Max - Page + 1));
  bar->setPageStep(std::max(1, Page));
  bar->setValue(Position);
}

void TGlideViewWidget::SetScrollBarPosition(TIEScrollBarKind Bar, int32_t Position) {
  QScrollBar* bar = fBars[Bar];
  const QSignalBlocker quiet(bar);
  bar->setValue(Position);
}

void TGlideViewWidget::Invalidate() { update(); }

void TGlideViewWidget::InvalidateRect(const TRect& Rect) {
  update(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()));
}

std::unique_ptr<TIEViewTimer> TGlideViewWidget::CreateTimer(int32_t IntervalMs,
                                                            std::function<void()> OnTick) {
  return std::make_unique<TQtViewTimer>(this, IntervalMs, std::move(OnTick));
}

bool TGlideViewWidget::PrimaryButtonDown() const {
  // Qt reports the button the user clicks with as the left one, swapped
  // buttons included.
  return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

void TGlideViewWidget::PostTask(std::function<void()> Task) {
  QMetaObject::invokeMethod(this, std::move(Task), Qt::QueuedConnection);
}

void TGlideViewWidget::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  Relayout();
}

void TGlideViewWidget::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  painter.fillRect(Event->rect(), palette().button());
}
