/*
 * Keeps a label, a requested width and a full text for each panel, in three lists of equal length.
 * SetPanelWidths rebuilds them together, PlacePanels turns the widths into geometry, and ShowText
 * derives the visible text from the full one. Placing a panel shortens its text afresh, so
 * widening the bar brings back what was cut.
 */
#include "app/statusbar.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

TStatusBar::TStatusBar(QWidget* Parent) : QWidget(Parent) {}

void TStatusBar::SetPanelWidths(const QList<int>& Widths) {
  qDeleteAll(fPanels);
  fPanels.clear();
  fWidths = Widths;
  fTexts = QStringList(Widths.size(), QString());
  for (qsizetype i = 0; i < Widths.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    panel->show();
    fPanels << panel;
  }
  PlacePanels();
}

QString TStatusBar::PanelText(int Index) const { return fTexts.value(Index); }

void TStatusBar::SetPanelText(int Index, const QString& Text) {
  if (Index < 0 || Index >= fPanels.size()) return;
  fTexts[Index] = Text;
  ShowText(Index);
}

void TStatusBar::ShowText(int Index) {
  QLabel* panel = fPanels[Index];
  const QString& text = fTexts[Index];
  const int room = panel->contentsRect().width() - 2 * panel->indent();
  // Paths lose their middle, so that both the start and the name stay.
  const QString shown =
      QFontMetrics(panel->font()).elidedText(text, Index == 0 ? Qt::ElideMiddle : Qt::ElideRight,
                                             std::max(room, 0));
  panel->setText(shown);
  panel->setToolTip(shown == text ? QString() : text);
}

void TStatusBar::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  PlacePanels();
}

void TStatusBar::PlacePanels() {
  const qsizetype n = fPanels.size();
  if (n == 0) return;
  int before = 0;
  for (qsizetype i = 0; i + 1 < n; ++i) before += fWidths[i];
  const int room = std::max(0, width() - std::min(kLastPanelRoom, width()));
  // Widths 300, 100 and 80 in a bar of 300: room is 100 and before is 400, so the scale is 0.25.
  // The first two get 75 and 25, and the last takes the remaining 200.
  const double scale = before > room && before > 0 ? double(room) / before : 1.0;
  int x = 0;
  for (qsizetype i = 0; i < n; ++i) {
    int w = i + 1 < n ? int(fWidths[i] * scale) : std::max(fWidths[i], width() - x);
    fPanels[i]->setGeometry(x, 0, w, height());
    x += w;
    ShowText(int(i));
  }
}
