#pragma once
// What the input component needs of the view it is attached to. The view
// implements it; the input component knows the view only through it, so io/
// does not depend on view/.
#include <functional>

class TIEBitmap;

class TIEIOViewLink {
 public:
  virtual ~TIEIOViewLink() = default;

  // The buffer that loads fill: the view's picture (its current layer's bitmap),
  // or nullptr when that layer holds none.
  virtual TIEBitmap* IOTargetBitmap() = 0;
  // The view's own update after a load: update reason ieurIO, then Update.
  virtual void IOUpdateView() = 0;
  // Reports a new picture (image change with change source 0); lifts a
  // suspended auto-fit. Called right after IOUpdateView.
  virtual void IOImageChanged() = 0;
  // Clears the view's modified flag (the view holds a single layer).
  virtual void IOClearModified() {}
  // Job notifications (work kind as TIEIOWorkType); the view raises its
  // load events from here.
  virtual void IOStartWork(int /*Kind*/) {}
  virtual void IOFinishWork(int /*Kind*/) {}
  // Whether the view loads its pictures asynchronously; loads then run on a
  // worker thread of the input component.
  virtual bool IOAsyncLoading() { return false; }
  // Runs Task on the view's (window) thread; used by asynchronous loads.
  virtual void PostToViewThread(std::function<void()> Task) = 0;
};
