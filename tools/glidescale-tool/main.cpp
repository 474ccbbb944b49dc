// glidescale-tool: the viewer's loading machinery without a window, for
// scripts and for checking files by hand.
//
//   glidescale-tool info FILE [--view]   what the viewer's open command makes of FILE
//   glidescale-tool render FILE OUT.ppm --size WxH ...   what the window shows
//
// Output is key=value lines on standard output. Exit status: 0 success, 1 the
// load failed (the reason on standard error), 2 usage error. Each command is
// one row of the table below.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "load/fileformats.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "tools/glidescale-tool/cmd_decode.h"
#include "tools/glidescale-tool/cmd_render.h"
#include "tools/glidescale-tool/load.h"

namespace {

constexpr int kOk = 0;
constexpr int kLoadFailed = 1;
constexpr int kUsage = 2;

using TArgs = std::vector<std::string>;
// The ArgCount of a command that checks its own arguments.
constexpr size_t kAnyArgs = static_cast<size_t>(-1);

struct TCommand {
  const char* Name;
  const char* Arguments;
  const char* Help;
  size_t ArgCount;
  int (*Run)(const TArgs& Args);
};

// FILE with an optional --view after it; false when Args are anything else.
bool FileAndView(const TArgs& Args, size_t Files, bool& View) {
  View = Args.size() == Files + 1 && Args.back() == "--view";
  return Args.size() == Files + (View ? 1 : 0);
}

int RunInfo(const TArgs& Args) {
  bool asShown = false;
  if (!FileAndView(Args, 1, asShown)) {
    std::fprintf(stderr, "usage: glidescale-tool info FILE [--view]\n");
    return kUsage;
  }
  const std::string& file = Args[0];
  TToolView tool(707, 437);
  tool.SetAsShown(asShown);
  const bool ok = tool.Load(file);
  TGlideIO& io = *tool.View().IO();
  TIOParams& p = io.Params();
  TIEBitmap* b = tool.View().IEBitmap();
  const TIEFileFormatInfo* info = FormatInfoByType(p.FileType);
  std::printf("type=%s\n", info ? info->FullName.c_str() : "");
  // What the window shows: also the part a damaged file gave.
  if (tool.HasPicture()) {
    std::printf("width=%d\n", b->Width());
    std::printf("height=%d\n", b->Height());
    std::printf("pixelformat=%s\n", IEPixelFormatName(b->PixelFormat()));
    std::printf("alpha=%s\n", b->HasAlphaChannel() ? "yes" : "no");
    std::printf("bitspersample=%d\n", p.BitsPerSample);
    std::printf("samplesperpixel=%d\n", p.SamplesPerPixel);
    std::printf("dpix=%d\n", p.DpiX());
    std::printf("dpiy=%d\n", p.DpiY());
    std::printf("imagecount=%d\n", p.ImageCount());
  }
  std::printf("aborted=%s\n", io.Aborting() ? "yes" : "no");
  return ok ? kOk : kLoadFailed;
}

const TCommand kCommands[] = {
    {"info", "FILE [--view]",
     "load FILE as the viewer does and describe the picture (stored pixels; --view: upright "
     "and colour-managed, as shown)",
     kAnyArgs, RunInfo},
    {"decode", "FILE OUT.pam [--view]",
     "load FILE as the viewer does and write it as PAM (stored pixels; --view: as shown)",
     kAnyArgs, RunDecode},
    {"render", kRenderArguments, "draw FILE as the view shows it and write it as PPM", kAnyArgs,
     RunRenderCommand},
};

void Usage(FILE* To) {
  std::fprintf(To, "usage: glidescale-tool COMMAND ARGUMENTS\n\ncommands:\n");
  for (const TCommand& c : kCommands)
    std::fprintf(To, "  %s %s\n      %s\n", c.Name, c.Arguments, c.Help);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
    Usage(stdout);
    return kOk;
  }
  if (argc < 2) {
    Usage(stderr);
    return kUsage;
  }
  for (const TCommand& c : kCommands) {
    if (std::strcmp(argv[1], c.Name) != 0) continue;
    const TArgs args(argv + 2, argv + argc);
    if (c.ArgCount != kAnyArgs && args.size() != c.ArgCount) {
      std::fprintf(stderr, "usage: glidescale-tool %s %s\n", c.Name, c.Arguments);
      return kUsage;
    }
    return c.Run(args);
  }
  std::fprintf(stderr, "glidescale-tool: unknown command \"%s\"\n", argv[1]);
  Usage(stderr);
  return kUsage;
}
