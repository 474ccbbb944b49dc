#include "app/glideviewwidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "bitmap/tbitmap.h"
#include "common/platform.h"

// A view timer: a QTimer of the widget, or with manual timers a flag that
// StepTimers looks at.
struct TQtTimerState {
  QPointer<QTimer> Timer;
  int Interval = 0;
  std::function<void()> OnTick;
  bool Alive = true;
  bool Enabled = false;
  bool Manual = false;

  void Apply() {
    if (!Timer) return;
    const bool run = Alive && Enabled && !Manual;
    if (run && !Timer->isActive())
      Timer->start();
    else if (!run)
      Timer->stop();
  }
  void Fire() {
    if (!Alive || !Enabled) return;
    // The handler may release its own timer: run a copy, on a state kept alive
    // by the caller.
    const std::function<void()> tick = OnTick;
    tick();
  }
};

namespace {

class TQtViewTimer final : public TIEViewTimer {
 public:
  explicit TQtViewTimer(std::shared_ptr<TQtTimerState> State) : fState(std::move(State)) {}
  ~TQtViewTimer() override {
    fState->Alive = false;
    fState->Apply();
    // The slot that runs the handler may be on the stack: the event loop
    // deletes the QTimer later.
    if (fState->Timer) fState->Timer->deleteLater();
  }
  void SetEnabled(bool Value) override {
    fState->Enabled = Value;
    fState->Apply();
  }
  bool Enabled() const override { return fState->Enabled; }
  void SetInterval(int32_t Milliseconds) override {
    if (fState->Timer) fState->Timer->setInterval(Milliseconds);
  }
  int32_t Interval() const override { return fState->Timer ? fState->Timer->interval() : 0; }

 private:
  std::shared_ptr<TQtTimerState> fState;
};

// The bar's own context menu sets the value directly for "scroll here"
// instead of reporting an action; the view hears of that through OnMenuValue.
class TViewScrollBar final : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;
  std::function<void(int)> OnMenuValue;

 protected:
  void contextMenuEvent(QContextMenuEvent* Event) override {
    const QMetaObject::Connection c =
        connect(this, &QAbstractSlider::valueChanged, this, [this](int Value) {
          if (OnMenuValue) OnMenuValue(Value);
        });
    QScrollBar::contextMenuEvent(Event);
    disconnect(c);
  }
};

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers) {
  TShiftState shift = 0;
  if (Modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (Modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (Modifiers & Qt::AltModifier) shift |= ssAlt;
  return shift;
}

// Qt names the symbol a key gives with the modifiers held, so with Shift the
// minus key arrives as '_' and the zero key as ')'. The zoom shortcuts ignore
// Shift, so they go by the key's unshifted meaning. Qt on Linux hands out no
// unshifted symbol (its native virtual key is the shifted keysym, its scan code
// a keymap-dependent keycode), so the shifted symbols are paired with their
// keys as the main keyboard's layout pairs them.
int UnshiftedKey(const QKeyEvent& Event) {
  if (!(Event.modifiers() & Qt::ShiftModifier)) return Event.key();
  switch (Event.key()) {
    case Qt::Key_Underscore:
      return Qt::Key_Minus;
    case Qt::Key_ParenRight:
      return Qt::Key_0;
    default:
      return Event.key();
  }
}

TIEViewKey ViewKeyOf(const QKeyEvent& Event) {
  // The zoom keys are those of the main keyboard, not the keypad's.
  const bool keypad = Event.modifiers() & Qt::KeypadModifier;
  switch (UnshiftedKey(Event)) {
    case Qt::Key_Left:
      return iekLeft;
    case Qt::Key_Right:
      return iekRight;
    case Qt::Key_Up:
      return iekUp;
    case Qt::Key_Down:
      return iekDown;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return keypad ? iekOther : iekPlus;
    case Qt::Key_Minus:
      return keypad ? iekOther : iekMinus;
    case Qt::Key_0:
      return keypad ? iekOther : iekZero;
    default:
      return iekOther;
  }
}

}  // namespace

TGlideViewWidget::TGlideViewWidget(QWidget* Parent) : QWidget(Parent) {
  // Every pixel comes from the back buffer: nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  PublishButtonFace();
  // Clicking gives the view the focus; the tab key passes it by.
  setFocusPolicy(Qt::ClickFocus);
  fBars[iesbHorizontal] = new TViewScrollBar(Qt::Horizontal, this);
  fBars[iesbVertical] = new TViewScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : fBars) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    // The bars belong to the view: the wheel over them acts as over the view.
    bar->installEventFilter(this);
  }
  fReportedControl = QSize(ControlWidth(), ControlHeight());
  fReportedClient = QSize(ClientWidth(), ClientHeight());
  fView = std::make_unique<TGlideView>(*this);
  ConnectScrollBar(iesbHorizontal);
  ConnectScrollBar(iesbVertical);
}

TGlideViewWidget::~TGlideViewWidget() {
  // The view releases its timers through this host: it goes first.
  fView.reset();
}

int TGlideViewWidget::ScrollBarExtent() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fBars[iesbVertical]);
}

int TGlideViewWidget::LogicalClientWidth() const {
  return std::max(0, width() - (fBarVisible[iesbVertical] ? ScrollBarExtent() : 0));
}

int TGlideViewWidget::LogicalClientHeight() const {
  return std::max(0, height() - (fBarVisible[iesbHorizontal] ? ScrollBarExtent() : 0));
}

int32_t TGlideViewWidget::ClientWidth() const { return ToDevice(LogicalClientWidth()); }

int32_t TGlideViewWidget::ClientHeight() const { return ToDevice(LogicalClientHeight()); }

QRect TGlideViewWidget::ToLogical(const TRect& Device) const {
  const qreal d = Dpr();
  if (d == 1) return QRect(Device.Left, Device.Top, Device.Width(), Device.Height());
  const QRectF r(Device.Left / d, Device.Top / d, Device.Width() / d, Device.Height() / d);
  return r.toAlignedRect();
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
  const int cw = LogicalClientWidth();
  const int ch = LogicalClientHeight();
  QScrollBar* h = fBars[iesbHorizontal];
  QScrollBar* v = fBars[iesbVertical];
  if (fBarVisible[iesbHorizontal]) h->setGeometry(0, height() - ext, cw, ext);
  if (fBarVisible[iesbVertical]) v->setGeometry(width() - ext, 0, ext, ch);
  h->setVisible(fBarVisible[iesbHorizontal]);
  v->setVisible(fBarVisible[iesbVertical]);

  const QSize control(ControlWidth(), ControlHeight());
  const QSize client(ClientWidth(), ClientHeight());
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

void TGlideViewWidget::InvalidateRect(const TRect& Rect) { update(ToLogical(Rect)); }

std::unique_ptr<TIEViewTimer> TGlideViewWidget::CreateTimer(int32_t IntervalMs,
                                                            std::function<void()> OnTick) {
  auto state = std::make_shared<TQtTimerState>();
  state->OnTick = std::move(OnTick);
  state->Manual = fManualTimers;
  state->Timer = new QTimer(this);
  state->Timer->setInterval(IntervalMs);
  state->Interval = IntervalMs;
  // The slot holds the state, so a tick can outlive the release of its timer.
  QObject::connect(state->Timer, &QTimer::timeout, state->Timer, [state] { state->Fire(); });
  std::erase_if(fTimers, [](const auto& t) { return t.expired() || !t.lock()->Alive; });
  fTimers.push_back(state);
  return std::make_unique<TQtViewTimer>(state);
}

void TGlideViewWidget::SetManualTimers(bool Value) {
  fManualTimers = Value;
  for (const auto& t : fTimers) {
    if (const auto state = t.lock()) {
      state->Manual = Value;
      state->Apply();
    }
  }
}

int TGlideViewWidget::StepTimers(int IntervalMs) {
  // Timers started by a tick of this round wait for the next one.
  std::vector<std::shared_ptr<TQtTimerState>> due;
  for (const auto& t : fTimers)
    if (const auto state = t.lock(); state && state->Alive && state->Enabled &&
                                     (IntervalMs == 0 || state->Interval == IntervalMs))
      due.push_back(state);
  int fired = 0;
  for (const auto& state : due) {
    if (!state->Alive || !state->Enabled) continue;
    state->Fire();
    ++fired;
  }
  return fired;
}

int TGlideViewWidget::RunningTimers(int IntervalMs) const {
  int running = 0;
  for (const auto& t : fTimers)
    if (const auto state = t.lock(); state && state->Alive && state->Enabled &&
                                     (IntervalMs == 0 || state->Interval == IntervalMs))
      ++running;
  return running;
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

// --- input ------------------------------------------------------------------------

void TGlideViewWidget::ConnectScrollBar(TIEScrollBarKind Bar) {
  // Only the user's actions: the program's own set-up of a bar (with its
  // signals blocked) must not scroll.
  auto* bar = static_cast<TViewScrollBar*>(fBars[Bar]);
  connect(bar, &QAbstractSlider::actionTriggered, this, [this, Bar, bar](int Action) {
    switch (Action) {
      case QAbstractSlider::SliderSingleStepAdd:
        ScrollBarUserAction(Bar, iesbcLineDown, 0);
        break;
      case QAbstractSlider::SliderSingleStepSub:
        ScrollBarUserAction(Bar, iesbcLineUp, 0);
        break;
      case QAbstractSlider::SliderPageStepAdd:
        ScrollBarUserAction(Bar, iesbcPageDown, 0);
        break;
      case QAbstractSlider::SliderPageStepSub:
        ScrollBarUserAction(Bar, iesbcPageUp, 0);
        break;
      case QAbstractSlider::SliderToMinimum:
        ScrollBarUserAction(Bar, iesbcTop, 0);
        break;
      case QAbstractSlider::SliderToMaximum:
        ScrollBarUserAction(Bar, iesbcBottom, 0);
        break;
      case QAbstractSlider::SliderMove:
        // A drag reports itself through sliderMoved; any other move sets a position.
        if (!bar->isSliderDown())
          ScrollBarUserAction(Bar, iesbcThumbPosition, bar->sliderPosition());
        break;
      default:
        break;
    }
  });
  connect(bar, &QAbstractSlider::sliderMoved, this,
          [this, Bar](int Position) { ScrollBarUserAction(Bar, iesbcThumbTrack, Position); });
  connect(bar, &QAbstractSlider::sliderReleased, this, [this, Bar, bar] {
    ScrollBarUserAction(Bar, iesbcThumbPosition, bar->sliderPosition());
    ScrollBarUserAction(Bar, iesbcEndScroll, 0);
  });
  bar->OnMenuValue = [this, Bar](int Value) {
    ScrollBarUserAction(Bar, iesbcThumbPosition, Value);
  };
}

void TGlideViewWidget::ScrollBarUserAction(TIEScrollBarKind Bar, TIEScrollBarCode Code,
                                           int Position) {
  fView->ScrollBarAction(Bar, Code, Position);
  // Qt moves a bar by its own steps once the action is reported; like the
  // platform's bars, ours show the origin the view took instead. A dragged
  // thumb follows the mouse.
  if (Code != iesbcThumbTrack) SetScrollBarPosition(Bar, fView->ScrollBarPositionFor(Bar));
}

bool TGlideViewWidget::HandleWheel(QWheelEvent* Event, const QPointF& Position) {
  int delta = Event->angleDelta().y();
  // Qt turns the wheel sideways while Alt is held.
  if (delta == 0 && (Event->modifiers() & Qt::AltModifier)) delta = Event->angleDelta().x();
  if (delta == 0) return false;
  return fView->MouseWheel(delta, qRound(Position.x() * Dpr()), qRound(Position.y() * Dpr()),
                           ShiftStateOf(Event->modifiers()));
}

void TGlideViewWidget::wheelEvent(QWheelEvent* Event) {
  if (HandleWheel(Event, Event->position()))
    Event->accept();
  else
    Event->ignore();
}

void TGlideViewWidget::TakeFocusOnClick() {
  if (window()->isVisible() && isEnabled() && (focusPolicy() & Qt::ClickFocus))
    setFocus(Qt::MouseFocusReason);
}

void TGlideViewWidget::mousePressEvent(QMouseEvent* Event) {
  TakeFocusOnClick();
  if (Event->button() == Qt::RightButton) {
    fRightDown = true;
    fRightMoved = fRightDragging = false;
    fRightStart = Event->position().toPoint();
    Event->accept();
    return;
  }
  // Only a picture larger than the view has anywhere to be dragged to. The
  // view reads the button itself to stop a glide, so the drag leaves that alone.
  int32_t maxX = 0, maxY = 0;
  fView->GetMaxViewXY(maxX, maxY);
  const QPoint at = Event->position().toPoint();
  if (Event->button() == Qt::LeftButton && (maxX > 0 || maxY > 0) &&
      at.x() < LogicalClientWidth() && at.y() < LogicalClientHeight()) {
    fDragging = true;
    fDragStart = at;
    fDragViewX = fView->ViewX();
    fDragViewY = fView->ViewY();
    setCursor(Qt::ClosedHandCursor);
  }
  QWidget::mousePressEvent(Event);
}

void TGlideViewWidget::mouseMoveEvent(QMouseEvent* Event) {
  if (fRightDown && (Event->buttons() & Qt::RightButton)) {
    const QPoint d = Event->position().toPoint() - fRightStart;
    if (!fRightMoved && d.manhattanLength() >= QApplication::startDragDistance()) {
      fRightMoved = true;
      fRightDragging = OnRightDragStart && OnRightDragStart();
    }
    if (fRightDragging && OnRightDrag) OnRightDrag(d);
    Event->accept();
    return;
  }
  if (fDragging && (Event->buttons() & Qt::LeftButton)) {
    // The picture follows the hand: the origin moves against the mouse.
    const QPoint d = Event->position().toPoint() - fDragStart;
    fView->SetViewXY(fDragViewX - ToDevice(d.x()), fDragViewY - ToDevice(d.y()));
    Event->accept();
    return;
  }
  QWidget::mouseMoveEvent(Event);
}

void TGlideViewWidget::mouseReleaseEvent(QMouseEvent* Event) {
  if (fRightDown && Event->button() == Qt::RightButton) {
    fRightDown = false;
    if (fRightDragging) {
      fRightDragging = false;
      if (OnRightDragEnd) OnRightDragEnd();
    } else if (!fRightMoved && OnContextMenu) {
      OnContextMenu(Event->globalPosition().toPoint());
    }
    Event->accept();
    return;
  }
  if (fDragging && Event->button() == Qt::LeftButton) {
    fDragging = false;
    unsetCursor();
  }
  QWidget::mouseReleaseEvent(Event);
}

void TGlideViewWidget::contextMenuEvent(QContextMenuEvent* Event) {
  // A mouse's menu opens at the release, once it is clear that the right
  // button did not drag; the keyboard's opens at once.
  Event->accept();
  if (Event->reason() != QContextMenuEvent::Mouse && OnContextMenu) OnContextMenu(Event->globalPos());
}

void TGlideViewWidget::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && OnDoubleClick) {
    Event->accept();
    OnDoubleClick();
    return;
  }
  QWidget::mouseDoubleClickEvent(Event);
}

bool TGlideViewWidget::eventFilter(QObject* Watched, QEvent* Event) {
  const bool onBar = Watched == fBars[iesbHorizontal] || Watched == fBars[iesbVertical];
  if (onBar && Event->type() == QEvent::MouseButtonPress) TakeFocusOnClick();
  if (onBar && Event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(Event);
    const QPointF at = static_cast<QWidget*>(Watched)->mapTo(this, wheel->position());
    HandleWheel(wheel, at);
    return true;  // never scrolls the bar by its own steps
  }
  return QWidget::eventFilter(Watched, Event);
}

bool TGlideViewWidget::event(QEvent* Event) {
  const bool result = QWidget::event(Event);
  // A screen of another pixel ratio changes the client area in device
  // pixels although the widget kept its size.
  if (Event->type() == QEvent::ScreenChangeInternal) Relayout();
  return result;
}

void TGlideViewWidget::keyPressEvent(QKeyEvent* Event) {
  const TIEViewKey key = ViewKeyOf(*Event);
  if (key != iekOther && fView->KeyDown(key, ShiftStateOf(Event->modifiers()))) {
    Event->accept();
    return;
  }
  QWidget::keyPressEvent(Event);
}

// --- painting ---------------------------------------------------------------------

void TGlideViewWidget::PaintNow(const TRect& Rect) { repaint(ToLogical(Rect)); }

void TGlideViewWidget::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  // The corner between two shown bars belongs to no bar and to no client pixel.
  const QRegion outside =
      Event->region() - QRegion(0, 0, LogicalClientWidth(), LogicalClientHeight());
  for (const QRect& r : outside) painter.fillRect(r, palette().button());
  const QRect logical = Event->rect();
  const qreal d = Dpr();
  // The device pixels the logical rectangle covers.
  const QRect r =
      d == 1
          ? logical
          : QRect(QPoint(int(std::floor(logical.left() * d)), int(std::floor(logical.top() * d))),
                  QPoint(int(std::ceil((logical.right() + 1) * d)) - 1,
                         int(std::ceil((logical.bottom() + 1) * d)) - 1));
  fPainter = &painter;
  fView->Paint(TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
  fPainter = nullptr;
}

void TGlideViewWidget::CopyToWindow(TIEBitmap& BackBuffer, const TRect& Rect) {
  if (!fPainter) return;
  TBitmap* pixels = BackBuffer.VclBitmap();
  if (!pixels || pixels->Empty() || pixels->BitCount() != 24 || !pixels->Bits()) return;
  // ie24RGB rows hold blue, green, red: Qt's BGR888, top row first, RowLen apart.
  if (fBackImage.constBits() != pixels->Bits() || fBackImage.width() != pixels->Width() ||
      fBackImage.height() != pixels->Height() || fBackImage.bytesPerLine() != pixels->Stride())
    fBackImage = QImage(pixels->Bits(), pixels->Width(), pixels->Height(),
                        qsizetype(pixels->Stride()), QImage::Format_BGR888);
  const QRect r(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
  const qreal d = Dpr();
  if (d == 1) {
    fPainter->drawImage(r.topLeft(), fBackImage, r);
    return;
  }
  // The buffer has the device size: its rectangle lands on as many device
  // pixels, with nothing scaled by the platform.
  fPainter->drawImage(QRectF(r.left() / d, r.top() / d, r.width() / d, r.height() / d), fBackImage,
                      QRectF(r));
}

void TGlideViewWidget::PublishButtonFace() {
  const QColor face = palette().color(QPalette::Button);
  platform::SetSystemButtonFaceColor(
      RGBColor(uint8_t(face.red()), uint8_t(face.green()), uint8_t(face.blue())));
}

void TGlideViewWidget::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() != QEvent::PaletteChange) return;
  PublishButtonFace();
  // The background may be the button face: compose the buffer anew.
  if (fView) fView->UpdateRect(TRect{0, 0, ClientWidth(), ClientHeight()}, false);
}
