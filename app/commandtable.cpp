/*
 * Holds the window's keys as text and translates that text both ways: into key sequences to match
 * a press, and into words to show the user. CommandKeys parses a row afresh on each call, and both
 * the key lookup and the display text go through it, so a changed entry in the table alters both
 * together. Rows that describe a mouse or arrow gesture yield no sequences and are shown as
 * written.
 */
#include "app/commandtable.h"

#include <QKeyEvent>
#include <QStringList>

namespace {

// The "; " test keeps key lists out: "PgDown; Space" has a space but is two keys, while "left
// drag" is a gesture. A single key must therefore be written without spaces.
bool IsGesture(const char* Keys) {
  // Gestures are written in words with a space ("double click").
  return QString(Keys).contains(' ') && !QString(Keys).contains("; ");
}

}  // namespace

const std::vector<TCommandRow>& CommandTable() {
  using C = TViewerCommand;
  // Built on the first call and kept until the program ends, so references to its rows stay valid.
  static const std::vector<TCommandRow> table = {
      {C::RotateRight, "Picture", "Rotate right", "R", true},
      {C::RotateLeft, "Picture", "Rotate left", "Shift+R", true},
      {C::FlipHorizontal, "Picture", "Flip horizontally", "H", true},
      {C::FlipVertical, "Picture", "Flip vertically", "V", true},
      {C::None, "Picture", "Copy the picture", "Ctrl+C", false},
      {C::Info, "Picture", "Information", "I", true},
      {C::Slideshow, "Folder", "Slideshow", "F5", true},
      {C::Gallery, "Folder", "Thumbnails", "G", true},
      {C::None, "Folder", "Next picture", "PgDown; Space", false},
      {C::None, "Folder", "Previous picture", "PgUp; Backspace", false},
      {C::None, "Folder", "First and last picture", "Home; End", false},
      {C::None, "Folder", "Next and previous page or frame", "Ctrl+PgDown; Ctrl+PgUp", false},
      {C::Trash, "File", "Move to trash", "Del", true},
      {C::UndoTrash, "File", "Restore from trash", "Ctrl+Z", true},
      {C::OpenFolder, "File", "Open containing folder", "Ctrl+Shift+O", true},
      {C::CopyPath, "File", "Copy the file's path", "Ctrl+Shift+C", true},
      {C::None, "View", "Zoom", "mouse wheel", false},
      {C::None, "View", "Zoom in and out", "Ctrl+=; Ctrl+-", false},
      {C::None, "View", "100 % or fit", "Ctrl+0", false},
      {C::None, "View", "Move the picture", "arrow keys", false},
      {C::None, "View", "Move the picture", "left drag", false},
      {C::None, "View", "Exposure of HDR pictures down and up a stop", "[; ]", false},
      {C::None, "View", "Window of a gray DICOM picture", "right drag", false},
      {C::None, "View", "DICOM: the file's own window again", "W", false},
      {C::None, "View", "DICOM: overlays on or off", "O", false},
      {C::None, "View", "Full screen", "F11", false},
      {C::None, "View", "Full screen", "double click", false},
      {C::None, "View", "Stop a slideshow or load, leave full screen", "Esc", false},
      {C::Preferences, "Window", "Preferences", "Ctrl+,", true},
      {C::Help, "Window", "Keys", "F1; ?", true},
      {C::None, "Window", "Quit", "Q; Ctrl+Q", false},
  };
  return table;
}

QList<QKeySequence> CommandKeys(const TCommandRow& Row) {
  QList<QKeySequence> keys;
  if (IsGesture(Row.Keys)) return keys;
  // Each piece becomes a sequence of its own, an alternative rather than a chord: "F1; ?" gives
  // two.
  for (const QString& k : QString(Row.Keys).split("; "))
    keys << QKeySequence::fromString(k, QKeySequence::PortableText);
  return keys;
}

// The first matching row wins, so a key given to two commands reaches only the earlier one.
TViewerCommand CommandForKey(const QKeyEvent& Event) {
  const int key = Event.key();
  if (key == 0 || key == Qt::Key_unknown) return TViewerCommand::None;
  // Sequences compare with their modifiers, so the keypad flag would keep keypad keys from
  // matching.
  Qt::KeyboardModifiers mods = Event.modifiers() & ~Qt::KeypadModifier;
  // A symbol typed with Shift ("?") is known by the symbol alone, whichever
  // key the layout puts it on.
  if (key < 0x80 && !QChar(key).isLetterOrNumber()) mods &= ~Qt::ShiftModifier;
  const QKeySequence pressed(QKeyCombination(mods, Qt::Key(key)));
  for (const TCommandRow& row : CommandTable()) {
    // Skipped so that a key listed only for the help cannot hide a command further down.
    if (row.Command == TViewerCommand::None) continue;
    for (const QKeySequence& k : CommandKeys(row))
      if (k == pressed) return row.Command;
  }
  return TViewerCommand::None;
}

QString CommandKeyText(const TCommandRow& Row) {
  if (IsGesture(Row.Keys)) return Row.Keys;
  QStringList parts;
  for (const QKeySequence& k : CommandKeys(Row)) parts << k.toString(QKeySequence::NativeText);
  return parts.join(", ");
}
