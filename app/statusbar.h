#pragma once
// TStatusBar: a bar of text panels of fixed widths, left to right; the last
// panel reaches to the right edge when the bar is wider than the panels.
#include <QList>
#include <QWidget>

class QLabel;

class TStatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* Parent = nullptr);

  // Replaces the panels by empty ones of these widths.
  void SetPanelWidths(const QList<int>& Widths);
  int PanelCount() const { return int(fPanels.size()); }
  QString PanelText(int Index) const;
  void SetPanelText(int Index, const QString& Text);
  QLabel* Panel(int Index) const { return fPanels.value(Index); }
  // Places the panels for the current width. Resizes do it too, but Qt
  // delivers them to a hidden widget only when it is shown.
  void PlacePanels();

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QList<QLabel*> fPanels;
  QList<int> fWidths;
};
