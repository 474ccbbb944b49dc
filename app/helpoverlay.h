#pragma once
// The help overlay: every key of the window, grouped, drawn over the picture
// from the command table. Any key or click puts it away.
#include <QLabel>

class THelpOverlay : public QLabel {
  Q_OBJECT

 public:
  explicit THelpOverlay(QWidget* Parent = nullptr);
  // The table as the overlay shows it.
  static QString HelpText();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
};
