// glidescale-tool render FILE OUT.ppm --size WxH [--zoom PCT | --fit MODE]
//                        [--origin X,Y] [--background RRGGBB] [--filter NAME|none]
//                        [--stored]
//
// Makes a view whose control is W x H on the core's headless host (its scroll
// bars take room as the window's do), loads FILE into it as the open command
// does, applies the zoom or the fit and the origin, paints the whole client
// area and writes the back buffer, which has the client's size, as binary PPM.
#include "tools/glidescale-tool/cmd_render.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/platform.h"
#include "load/glideio.h"
#include "tools/glidescale-tool/load.h"
#include "view/glideview.h"
#include "view/headlessviewhost.h"

const char kRenderArguments[] =
    "FILE OUT.ppm --size WxH [--zoom PCT | --fit auto|fit|width|height] [--origin X,Y] "
    "[--background RRGGBB] [--filter NAME|none] [--stored]";

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Large enough for any screen; the back buffer stays below a gigabyte.
constexpr int32_t kMaxSide = 16384;

enum class TFit { None, Auto, Fit, Width, Height };

struct TRenderOptions {
  std::string File;
  std::string Out;
  int32_t Width = 0;
  int32_t Height = 0;
  std::optional<double> Zoom;
  TFit Fit = TFit::None;
  std::optional<std::pair<int32_t, int32_t>> Origin;
  TColor Background = platform::kDefaultButtonFace;
  // Unset: the window's quality zoom. rfNone: nearest pixels at every zoom.
  std::optional<TResampleFilter> Filter;
  // The stored pixels, not turned upright nor colour-managed as the window shows them.
  bool Stored = false;
};

// The resampling filters by name, as --filter takes them.
constexpr struct {
  const char* Name;
  TResampleFilter Filter;
} kFilterNames[] = {
    {"none", rfNone},           {"triangle", rfTriangle},     {"hermite", rfHermite},
    {"bell", rfBell},           {"bspline", rfBSpline},       {"lanczos3", rfLanczos3},
    {"mitchell", rfMitchell},   {"nearest", rfNearest},       {"linear", rfLinear},
    {"fastlinear", rfFastLinear}, {"bilinear", rfBilinear},   {"bicubic", rfBicubic},
    {"projectbw", rfProjectBW}, {"projectwb", rfProjectWB},
};

bool ParseFilter(const std::string& Text, TResampleFilter& Value) {
  for (const auto& f : kFilterNames)
    if (Text == f.Name) {
      Value = f.Filter;
      return true;
    }
  return false;
}

bool ParseInt(const std::string& Text, int64_t Low, int64_t High, int32_t& Value) {
  if (Text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(Text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < Low || v > High) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

// "A<sep>B" into two integers.
bool ParsePair(const std::string& Text, char Separator, int64_t Low, int64_t High, int32_t& A,
               int32_t& B) {
  const size_t at = Text.find(Separator);
  return at != std::string::npos && ParseInt(Text.substr(0, at), Low, High, A) &&
         ParseInt(Text.substr(at + 1), Low, High, B);
}

bool ParseZoom(const std::string& Text, double& Value) {
  if (Text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(Text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || v <= 0) return false;
  Value = v;
  return true;
}

bool ParseColour(const std::string& Text, TColor& Value) {
  if (Text.size() != 6) return false;
  for (char c : Text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  const unsigned long rgb = std::strtoul(Text.c_str(), nullptr, 16);
  Value = RGBColor(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
  return true;
}

bool ParseFit(const std::string& Text, TFit& Value) {
  const struct {
    const char* Name;
    TFit Fit;
  } kModes[] = {
      {"auto", TFit::Auto}, {"fit", TFit::Fit}, {"width", TFit::Width}, {"height", TFit::Height}};
  for (const auto& m : kModes)
    if (Text == m.Name) {
      Value = m.Fit;
      return true;
    }
  return false;
}

// False with the reason in Error on any usage error.
bool ParseArgs(const std::vector<std::string>& Args, TRenderOptions& O, std::string& Error) {
  std::vector<std::string> positional;
  bool haveSize = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    std::string name = Args[i], value;
    if (name.rfind("--", 0) != 0) {
      positional.push_back(name);
      continue;
    }
    if (name == "--stored") {
      O.Stored = true;
      continue;
    }
    // Both "--name value" and "--name=value".
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (i + 1 < Args.size()) {
      value = Args[++i];
    } else {
      Error = name + " needs a value";
      return false;
    }
    if (name == "--size") {
      if (!ParsePair(value, 'x', 1, kMaxSide, O.Width, O.Height)) {
        Error = "--size wants WxH, each from 1 to " + std::to_string(kMaxSide);
        return false;
      }
      haveSize = true;
    } else if (name == "--zoom") {
      double z;
      if (!ParseZoom(value, z)) {
        Error = "--zoom wants a percentage above 0";
        return false;
      }
      O.Zoom = z;
    } else if (name == "--fit") {
      if (!ParseFit(value, O.Fit)) {
        Error = "--fit wants auto, fit, width or height";
        return false;
      }
    } else if (name == "--origin") {
      int32_t x, y;
      if (!ParsePair(value, ',', INT32_MIN, INT32_MAX, x, y)) {
        Error = "--origin wants X,Y";
        return false;
      }
      O.Origin = std::make_pair(x, y);
    } else if (name == "--background") {
      if (!ParseColour(value, O.Background)) {
        Error = "--background wants six hexadecimal digits, RRGGBB";
        return false;
      }
    } else if (name == "--filter") {
      TResampleFilter f;
      if (!ParseFilter(value, f)) {
        Error = "--filter wants none, triangle, hermite, bell, bspline, lanczos3, mitchell, "
                "nearest, linear, fastlinear, bilinear, bicubic, projectbw or projectwb";
        return false;
      }
      O.Filter = f;
    } else {
      Error = "unknown option " + name;
      return false;
    }
  }
  if (positional.size() != 2) {
    Error = "wants FILE and OUT.ppm";
    return false;
  }
  if (!haveSize) {
    Error = "--size is required";
    return false;
  }
  if (O.Zoom && O.Fit != TFit::None) {
    Error = "--zoom and --fit exclude each other";
    return false;
  }
  O.File = positional[0];
  O.Out = positional[1];
  return true;
}

// Binary PPM of an ie24RGB bitmap (rows blue, green, red become red, green, blue).
bool WritePPM(TIEBitmap& Bitmap, const std::string& Path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(Path.c_str(), "wb"), &std::fclose);
  if (!f) {
    ToolFail(Path, std::strerror(errno));
    return false;
  }
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  std::fprintf(f.get(), "P6\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(3 * size_t(w));
  bool ok = true;
  for (int32_t y = 0; y < h && ok; ++y) {
    const uint8_t* s = Bitmap.GetScanline(y);
    for (size_t i = 0; i < size_t(w); ++i) {
      row[3 * i] = s[3 * i + 2];
      row[3 * i + 1] = s[3 * i + 1];
      row[3 * i + 2] = s[3 * i];
    }
    ok = std::fwrite(row.data(), 1, row.size(), f.get()) == row.size();
  }
  if (!ok || std::fflush(f.get()) != 0) {
    ToolFail(Path, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int RunRenderCommand(const std::vector<std::string>& Args) {
  TRenderOptions o;
  std::string error;
  if (!ParseArgs(Args, o, error)) {
    std::fprintf(stderr, "glidescale-tool render: %s\nusage: glidescale-tool render %s\n",
                 error.c_str(), kRenderArguments);
    return kUsage;
  }

  TToolView tool(o.Width, o.Height);
  tool.SetAsShown(!o.Stored);
  TIEHeadlessViewHost& host = tool.Host();
  TGlideView& view = tool.View();
  view.SetBackground(o.Background);
  if (!o.Filter)
    view.SetQualityZoom(true);
  else
    view.SetZoomFilter(*o.Filter);

  // The open command: the load into the view's picture, then the view's update.
  const bool loaded = tool.Load(o.File);
  // A reader that gave up after allocating left what it could read, which the
  // window would show; without that there is nothing to show.
  if (!tool.HasPicture()) return kFailed;
  view.Update();

  switch (o.Fit) {
    case TFit::None:
      if (o.Zoom) view.SetZoom(*o.Zoom);
      break;
    case TFit::Auto:
      view.SetAutoShrink(true);
      view.Update();
      break;
    case TFit::Fit:
      view.Fit(true, 0);
      break;
    case TFit::Width:
      view.FitToWidth();
      break;
    case TFit::Height:
      view.FitToHeight();
      break;
  }
  if (o.Origin) view.SetViewXY(o.Origin->first, o.Origin->second);
  // The still frame the window shows once the stability countdown has run.
  for (int32_t i = 0; i <= view.DelayZoomTime() && view.ViewStable() > 0; ++i)
    view.StabilityTick(true);

  const int32_t cw = host.ClientWidth(), ch = host.ClientHeight();
  view.Paint(TRect{0, 0, cw, ch});
  TIEBitmap* buffer = view.BackBuffer();
  if (!buffer->IsSize(cw, ch, ie24RGB)) {
    ToolFail(o.Out, "the picture could not be drawn at this size");
    return kFailed;
  }
  if (!WritePPM(*buffer, o.Out)) return kFailed;
  return loaded ? kOk : kFailed;
}
