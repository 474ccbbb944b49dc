// The main window's browsing and looking: the browse list, pages, full
// screen, the clipboard, dropped files and the open dialog's folder. All of
// it uses keys, gestures and places the window's own commands leave free.
#include <QApplication>
#include <QClipboard>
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
#include "app/form1.h"
#include "app/frameanimation.h"
#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "view/glideview.h"

namespace {

constexpr int kPositionPanel = 3;

// "name::N" as the name and N; -1 without an index.
QString SplitPage(const QString& Path, int& Page) {
  Page = -1;
  const qsizetype p = Path.indexOf("::");
  if (p < 0) return Path;
  bool ok = false;
  const int n = Path.mid(p + 2).toInt(&ok);
  Page = ok && n >= 0 ? n : 0;
  return Path.left(p);
}

std::string Native(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

}  // namespace

void TForm1::AttachBrowsing() {
  setAcceptDrops(true);
  AttachSvgZoom();
  GlideView1->OnDoubleClick = [this] { SetFullScreenView(!fFullScreenView); };
  fAnimationFactory = [this](const QString& Path, const TIOParams& Params) {
    return MakeFrameAnimation(*GlideView1->View(), Path, Params);
  };
}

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
  if (!KeepList || !fBrowse.Select(Native(fShownFile))) fBrowse.SetFolderOf(Native(fShownFile));
  fBrowseFailure.clear();
  ShowPosition();
}

QString TForm1::PositionText() const {
  QStringList parts;
  if (fBrowse.Index() >= 0)
    parts << QString("%1 / %2").arg(fBrowse.Index() + 1).arg(fBrowse.Count());
  if (fPageCount > 1) parts << QString("page %1 / %2").arg(fPageIndex + 1).arg(fPageCount);
  if (const QString e = ExposureText(); !e.isEmpty()) parts << e;
  if (!fBrowseFailure.isEmpty()) parts << fBrowseFailure;
  return parts.join("  ");
}

void TForm1::ShowPosition() { StatusBar1->SetPanelText(kPositionPanel, PositionText()); }

bool TForm1::Browse(TIEBrowseList::TMove Move) {
  CancelLoad();
  QString lastFailure;
  for (const int32_t i : fBrowse.Candidates(Move)) {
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

bool TForm1::ShowPage(int Index) {
  CancelLoad();
  if (fShownFile.isEmpty() || Index < 0 || Index >= fPageCount || Index == fPageIndex) return false;
  const QString path = fShownFile + "::" + QString::number(Index);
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
  if (Arguments.size() == 1) return OpenStartFile(Arguments.first());
  std::vector<std::string> files;
  for (const QString& a : Arguments) files.push_back(Native(QFileInfo(a).absoluteFilePath()));
  QTimer::singleShot(0, this, [this, files] {
    fBrowse.SetFiles(files, "");
    // The first that opens, as stepping from nowhere would find it; when none
    // does, the user hears why as for a single file.
    if (!Browse(TIEBrowseList::Next) && !fBrowseFailure.isEmpty()) ShowMessage(fBrowseFailure);
  });
}

void TForm1::SetFullScreenView(bool Value) {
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
    setWindowState(fStateBeforeFullScreen & ~Qt::WindowFullScreen);
  }
  LayoutControls();
  view->Update();
}

QImage TForm1::PictureImage() const {
  TIEBitmap* picture = GlideView1->View()->IEBitmap();
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return {};
  TIEBitmap rgb;
  rgb.SetLocation(ieMemory);
  rgb.Assign(picture);
  rgb.SetPixelFormat(ie24RGB);
  if (rgb.PixelFormat() != ie24RGB) return {};
  TIEBitmap* alpha = picture->HasAlphaChannel() ? picture->AlphaChannel() : nullptr;
  QImage image(rgb.Width(), rgb.Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int32_t y = 0; y < rgb.Height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto* in = reinterpret_cast<const TRGB*>(rgb.GetScanline(y));
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    for (int32_t x = 0; x < rgb.Width(); ++x)
      out[x] = qRgba(in[x].r, in[x].g, in[x].b, a ? a[x] : 255);
  }
  return image;
}

void TForm1::CopyPicture() {
  const QImage image = PictureImage();
  if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
}

void TForm1::keyPressEvent(QKeyEvent* Event) {
  // Keys reach the window only when the control with the focus left them,
  // so a focused edit keeps Home, End and Backspace for itself.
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
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
      if (!plain && mods != Qt::ShiftModifier) break;
      ChangeExposure(Event->key() == Qt::Key_BracketRight ? 1 : -1);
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
  if (!LocalFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event) {
  const QStringList files = LocalFiles(Event->mimeData());
  if (files.isEmpty()) return;
  Event->acceptProposedAction();
  if (files.size() == 1) {
    OpenFile(files.first());
    return;
  }
  std::vector<std::string> list;
  for (const QString& f : files) list.push_back(Native(QFileInfo(f).absoluteFilePath()));
  fBrowse.SetFiles(list, "");
  if (!Browse(TIEBrowseList::Next) && !fBrowseFailure.isEmpty()) ShowMessage(fBrowseFailure);
}

bool TForm1::Loading() const { return fAsyncLoad && fAsyncLoad->Running(); }

void TForm1::CancelLoad() {
  if (!Loading()) return;
  fAsyncLoad->Cancel();
  ShowPosition();
}

bool TForm1::StartAsyncLoad(const QString& Path) {
  int page = -1;
  const QFileInfo file(SplitPage(Path, page));
  // Small files read faster than a thread starts; folders and missing files
  // fail at once on the spot with their usual message.
  if (!file.isFile() || file.size() < fAsyncThreshold) {
    CancelLoad();
    return false;
  }
  if (!fAsyncLoad) fAsyncLoad = new TAsyncLoad(this);
  const QString name = "\"" + file.fileName() + "\"";
  fAsyncLoad->Start(
      Path, GlideView1->View()->IEBitmap()->Location(),
      [this, name](int Percent) {
        StatusBar1->SetPanelText(3, QString("Loading %1: %2 %").arg(name).arg(Percent));
      },
      [this, Path](TAsyncLoad::TResult& Result) {
        const bool replaced = !Result.Picture->IsEmpty();
        if (replaced) GlideView1->View()->AdoptLoadedPicture(*Result.Picture, *Result.Params);
        QString message;
        const TOpenOutcome outcome =
            LoadOutcome(Path, Result.Loaded, replaced, Result.Reason, message);
        if (outcome != oFailed)
          FileChosen(Path, false);
        else
          ShowPosition();
        if (!message.isEmpty()) ShowMessage(message);
      });
  return true;
}

void TForm1::SetAnimationClock(std::unique_ptr<TAnimationClock> Clock) {
  StopAnimation();
  fAnimationClock = std::move(Clock);
}

void TForm1::StopAnimation() {
  fAnimation.reset();
  fAnimationFrames.reset();
}

void TForm1::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // Nobody watches a minimised window: its frames would only cost decodes.
  if (Event->type() == QEvent::WindowStateChange && fAnimation)
    fAnimation->SetPaused(isMinimized());
}
