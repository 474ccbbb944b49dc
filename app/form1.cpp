#include "app/form1.h"

#include "app/dicomwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "app/animationplayer.h"
#include "app/asyncload.h"
#include "app/displayprofile.h"
#include "app/displaytext.h"
#include "app/glideviewwidget.h"
#include "app/statusbar.h"
#include "app/updown.h"
#include "common/platform.h"
#include "load/glideio.h"
#include "io/stream.h"
#include "view/geometry/rounding.h"
#include "view/glideview.h"

// NameFiltersFromFilterList pairs descriptions and patterns by position, so one missing or extra
// bar shifts every entry after it. The first entry is the one the dialog preselects. The extern
// declaration in the header gives this constant its external linkage.
const char kOpenImageDialogFilter[] =
    "Common Graphic Files "
    "(*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;"
    "*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all;*.wdp;*.avi;*.mpg;*.wmv)|*.tif;*.gif;*.jpg;*.pcx;*."
    "bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*."
    "iev;*.lyr;*.all;*.wdp;*.avi;*.mpg;*.wmv|All Files (*.*)|*.*|JPEG Bitmap "
    "(*.jpg;*.jpeg;*.jpe;*.jif)|*.jpg;*.jpeg;*.jpe;*.jif|TIFF Bitmap "
    "(*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif|CompuServe Bitmap "
    "(*.gif)|*.gif|PaintBrush (*.pcx)|*.pcx|Windows Bitmap (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle|"
    "Windows Icon (*.ico)|*.ico|Windows Cursor (*.cur)|*.cur|Portable Network Graphics "
    "(*.png)|*.png|DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)|*.dcm;*.dic;*.dicom;*.v2|Windows "
    "Metafile (*.wmf)|*.wmf|Enhanced Windows Metafile (*.emf)|*.emf|Targa Bitmap "
    "(*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix|Portable "
    "Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)|*.pxm;*.ppm;*.pgm;*.pbm|Wireless Bitmap "
    "(*.wbmp)|*.wbmp|JPEG2000 (*.jp2)|*.jp2|JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)|*.j2k;*.jpc;*."
    "j2c|Multipage PCX (*.dcx)|*.dcx|Camera RAW "
    "(*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)|*.crw;*.cr2;*."
    "nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2|Photoshop PSD "
    "(*.psd)|*.psd|Vectorial objects (*.iev)|*.iev|Layers (*.lyr)|*.lyr|Layers and objects "
    "(*.all)|*.all|Microsoft HD Photo (*.wdp;*.hdp)|*.wdp;*.hdp|Video for Windows "
    "(*.avi)|*.avi|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";

namespace {

// The design: the client area and the heights of the docked strips.
constexpr int kDesignWidth = 707;
constexpr int kDesignHeight = 528;
constexpr int kStripHeight = 32;
constexpr int kMaroonHeight = 4;
constexpr int kStatusHeight = 19;
// Controls anchored to the right keep their design distance from the edge.
constexpr int kCloseLeft = 624;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// The order is part of the logic: ComboBox1Change treats indexes 0 to 3 as fit commands and parses
// the text of the others as a percentage. A new fit entry needs a case there.
const QStringList kPresets = {"Auto Fit", "Fit",  "Fit To Width", "Fit To Height", "25",  "50",
                              "75",       "100",  "150",          "200",           "300", "400",
                              "500",      "1000", "2000",         "3000"};
// The index of "100" in kPresets; it has to move when an entry is inserted before it.
constexpr int kPreset100 = 7;

QFont DesignFont() {
  // Tahoma where it is installed, else the nearest sans serif face.
  QFont font;
  font.setFamilies({"Tahoma", "Verdana", "DejaVu Sans", "Liberation Sans"});
  font.setStyleHint(QFont::SansSerif);
  // A size in pixels, like the control coordinates in CreateControls, so that the text keeps its
  // proportion to them.
  font.setPixelSize(11);
  return font;
}

// A loader's reason as part of a sentence: without the "cannot open file: "
// that file errors carry, and starting in lower case unless it starts with an
// abbreviation ("BMP ...").
QString LoadFailureText(QString Reason) {
  const QString prefix = "cannot open file: ";
  if (Reason.startsWith(prefix)) Reason = Reason.mid(prefix.size());
  // "The file" becomes "the file". A leading "A " stays, since the space after it is not a lower
  // case letter.
  if (Reason.size() >= 2 && Reason[0].isUpper() && Reason[1].isLower())
    Reason[0] = Reason[0].toLower();
  return Reason.trimmed();
}

// A null Colour leaves the strip with its parent's background. A plain child widget paints its own
// palette colour only with autoFillBackground on.
QWidget* MakeStrip(QWidget* Parent, const QColor* Colour) {
  auto* strip = new QWidget(Parent);
  if (Colour) {
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, *Colour);
    strip->setPalette(pal);
    strip->setAutoFillBackground(true);
  }
  return strip;
}

QLabel* MakeLabel(QWidget* Parent, const QString& Text, int x, int y) {
  auto* label = new QLabel(Text, Parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Labels size themselves to their text.
void SetCaption(QLabel* Label, const QString& Text) {
  Label->setText(Text);
  Label->adjustSize();
}

QPushButton* MakeButton(QWidget* Parent, const QString& Text, int x, int y) {
  auto* button = new QPushButton(Text, Parent);
  button->setGeometry(x, y, kButtonWidth, kButtonHeight);
  return button;
}

}  // namespace

TForm1::TForm1(QWidget* Parent) : QWidget(Parent) {
  setWindowTitle("Glide Scale");
  setFont(DesignFont());
  // The window and its panels are drawn in the button-face colour, and the
  // view's default background refers to the same colour.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  const QColor face = pal.color(QPalette::Button);
  platform::SetSystemButtonFaceColor(
      RGBColor(uint8_t(face.red()), uint8_t(face.green()), uint8_t(face.blue())));
  fThousandsSeparator = QLocale().groupSeparator();
  resize(kDesignWidth, kDesignHeight);

  // The design is applied before any handler is attached, so none runs for it.
  CreateControls();
  TGlideView* view = GlideView1->View();
  view->BeginLoading();
  view->SetLegacyBitmap(true);
  // A picture shown smaller is smoothed once the view comes to rest.
  view->SetQualityZoom(true);
  LayoutControls();  // the view's bounds: its white start picture
  view->Loaded();
  AttachHandlers();
  AttachBrowsing();

  // Pictures are shown upright and in the display's colours; the readers
  // themselves keep what the file stores.
  fDisplayProfile = ReadDisplayProfile(X11RootWindowProperties());
  view->OnPreparePicture = [this](TIEBitmap& Picture, TIOParams& Params) {
    PreparePictureStep()(Picture, Params);
  };
  // Ctrl+Q holds wherever the focus is; a plain Q only where no control
  // takes letters (keyPressEvent).
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setContext(Qt::WindowShortcut);
  connect(quit, &QShortcut::activated, this, [this] { close(); });
  // Escape in the zoom strip hands the keys back to the picture.
  for (QWidget* control : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(Rate1), static_cast<QWidget*>(TrackBar1)})
    control->installEventFilter(this);
  AttachCommands();
}

TForm1::~TForm1() {
  // The view's handlers point here; the view outlives this body.
  TGlideView* view = GlideView1->View();
  view->OnResize = nullptr;
  view->OnFinishSmoothTask = nullptr;
  view->OnPreparePicture = nullptr;
  view->OnViewChange = nullptr;
}

TGlideView* TForm1::View() const { return GlideView1->View(); }

void TForm1::CreateControls() {
  const QColor maroon(128, 0, 0);

  Panel1 = MakeStrip(this, nullptr);
  Open1 = MakeButton(Panel1, "Open", 4, 4);
  Close1 = MakeButton(Panel1, "Close", kCloseLeft, 4);

  Panel3 = MakeStrip(this, &maroon);
  GlideView1 = new TGlideViewWidget(this);
  Panel4 = MakeStrip(this, &maroon);

  Panel2 = MakeStrip(this, nullptr);
  Label1 = MakeLabel(Panel2, "Zoom", 10, 9);
  ComboBox1 = new QComboBox(Panel2);
  ComboBox1->setEditable(false);
  ComboBox1->addItems(kPresets);
  // Room for every preset, so the list opens without scrolling.
  ComboBox1->setMaxVisibleItems(int(kPresets.size()));
  ComboBox1->setCurrentIndex(kPreset100);
  ComboBox1->setGeometry(46, 6, 95, 21);
  Label2 = MakeLabel(Panel2, "Rate", 162, 9);
  Edit1 = new QLineEdit("8", Panel2);
  Edit1->setGeometry(192, 6, 47, 21);
  Rate1 = new TUpDown(Panel2);
  Rate1->setGeometry(239, 6, 16, 21);
  Rate1->SetRange(1, 32);
  Rate1->SetIncrement(4);
  // The same 8 stands in Edit1's starting text and is what Edit1Change falls back to; keep the
  // three in step.
  Rate1->SetPosition(8);
  Rate1->SetAssociate(Edit1);
  TrackBar1 = new QSlider(Qt::Horizontal, Panel2);
  TrackBar1->setGeometry(262, 2, 253, 25);
  // The top equals the largest preset, 3000. QSlider clamps what it is given to this range, so the
  // value read back can differ from the value set.
  TrackBar1->setRange(0, 3000);
  TrackBar1->setTickInterval(100);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setSingleStep(1);
  TrackBar1->setPageStep(100);
  TrackBar1->setValue(100);
  ZoomLabel1 = MakeLabel(Panel2, "100%", 513, 9);
  Close2 = MakeButton(Panel2, "Close", kCloseLeft, 4);

  StatusBar1 = new TStatusBar(this);
  // Panel 0 takes the folder, 1 the file name and 2 the zoom; ShowOpenedFile and
  // RefreshZoomDisplays address them by these indexes.
  StatusBar1->SetPanelWidths({350, 250, 125, 50});

  // Each call places its second widget right after its first, so the pairs have to run in chain
  // order.
  setTabOrder(Open1, Close1);
  setTabOrder(Close1, ComboBox1);
  setTabOrder(ComboBox1, Edit1);
  setTabOrder(Edit1, Rate1);
  setTabOrder(Rate1, TrackBar1);
  setTabOrder(TrackBar1, Close2);
  setTabOrder(Close2, GlideView1);
}

void TForm1::AttachHandlers() {
  connect(Open1, &QPushButton::clicked, this, [this] { Open1Click(); });
  connect(Close1, &QPushButton::clicked, this, [this] { Close1Click(); });
  connect(Close2, &QPushButton::clicked, this, [this] { Close1Click(); });
  // A choice by the user, also of the entry already shown (it re-runs a fit).
  connect(ComboBox1, &QComboBox::activated, this, [this](int i) { ComboBox1Change(i); });
  // textChanged also reports changes made by code, not just typing, so any new text in Edit1
  // reaches the view.
  connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) { Edit1Change(t); });
  // valueChanged fires for setValue as well; this is how RefreshZoomDisplays can end up running
  // TrackBar1Change. It stays silent when the value is the same.
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int p) { TrackBar1Change(p); });
  TGlideView* view = GlideView1->View();
  // Unlike the connections above, which Qt drops when the form goes, these callbacks hold a bare
  // this pointer, so the destructor has to clear them.
  view->OnResize = [this](TGlideView*) { GlideView1Resize(); };
  view->OnFinishSmoothTask = [this](TGlideView*, TIESmoothTask t) {
    GlideView1FinishSmoothTask(t);
  };
}

void TForm1::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  LayoutControls();
}

void TForm1::LayoutControls() {
  const int w = width();
  const int h = height();
  GlideView1->BeginParentLayout();
  if (fFullScreenView) {
    // The strips are hidden and keep their places for the way back.
    GlideView1->SetBounds(QRect(0, 0, w - SidePanelWidth(), h));
    GlideView1->EndParentLayout();
    PlaceOverlays(GlideView1->geometry());
    return;
  }

  Panel1->setGeometry(0, 0, w, kStripHeight);
  Close1->move(w - (kDesignWidth - kCloseLeft), Close1->y());
  Panel3->setGeometry(0, kStripHeight, w, kMaroonHeight);

  const int statusTop = std::max(0, h - kStatusHeight);
  StatusBar1->setGeometry(0, statusTop, w, kStatusHeight);
  StatusBar1->PlacePanels();
  const int zoomTop = std::max(0, statusTop - kStripHeight);
  Panel2->setGeometry(0, zoomTop, w, kStripHeight);
  Close2->move(w - (kDesignWidth - kCloseLeft), Close2->y());
  const int lowerMaroonTop = std::max(0, zoomTop - kMaroonHeight);
  Panel4->setGeometry(0, lowerMaroonTop, w, kMaroonHeight);

  const int viewTop = kStripHeight + kMaroonHeight;
  GlideView1->SetBounds(
      QRect(0, viewTop, w - SidePanelWidth(), std::max(0, lowerMaroonTop - viewTop)));

  GlideView1->EndParentLayout();
  PlaceOverlays(GlideView1->geometry());
}

QString TForm1::Thousands(qint64 n) const { return FormatThousands(n, fThousandsSeparator); }

// --- commands ---------------------------------------------------------------------

void TForm1::RefreshZoomDisplays() {
  TGlideView* view = GlideView1->View();
  // Moving the track bar may run its own command here, which sets the zoom to
  // the whole percentage; the panel therefore reads the zoom again.
  TrackBar1->setValue(iegeom::IERound(view->Zoom()));
  // If the bar moved, TrackBar1Change has just written this label without its percent sign, so the
  // text must be set after the bar.
  SetCaption(ZoomLabel1, "Zoom: " + Thousands(TrackBar1->value()) + "%");
  // Say a fit gives 37.4 while the bar is at 100: the bar moves to 37 and its handler calls
  // SetZoom(37). Had the bar already been at 37, no signal would fire and the fraction would stay
  // in the view.
  StatusBar1->SetPanelText(2, "Zoom: " + Thousands(iegeom::IERound(view->Zoom())) + "%");
}

void TForm1::Open1Click() {
  QFileDialog& dialog = *OpenImageDialog1();
  if (const QString folder = OpenDialogFolder(); !folder.isEmpty()) dialog.setDirectory(folder);
  // The runner takes the place of the modal dialog when one is set. On both ways an empty path
  // means that nothing was chosen; value(0) gives an empty string for an empty selection.
  const QString path =
      fRunDialog
          ? fRunDialog(dialog)
          : (dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString());
  if (path.isEmpty()) return;
  OpenFile(path);
  // Stored whatever became of the load, since OpenFile returns no result.
  Settings().setValue("OpenFolder", QFileInfo(path).absolutePath());
}

void TForm1::OpenFile(const QString& Path, TOpenOrigin Origin) {
  if (Origin == ooOutside) ChooseStartFit();
  fAsyncOrigin = Origin;
  if (StartAsyncLoad(Path)) return;
  QString message;
  const TOpenOutcome outcome = LoadFile(Path, message);
  ReportOpen(Path, outcome, message, Origin);
}

void TForm1::ReportOpen(const QString& Path, TOpenOutcome Outcome, const QString& Message,
                        TOpenOrigin Origin) {
  if (Outcome == oFailed && Origin == ooOutside) {
    OutsideFileFailed(Path, Message);
    return;
  }
  if (Outcome != oFailed) FileChosen(Path, false);
  if (Message.isEmpty()) return;
  if (Origin == ooOutside) {
    // Nobody is waiting for a dialog at start or after a drop: the message
    // stays in view beside the picture instead.
    fBrowseFailure = Message;
    ShowPosition();
  } else {
    if (Outcome == oFailed) ShowPosition();
    ShowMessage(Message);
  }
}

void TForm1::OutsideFileFailed(const QString& Path, const QString& Message) {
  QString file = Path;
  if (const qsizetype p = file.indexOf("::"); p >= 0) file = file.left(p);
  fBrowse.SetFolderOf(QFile::encodeName(QFileInfo(file).absoluteFilePath()).toStdString());
  fBrowseFailure = Message;
  ShowPosition();
  GlideView1->setFocus(Qt::OtherFocusReason);
}

void TForm1::ChooseStartFit() {
  int index = kPresets.indexOf(Settings().value(kStartFitModeKey, kPresets[0]).toString());
  if (index < 0) index = 0;
  ComboBox1->setCurrentIndex(index);
  // Auto Fit acts in the load's own update: large pictures shrink to the
  // view, small ones stay at 100 %.
  GlideView1->View()->SetAutoShrink(index == 0);
  fPendingStartFit = index;
}

void TForm1::ApplyStartFit() {
  const int index = fPendingStartFit;
  if (index < 0) return;
  fPendingStartFit = -1;
  TGlideView* view = GlideView1->View();
  if (index >= 1 && index <= 3) {
    ComboBox1Change(index);
    return;
  }
  if (index == 0) {
    // The displays show the fit, but the track bar does not snap it to a
    // whole percentage: 14.57 % made 15 % would bring a scroll bar to a
    // picture that fits.
    const int r = iegeom::IERound(view->Zoom());
    {
      const QSignalBlocker quiet(TrackBar1);
      TrackBar1->setValue(r);
    }
    SetCaption(ZoomLabel1, "Zoom: " + Thousands(r) + "%");
    StatusBar1->SetPanelText(2, "Zoom: " + Thousands(r) + "%");
    return;
  }
  // A percentage is set at once: there is nothing to glide from.
  view->SetZoom(kPresets[index].toDouble());
  RefreshZoomDisplays();
}

TIEDisplaySteps TForm1::DisplaySteps() {
  TIEDisplaySteps steps;
  steps.Orient = Settings().value(kAutoOrientationKey, true).toBool();
  steps.ColorManage = Settings().value(kColorManagementKey, true).toBool();
  return steps;
}

std::function<void(TIEBitmap&, TIOParams&)> TForm1::PreparePictureStep() {
  return [steps = DisplaySteps(), display = fDisplayProfile](TIEBitmap& Picture,
                                                             TIOParams& Params) {
    IEPrepareForDisplay(Picture, Params, display, steps);
  };
}

void TForm1::RestoreWindowGeometry() {
  fKeepGeometry = true;
  const QByteArray saved = Settings().value(kGeometryKey).toByteArray();
  if (saved.isEmpty() || !restoreGeometry(saved)) resize(kDesignWidth, kDesignHeight);
  FitToScreen();
}

void TForm1::FitToScreen() {
  const QScreen* s = screen();
  if (!s) return;
  const QRect avail = s->availableGeometry();
  // Before the first show the frame is not known; leave room for a usual one.
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(8, 32);
  const QSize room = avail.size() - frame;
  const QSize size(std::min(width(), std::max(room.width(), 200)),
                   std::min(height(), std::max(room.height(), 150)));
  if (size != this->size()) resize(size);
  QPoint at = pos();
  at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - size.width() - frame.width())));
  at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - size.height() - frame.height())));
  if (at != pos()) move(at);
}

void TForm1::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (fShownOnce) return;
  fShownOnce = true;
  // The picture has the keys from the start: arrows and browsing act at once.
  GlideView1->setFocus(Qt::OtherFocusReason);
}

void TForm1::closeEvent(QCloseEvent* Event) {
  if (fKeepGeometry) {
    // Full screen is a way of looking, not a size to come back to.
    if (fFullScreenView) SetFullScreenView(false);
    Settings().setValue(kGeometryKey, saveGeometry());
  }
  QWidget::closeEvent(Event);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape && !fFullScreenView && !Loading()) {
    GlideView1->setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

TForm1::TOpenOutcome TForm1::LoadFile(const QString& Path, QString& Message) {
  TGlideView* view = GlideView1->View();
  if (fDicomWindow) fDicomWindow->BeforeLoad(Path);
  TGlideView::TIELoadResult result;
  QString reason;
  try {
    result = view->LoadPicture(QFile::encodeName(Path).toStdString());
    reason = QString::fromStdString(view->IO()->LastError());
  } catch (const EIEFileError& e) {
    reason = QString::fromLocal8Bit(std::strerror(e.ErrorCode()));
  } catch (const std::bad_alloc&) {
    reason = "not enough memory";
  } catch (const std::exception& e) {
    reason = QString::fromStdString(e.what());
  } catch (...) {
    reason = "the reader failed";
  }
  return LoadOutcome(Path, result.Loaded, result.PictureReplaced, reason, Message);
}

// Replaced decides first: with a new picture the file is opened if Loaded and damaged if not.
// Without one the outcome is oFailed even when Loaded is true, and the window is left alone.
// Message is written for the last two outcomes only, so the caller passes it in empty.
TForm1::TOpenOutcome TForm1::LoadOutcome(const QString& Path, bool Loaded, bool Replaced,
                                         QString reason, QString& Message) {
  TGlideView::TIELoadResult result;
  result.Loaded = Loaded;
  result.PictureReplaced = Replaced;
  // For a folder this plain wording replaces whatever the reader reported.
  if (!result.Loaded && QFileInfo(Path).isDir()) reason = "it is a folder";
  reason = LoadFailureText(reason);
  const QString name = "\"" + PathFileName(Path) + "\"";

  if (result.PictureReplaced) {
    ShowOpenedFile(Path);
    if (!result.Loaded) {
      // The reader stopped on bad data after it had started on the picture.
      const bool plain = reason.isEmpty() || reason == "the file is damaged";
      Message = name + " is damaged" + (plain ? "" : ": " + reason) +
                ". Only the part that could be read is shown.";
      return oDamaged;
    }
    return oOpened;
  }
  // Nothing was decoded: caption, panels and picture stay as they were.
  if (result.Loaded) reason = "the picture is empty";
  if (reason.isEmpty()) reason = "the file could not be read";
  Message = "Cannot open " + name + ": " + reason + ".";
  return oFailed;
}

void TForm1::OpenStartFile(const QString& Argument) {
  const QString path = QFileInfo(Argument).absoluteFilePath();
  QTimer::singleShot(0, this, [this, path] { OpenFile(path, ooOutside); });
}

void TForm1::ShowMessage(const QString& Text) {
  if (fShowMessage)
    fShowMessage(Text);
  else
    QMessageBox::warning(this, windowTitle(), Text);
}

void TForm1::ShowOpenedFile(const QString& Path) {
  TGlideView* view = GlideView1->View();
  // This second update applies auto-fit to the new picture when a user zoom
  // had suspended it during the load's own update.
  view->Update();
  fCaptionPath = Path;
  // A page is named by its number from 1 after the path, not by "::N".
  if (const qsizetype p = fCaptionPath.indexOf("::"); p >= 0) fCaptionPath = fCaptionPath.left(p);
  UpdateCaption();
  SetCaption(ZoomLabel1, "Zoom: " + QString::number(iegeom::IERound(view->Zoom())));
  StatusBar1->SetPanelText(0, PathFolder(Path));
  StatusBar1->SetPanelText(1, PathFileName(Path));
  GlideView1->setFocus(Qt::OtherFocusReason);
}

void TForm1::UpdateCaption() {
  if (fCaptionPath.isEmpty()) return;
  QStringList where;
  if (fBrowse.Index() >= 0) where << QString("%1 / %2").arg(fBrowse.Index() + 1).arg(fBrowse.Count());
  if (fPageCount > 1) where << QString("page %1 / %2").arg(fPageIndex + 1).arg(fPageCount);
  QString caption = "Glidescale- " + fCaptionPath;
  if (!where.isEmpty()) caption += "  (" + where.join(", ") + ")";
  setWindowTitle(caption);
}

void TForm1::Close1Click() { close(); }

void TForm1::ComboBox1Change(int Index) {
  TGlideView* view = GlideView1->View();
  // The last choice is what the next file from outside opens with.
  if (Index >= 0 && Index < kPresets.size()) Settings().setValue(kStartFitModeKey, kPresets[Index]);
  switch (Index) {
    case 0:
      view->SetAutoShrink(true);
      view->Fit(true, 0);
      RefreshZoomDisplays();
      break;
    case 1:
      view->SetAutoShrink(false);
      view->Fit(true, 0);
      RefreshZoomDisplays();
      break;
    case 2:
      view->SetAutoShrink(false);
      view->FitToWidth();
      RefreshZoomDisplays();
      break;
    case 3:
      view->SetAutoShrink(false);
      view->FitToHeight();
      RefreshZoomDisplays();
      break;
    default:
      if (Index < 0 || Index >= kPresets.size()) return;
      // The finish handler refreshes the displays when the animation ends.
      view->SetAutoShrink(false);
      view->SetZoomSmooth(kPresets[Index].toDouble(), -1, -1);
      break;
  }
}

void TForm1::Edit1Change(const QString& Text) {
  bool ok = false;
  const int steps = Text.toInt(&ok);
  // "12" passes 12; text that is no whole number, including the empty field while the user retypes
  // it, passes 8.
  GlideView1->View()->SetGlidescaleValue(ok ? steps : 8);
}

// Runs for the user's drags and also from inside RefreshZoomDisplays. It must not call that method
// back: the bar already holds the new value, and the caller completes the displays itself.
void TForm1::TrackBar1Change(int Position) {
  GlideView1->View()->SetZoom(Position);
  SetCaption(ZoomLabel1, "Zoom: " + Thousands(Position));
}

void TForm1::GlideView1Resize() { RefreshZoomDisplays(); }

void TForm1::GlideView1FinishSmoothTask(TIESmoothTask Task) {
  // Numeric presets from ComboBox1Change get their displays updated here, when the zoom animation
  // has ended; other smooth tasks are ignored.
  if (Task == iestZoom) RefreshZoomDisplays();
}

// Builds the dialog once and keeps it, so later calls return the same object with the filter the
// user last picked. The form is its parent and deletes it.
QFileDialog* TForm1::OpenImageDialog1() {
  if (fOpenImageDialog) return fOpenImageDialog;
  auto* dialog = new QFileDialog(this, "Open");
  // Qt's own dialog: it shows each description exactly as written and matches
  // patterns without regard to case, so *.jpg finds photo.JPG too.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Hides the pattern list that NameFiltersFromFilterList appends, as many descriptions already
  // spell out their patterns.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = NameFiltersFromFilterList(kOpenImageDialogFilter);
  dialog->setNameFilters(filters);
  // Selects "Common Graphic Files", the first entry of the list.
  dialog->selectNameFilter(filters.value(0));
  fOpenImageDialog = dialog;
  return dialog;
}
