#include "app/dicomwindow.h"

#include <algorithm>
#include <cmath>

#include "io/ioparams.h"
#include "load/fileformats.h"
#include "load/glideio.h"
#include "view/glideview.h"

namespace {

QString BaseFile(const QString& Path) {
  const int at = Path.lastIndexOf("::");
  if (at > 0) {
    bool number = false;
    Path.mid(at + 2).toInt(&number);
    if (number) return Path.left(at);
  }
  return Path;
}

QString Number(double v) { return QString::number(v, 'g', 6); }

}  // namespace

TDicomWindowing::TDicomWindowing(TGlideView& View, std::function<bool()> Reload)
    : fView(View), fReload(std::move(Reload)) {}

TIOParams& TDicomWindowing::Params() const { return fView.IO()->Params(); }

void TDicomWindowing::BeforeLoad(const QString& Path) {
  if (BaseFile(Path) == fFile) return;
  TIOParams& p = Params();
  p.DICOM_WindowOverride = false;
  p.DICOM_ShowOverlays = true;
  fFile.clear();
}

void TDicomWindowing::Loaded(const QString& Path) {
  const TIOParams& p = Params();
  fHasWindow = p.FileType == ioDICOM && p.DICOM_HasWindow && p.DICOM_WindowWidth > 0;
  if (!fHasWindow) return;
  fCenter = p.DICOM_WindowCenter;
  fWidth = p.DICOM_WindowWidth;
  if (BaseFile(Path) != fFile || !p.DICOM_WindowOverride) {
    // The window the file's own load gave: what the reset key goes back to.
    fFile = BaseFile(Path);
    fFileCenter = fCenter;
    fFileWidth = fWidth;
  }
}

QString TDicomWindowing::StatusText() const {
  if (!fHasWindow) return {};
  return QString("C %1 W %2").arg(Number(fCenter), Number(fWidth));
}

double TDicomWindowing::Step() const {
  // A drag across a quarter of a thousand pixels spans the file's own width,
  // so a narrow window moves finely and a wide one quickly.
  return std::max(fFileWidth, 1.0) / 256;
}

bool TDicomWindowing::BeginDrag() {
  if (!fHasWindow) return false;
  fDragging = true;
  fDragCenter = fCenter;
  fDragWidth = fWidth;
  return true;
}

void TDicomWindowing::DragBy(QPoint Offset) {
  if (!fDragging) return;
  const double step = Step();
  // Right widens the window; down moves its centre up, so the picture darkens
  // as the hand comes toward the user.
  const double width = std::max(1.0, fDragWidth + Offset.x() * step);
  const double center = fDragCenter + Offset.y() * step;
  if (width == fWidth && center == fCenter) return;
  Apply(center, width);
}

void TDicomWindowing::Apply(double Center, double Width) {
  TIOParams& p = Params();
  p.DICOM_WindowOverride = true;
  p.DICOM_OverrideCenter = Center;
  p.DICOM_OverrideWidth = Width;
  if (fReload && fReload()) {
    fCenter = Center;
    fWidth = Width;
  }
}

bool TDicomWindowing::Reset() {
  TIOParams& p = Params();
  if (!fHasWindow || !p.DICOM_WindowOverride) return false;
  p.DICOM_WindowOverride = false;
  if (fReload) fReload();
  fCenter = fFileCenter;
  fWidth = fFileWidth;
  return true;
}

bool TDicomWindowing::ToggleOverlays() {
  TIOParams& p = Params();
  if (p.FileType != ioDICOM) return false;
  p.DICOM_ShowOverlays = !p.DICOM_ShowOverlays;
  if (fReload) fReload();
  return true;
}
