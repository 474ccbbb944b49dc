/*
 * Keeps one child label per requested width and lays them side by side, again on each resize; an
 * index out of range reads as an empty string and is ignored on writing.
 */
#include "app/statusbar.h"

#include <QLabel>
#include <algorithm>

TStatusBar::TStatusBar(QWidget* Parent) : QWidget(Parent) {}

void TStatusBar::SetPanelWidths(const QList<int>& Widths) {
  qDeleteAll(fPanels);
  fPanels.clear();
  fWidths = Widths;
  for (qsizetype i = 0; i < Widths.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    panel->show();
    fPanels << panel;
  }
  PlacePanels();
}

QString TStatusBar::PanelText(int Index) const {
  const QLabel* panel = fPanels.value(Index);
  return panel ? panel->text() : QString();
}

void TStatusBar::SetPanelText(int Index, const QString& Text) {
  if (QLabel* panel = fPanels.value(Index)) panel->setText(Text);
}

void TStatusBar::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  PlacePanels();
}

void TStatusBar::PlacePanels() {
  int x = 0;
  for (qsizetype i = 0; i < fPanels.size(); ++i) {
    int w = fWidths[i];
    // With widths 100 and 50 in a bar 400 wide, the last panel starts at 100 and gets 300; in a
    // bar 120 wide it keeps its 50.
    if (i == fPanels.size() - 1) w = std::max(w, width() - x);
    fPanels[i]->setGeometry(x, 0, w, height());
    x += fWidths[i];
  }
}
