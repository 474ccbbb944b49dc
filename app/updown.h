#pragma once
// TUpDown: a pair of arrows bound to an edit. A step reads the edit's number
// (or the last position when the text is not a number), moves it by the
// increment within Min..Max and writes it back; text the user types is left as
// it stands.
#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* Parent = nullptr);

  // The arrow keys in the associated edit step too.
  void SetAssociate(QLineEdit* Edit);
  QLineEdit* Associate() const { return fAssociate; }
  void SetRange(int Min, int Max);
  int Min() const { return fMin; }
  int Max() const { return fMax; }
  void SetIncrement(int Value) { fIncrement = Value; }
  int Increment() const { return fIncrement; }
  int Position() const { return fPosition; }
  // Clamped to the range; writes the associated edit's text.
  void SetPosition(int Value);
  // One click on an arrow: +1 up, -1 down.
  void Step(int Direction);

  QToolButton* UpButton() const { return fUp; }
  QToolButton* DownButton() const { return fDown; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QLineEdit* fAssociate = nullptr;
  QToolButton* fUp;
  QToolButton* fDown;
  int fMin = 0;
  int fMax = 100;
  int fIncrement = 1;
  int fPosition = 0;
};
