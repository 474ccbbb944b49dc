// The exposure of linear-light pictures. Their readers hand the view an sRGB
// picture made through the exposure, so a new exposure is a new read of the
// file; the zoom and the place in the picture stay as they were.
#include <QFile>

#include <algorithm>
#include <memory>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "common/settings.h"
#include "formats/common/lineardisplay.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "view/glideview.h"

namespace {

bool IsLinearLight(TIOFileType Type) { return Type == ioHDR || Type == ioEXR; }

}  // namespace

QString TForm1::ExposureText() const {
  const TIOParams& params = GlideView1->View()->IO()->Params();
  if (fShownFile.isEmpty() || !IsLinearLight(params.FileType)) return {};
  const double e = params.HDR_Exposure;
  return QString("exposure %1%2 EV").arg(e > 0 ? "+" : e < 0 ? "\u2212" : "").arg(std::abs(e));
}

bool TForm1::ChangeExposure(int Stops) {
  TGlideView* view = GlideView1->View();
  if (fShownFile.isEmpty() || Loading() || !IsLinearLight(view->IO()->Params().FileType))
    return false;
  double& exposure = IEGlobalSettings().LinearExposure;
  const double next = std::clamp(IELinearExposure() + Stops, -kIEMaxLinearExposure,
                                 kIEMaxLinearExposure);
  if (next == IELinearExposure()) return false;
  const double previous = exposure;
  exposure = next;
  const double zoom = view->Zoom();
  const int32_t x = view->ViewX(), y = view->ViewY();
  const QString path =
      fPageCount > 1 ? fShownFile + "::" + QString::number(fPageIndex) : fShownFile;
  // A read like any other, on the worker when files go there: the picture
  // shown stays until the new exposure's is ready.
  const auto failed = std::make_shared<bool>(false);
  OpenFirstOf(
      {path}, 0, QString(),
      [this, zoom, x, y](int, const QString&) {
        TGlideView* v = GlideView1->View();
        if (v->Zoom() == zoom) v->SetViewXY(x, y);
        ShowPosition();
      },
      [this, previous, failed](const QString& Failure) {
        // The file went away or changed: the picture shown keeps its exposure.
        IEGlobalSettings().LinearExposure = previous;
        *failed = true;
        fBrowseFailure = Failure;
        ShowPosition();
      });
  return !*failed;
}
