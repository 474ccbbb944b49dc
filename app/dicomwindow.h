#pragma once
// Window and level of gray DICOM pictures in the window: a drag with the right
// button moves the window (horizontally its width, vertically its centre), as
// reading-room viewers do; a key goes back to the file's window; O shows or
// hides the overlay planes. The reader applies the window (the parameters'
// override), so every frame of a cine loop keeps the window the user chose.
#include <QPoint>
#include <QString>
#include <functional>

class TGlideView;
class TIOParams;

class TDicomWindowing {
 public:
  // Reload shows the current picture again through the view (the same file
  // and frame); true when it loaded.
  TDicomWindowing(TGlideView& View, std::function<bool()> Reload);

  // Before a load of Path: a window chosen for another file does not follow
  // the user to this one.
  void BeforeLoad(const QString& Path);
  // After a load: whether the picture has a window, and which.
  void Loaded(const QString& Path);

  bool HasWindow() const { return fHasWindow; }
  double Center() const { return fCenter; }
  double Width() const { return fWidth; }
  // "C 40 W 400" while the picture has a window, else empty.
  QString StatusText() const;

  // A right-button drag: Begin at the press (false when there is no window
  // to move), then the offset from the press point, in view pixels.
  bool BeginDrag();
  void DragBy(QPoint Offset);
  void EndDrag() { fDragging = false; }
  bool Dragging() const { return fDragging; }

  // Back to the file's window; false when there was nothing to reset.
  bool Reset();
  // Overlays on or off; false when the picture is no DICOM picture.
  bool ToggleOverlays();

  // Values a drag of one view pixel moves the window by.
  double Step() const;

 private:
  void Apply(double Center, double Width);
  TIOParams& Params() const;

  TGlideView& fView;
  std::function<bool()> fReload;
  QString fFile;  // the file (without "::N") the override belongs to
  bool fHasWindow = false;
  double fCenter = 0, fWidth = 0;
  double fFileCenter = 0, fFileWidth = 0;
  bool fDragging = false;
  double fDragCenter = 0, fDragWidth = 0;
};
