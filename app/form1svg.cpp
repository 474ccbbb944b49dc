// The window's side of sharp SVG: which document is shown, and the hook in
// the view's painting where the region it shows is drawn again.
#include <QFile>

#include "app/form1.h"
#include "app/glideviewwidget.h"
#include "io/ioparams.h"
#include "load/glideio.h"
#include "view/glideview.h"

void TForm1::AttachSvgZoom() {
  fSvgZoom = std::make_unique<TSVGZoom>();
  TGlideView* view = GlideView1->View();
  // A region drawn on the worker is laid over the back buffer when it is rebuilt.
  fSvgZoom->OnRendered = [this] { GlideView1->View()->Update(); };
  view->OnDrawBackBuffer = [this](TGlideView* Sender) {
    if (fSvgZoom && fSvgZoom->Active()) fSvgZoom->Draw(*Sender, *Sender->BackBuffer());
  };
}

void TForm1::FollowSvgZoom() {
  if (!fSvgZoom) return;
  const TIOParams& params = GlideView1->View()->IO()->Params();
  if (params.FileType == ioSVG && !fShownFile.isEmpty())
    fSvgZoom->SetDocument(QFile::encodeName(fShownFile).toStdString(), params.SVG_Scale);
  else
    fSvgZoom->SetDocument("", 1);
}
