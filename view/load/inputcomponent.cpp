// The view's input component, and loads that replace the picture only when a
// reader produced one.
//
// A plain load fills the picture itself, so the load step's preparation (it
// drops the alpha channel) and a reader that gives up at the header would
// leave the old picture changed although nothing new arrived. LoadPicture
// therefore attaches the input component, for the duration of the call, to a
// stand-in link whose target is a separate buffer; the load's update swaps
// that buffer in when a reader allocated it, and otherwise does nothing.
#include <utility>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/iotypes.h"
#include "view/glideview.h"

namespace {

// Formats a platform bitmap can hold; the others are shown through the
// nearest one that it can.
TIEPixelFormat HeldFormat(TIEPixelFormat Format) {
  switch (Format) {
    case ie1g:
    case ie8p:
    case ie8g:
    case ie24RGB:
    case ie32RGB:
      return Format;
    case ie16g:
    case ie32f:
      return ie8g;
    default:
      return ie24RGB;
  }
}

}  // namespace

// Readers decode into memory whatever format they choose; a picture kept in
// platform-bitmap storage takes only some formats, so the decoded one is
// converted to the nearest of those and moved there before it is shown.
void TGlideView::PrepareForStorage(TIEBitmap& Decoded, TIELocation Location) {
  if (Location != ieTBitmap || Decoded.Location() == ieTBitmap) return;
  const TIEPixelFormat held = HeldFormat(Decoded.PixelFormat());
  if (held != Decoded.PixelFormat()) Decoded.SetPixelFormat(held);
  Decoded.SetLocation(ieTBitmap);
}

struct TIEViewInput final : TIEIOViewLink {
  explicit TIEViewInput(TGlideView& View) : View(View) {}

  TGlideView& View;
  TGlideIO IO;
  // Where the readers of a LoadPicture call decode; empty at rest.
  TIEBitmap Stage;
  bool Replaced = false;

  TIEBitmap* IOTargetBitmap() override { return View.IOTargetBitmap() ? &Stage : nullptr; }

  void IOUpdateView() override {
    // A reader that allocated nothing decoded nothing: the picture stays.
    if (Stage.IsEmpty()) return;
    if (View.OnPreparePicture) View.OnPreparePicture(Stage, IO.Params());
    TGlideView::PrepareForStorage(Stage, View.IEBitmap()->Location());
    View.fStandInWidth = View.fStandInHeight = 0;
    View.IEBitmap()->Swap(Stage);
    // The old picture goes now, and a second reader of the same load (the
    // content's type after the extension's) starts from an empty buffer again.
    Stage.FreeImage(true);
    Replaced = true;
    View.IOUpdateView();
  }
  void IOImageChanged() override {
    if (Replaced) View.IOImageChanged();
  }
  void IOClearModified() override {
    if (Replaced) View.IOClearModified();
  }
  void IOStartWork(int Kind) override { View.IOStartWork(Kind); }
  void IOFinishWork(int Kind) override { View.IOFinishWork(Kind); }
  // The swap must happen inside the call.
  bool IOAsyncLoading() override { return false; }
  void PostToViewThread(std::function<void()> Task) override {
    View.PostToViewThread(std::move(Task));
  }
};

void TIEViewInputDeleter::operator()(TIEViewInput* Input) const { delete Input; }

TGlideIO* TGlideView::IO() {
  if (!fInput) {
    fInput.reset(new TIEViewInput(*this));
    fInput->IO.SetAttachedView(this);
  }
  return &fInput->IO;
}

TGlideView::TIELoadResult TGlideView::LoadPicture(const std::string& FileName) {
  TGlideIO& io = *IO();
  TIEViewInput& input = *fInput;
  input.Stage.FreeImage(true);
  // The new picture is stored where the old one is; a picture bound for a
  // TBitmap (LegacyBitmap) is decoded in memory first, in the reader's format.
  input.Stage.SetLocation(fIEBitmap->Location() == ieTBitmap ? ieMemory : fIEBitmap->Location());
  input.Replaced = false;

  struct TRestore {
    TGlideView& View;
    TIEViewInput& Input;
    bool AsyncMode;
    ~TRestore() {
      Input.IO.AsyncMode = AsyncMode;
      Input.IO.SetAttachedView(&View);
      // What a reader left before an exception never reaches the picture.
      Input.Stage.FreeImage(true);
    }
  } restore{*this, input, io.AsyncMode};
  io.AsyncMode = false;
  io.SetAttachedView(&input);

  // The window names a page by its "::N" suffix; a name without one is the
  // file's first image, not the page the file before was shown at.
  if (FileName.find("::") == std::string::npos) io.Params().SetImageIndex(0);
  TIELoadResult result;
  result.Loaded = io.LoadFromFile(FileName, true);
  result.PictureReplaced = input.Replaced;
  return result;
}

void TGlideView::AdoptLoadedPicture(TIEBitmap& Decoded, const TIOParams& Params,
                                    int32_t FullWidth, int32_t FullHeight, bool Prepared) {
  if (Decoded.IsEmpty()) return;
  IO()->Params().Assign(Params);
  if (OnPreparePicture && !Prepared) OnPreparePicture(Decoded, IO()->Params());
  PrepareForStorage(Decoded, fIEBitmap->Location());
  fIEBitmap->Swap(Decoded);
  Decoded.FreeImage(true);
  const bool standIn = FullWidth > 0 && FullHeight > 0 &&
                       (FullWidth != fIEBitmap->Width() || FullHeight != fIEBitmap->Height());
  fStandInWidth = standIn ? FullWidth : 0;
  fStandInHeight = standIn ? FullHeight : 0;
  fStandInOwnWidth = fIEBitmap->Width();
  fStandInOwnHeight = fIEBitmap->Height();
  // The same sequence a load's own update runs.
  IOUpdateView();
  IOImageChanged();
  IOClearModified();
}

bool TGlideView::ReplaceStandIn(TIEBitmap& Full) {
  if (!ShowsStandIn() || Full.Width() != fStandInWidth || Full.Height() != fStandInHeight)
    return false;
  // The stand-in was drawn stretched; the full picture is drawn as it is.
  PrepareForStorage(Full, fIEBitmap->Location());
  fIEBitmap->Swap(Full);
  Full.FreeImage(true);
  fStandInWidth = fStandInHeight = 0;
  // The geometry is that of this picture already: only the drawing changes.
  RepaintAll();
  return true;
}
