/*
 * Builds and tears down the view and turns outside signals into calls of Update, which brings the
 * geometry into line. Size changes, released locks, the end of loading and the input component all
 * lead there. Loading and destruction are flags that the size notifications check first, so
 * neither state runs the normal resize path.
 */
#include "view/glideview.h"

TGlideView::TGlideView(TIEViewHost& Host)
    : fHost(Host), fIEBitmap(std::make_unique<TIEBitmap>(1, 1, ie24RGB)) {
  fPaint.DrawSelTimer = NewDrawSelTimer();
}

TGlideView::~TGlideView() {
  // From here on SizeChanged and ParentLayoutEnded return at once, should the host still call them
  // during teardown.
  fDestroying = true;
  // Handlers belong to the owner, which may already be half gone.
  OnViewChanging = nullptr;
  OnViewChange = nullptr;
  OnResize = nullptr;
  OnFinishSmoothTask = nullptr;
}

void TGlideView::SetLegacyBitmap(bool Value) {
  if (Value == fLegacyBitmap) return;
  fLegacyBitmap = Value;
  fIEBitmap->SetLocation(Value ? ieTBitmap : ieFile);
}

// --- component state ----------------------------------------------------------

void TGlideView::BeginLoading() { fLoading = true; }

void TGlideView::Loaded() {
  if (!fLoading) return;
  // Must precede Update, which does nothing while the view is loading.
  fLoading = false;
  Update();
}

void TGlideView::RecreateStartPicture() {
  fIEBitmap->Allocate(fHost.ControlWidth(), fHost.ControlHeight(), ie24RGB, clWhite);
  Update();  // a no-op while loading; kept so that the design path matches a live change
  // Last, so that the blank start picture does not count as modified, whatever the steps above
  // did.
  fIEBitmap->SetModified(false);
}

// --- platform notifications -----------------------------------------------------

void TGlideView::SizeChanged(bool InParentLayout) {
  if (fDestroying) return;
  if (fLoading) {
    RecreateStartPicture();
    return;
  }
  // Several size changes within one layout pass thus raise OnResize once, from ParentLayoutEnded.
  if (InParentLayout)
    fResizePending = true;
  else
    DoResize();
  // A size change that Update itself caused (a scroll bar it showed or hid) is
  // handled by Update's own nested pass.
  if (!fGeo.IsUpdating) {
    fGeo.UpdateReason = ieurComponentStuffChanged;
    Update();
  }
}

void TGlideView::ParentLayoutEnded() {
  if (!fResizePending || fDestroying) return;
  // Cleared before the event, so that a layout pass started by the handler can set it again.
  fResizePending = false;
  DoResize();
}

// --- events -------------------------------------------------------------------

void TGlideView::DoResize() {
  if (OnResize) OnResize(this);
}

void TGlideView::DoViewChanging(int32_t Change, double NewValue) {
  if (OnViewChanging) OnViewChanging(this, Change, NewValue);
}

void TGlideView::DoViewChange(int32_t Change) {
  if (OnViewChange) OnViewChange(this, Change);
}

// --- locks --------------------------------------------------------------------

int32_t TGlideView::LockUpdate() { return ++fGeo.LockUpdate; }

// Only the step from 1 to 0 updates: after two locks, the first unlock returns 1 and the second
// updates. A surplus unlock returns 0 and does nothing.
int32_t TGlideView::UnlockUpdate() {
  if (fGeo.LockUpdate > 0) {
    --fGeo.LockUpdate;
    if (fGeo.LockUpdate == 0) Update();
  }
  return fGeo.LockUpdate;
}

int32_t TGlideView::LockPaint() { return ++fGeo.LockPaint; }

int32_t TGlideView::UnlockPaint() {
  if (fGeo.LockPaint > 0) {
    --fGeo.LockPaint;
    if (fGeo.LockPaint == 0) Update();
  }
  return fGeo.LockPaint;
}

int32_t TGlideView::NPUnlockPaint() {
  if (fGeo.LockPaint > 0) --fGeo.LockPaint;
  return fGeo.LockPaint;
}

// --- input component link -------------------------------------------------------

void TGlideView::IOUpdateView() {
  fGeo.UpdateReason = ieurIO;
  Update();
}

// Lets auto-fit act again in the next Update after a user zoom had suspended it.
void TGlideView::IOImageChanged() { fGeo.TempDisableAutoFit = false; }

void TGlideView::IOClearModified() { fIEBitmap->SetModified(false); }

void TGlideView::PostToViewThread(std::function<void()> Task) { fHost.PostTask(std::move(Task)); }
