#pragma once
// The preferences: how the wheel works, how pictures are shown, how the
// folder is stepped through and how fast the slideshow goes. The dialog
// reads and writes the window's settings; the window applies them.
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSettings;
class QSpinBox;

class TPreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  // ZoomEntries: the window's zoom list, whose entry a picture from outside
  // opens with.
  TPreferencesDialog(QSettings& Settings, const QStringList& ZoomEntries,
                     QWidget* Parent = nullptr);
  // Writes the controls' values to the settings.
  void Save();

  QComboBox* WheelAction;
  QCheckBox* WheelReversed;
  QCheckBox* WheelAtPointer;
  QComboBox* StartFit;
  QLineEdit* Background;
  QCheckBox* Smoothing;
  QSpinBox* LookAhead;
  QSpinBox* SlideshowSeconds;
  QComboBox* SortOrder;
  QCheckBox* SortReversed;
  QCheckBox* Subfolders;
  QCheckBox* ColourManagement;
  QCheckBox* Orientation;

 private:
  QSettings& fSettings;
};
