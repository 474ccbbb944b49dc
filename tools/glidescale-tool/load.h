#pragma once
// The tool's one way of loading a picture, shared by all its commands: the
// window's open command, without the window. The picture goes through the
// view's input component into the view's TBitmap storage, so what a command
// reports or writes is what the viewer shows, pixel format included.
#include <cstdint>
#include <string>

#include "view/glideview.h"
#include "view/headlessviewhost.h"

class TToolView {
 public:
  // A view whose control is Width x Height on the headless host.
  TToolView(int32_t Width, int32_t Height);
  TToolView(const TToolView&) = delete;
  TToolView& operator=(const TToolView&) = delete;

  // Loads File as the open command does. A failure goes to standard error with
  // its reason, as the window would put it in its message. True only for a
  // complete load; HasPicture() tells whether the view now shows something of
  // the file (a reader that stopped on bad data leaves what it read).
  bool Load(const std::string& File);
  // Whether loads turn the picture upright and convert its colours to an
  // sRGB display, as the window does; off by default, so that a load keeps
  // the pixels the file stores.
  void SetAsShown(bool Value);
  bool HasPicture() const { return fResult.PictureReplaced; }

  TIEHeadlessViewHost& Host() { return fHost; }
  TGlideView& View() { return fView; }

 private:
  TIEHeadlessViewHost fHost;
  TGlideView fView;
  TGlideView::TIELoadResult fResult;
};

// "glidescale-tool: Subject: Reason" on standard error.
void ToolFail(const std::string& Subject, const std::string& Reason);
