/*
 * Builds a form whose controls start from the stored settings and writes them back only on OK. The
 * constructor reads each key, with a fallback where none is stored, and wires the buttons: OK runs
 * Save and then accepts, while Cancel rejects and leaves the settings as they were. Choice rows
 * tie an entry's position to a stored word, so the order of entries must agree between the
 * constructor and Save.
 */
#include "app/preferencesdialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/settingskeys.h"

using namespace settingskeys;

namespace {

// Indexed by the row of the SortOrder box, so both lists must keep the same order: row 2,
// "Modification time", is stored as "modified".
const char* const kSortValues[] = {"name", "taken", "modified", "size"};


// The box has no parent yet; it gets one when the form holding it joins the dialog's layout.
QComboBox* Choices(const QStringList& Items) {
  auto* box = new QComboBox;
  box->addItems(Items);
  return box;
}

}  // namespace

// Settings is kept by reference for Save, so it must outlive the dialog.
TPreferencesDialog::TPreferencesDialog(QSettings& Settings, const QStringList& ZoomEntries,
                                       QWidget* Parent)
    : QDialog(Parent), fSettings(Settings) {
  setWindowTitle("Preferences");
  auto* form = new QFormLayout;

  WheelAction = Choices({"Zoom", "Go to the next or previous picture"});
  // Anything but "browse", a missing key included, selects the zoom entry.
  WheelAction->setCurrentIndex(Settings.value(kWheelAction).toString() == "browse" ? 1 : 0);
  form->addRow("Mouse wheel", WheelAction);
  WheelReversed = new QCheckBox("Reversed (toward you zooms out, away zooms in)");
  WheelReversed->setChecked(Settings.value(kWheelReversed, false).toBool());
  form->addRow("", WheelReversed);
  WheelAtPointer = new QCheckBox("Zoom about the pointer instead of the centre");
  WheelAtPointer->setChecked(Settings.value(kWheelAtPointer, false).toBool());
  form->addRow("", WheelAtPointer);

  StartFit = Choices(ZoomEntries);
  // The entry is stored as text, so it is looked up again in the current list. A text no longer
  // there gives -1, which is raised to 0, the first entry.
  StartFit->setCurrentIndex(std::max(
      0, int(ZoomEntries.indexOf(Settings.value(kStartFitMode, ZoomEntries.value(0)).toString()))));
  form->addRow("Pictures from outside open with", StartFit);

  auto* colourRow = new QHBoxLayout;
  Background = new QLineEdit(Settings.value(kBackground).toString());
  Background->setPlaceholderText("the window's own");
  auto* choose = new QPushButton("Choose…");
  connect(choose, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(QColor(Background->text()), this);
    // A cancelled colour dialog returns an invalid colour, and the field then keeps its text.
    if (c.isValid()) Background->setText(c.name());
  });
  colourRow->addWidget(Background);
  colourRow->addWidget(choose);
  form->addRow("Background colour", colourRow);

  Smoothing = new QCheckBox("Smooth pictures shown smaller once the view is still");
  Smoothing->setChecked(Settings.value(kSmoothing, true).toBool());
  form->addRow("", Smoothing);
  ColourManagement = new QCheckBox("Show colours through the picture's profile");
  ColourManagement->setChecked(Settings.value(kColourManagement, true).toBool());
  form->addRow("", ColourManagement);
  Orientation = new QCheckBox("Turn photos upright by their orientation tag");
  Orientation->setChecked(Settings.value(kOrientation, true).toBool());
  form->addRow("", Orientation);

  LookAhead = new QSpinBox;
  LookAhead->setRange(0, 90);
  LookAhead->setSuffix(" % of the memory");
  // A spin box shows this text at its minimum, so 0 reads "off" instead of a percentage.
  LookAhead->setSpecialValueText("off");
  LookAhead->setValue(Settings.value(kLookAheadPercent, 25).toInt());
  form->addRow("Look-ahead of neighbours", LookAhead);

  SlideshowSeconds = new QSpinBox;
  // Set before the value: under a spin box's default maximum of 99, a stored 600 would be cut to
  // 99.
  SlideshowSeconds->setRange(1, 3600);
  SlideshowSeconds->setSuffix(" s");
  SlideshowSeconds->setValue(Settings.value(kSlideshowSeconds, 4).toInt());
  form->addRow("Slideshow interval", SlideshowSeconds);

  SortOrder = Choices({"Name", "Date taken", "Modification time", "Size"});
  const QString sort = Settings.value(kSortOrder, "name").toString();
  // An unknown stored word matches nothing and leaves the box on its first entry, "Name".
  for (int i = 0; i < 4; ++i)
    if (sort == kSortValues[i]) SortOrder->setCurrentIndex(i);
  form->addRow("Order of the folder", SortOrder);
  SortReversed = new QCheckBox("Reversed");
  SortReversed->setChecked(Settings.value(kSortReversed, false).toBool());
  form->addRow("", SortReversed);
  Subfolders = new QCheckBox("Include the pictures of subfolders");
  Subfolders->setChecked(Settings.value(kSubfolders, false).toBool());
  form->addRow("", Subfolders);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Saved before accepting, so whoever waits for the dialog to be accepted finds the new values
    // in the settings.
    Save();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void TPreferencesDialog::Save() {
  QSettings& s = fSettings;
  s.setValue(kWheelAction, WheelAction->currentIndex() == 1 ? "browse" : "zoom");
  s.setValue(kWheelReversed, WheelReversed->isChecked());
  s.setValue(kWheelAtPointer, WheelAtPointer->isChecked());
  s.setValue(kStartFitMode, StartFit->currentText());
  // Names that QColor knows are accepted too: " red " is stored as "#ff0000". Empty or
  // unrecognised text is stored as an empty string, which stands for the window's own colour.
  const QColor colour(Background->text().trimmed());
  s.setValue(kBackground, colour.isValid() ? colour.name() : QString());
  s.setValue(kSmoothing, Smoothing->isChecked());
  s.setValue(kColourManagement, ColourManagement->isChecked());
  s.setValue(kOrientation, Orientation->isChecked());
  s.setValue(kLookAheadPercent, LookAhead->value());
  s.setValue(kSlideshowSeconds, SlideshowSeconds->value());
  // With no entry selected the index is -1; the clamp turns it into 0, "name".
  s.setValue(kSortOrder, kSortValues[std::clamp(SortOrder->currentIndex(), 0, 3)]);
  s.setValue(kSortReversed, SortReversed->isChecked());
  s.setValue(kSubfolders, Subfolders->isChecked());
  s.sync();
}
