#pragma once
// TStatusBar: a bar of text panels, left to right, of the widths they were
// given; the last panel reaches to the right edge when the bar is wider than
// the panels. In a bar too narrow for them all, the panels before the last
// shrink in proportion so that the last keeps room for its text, and a text
// too long for its panel is shortened with an ellipsis (in full as the
// panel's tool tip).
#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;

class TStatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* Parent = nullptr);

  // Replaces the panels by empty ones of these widths.
  void SetPanelWidths(const QList<int>& Widths);
  int PanelCount() const { return int(fPanels.size()); }
  // The whole text, however much of it the panel shows.
  QString PanelText(int Index) const;
  void SetPanelText(int Index, const QString& Text);
  QLabel* Panel(int Index) const { return fPanels.value(Index); }
  // Places the panels for the current width. Resizes do it too, but Qt
  // delivers them to a hidden widget only when it is shown.
  void PlacePanels();
  // The room the last panel keeps in a narrow bar.
  static constexpr int kLastPanelRoom = 200;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void ShowText(int Index);
  QList<QLabel*> fPanels;
  QList<int> fWidths;
  QStringList fTexts;
};
