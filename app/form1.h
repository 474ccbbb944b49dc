#pragma once
// TForm1: the main window. A command strip at the top, the image view, a zoom
// strip and a status bar at the bottom. The window turns the user's commands
// into calls on the view and mirrors the view's zoom into the track bar, the
// zoom label and a status panel; the view is the only keeper of zoom and
// position, and every zoom shown is read back from it.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/asyncload.h"
#include "app/settingskeys.h"
#include "app/svgzoom.h"
#include "io/displaystep.h"
#include "load/browselist.h"
#include "view/viewtypes.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSlider;
class TGlideView;
class TGlideViewWidget;
class TAnimationClock;
class TAnimationFrames;
class TAnimationPlayer;
class TDicomWindowing;
class TPictureCache;
class TIEBitmap;
class TIOParams;
class QMenu;
class TViewerCommands;
enum class TViewerCommand;
class TStatusBar;
class TUpDown;

// The open dialog's filter list, in the "description|patterns|..." form.
extern const char kOpenImageDialogFilter[];

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  TGlideView* View() const;

  // --- commands -----------------------------------------------------------------
  void Open1Click();
  void Close1Click();
  void ComboBox1Change(int Index);
  void Edit1Change(const QString& Text);
  void TrackBar1Change(int Position);
  void GlideView1Resize();
  void GlideView1FinishSmoothTask(TIESmoothTask Task);
  // Brings the track bar, the zoom label and status panel 2 into line with the
  // view's zoom.
  void RefreshZoomDisplays();
  // Opens Path as the open command does once a file is chosen. A file that
  // no reader could start on leaves the window as it was and says why; a
  // file whose reader gave up part way is shown as far as it was read, with
  // a message that it is damaged. Nothing the loader throws escapes.
  // Where a file to open comes from. One from outside (the command line, a
  // drop, the file manager) opens with the start fit mode, and what goes
  // wrong with it is said in the status bar, without a dialog to dismiss.
  enum TOpenOrigin { ooChosen, ooOutside };
  void OpenFile(const QString& Path, TOpenOrigin Origin = ooChosen);
  // Opens the file named on the command line (relative to the current
  // folder) as OpenFile does, once the event loop runs, so that a message
  // has a window to belong to.
  void OpenStartFile(const QString& Argument);
  // What follows a load: the second update, the caption, the plain zoom label
  // and the folder and name panels.
  void ShowOpenedFile(const QString& Path);

  // The open dialog, created on first use.
  QFileDialog* OpenImageDialog1();

  // --- browsing and looking (app/form1browse.cpp) ---------------------------------
  // Keys and gestures the window's commands leave free: Page Down / Page Up,
  // Space / Backspace and Home / End step through the browse list,
  // Ctrl + Page Down / Up through the pages of the file, F11 and Escape switch
  // full screen, Ctrl + C copies the picture.
  // What a load gave; Message is what to tell the user ("" when nothing).
  enum TOpenOutcome { oOpened, oDamaged, oFailed };
  TOpenOutcome LoadFile(const QString& Path, QString& Message);
  // Files of at least this size open on the worker (OpenFile and the
  // browsing keys return at once; the old picture stays until the new one is
  // ready, its progress shows after 150 ms, and Escape cancels). Smaller
  // files open before OpenFile returns. The viewer sets 0: every load runs on
  // the worker; the default keeps loads of files under 32 MB synchronous for
  // callers that look at the result at once.
  void SetAsyncThreshold(qint64 Bytes) { fAsyncThreshold = Bytes; }
  bool Loading() const;
  void CancelLoad();
  // When loads run on the worker, the neighbours of the picture shown in the
  // browse list (the next one first, in the direction of travel) are decoded
  // ahead of time, within the share of physical memory the setting
  // "LookAheadMemoryPercent" gives (25 by default; 0 turns it off).
  TPictureCache* LookAheadCache() const { return fLookAhead; }
  // The clock that decides when a load's progress appears (ms; a monotonic
  // clock by default).
  void SetLoadClock(std::function<qint64()> Clock) { fLoadClock = std::move(Clock); }
  static constexpr int kProgressDelayMs = 150;
  // The files named on the command line: the first opens, and with more than
  // one they are the browse list instead of the first one's folder.
  void OpenStartFiles(const QStringList& Arguments);
  // Shows the window; when OpenStartFiles started a load on the worker, once
  // that picture is ready (at most kFirstFrameWaitMs later), so that the first
  // frame the window maps holds the picture.
  void ShowWhenReady();
  static constexpr int kFirstFrameWaitMs = 500;
  // Opens the next (previous, first, last) file of the browse list that
  // opens, skipping those that fail; the last failure's message stays in the
  // position panel. False when no file was opened.
  bool Browse(TIEBrowseList::TMove Move);
  // Opens page Index of the file shown; false when it has no such page or
  // the page could not be read (the message goes to the position panel). On
  // the worker, true once the load has started.
  bool ShowPage(int Index);
  int PageIndex() const { return fPageIndex; }
  int PageCount() const { return fPageCount; }
  const TIEBrowseList& BrowseList() const { return fBrowse; }
  // The text of the panel the window's commands leave empty: "12 / 57",
  // "page 2 / 5", and the last browsing failure.
  QString PositionText() const;
  void SetFullScreenView(bool Value);
  bool FullScreenView() const { return fFullScreenView; }
  // The picture, alpha included, as the clipboard takes it.
  QImage PictureImage() const;
  // A picture shown from a reduced decode is copied once its full decode is in.
  void CopyPicture();
  // Linear-light pictures (HDR, EXR): the exposure changes by Stops and the
  // shown file is read again with it, at the same zoom and place. False when
  // the picture shown is not one of them or the exposure is at its limit.
  bool ChangeExposure(int Stops);
  void AttachSvgZoom();
  // After a file is shown: an SVG document is followed at every zoom.
  void FollowSvgZoom();
  // "exposure +2 EV" while a linear-light picture is shown, else empty.
  QString ExposureText() const;
  // Whether the SVG shown is drawn again at the zoom (see app/svgzoom.h).
  const TSVGZoom* SvgZoom() const { return fSvgZoom.get(); }
  // Where the open dialog starts: the folder of the picture shown, else the
  // last folder a file was chosen from.
  QString OpenDialogFolder() const;
  // Animated pictures: when a file opens as a whole (no "::N"), the factory
  // may hand back its frames, which then play until another file or page is
  // shown; playback pauses while the window is minimised.
  using TAnimationFactory = std::function<std::unique_ptr<TAnimationFrames>(
      const QString& Path, const TIOParams& Params)>;
  void SetAnimationFactory(TAnimationFactory Factory) { fAnimationFactory = std::move(Factory); }
  // The platform's timers by default.
  void SetAnimationClock(std::unique_ptr<TAnimationClock> Clock);
  TAnimationPlayer* Animation() const { return fAnimation.get(); }
  TDicomWindowing* DicomWindow() const { return fDicomWindow.get(); }
  // The settings kept between runs; the application's by default.
  void SetSettings(QSettings* Settings) { fSettings = Settings; }
  QSettings& Settings();
  // Keys of Settings() the window reads and writes:
  // - kColorManagementKey (bool, default true): pictures are converted from
  //   their files' colours to the display's;
  // - kAutoOrientationKey (bool, default true): pictures are turned upright
  //   by their stored orientation;
  // - kStartFitModeKey (text of a Zoom list entry, default "Auto Fit"): the
  //   entry a file from outside opens with; choosing an entry in the list
  //   stores it, so the last choice holds at the next start;
  // - kGeometryKey: the window's size and position, restored when it is
  //   first shown (within the screen).
  static constexpr const char* kColorManagementKey = settingskeys::kColourManagement;
  static constexpr const char* kAutoOrientationKey = settingskeys::kOrientation;
  static constexpr const char* kStartFitModeKey = settingskeys::kStartFitMode;
  static constexpr const char* kGeometryKey = "Window/Geometry";
  // Gives the window the size and position it had when it was last closed
  // (the design's size on a first start), within the screen, and keeps them
  // from then on: the viewer's start does this, a window made for a test
  // does not unless asked.
  void RestoreWindowGeometry();
  // What loads do to a picture before it is shown, as the settings ask; for
  // a load on another thread, together with DisplayProfile().
  TIEDisplaySteps DisplaySteps();
  // That step as a function of its own, which holds the settings and the
  // display profile of this moment and nothing of the window: safe to run on
  // a loading thread, and after the window is gone.
  std::function<void(TIEBitmap& Picture, TIOParams& Params)> PreparePictureStep();
  // The display's colour profile (empty: sRGB), read when the window is made.
  const std::vector<uint8_t>& DisplayProfile() const { return fDisplayProfile; }
  void SetDisplayProfile(std::vector<uint8_t> Profile) { fDisplayProfile = std::move(Profile); }

  // --- everyday commands (app/form1commands.cpp) ---------------------------------
  // Turning the view, information, slideshow, trash, thumbnails, the file's
  // folder and path, the menu, help and preferences; the keys are listed in
  // app/commandtable.cpp.
  void RunCommand(TViewerCommand Command);
  TViewerCommands& Commands();
  QString ShownFile() const { return fShownFile; }
  bool SlideshowRunning() const;
  bool GalleryShown() const;
  // The right-click menu, built from the command table.
  std::unique_ptr<QMenu> MakeContextMenu();
  // Opens entry Index of the browse list; false when it cannot be read.
  bool OpenBrowseIndex(int Index);
  // Applies the preferences kept in the settings to the view and the list.
  void ApplyPreferences();

  // --- seams for tests ----------------------------------------------------------
  // Runs the open dialog and returns the chosen path, or "" when cancelled.
  using TDialogRunner = std::function<QString(QFileDialog& Dialog)>;
  void SetOpenDialogRunner(TDialogRunner Runner) { fRunDialog = std::move(Runner); }
  // Shows a message to the user.
  using TMessageSink = std::function<void(const QString& Text)>;
  void SetMessageSink(TMessageSink Sink) { fShowMessage = std::move(Sink); }
  // The thousands separator; the locale's by default.
  void SetThousandsSeparator(const QString& Separator) { fThousandsSeparator = Separator; }
  QString ThousandsSeparator() const { return fThousandsSeparator; }

  // --- controls -----------------------------------------------------------------
  QWidget* Panel1;
  QPushButton* Open1;
  QPushButton* Close1;
  QWidget* Panel3;
  TGlideViewWidget* GlideView1;
  QWidget* Panel4;
  QWidget* Panel2;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QLabel* Label2;
  QLineEdit* Edit1;
  TUpDown* Rate1;
  QSlider* TrackBar1;
  QLabel* ZoomLabel1;
  QPushButton* Close2;
  TStatusBar* StatusBar1;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void AttachHandlers();
  // Docks the strips and gives the view the rest, as one layout pass.
  void LayoutControls();
  QString Thousands(qint64 n) const;
  // Through the message seam, or a message box.
  void ShowMessage(const QString& Text);

  QFileDialog* fOpenImageDialog = nullptr;
  TDialogRunner fRunDialog;
  TMessageSink fShowMessage;
  QString fThousandsSeparator;

  // Browsing (app/form1browse.cpp).
  void AttachBrowsing();
  // After a file opened by the user's choice: its folder becomes the browse
  // list unless Keep (the list already holds it).
  void FileChosen(const QString& Path, bool KeepList);
  void ShowPosition();
  // "Glidescale- " and the file shown, then where it stands in the list.
  void UpdateCaption();
  QString fCaptionPath;
  // A file from outside that failed: its folder still becomes the list, so
  // that the next key finds the pictures around it.
  void OutsideFileFailed(const QString& Path, const QString& Message);
  // The Zoom list entry of the start fit mode, chosen before a file from
  // outside loads; the fit itself follows once it is shown.
  void ChooseStartFit();
  void ApplyStartFit();
  int fPendingStartFit = -1;
  std::vector<uint8_t> fDisplayProfile;
  bool fShownOnce = false;
  bool fKeepGeometry = false;
  // Fits the window's frame into the screen it is on.
  void FitToScreen();
  // The user hears of a load's outcome as its origin asks (see TOpenOrigin).
  void ReportOpen(const QString& Path, TOpenOutcome Outcome, const QString& Message,
                  TOpenOrigin Origin);
  TOpenOrigin fAsyncOrigin = ooChosen;
  // What a load's result means for the window, as LoadFile reports it.
  TOpenOutcome LoadOutcome(const QString& Path, bool Loaded, bool Replaced, QString Reason,
                           QString& Message);
  bool StartAsyncLoad(const QString& Path);
  // Loads on the worker: the finished picture, from the look-ahead when it
  // holds (or is decoding) Path, else from a load of its own.
  using TLoaded = std::function<void(TOpenOutcome Outcome, const QString& Message)>;
  bool OnWorker(const QString& Path) const;
  void LoadOnWorker(const QString& Path, TLoaded Done);
  void ShowProgress(int Percent);
  void BrowseFrom(std::vector<int32_t> Candidates, size_t At, QString LastFailure);
  // Opens the first of Paths (from At) that opens, on the worker when the
  // file goes there: then Opened(its index, its message), else
  // NoneOpened(the last failure's message).
  using TFirstOpened = std::function<void(int Index, const QString& Message)>;
  using TNoneOpened = std::function<void(const QString& LastFailure)>;
  void OpenFirstOf(QStringList Paths, int At, QString LastFailure, TFirstOpened Opened,
                   TNoneOpened NoneOpened);
  void LookAhead();
  void RewindowOnWorker(const QString& Path);
  // Keeps the terms of the first picture's load for the next start.
  void RememberStartTerms(const TAsyncLoad::TRequest& Request);
  void ZoomChanged();
  // Replaces a picture shown from a reduced decode by the full one, then
  // runs Then (at once when the full picture is shown already).
  void LoadFullPicture(std::function<void()> Then);
  std::vector<std::function<void()>> fAfterFullPicture;
  struct TAsyncRequestFor;
  std::unique_ptr<TAsyncLoad> fAsyncLoad;
  TPictureCache* fLookAhead = nullptr;
  std::vector<std::string> fLookAheadList;
  TIEBrowseList::TMove fLastMove = TIEBrowseList::Next;
  // The full decode of a picture shown from a reduced one.
  std::unique_ptr<TAsyncLoad> fFullLoad;
  // The picture read again with a new DICOM window, and the path of one
  // asked for while that read runs.
  std::unique_ptr<TAsyncLoad> fWindowLoad;
  QString fRewindowPending;
  QString fShownPath;  // with its "::N"
  std::function<qint64()> fLoadClock;
  qint64 fLoadStart = 0;
  QString fLoadName;
  int fLoadPercent = -1;
  qint64 fAsyncThreshold = 32 << 20;
  bool fStartLoadPending = false;
  bool fShowWhenLoaded = false;
  void ShowIfWaiting();
  TIEBrowseList fBrowse;
  QString fShownFile;  // without its "::N"
  int fPageIndex = 0;
  int fPageCount = 0;
  QString fBrowseFailure;
  bool fFullScreenView = false;
  Qt::WindowStates fStateBeforeFullScreen;
  int32_t fBackgroundBeforeFullScreen = 0;
  QSettings* fSettings = nullptr;
  QSettings* fOwnSettings = nullptr;
  void StopAnimation();
  // Everyday commands (app/form1commands.cpp).
  void AttachCommands();
  // True when the key was one of theirs.
  bool CommandKey(QKeyEvent* Event);
  // After FileChosen: the turn, the watch, the panel and the slideshow.
  void CommandsFileShown();
  // The browse list in the order the preferences ask for.
  void ArrangeBrowseList();
  int SidePanelWidth() const;
  void PlaceOverlays(const QRect& ViewBounds);
  void TurnView(int Orientation);
  void ReapplyTurn();
  void ToggleInfo();
  void RefreshInfo();
  void ToggleSlideshow();
  void SlideshowStep();
  void TrashShownFile();
  void UndoTrash();
  // After Gone left the folder: its neighbour, or an empty window.
  void ShowNeighbourOf(const QString& Gone);
  // The window without a picture, browsing Files.
  void ShowNothing(const std::vector<std::string>& Files);
  void ShownFileChangedOnDisk();
  void OpenContainingFolder();
  void CopyFilePath();
  void ShowContextMenu(const QPoint& Global);
  void ToggleHelp();
  void ToggleGallery();
  void ShowPreferences();
  TViewerCommands* fCommands = nullptr;
  TAnimationFactory fAnimationFactory;
  std::unique_ptr<TAnimationClock> fAnimationClock;
  // SVG drawn again sharp at the zoom shown (app/svgzoom.h).
  std::unique_ptr<TSVGZoom> fSvgZoom;
  // The player refers to the frames: it goes first.
  std::unique_ptr<TAnimationFrames> fAnimationFrames;
  std::unique_ptr<TAnimationPlayer> fAnimation;
  // Window and level of gray DICOM pictures, by right-button drag.
  void AttachDicomWindowing();
  std::unique_ptr<TDicomWindowing> fDicomWindow;
};
