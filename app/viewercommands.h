#pragma once
// What the window's everyday commands keep between key presses: the panels
// and overlays they show, the slideshow's timer, the watch on the shown file,
// the files trashed this session, and the turn of the shown picture.
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "common/trash.h"

class THelpOverlay;
class TInfoPanel;
class TPreferencesDialog;
class TThumbnailGallery;

class TViewerCommands : public QObject {
  Q_OBJECT

 public:
  explicit TViewerCommands(QObject* Parent) : QObject(Parent) {}

  TInfoPanel* Info = nullptr;
  THelpOverlay* Help = nullptr;
  TThumbnailGallery* Gallery = nullptr;  // made on first use
  QTimer Slideshow;
  QFileSystemWatcher Watcher;
  // Writers save in pieces, or write a new file and rename it over the old:
  // the shown file is looked at again once things have settled.
  QTimer WatchSettle;
  std::vector<TIETrashEntry> Trashed;

  // The shown picture's turn as the user asked for it: first a mirror image
  // (Flipped), then Quarter quarter turns clockwise. It belongs to TurnFile.
  int Quarter = 0;
  bool Flipped = false;
  QString TurnFile;
  // The wheel steps through the folder instead of zooming.
  bool WheelBrowses = false;
  bool WheelReversed = false;
  int WheelRemainder = 0;

  // --- seams for tests ----------------------------------------------------------
  // Asks the user to confirm; the default is a message box whose default
  // button (Return) says yes.
  std::function<bool(const QString& Question)> Confirm;
  // Starts an external program; the default is a detached process.
  std::function<bool(const QString& Program, const QStringList& Arguments)> Launch;
  // Runs the preferences dialog; true when the user accepted it (the dialog
  // has then saved its values).
  std::function<bool(TPreferencesDialog& Dialog)> PreferencesRunner;
};
