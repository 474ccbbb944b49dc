/*
 * Steps a bounded number from arrow clicks or arrow keys, whether the keys reach this widget or
 * the associated edit. All of them go through Step, which picks the base value and leaves it to
 * SetPosition to store the result and show it in the edit.
 */
#include "app/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

TUpDown::TUpDown(QWidget* Parent)
    : QWidget(Parent), fUp(new QToolButton(this)), fDown(new QToolButton(this)) {
  setFocusPolicy(Qt::TabFocus);
  fUp->setArrowType(Qt::UpArrow);
  fDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {fUp, fDown}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setIconSize(QSize(7, 7));
  }
  connect(fUp, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(fDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetRange(int Min, int Max) {
  fMin = Min;
  // A Max below Min collapses the range to Min, because std::clamp needs ordered bounds. The
  // edit's text is not rewritten here, even when the position moves.
  fMax = std::max(Min, Max);
  fPosition = std::clamp(fPosition, fMin, fMax);
}

void TUpDown::SetPosition(int Value) {
  fPosition = std::clamp(Value, fMin, fMax);
  if (fAssociate) fAssociate->setText(QString::number(fPosition));
}

void TUpDown::Step(int Direction) {
  int base = fPosition;
  if (fAssociate) {
    bool ok = false;
    const int typed = fAssociate->text().toInt(&ok);
    if (ok) base = std::clamp(typed, fMin, fMax);
  }
  // Computed in 64 bits so that values near the int limits cannot overflow before the clamp. With
  // range 0 to 100, increment 10 and 95 typed, a step up gives 105, stored as 100.
  const qint64 next = qint64(base) + qint64(Direction) * fIncrement;
  SetPosition(int(std::clamp<qint64>(next, fMin, fMax)));
}

void TUpDown::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  const int half = height() / 2;
  fUp->setGeometry(0, 0, width(), half);
  fDown->setGeometry(0, half, width(), height() - half);
}

void TUpDown::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Up) {
    Step(+1);
  } else if (Event->key() == Qt::Key_Down) {
    Step(-1);
  } else {
    QWidget::keyPressEvent(Event);
  }
}

void TUpDown::SetAssociate(QLineEdit* Edit) {
  if (fAssociate) fAssociate->removeEventFilter(this);
  fAssociate = Edit;
  if (fAssociate) fAssociate->installEventFilter(this);
}

bool TUpDown::eventFilter(QObject* Watched, QEvent* Event) {
  // The arrow keys in the edit step the position, as the arrows do.
  if (Watched == fAssociate && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      // Consumes the key, so the edit does not act on it as well.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
