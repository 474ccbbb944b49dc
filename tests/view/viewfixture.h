#pragma once
// A view on the fake host, with a log of the events it raises.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/core/fakeviewhost.h"
#include "view/glideview.h"

class ViewTest : public ::testing::Test {
 protected:
  explicit ViewTest(int32_t Width = 707, int32_t Height = 437) : host(Width, Height), view(host) {
    host.Attach(&view);
  }

  // Puts a white picture of the given size into the view and updates.
  void SetPicture(int32_t Width, int32_t Height, bool DoUpdate = true) {
    ASSERT_TRUE(view.IEBitmap()->Allocate(Width, Height, ie24RGB, clWhite));
    if (DoUpdate) view.Update();
  }

  static std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  }

  // Records every event as text: "changing <code> <value>", "change <code>",
  // "resize <zoom> <client w>x<client h>", "finish scroll|zoom".
  void RecordEvents() {
    view.OnViewChanging = [this](TGlideView*, int32_t Change, double Value) {
      log.push_back("changing " + std::to_string(Change) + " " + Num(Value));
    };
    view.OnViewChange = [this](TGlideView*, int32_t Change) {
      log.push_back("change " + std::to_string(Change));
    };
    view.OnResize = [this](TGlideView* v) {
      log.push_back("resize " + Num(v->Zoom()) + " " + std::to_string(host.ClientWidth()) + "x" +
                    std::to_string(host.ClientHeight()));
    };
    view.OnFinishSmoothTask = [this](TGlideView*, TIESmoothTask Task) {
      log.push_back(Task == iestZoom ? "finish zoom" : "finish scroll");
    };
  }

  // The entries of the log that start with Prefix.
  std::vector<std::string> Only(const std::string& Prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.rfind(Prefix, 0) == 0) out.push_back(e);
    return out;
  }

  TFakeViewHost host;
  TGlideView view;
  std::vector<std::string> log;
};
