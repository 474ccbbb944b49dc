#include "tools/glidescale-tool/load.h"

#include <cstdio>
#include <exception>
#include <new>

#include "load/glideio.h"
#include "io/displaystep.h"
#include "io/stream.h"

void ToolFail(const std::string& Subject, const std::string& Reason) {
  std::fprintf(stderr, "glidescale-tool: %s: %s\n", Subject.c_str(), Reason.c_str());
}

TToolView::TToolView(int32_t Width, int32_t Height) : fHost(Width, Height), fView(fHost) {
  fHost.Attach(&fView);
  // As the main window sets it up.
  fView.SetLegacyBitmap(true);
}

void TToolView::SetAsShown(bool Value) {
  if (!Value) {
    fView.OnPreparePicture = nullptr;
    return;
  }
  // A tool has no screen of its own: the display is taken as sRGB.
  fView.OnPreparePicture = [](TIEBitmap& Picture, TIOParams& Params) {
    IEPrepareForDisplay(Picture, Params, {});
  };
}

bool TToolView::Load(const std::string& File) {
  fResult = {};
  std::string reason;
  try {
    fResult = fView.LoadPicture(File);
    reason = fView.IO()->LastError();
  } catch (const std::bad_alloc&) {
    reason = "not enough memory";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  const bool complete = fResult.Loaded && fResult.PictureReplaced;
  if (!complete) {
    // A load that succeeded without a picture leaves the view as it was.
    if (fResult.Loaded) reason = "the picture is empty";
    ToolFail(File, reason.empty() ? "the file could not be loaded" : reason);
  }
  return complete;
}
