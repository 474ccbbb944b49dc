// The main window's everyday commands: turning the view, the information
// panel, the slideshow, the trash, the thumbnail gallery, the watch on the
// shown file, the folder and the path of the file, the right-click menu, the
// help overlay and the preferences. None of them changes what the window's
// own commands do; their keys are those the window leaves free.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QWheelEvent>

#include "app/browseorder.h"
#include "app/commandtable.h"
#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "app/helpoverlay.h"
#include "app/infopanel.h"
#include "app/preferencesdialog.h"
#include "app/settingskeys.h"
#include "app/statusbar.h"
#include "app/thumbnailgallery.h"
#include "app/viewercommands.h"
#include "bitmap/colorconvert.h"
#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "view/glideview.h"

using namespace settingskeys;

namespace {

constexpr int kInfoPanelWidth = 280;
constexpr int kWatchSettleMs = 300;

std::string Native(const QString& Path) { return QFile::encodeName(Path).toStdString(); }
QString FromNative(const std::string& Path) {
  return QFile::decodeName(QByteArray::fromStdString(Path));
}

// Wheel turns and key presses that reach the window while the gallery or a
// panel has the focus go to the gallery's own handlers first.
class TWheelBrowser : public QObject {
 public:
  TWheelBrowser(TForm1* Form, TViewerCommands* State) : QObject(Form), fForm(Form), fState(State) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Wheel || !fState->WheelBrowses) return false;
    auto* wheel = static_cast<QWheelEvent*>(Event);
    int& rest = fState->WheelRemainder;
    const int delta = wheel->angleDelta().y();
    if (delta == 0) return true;
    if ((rest > 0) != (delta > 0)) rest = 0;
    rest += delta;
    const bool reversed = fState->WheelReversed;
    while (std::abs(rest) >= 120) {
      // Away from the user goes back, as scrolling a list up does.
      const bool next = (rest < 0) != reversed;
      rest += rest < 0 ? 120 : -120;
      fForm->Browse(next ? TIEBrowseList::Next : TIEBrowseList::Previous);
    }
    wheel->accept();
    (void)Watched;
    return true;
  }

 private:
  TForm1* fForm;
  TViewerCommands* fState;
};

}  // namespace

void TForm1::AttachCommands() {
  fCommands = new TViewerCommands(this);
  TViewerCommands& c = *fCommands;
  c.Info = new TInfoPanel(this);
  c.Info->hide();
  c.Help = new THelpOverlay(this);
  c.Help->hide();
  connect(&c.Slideshow, &QTimer::timeout, this, [this] { SlideshowStep(); });
  c.WatchSettle.setSingleShot(true);
  c.WatchSettle.setInterval(kWatchSettleMs);
  connect(&c.Watcher, &QFileSystemWatcher::fileChanged, this, [this] {
    fCommands->WatchSettle.start();
  });
  connect(&c.WatchSettle, &QTimer::timeout, this, [this] { ShownFileChangedOnDisk(); });
  GlideView1->OnContextMenu = [this](const QPoint& Global) { ShowContextMenu(Global); };
  GlideView1->installEventFilter(new TWheelBrowser(this, fCommands));
  ApplyPreferences();
}

TViewerCommands& TForm1::Commands() { return *fCommands; }

bool TForm1::CommandKey(QKeyEvent* Event) {
  TViewerCommands& c = *fCommands;
  if (Event->key() == Qt::Key_Escape) {
    if (c.Help->isVisible()) {
      ToggleHelp();
      return true;
    }
    if (c.Slideshow.isActive()) {
      ToggleSlideshow();
      return true;
    }
    return false;
  }
  const TViewerCommand command = CommandForKey(*Event);
  if (command == TViewerCommand::None) return false;
  RunCommand(command);
  return true;
}

void TForm1::RunCommand(TViewerCommand Command) {
  using C = TViewerCommand;
  switch (Command) {
    case C::RotateRight: return TurnView(6);
    case C::RotateLeft: return TurnView(8);
    case C::FlipHorizontal: return TurnView(2);
    case C::FlipVertical: return TurnView(4);
    case C::Info: return ToggleInfo();
    case C::Slideshow: return ToggleSlideshow();
    case C::Gallery: return ToggleGallery();
    case C::Trash: return TrashShownFile();
    case C::UndoTrash: return UndoTrash();
    case C::OpenFolder: return OpenContainingFolder();
    case C::CopyPath: return CopyFilePath();
    case C::Preferences: return ShowPreferences();
    case C::Help: return ToggleHelp();
    case C::None: return;
  }
}

// --- turning the view -------------------------------------------------------------

void TForm1::TurnView(int Orientation) {
  TIEBitmap* picture = GlideView1->View()->IEBitmap();
  if (fShownFile.isEmpty() || !picture || picture->IsEmpty()) return;
  TViewerCommands& c = *fCommands;
  // The turn so far, T = R^q after F^f, composed with the new step S: a
  // quarter turn adds one, a mirror image before the turn reverses it
  // (F R^q = R^-q F), and the vertical mirror is the horizontal one turned
  // half round.
  switch (Orientation) {
    case 6: c.Quarter = (c.Quarter + 1) % 4; break;
    case 8: c.Quarter = (c.Quarter + 3) % 4; break;
    case 2: c.Quarter = (4 - c.Quarter) % 4, c.Flipped = !c.Flipped; break;
    case 4: c.Quarter = (6 - c.Quarter) % 4, c.Flipped = !c.Flipped; break;
    default: return;
  }
  c.TurnFile = fShownFile;
  // Each frame of an animation arrives as stored: a turned animation stays
  // on the frame shown, turned, rather than springing back at the next one.
  StopAnimation();
  // The pixels shown turn; the file is never touched.
  ApplyEXIFOrientation(*picture, Orientation);
  GlideView1->View()->Update();
  if (c.Info->isVisible()) RefreshInfo();
}

void TForm1::ReapplyTurn() {
  TViewerCommands& c = *fCommands;
  TIEBitmap* picture = GlideView1->View()->IEBitmap();
  if (!picture || picture->IsEmpty()) return;
  if (c.Flipped) ApplyEXIFOrientation(*picture, 2);
  static const int kQuarterOrientation[] = {1, 6, 3, 8};
  ApplyEXIFOrientation(*picture, kQuarterOrientation[c.Quarter]);
  GlideView1->View()->Update();
}

void TForm1::CommandsFileShown() {
  TViewerCommands& c = *fCommands;
  if (c.TurnFile == fShownFile && fShownFile.size() && (c.Quarter || c.Flipped)) {
    // The same picture again (read anew after a change): it keeps its turn.
    ReapplyTurn();
  } else {
    c.Quarter = 0;
    c.Flipped = false;
    c.TurnFile = fShownFile;
  }
  if (!c.Watcher.files().isEmpty()) c.Watcher.removePaths(c.Watcher.files());
  if (!fShownFile.isEmpty()) c.Watcher.addPath(fShownFile);
  if (c.Info->isVisible()) RefreshInfo();
  // Stepping by hand during a slideshow gives the new picture its full time.
  if (c.Slideshow.isActive()) c.Slideshow.start();
}

void TForm1::ArrangeBrowseList() {
  TBrowseArrangement how;
  const QString order = Settings().value(kSortOrder, "name").toString();
  how.Order = order == "taken"      ? TBrowseOrder::Taken
              : order == "modified" ? TBrowseOrder::Modified
              : order == "size"     ? TBrowseOrder::Size
                                    : TBrowseOrder::Name;
  how.Reversed = Settings().value(kSortReversed, false).toBool();
  how.Subfolders = Settings().value(kSubfolders, false).toBool();
  if (how.Order == TBrowseOrder::Name && !how.Reversed && !how.Subfolders) return;
  const std::string current = Native(fShownFile);
  std::vector<std::string> files =
      ArrangedBrowseFiles(Native(QFileInfo(fShownFile).absolutePath()), how);
  if (std::find(files.begin(), files.end(), current) == files.end()) files.push_back(current);
  fBrowse.SetFiles(std::move(files), current);
}

// --- information ------------------------------------------------------------------

void TForm1::ToggleInfo() {
  TInfoPanel* panel = fCommands->Info;
  panel->setVisible(!panel->isVisible());
  if (panel->isVisible()) RefreshInfo();
  LayoutControls();
  GlideView1->View()->Update();
}

void TForm1::RefreshInfo() {
  TGlideView* view = GlideView1->View();
  if (fShownFile.isEmpty()) {
    fCommands->Info->SetRows({{"File", "none is open"}});
    return;
  }
  fCommands->Info->SetRows(PictureInfoRows(fShownFile, view->IO()->Params(), view->IEBitmap(),
                                           view->PictureWidth(), view->PictureHeight()));
}

int TForm1::SidePanelWidth() const {
  return fCommands && fCommands->Info->isVisible() ? std::min(kInfoPanelWidth, width() / 2) : 0;
}

void TForm1::PlaceOverlays(const QRect& ViewBounds) {
  if (!fCommands) return;
  TViewerCommands& c = *fCommands;
  if (c.Info->isVisible())
    c.Info->setGeometry(ViewBounds.right() + 1, ViewBounds.top(), SidePanelWidth(),
                        ViewBounds.height());
  const QRect whole = ViewBounds.adjusted(0, 0, SidePanelWidth(), 0);
  if (c.Gallery) c.Gallery->setGeometry(whole);
  c.Help->setGeometry(whole);
  c.Help->raise();
}

// --- slideshow --------------------------------------------------------------------

void TForm1::ToggleSlideshow() {
  QTimer& timer = fCommands->Slideshow;
  if (timer.isActive()) {
    timer.stop();
    StatusBar1->SetPanelText(3, PositionText());
    return;
  }
  if (fShownFile.isEmpty()) return;
  const int seconds = std::clamp(Settings().value(kSlideshowSeconds, 4).toInt(), 1, 3600);
  timer.start(seconds * 1000);
  StatusBar1->SetPanelText(3, PositionText() + "  slideshow");
}

bool TForm1::SlideshowRunning() const { return fCommands->Slideshow.isActive(); }

void TForm1::SlideshowStep() {
  // At the end it starts again from the first picture.
  if (!Browse(TIEBrowseList::Next)) Browse(TIEBrowseList::First);
  StatusBar1->SetPanelText(3, PositionText() + "  slideshow");
}

// --- trash ------------------------------------------------------------------------

void TForm1::TrashShownFile() {
  if (fShownFile.isEmpty() || !QFileInfo(fShownFile).isFile()) return;
  TViewerCommands& c = *fCommands;
  const QString path = fShownFile;
  const QString question = "Move \"" + QFileInfo(path).fileName() + "\" to the trash?";
  bool yes;
  if (c.Confirm) {
    yes = c.Confirm(question);
  } else {
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
    QPushButton* move = box.addButton("Move to Trash", QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(move);
    box.exec();
    yes = box.clickedButton() == move;
  }
  if (!yes) return;
  CancelLoad();
  TIETrashEntry entry;
  std::string error;
  c.Watcher.removePath(path);
  if (!IEMoveToTrash(Native(path), entry, error)) {
    ShowMessage("Cannot move \"" + QFileInfo(path).fileName() +
                "\" to the trash: " + QString::fromStdString(error) + ".");
    c.Watcher.addPath(path);
    return;
  }
  c.Trashed.push_back(entry);
  ShowNeighbourOf(path);
}

void TForm1::ShowNeighbourOf(const QString& Gone) {
  // The list without the file that went; the one after it is shown, or the
  // one before when it was the last. Until one opens, the picture that went
  // stays in view.
  std::vector<std::string> files = fBrowse.Files();
  const auto at = std::find(files.begin(), files.end(), Native(Gone));
  const int index = at == files.end() ? -1 : int(at - files.begin());
  if (at != files.end()) files.erase(at);
  std::vector<int> order;
  for (int step : {0, -1}) {
    for (int i = std::max(0, index + step); i >= 0 && i < int(files.size());
         i += step == 0 ? 1 : -1)
      order.push_back(i);
    if (index < 0) break;
  }
  QStringList paths;
  for (const int i : order) paths << FromNative(files[size_t(i)]);
  OpenFirstOf(
      paths, 0, QString(),
      [this, files, order, paths](int At, const QString& Message) {
        fBrowse.SetFiles(files, files[size_t(order[size_t(At)])]);
        FileChosen(paths[At], true);
        fBrowseFailure = Message;
        ShowPosition();
      },
      [this, files](const QString&) { ShowNothing(files); });
}

void TForm1::ShowNothing(const std::vector<std::string>& Files) {
  // Nothing left to show: an empty window, as at the start.
  fBrowse.SetFiles(Files, "");
  fShownFile.clear();
  if (fCommands->Slideshow.isActive()) fCommands->Slideshow.stop();
  TGlideView* view = GlideView1->View();
  view->IEBitmap()->Allocate(1, 1, ie24RGB);
  view->IEBitmap()->Fill(double(0xFFFFFF));
  view->Update();
  setWindowTitle("Glide Scale");
  StatusBar1->SetPanelText(0, "");
  StatusBar1->SetPanelText(1, "");
  fPageIndex = fPageCount = 0;
  if (!fCommands->Watcher.files().isEmpty())
    fCommands->Watcher.removePaths(fCommands->Watcher.files());
  ShowPosition();
}

void TForm1::UndoTrash() {
  TViewerCommands& c = *fCommands;
  if (c.Trashed.empty()) return;
  const TIETrashEntry entry = c.Trashed.back();
  std::string error;
  if (!IERestoreFromTrash(entry, error)) {
    ShowMessage("Cannot restore \"" + QFileInfo(FromNative(entry.OriginalPath)).fileName() +
                "\": " + QString::fromStdString(error) + ".");
    // The entry stays: the user may make room and try again.
    return;
  }
  c.Trashed.pop_back();
  OpenFile(FromNative(entry.OriginalPath));
}

// --- watching the shown file ---------------------------------------------------------

void TForm1::ShownFileChangedOnDisk() {
  if (fShownFile.isEmpty() || Loading()) return;
  TViewerCommands& c = *fCommands;
  const QFileInfo file(fShownFile);
  if (!file.exists()) {
    ShowNeighbourOf(fShownFile);
    return;
  }
  const QString path = fPageCount > 1 ? fShownFile + "::" + QString::number(fPageIndex) : fShownFile;
  // A file replaced by a rename is a new file to the system: watch it again.
  if (!c.Watcher.files().contains(fShownFile)) c.Watcher.addPath(fShownFile);
  // A file still being written may not read yet: the picture shown stays.
  OpenFirstOf(
      {path}, 0, QString(),
      [this, path](int, const QString& Message) {
        FileChosen(path, true);
        fBrowseFailure = Message;
        ShowPosition();
      },
      [](const QString&) {});
}

// --- the file's folder and path -----------------------------------------------------

void TForm1::OpenContainingFolder() {
  if (fShownFile.isEmpty()) return;
  const QString folder = QFileInfo(fShownFile).absolutePath();
  // The argument list goes to the program as it stands: no shell reads it.
  const QStringList arguments{folder};
  const bool started = fCommands->Launch ? fCommands->Launch("xdg-open", arguments)
                                         : QProcess::startDetached("xdg-open", arguments);
  if (!started) ShowMessage("Cannot open the folder \"" + folder + "\": xdg-open did not start.");
}

void TForm1::CopyFilePath() {
  if (fShownFile.isEmpty()) return;
  auto* data = new QMimeData;
  data->setText(fShownFile);
  // File managers take the file itself from the URI list.
  data->setUrls({QUrl::fromLocalFile(fShownFile)});
  QGuiApplication::clipboard()->setMimeData(data);
}

// --- menu, help, gallery, preferences --------------------------------------------------

std::unique_ptr<QMenu> TForm1::MakeContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  QString group;
  for (const TCommandRow& row : CommandTable()) {
    if (!row.InMenu) continue;
    if (!group.isEmpty() && group != row.Group) menu->addSeparator();
    group = row.Group;
    QAction* action = menu->addAction(row.Text);
    const QList<QKeySequence> keys = CommandKeys(row);
    // Shown beside the text; the window's own key handling does the work.
    if (!keys.isEmpty()) action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    const bool needsFile = row.Command != TViewerCommand::Preferences &&
                           row.Command != TViewerCommand::Help &&
                           row.Command != TViewerCommand::UndoTrash;
    action->setEnabled(!needsFile || !fShownFile.isEmpty());
    if (row.Command == TViewerCommand::UndoTrash) action->setEnabled(!fCommands->Trashed.empty());
    if (row.Command == TViewerCommand::Info || row.Command == TViewerCommand::Slideshow) {
      action->setCheckable(true);
      action->setChecked(row.Command == TViewerCommand::Info ? fCommands->Info->isVisible()
                                                             : SlideshowRunning());
    }
    const TViewerCommand command = row.Command;
    connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
  }
  return menu;
}

void TForm1::ShowContextMenu(const QPoint& Global) {
  std::unique_ptr<QMenu> menu = MakeContextMenu();
  menu->exec(Global);
}

void TForm1::ToggleHelp() {
  THelpOverlay* help = fCommands->Help;
  if (help->isVisible()) {
    help->hide();
    GlideView1->setFocus();
    return;
  }
  LayoutControls();
  help->show();
  help->raise();
  help->setFocus();
}

void TForm1::ToggleGallery() {
  TViewerCommands& c = *fCommands;
  if (c.Gallery && c.Gallery->isVisible()) {
    c.Gallery->StopWork();
    c.Gallery->hide();
    GlideView1->setFocus();
    return;
  }
  if (fBrowse.Count() == 0) return;
  if (!c.Gallery) {
    c.Gallery = new TThumbnailGallery(this);
    c.Gallery->OnClose = [this] { ToggleGallery(); };
    c.Gallery->OnOpen = [this](int Index) {
      ToggleGallery();
      OpenBrowseIndex(Index);
    };
  }
  QStringList files;
  for (const std::string& f : fBrowse.Files()) files << FromNative(f);
  c.Gallery->SetFiles(files, fBrowse.Index());
  LayoutControls();
  c.Gallery->show();
  c.Gallery->raise();
  c.Gallery->setFocus();
}

bool TForm1::GalleryShown() const { return fCommands->Gallery && fCommands->Gallery->isVisible(); }

bool TForm1::OpenBrowseIndex(int Index) {
  if (Index < 0 || Index >= fBrowse.Count()) return false;
  CancelLoad();
  const QString path = FromNative(fBrowse.Files()[size_t(Index)]);
  const auto failed = std::make_shared<bool>(false);
  OpenFirstOf(
      {path}, 0, QString(),
      [this, path, Index](int, const QString& Message) {
        fBrowse.SetIndex(Index);
        FileChosen(path, true);
        fBrowseFailure = Message;
        ShowPosition();
      },
      [this, failed](const QString& Failure) {
        *failed = true;
        fBrowseFailure = Failure;
        ShowPosition();
      });
  // A load on the worker reports its failure in the position panel later.
  return !*failed;
}

void TForm1::ShowPreferences() {
  QStringList entries;
  for (int i = 0; i < ComboBox1->count(); ++i) entries << ComboBox1->itemText(i);
  TPreferencesDialog dialog(Settings(), entries, this);
  if (fCommands->PreferencesRunner ? fCommands->PreferencesRunner(dialog)
                                   : dialog.exec() == QDialog::Accepted)
    ApplyPreferences();
}

void TForm1::ApplyPreferences() {
  QSettings& s = Settings();
  TGlideView* view = GlideView1->View();
  TIEMouseWheelParams& wheel = view->MouseWheelParams();
  fCommands->WheelBrowses = s.value(kWheelAction).toString() == "browse";
  fCommands->WheelReversed = s.value(kWheelReversed, false).toBool();
  wheel.Action = fCommands->WheelBrowses ? iemwNavigate : iemwZoom;
  wheel.InvertDirection = s.value(kWheelReversed, false).toBool();
  wheel.ZoomPosition = s.value(kWheelAtPointer, false).toBool() ? iemwMouse : iemwCenter;
  // Only a choice the user made: --exact on the command line stands otherwise.
  if (s.contains(kSmoothing)) view->SetQualityZoom(s.value(kSmoothing).toBool());
  const QColor background(s.value(kBackground).toString());
  if (background.isValid()) {
    const TColor colour =
        RGBColor(uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue()));
    if (fFullScreenView)
      fBackgroundBeforeFullScreen = colour;
    else
      view->SetBackground(colour);
  }
  const int seconds = std::clamp(s.value(kSlideshowSeconds, 4).toInt(), 1, 3600);
  if (fCommands->Slideshow.isActive()) fCommands->Slideshow.setInterval(seconds * 1000);
  if (!fShownFile.isEmpty()) {
    // The folder's order may have changed.
    const std::string current = Native(fShownFile);
    fBrowse.SetFolderOf(current);
    ArrangeBrowseList();
    ShowPosition();
  }
}
