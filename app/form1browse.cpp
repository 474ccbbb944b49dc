// The main window's browsing and looking: the browse list, pages, full
// screen, the clipboard, dropped files and the open dialog's folder. All of
// it uses keys, gestures and places the window's own commands leave free.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include "app/animationplayer.h"
#include "app/asyncload.h"
#include "app/bitmapimage.h"
#include "app/form1.h"

#include "app/dicomwindow.h"
#include "app/frameanimation.h"
#include "app/glideviewwidget.h"
#include "app/settingskeys.h"
#include "app/statusbar.h"
#include "bitmap/iebitmap.h"
#include "common/platform.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "view/glideview.h"

namespace {

constexpr int kPositionPanel = 3;

// "name::N" as the name and N; -1 without an index.
QString SplitPage(const QString& Path, int& Page) {
  // Three results: "a.tif" leaves -1, "a.tif::2" gives 2, and an index that is no number or is
  // negative, such as "a.tif::x", gives 0. FileChosen relies on the difference between -1 and 0.
  Page = -1;
  const qsizetype p = Path.indexOf("::");
  if (p < 0) return Path;
  bool ok = false;
  const int n = Path.mid(p + 2).toInt(&ok);
  Page = ok && n >= 0 ? n : 0;
  return Path.left(p);
}

// Browse list entries are file names in the system's encoding; Browse turns them back with
// decodeName before loading.
std::string Native(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

}  // namespace

void TForm1::AttachBrowsing() {
  setAcceptDrops(true);
  AttachSvgZoom();
  fLookAhead = new TPictureCache(this);
  fLookAhead->OnDone = [this] { LookAhead(); };
  // Auto-fit after a resize changes the zoom too, and reports only the origin.
  GlideView1->View()->OnViewChange = [this](TGlideView*, int32_t) { ZoomChanged(); };
  GlideView1->OnDoubleClick = [this] { SetFullScreenView(!fFullScreenView); };
  AttachDicomWindowing();
  fAnimationFactory = [this](const QString& Path, const TIOParams& Params) {
    return MakeFrameAnimation(*GlideView1->View(), Path, Params,
                              [this] { return PreparePictureStep(); });
  };
}

// Settings supplied in fSettings win; otherwise one object is made on first use and owned by the
// window.
QSettings& TForm1::Settings() {
  if (fSettings) return *fSettings;
  if (!fOwnSettings) fOwnSettings = new QSettings("Glidescale", "Glidescale", this);
  return *fOwnSettings;
}

QString TForm1::OpenDialogFolder() const {
  if (!fShownFile.isEmpty()) return QFileInfo(fShownFile).absolutePath();
  return const_cast<TForm1*>(this)->Settings().value("OpenFolder").toString();
}

void TForm1::FileChosen(const QString& Path, bool KeepList) {
  int page = -1;
  fShownFile = QFileInfo(SplitPage(Path, page)).absoluteFilePath();
  fShownPath = Path;
  // A full decode still running is for the picture shown before.
  if (fFullLoad) fFullLoad->Cancel();
  fAfterFullPicture.clear();
  const TIOParams& params = GlideView1->View()->IO()->Params();
  fPageIndex = std::max(0, page);
  fPageCount = std::max(1, int(params.ImageCount()));
  StopAnimation();
  FollowSvgZoom();
  if (page < 0 && fAnimationFactory) {
    if (std::unique_ptr<TAnimationFrames> frames = fAnimationFactory(Path, params)) {
      if (!fAnimationClock) fAnimationClock = MakeQtAnimationClock();
      fAnimationFrames = std::move(frames);
      fAnimation = std::make_unique<TAnimationPlayer>(*fAnimationFrames, *fAnimationClock);
      fAnimation->SetPaused(isMinimized());
      fAnimation->Play();
    }
  }
  if (!KeepList || !fBrowse.Select(Native(fShownFile))) {
    fBrowse.SetFolderOf(Native(fShownFile));
    ArrangeBrowseList();
  }
  fBrowseFailure.clear();
  if (fDicomWindow) fDicomWindow->Loaded(Path);
  ShowPosition();
  ApplyStartFit();
  CommandsFileShown();
}

QString TForm1::PositionText() const {
  QStringList parts;
  if (fBrowse.Index() >= 0)
    parts << QString("%1 / %2").arg(fBrowse.Index() + 1).arg(fBrowse.Count());
  if (fPageCount > 1) parts << QString("page %1 / %2").arg(fPageIndex + 1).arg(fPageCount);
  if (const QString e = ExposureText(); !e.isEmpty()) parts << e;
  if (fDicomWindow && fDicomWindow->HasWindow()) parts << fDicomWindow->StatusText();
  if (!fBrowseFailure.isEmpty()) parts << fBrowseFailure;
  return parts.join("  ");
}

void TForm1::ShowPosition() {
  StatusBar1->SetPanelText(kPositionPanel, PositionText());
  UpdateCaption();
}

bool TForm1::Browse(TIEBrowseList::TMove Move) {
  CancelLoad();
  fLastMove = Move;
  const std::vector<int32_t> candidates = fBrowse.Candidates(Move);
  if (!candidates.empty() &&
      OnWorker(QFile::decodeName(QByteArray::fromStdString(fBrowse.Files()[candidates[0]])))) {
    BrowseFrom(candidates, 0, QString());
    return true;
  }
  QString lastFailure;
  for (const int32_t i : candidates) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(fBrowse.Files()[i]));
    QString message;
    if (LoadFile(path, message) == oFailed) {
      // One message for the whole step, not a dialog per file on the way.
      lastFailure = message;
      continue;
    }
    fBrowse.SetIndex(i);
    FileChosen(path, true);
    // A damaged picture is shown; what is wrong with it stays in view.
    fBrowseFailure = message.isEmpty() ? lastFailure : message;
    ShowPosition();
    return true;
  }
  if (!lastFailure.isEmpty()) {
    fBrowseFailure = lastFailure;
    ShowPosition();
  }
  return false;
}

void TForm1::BrowseFrom(std::vector<int32_t> Candidates, size_t At, QString LastFailure) {
  if (At >= Candidates.size()) {
    if (!LastFailure.isEmpty()) {
      fBrowseFailure = LastFailure;
      ShowPosition();
    }
    return;
  }
  const int32_t i = Candidates[At];
  const QString path = QFile::decodeName(QByteArray::fromStdString(fBrowse.Files()[i]));
  LoadOnWorker(path, [this, Candidates = std::move(Candidates), At, LastFailure, i, path](
                         TOpenOutcome Outcome, const QString& Message) {
    if (Outcome == oFailed) {
      // The step goes on to the next file that opens; one message for all.
      BrowseFrom(Candidates, At + 1, Message);
      return;
    }
    fBrowse.SetIndex(i);
    FileChosen(path, true);
    fBrowseFailure = Message.isEmpty() ? LastFailure : Message;
    ShowPosition();
  });
}

void TForm1::OpenFirstOf(QStringList Paths, int At, QString LastFailure, TFirstOpened Opened,
                         TNoneOpened NoneOpened) {
  for (; At < Paths.size(); ++At) {
    const QString path = Paths[At];
    if (OnWorker(path)) {
      LoadOnWorker(path, [this, Paths, At, Opened, NoneOpened](TOpenOutcome Outcome,
                                                               const QString& Message) {
        if (Outcome == oFailed) return OpenFirstOf(Paths, At + 1, Message, Opened, NoneOpened);
        Opened(At, Message);
      });
      return;
    }
    QString message;
    if (LoadFile(path, message) != oFailed) return Opened(At, message);
    LastFailure = message;
  }
  NoneOpened(LastFailure);
}

bool TForm1::ShowPage(int Index) {
  CancelLoad();
  if (fShownFile.isEmpty() || Index < 0 || Index >= fPageCount || Index == fPageIndex) return false;
  const QString path = fShownFile + "::" + QString::number(Index);
  if (OnWorker(path)) {
    LoadOnWorker(path, [this, path](TOpenOutcome Outcome, const QString& Message) {
      if (Outcome != oFailed) FileChosen(path, true);
      fBrowseFailure = Message;
      ShowPosition();
    });
    return true;
  }
  QString message;
  if (LoadFile(path, message) == oFailed) {
    fBrowseFailure = message;
    ShowPosition();
    return false;
  }
  FileChosen(path, true);
  fBrowseFailure = message;
  ShowPosition();
  return true;
}

void TForm1::OpenStartFiles(const QStringList& Arguments) {
  if (Arguments.isEmpty()) return;
  fStartLoadPending = fAsyncThreshold == 0;
  if (Arguments.size() == 1) return OpenStartFile(Arguments.first());
  std::vector<std::string> files;
  for (const QString& a : Arguments) files.push_back(Native(QFileInfo(a).absoluteFilePath()));
  QTimer::singleShot(0, this, [this, files] {
    fBrowse.SetFiles(files, "");
    ChooseStartFit();
    // The first that opens, as stepping from nowhere would find it; when none
    // does, the position panel says why.
    Browse(TIEBrowseList::Next);
  });
}

void TForm1::ShowWhenReady() {
  if (!fStartLoadPending) {
    show();
    return;
  }
  fShowWhenLoaded = true;
  QTimer::singleShot(kFirstFrameWaitMs, this, [this] { ShowIfWaiting(); });
}

void TForm1::ShowIfWaiting() {
  fStartLoadPending = false;
  if (!fShowWhenLoaded) return;
  fShowWhenLoaded = false;
  show();
}

void TForm1::SetFullScreenView(bool Value) {
  // Entering twice would overwrite the saved window state and background with the full screen
  // ones.
  if (Value == fFullScreenView) return;
  TGlideView* view = GlideView1->View();
  fFullScreenView = Value;
  for (QWidget* strip : {Panel1, Panel3, Panel4, Panel2, static_cast<QWidget*>(StatusBar1)})
    strip->setVisible(!Value);
  if (Value) {
    fStateBeforeFullScreen = windowState();
    fBackgroundBeforeFullScreen = view->Background();
    view->SetBackground(clBlack);
    setWindowState((windowState() & ~(Qt::WindowMinimized)) | Qt::WindowFullScreen);
  } else {
    view->SetBackground(fBackgroundBeforeFullScreen);
    // The full screen flag is masked out so that leaving works even if the saved state already
    // contained it; a maximised window becomes maximised again.
    setWindowState(fStateBeforeFullScreen & ~Qt::WindowFullScreen);
  }
  LayoutControls();
  view->Update();
}

QImage TForm1::PictureImage() const {
  TIEBitmap* picture = GlideView1->View()->IEBitmap();
  return picture ? IEBitmapToQImage(*picture) : QImage();
}

void TForm1::CopyPicture() {
  // What is copied is the picture, not the reduced one that stands in for it.
  LoadFullPicture([this] {
    const QImage image = PictureImage();
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
  });
}

void TForm1::keyPressEvent(QKeyEvent* Event) {
  // Keys reach the window only when the control with the focus left them,
  // so a focused edit keeps Home, End and Backspace for itself.
  if (CommandKey(Event)) return;
  const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  const bool plain = mods == Qt::NoModifier;
  switch (Event->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
      const bool down = Event->key() == Qt::Key_PageDown;
      if (ctrl) {
        ShowPage(fPageIndex + (down ? 1 : -1));
        return;
      }
      if (!plain) break;
      Browse(down ? TIEBrowseList::Next : TIEBrowseList::Previous);
      return;
    }
    case Qt::Key_Space:
      if (!plain) break;
      Browse(TIEBrowseList::Next);
      return;
    case Qt::Key_Backspace:
      if (!plain) break;
      Browse(TIEBrowseList::Previous);
      return;
    case Qt::Key_Home:
      if (!plain) break;
      Browse(TIEBrowseList::First);
      return;
    case Qt::Key_End:
      if (!plain) break;
      Browse(TIEBrowseList::Last);
      return;
    case Qt::Key_F11:
      SetFullScreenView(!fFullScreenView);
      return;
    case Qt::Key_Escape:
      // A load in progress is what the user most likely means to stop.
      if (Loading()) {
        CancelLoad();
        return;
      }
      if (!fFullScreenView) break;
      SetFullScreenView(false);
      return;
    case Qt::Key_C:
      if (!ctrl) break;
      CopyPicture();
      return;
    case Qt::Key_W:
      // Back to the file's own window after a right-button drag.
      if (!plain || !fDicomWindow || !fDicomWindow->Reset()) break;
      ShowPosition();
      return;
    case Qt::Key_O:
      if (!plain || !fDicomWindow || !fDicomWindow->ToggleOverlays()) break;
      return;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
      if (!plain && mods != Qt::ShiftModifier) break;
      ChangeExposure(Event->key() == Qt::Key_BracketRight ? 1 : -1);
      return;
    case Qt::Key_Q:
      if (!plain) break;
      close();
      return;
    default:
      break;
  }
  QWidget::keyPressEvent(Event);
}

namespace {

QStringList LocalFiles(const QMimeData* Data) {
  QStringList files;
  if (!Data || !Data->hasUrls()) return files;
  for (const QUrl& url : Data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* Event) {
  // Without this acceptance Qt delivers no drop, so drags without local files are refused here.
  if (!LocalFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event) {
  const QStringList files = LocalFiles(Event->mimeData());
  if (files.isEmpty()) return;
  Event->acceptProposedAction();
  if (files.size() == 1) {
    OpenFile(files.first(), ooOutside);
    return;
  }
  std::vector<std::string> list;
  for (const QString& f : files) list.push_back(Native(QFileInfo(f).absoluteFilePath()));
  fBrowse.SetFiles(list, "");
  ChooseStartFit();
  Browse(TIEBrowseList::Next);
}

bool TForm1::Loading() const { return fAsyncLoad && fAsyncLoad->Running(); }

void TForm1::CancelLoad() {
  if (!Loading()) return;
  fAsyncLoad->Cancel();
  ShowPosition();
  // The worker is free again for the neighbours of the picture still shown.
  LookAhead();
}

bool TForm1::OnWorker(const QString& Path) const {
  int page = -1;
  const QFileInfo file(SplitPage(Path, page));
  // Small files read faster than a thread starts (unless every load goes to
  // the worker); folders and missing files fail at once with their message.
  return file.isFile() && file.size() >= fAsyncThreshold;
}

bool TForm1::StartAsyncLoad(const QString& Path) {
  if (!OnWorker(Path)) {
    CancelLoad();
    // What this file's failure says needs a window to belong to.
    ShowIfWaiting();
    return false;
  }
  const TOpenOrigin origin = fAsyncOrigin;
  LoadOnWorker(Path, [this, Path, origin](TOpenOutcome Outcome, const QString& Message) {
    ReportOpen(Path, Outcome, Message, origin);
  });
  return true;
}

// What the worker is asked for: the picture as the view will show it.
struct TForm1::TAsyncRequestFor {
  static TAsyncLoad::TRequest Make(TForm1& Form, const QString& Path) {
    TGlideView* view = Form.GlideView1->View();
    TAsyncLoad::TRequest r;
    r.Path = Path;
    r.Location = view->IEBitmap()->Location();
    // The window's own step for decoded pictures (orientation, colour
    // management) runs on the worker too, with the settings of this moment.
    r.Prepare = Form.PreparePictureStep();
    // A new picture is fitted when Auto Fit is on: a JPEG that will be shown
    // below half its size is read first at the reduced scale that still
    // covers the view. At a fixed zoom, the scale that zoom allows.
    if (view->AutoShrink()) {
      r.FitWidth = view->Host().ControlWidth();
      r.FitHeight = view->Host().ControlHeight();
    } else {
      for (int d : {8, 4, 2})
        if (view->Zoom() * d <= 100) {
          r.ScaleDenominator = d;
          break;
        }
    }
    return r;
  }
};

void TForm1::ShowProgress(int Percent) {
  fLoadPercent = Percent;
  if (!Loading() || fLoadClock() - fLoadStart < kProgressDelayMs) return;
  StatusBar1->SetPanelText(kPositionPanel, Percent < 0
                                               ? QString("Loading %1").arg(fLoadName)
                                               : QString("Loading %1: %2 %").arg(fLoadName).arg(Percent));
}

void TForm1::LoadOnWorker(const QString& Path, TLoaded Done) {
  if (fAsyncLoad) fAsyncLoad->Cancel();
  if (!fLoadClock) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    fLoadClock = [timer] { return timer->elapsed(); };
  }
  int page = -1;
  fLoadName = "\"" + QFileInfo(SplitPage(Path, page)).fileName() + "\"";
  const auto finished = [this, Path, Done](bool Loaded, const QString& Reason, TIEBitmap& Picture,
                                           const TIOParams& Params, int32_t FullW, int32_t FullH) {
    const bool replaced = !Picture.IsEmpty();
    if (replaced) GlideView1->View()->AdoptLoadedPicture(Picture, Params, FullW, FullH, true);
    QString message;
    const TOpenOutcome outcome = LoadOutcome(Path, Loaded, replaced, Reason, message);
    // The first picture is in place before the window maps.
    ShowIfWaiting();
    Done(outcome, message);
    LookAhead();
  };

  const bool looking = fBrowse.Index() >= 0;
  if (TPictureCache::TEntry* entry = looking ? fLookAhead->Find(Path) : nullptr) {
    if (entry->Done && !entry->OverBudget) {
      // Decoded ahead of time: shown now, within this event.
      std::unique_ptr<TPictureCache::TEntry> e = fLookAhead->Take(entry);
      TIEBitmap empty;
      finished(e->Loaded, e->Reason, e->Picture ? *e->Picture : empty, *e->Params, e->FullWidth,
               e->FullHeight);
      return;
    }
    if (!entry->Done) {
      // Still decoding: that decode becomes the window's load; no second one.
      std::unique_ptr<TPictureCache::TEntry> e = fLookAhead->Take(entry);
      fAsyncLoad = std::move(e->Load);
    }
  }
  fLoadStart = fLoadClock();
  fLoadPercent = -1;
  const auto progress = [this](int Percent) { ShowProgress(Percent); };
  const auto result = [finished](TAsyncLoad::TResult& Result) {
    finished(Result.Loaded, Result.Reason, *Result.Picture, *Result.Params, Result.FullWidth,
             Result.FullHeight);
  };
  if (fAsyncLoad && fAsyncLoad->Running()) {
    fAsyncLoad->Redirect(progress, result);
  } else {
    if (!fAsyncLoad) fAsyncLoad = std::make_unique<TAsyncLoad>();
    // The neighbours wait: the picture asked for has the worker to itself.
    const TAsyncLoad::TRequest request = TAsyncRequestFor::Make(*this, Path);
    if (fStartLoadPending) RememberStartTerms(request);
    fAsyncLoad->Start(request, progress, result);
  }
  // Progress from a reader that reports none, or slowly, still appears.
  QTimer::singleShot(kProgressDelayMs, this, [this, load = fAsyncLoad.get(), Path] {
    if (fAsyncLoad.get() == load && Loading() && fAsyncLoad->Path() == Path)
      ShowProgress(fLoadPercent);
  });
}

void TForm1::RememberStartTerms(const TAsyncLoad::TRequest& Request) {
  QSettings& settings = Settings();
  const std::pair<const char*, int> terms[] = {{settingskeys::kStartLoadFitWidth, Request.FitWidth},
                                               {settingskeys::kStartLoadFitHeight, Request.FitHeight},
                                               {settingskeys::kStartLoadScale, Request.ScaleDenominator}};
  for (const auto& [key, value] : terms)
    if (settings.value(key, -1).toInt() != value) settings.setValue(key, value);
}

void TForm1::LookAhead() {
  const int64_t memory = platform::TotalPhysicalMemory();
  const int percent = Settings().value(settingskeys::kLookAheadPercent, 25).toInt();
  if (fAsyncThreshold > 0 || percent <= 0 || memory <= 0) {
    fLookAhead->Clear();
    return;
  }
  if (fBrowse.Files() != fLookAheadList) {
    // Another folder or list: nothing decoded for the old one is of use.
    fLookAhead->Clear();
    fLookAheadList = fBrowse.Files();
  }
  const int32_t at = fBrowse.Index();
  QStringList wanted;
  if (at >= 0) {
    const int32_t ahead = fLastMove == TIEBrowseList::Previous || fLastMove == TIEBrowseList::Last
                              ? -1
                              : 1;
    for (const int32_t i : {at + ahead, at - ahead})
      if (i >= 0 && i < fBrowse.Count())
        wanted << QFile::decodeName(QByteArray::fromStdString(fBrowse.Files()[i]));
  }
  fLookAhead->KeepOnly(wanted);
  fLookAhead->SetBudget(memory / 100 * std::min(percent, 100), 2);
  // One decode at a time, the next picture first; none while the window
  // waits for a picture of its own.
  if (Loading() || fLookAhead->Decoding()) return;
  for (const QString& path : wanted) {
    if (fLookAhead->Find(path)) continue;
    fLookAhead->Prefetch(TAsyncRequestFor::Make(*this, path));
    return;
  }
}

void TForm1::ZoomChanged() {
  TGlideView* view = GlideView1->View();
  if (!view->ShowsStandIn()) return;
  // The reduced picture is enough while its pixels are not magnified.
  if (view->Zoom() / 100 * view->PictureWidth() <= view->IEBitmap()->Width()) return;
  LoadFullPicture(nullptr);
}

void TForm1::LoadFullPicture(std::function<void()> Then) {
  TGlideView* view = GlideView1->View();
  if (!view->ShowsStandIn() || fShownPath.isEmpty()) {
    if (Then) Then();
    return;
  }
  if (Then) fAfterFullPicture.push_back(std::move(Then));
  if (fFullLoad && fFullLoad->Running()) return;
  if (!fFullLoad) fFullLoad = std::make_unique<TAsyncLoad>();
  TAsyncLoad::TRequest r = TAsyncRequestFor::Make(*this, fShownPath);
  r.FitWidth = r.FitHeight = 0;
  r.ScaleDenominator = 1;
  const QString shown = fShownPath;
  fFullLoad->Start(r, nullptr, [this, shown](TAsyncLoad::TResult& Result) {
    if (shown == fShownPath && !Result.Picture->IsEmpty())
      GlideView1->View()->ReplaceStandIn(*Result.Picture);
    std::vector<std::function<void()>> then;
    then.swap(fAfterFullPicture);
    for (const auto& f : then) f();
  });
}

void TForm1::SetAnimationClock(std::unique_ptr<TAnimationClock> Clock) {
  // The player was built on the old clock and has to go before that clock is destroyed.
  StopAnimation();
  fAnimationClock = std::move(Clock);
}

void TForm1::StopAnimation() {
  // The player goes first because it was built on the frames.
  fAnimation.reset();
  fAnimationFrames.reset();
}

void TForm1::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // Nobody watches a minimised window: its frames would only cost decodes.
  if (Event->type() == QEvent::WindowStateChange && fAnimation)
    fAnimation->SetPaused(isMinimized());
}

void TForm1::RewindowOnWorker(const QString& Path) {
  // One decode at a time: a drag that moves on meanwhile is read with the
  // window it has reached once the decode before it is done.
  if (fWindowLoad && fWindowLoad->Running()) {
    fRewindowPending = Path;
    return;
  }
  if (!fWindowLoad) fWindowLoad = std::make_unique<TAsyncLoad>();
  TAsyncLoad::TRequest r = TAsyncRequestFor::Make(*this, Path);
  r.FitWidth = r.FitHeight = 0;
  r.ScaleDenominator = 1;
  auto seed = std::make_shared<TIOParams>();
  seed->Assign(GlideView1->View()->IO()->Params());
  r.Seed = std::move(seed);
  const QString shown = fShownFile;
  fWindowLoad->Start(r, nullptr, [this, shown](TAsyncLoad::TResult& Result) {
    if (shown == fShownFile && Result.Loaded && !Result.Picture->IsEmpty()) {
      // The window chosen since this read began stays the one asked for.
      TIOParams& now = GlideView1->View()->IO()->Params();
      const bool override = now.DICOM_WindowOverride, overlays = now.DICOM_ShowOverlays;
      const double center = now.DICOM_OverrideCenter, width = now.DICOM_OverrideWidth;
      GlideView1->View()->AdoptLoadedPicture(*Result.Picture, *Result.Params, 0, 0, true);
      now.DICOM_WindowOverride = override;
      now.DICOM_ShowOverlays = overlays;
      now.DICOM_OverrideCenter = center;
      now.DICOM_OverrideWidth = width;
    }
    // Frames decoded ahead were read with the window before.
    if (fAnimationFrames) fAnimationFrames->Invalidate();
    const QString next = std::exchange(fRewindowPending, QString());
    if (!next.isEmpty() && shown == fShownFile)
      QTimer::singleShot(0, this, [this, next] { RewindowOnWorker(next); });
  });
}

void TForm1::AttachDicomWindowing() {
  // Shows the picture on screen again (the frame the cine loop is at, or the
  // page) with the parameters the windowing set.
  auto reload = [this] {
    if (fShownFile.isEmpty()) return false;
    int frame = fPageCount > 1 ? fPageIndex : -1;
    if (fAnimation) frame = fAnimation->Frame();
    const QString path = frame >= 0 ? fShownFile + "::" + QString::number(frame) : fShownFile;
    if (OnWorker(path)) {
      RewindowOnWorker(path);
      return true;
    }
    bool loaded = false;
    try {
      loaded = GlideView1->View()->LoadPicture(Native(path)).Loaded;
    } catch (...) {
      loaded = false;
    }
    // Frames decoded ahead were read with the window before.
    if (fAnimationFrames) fAnimationFrames->Invalidate();
    return loaded;
  };
  fDicomWindow = std::make_unique<TDicomWindowing>(*GlideView1->View(), reload);
  GlideView1->OnRightDragStart = [this] { return fDicomWindow->BeginDrag(); };
  GlideView1->OnRightDrag = [this](QPoint Offset) {
    fDicomWindow->DragBy(Offset);
    ShowPosition();
  };
  GlideView1->OnRightDragEnd = [this] { fDicomWindow->EndDrag(); };
}
