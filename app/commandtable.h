#pragma once
// The window's keys in one table: the right-click menu is built from it, the
// help overlay lists it, and the everyday commands are dispatched through it,
// so what the help says is what the keys do.
#include <QKeySequence>
#include <QList>
#include <QString>
#include <vector>

class QKeyEvent;

enum class TViewerCommand {
  None,  // a key handled elsewhere in the window, listed for the help only
  RotateRight,
  RotateLeft,
  FlipHorizontal,
  FlipVertical,
  Info,
  Slideshow,
  Gallery,
  Trash,
  UndoTrash,
  OpenFolder,
  CopyPath,
  Preferences,
  Help,
};

struct TCommandRow {
  TViewerCommand Command;
  const char* Group;  // the help's heading
  const char* Text;   // the menu's and the help's words
  // Portable key text (QKeySequence::PortableText), several keys separated
  // by "; "; a gesture in words when the row is not a key.
  const char* Keys;
  bool InMenu;
};

const std::vector<TCommandRow>& CommandTable();
// The row's keys, empty for gestures.
QList<QKeySequence> CommandKeys(const TCommandRow& Row);
// The command a key press asks for, None when no row of a command has it.
TViewerCommand CommandForKey(const QKeyEvent& Event);
// The keys as the user reads them ("Shift+R", "F5").
QString CommandKeyText(const TCommandRow& Row);
