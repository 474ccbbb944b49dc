// The two third-party GIF suites against their expected frames: every frame
// that the suite lists is loaded as "file::N" and compared with its reference
// pixels; files the suite expects no frame from must fail to load.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "support/core/corpus.h"
#include "support/core/rgba_reference.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGifCorpus = CorpusDir() / "gif";

using RgbaImage = TRgbaImage;

bool ReadRgba(const fs::path& file, int Width, int Height, RgbaImage& out) {
  std::ifstream in(file, std::ios::binary);
  out.Width = Width;
  out.Height = Height;
  out.Pixels.assign(static_cast<size_t>(Width) * Height * 4, 0);
  in.read(reinterpret_cast<char*>(out.Pixels.data()), static_cast<std::streamsize>(out.Pixels.size()));
  return in.gcount() == static_cast<std::streamsize>(out.Pixels.size());
}

// Compares what the viewer shows with a reference frame of the logical
// screen. An animation is composed at the screen size; a file of one image
// shows that image at its own size, placed at its position on the screen,
// and the rest of the screen must be transparent in the reference.
// Returns the first difference, or an empty string.
std::string Compare(TIEBitmap& b, const TIOParams& p, const RgbaImage& ref) {
  const bool single = p.ImageCount() == 1;
  const int ox = single ? p.GIF_XPos : 0, oy = single ? p.GIF_YPos : 0;
  if (!single && (b.Width() != ref.Width || b.Height() != ref.Height))
    return "size " + std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + ", reference " +
           std::to_string(ref.Width) + "x" + std::to_string(ref.Height);
  for (int y = 0; y < ref.Height; ++y)
    for (int x = 0; x < ref.Width; ++x) {
      const uint8_t* r = &ref.Pixels[(static_cast<size_t>(y) * ref.Width + x) * 4];
      const int bx = x - ox, by = y - oy;
      const bool inside = bx >= 0 && by >= 0 && bx < b.Width() && by < b.Height();
      std::ostringstream at;
      at << "pixel " << x << "," << y << ": ";
      if (!inside) {
        if (r[3] != 0) return at.str() + "outside the image but opaque in the reference";
        continue;
      }
      const uint8_t a = b.HasAlphaChannel() ? b.AlphaChannel()->GetPixels_ie8(bx, by) : 255;
      if (a != r[3]) return at.str() + "alpha " + std::to_string(a) + ", reference " + std::to_string(r[3]);
      if (a == 0) continue;
      const TRGB c = b.GetPixels(bx, by);
      if (c.r != r[0] || c.g != r[1] || c.b != r[2]) {
        at << "rgb " << int(c.r) << "," << int(c.g) << "," << int(c.b) << ", reference " << int(r[0])
           << "," << int(r[1]) << "," << int(r[2]);
        return at.str();
      }
    }
  return "";
}

using Conf = std::map<std::string, std::map<std::string, std::string>>;

Conf ReadConf(const fs::path& file) {
  Conf conf;
  std::ifstream in(file);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) {
      const size_t bare = line.find(" =");
      if (bare != std::string::npos) conf[section][line.substr(0, bare)] = "";
      continue;
    }
    conf[section][line.substr(0, eq)] = line.substr(eq + 3);
  }
  return conf;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// Files where the viewer deliberately differs from the suite, and why.
const std::map<std::string, const char*> kDeviations = {
    // An image of no pixels, or a file without any image: the viewer has no
    // picture to show and says so, where the suite expects a transparent screen.
    {"image-zero-width", "no pixels"},
    {"image-zero-height", "no pixels"},
    {"image-zero-size", "no pixels"},
    {"no-data", "no image"},
    // Indices beyond the colour table show black instead of failing the file.
    {"invalid-colors", "out-of-table indices"},
    // Plain text blocks are not drawn; the image that follows is shown.
    {"plain-text", "plain text"},
};

// The suite's frames are what a player shows: images with no delay run into
// the next one and appear together. Here "::N" is image N composed over the
// images before it, so the suite's frame k is the image that closes the k-th
// run (the k-th image with a delay, or the last). Files the suite calls
// "force-animation" show every image as a frame of its own.
std::vector<int> FrameImages(const fs::path& Gif, bool EveryImage) {
  TGlideIO io;
  std::vector<int> out;
  if (!io.LoadFromFile(Gif.string(), true)) return out;
  const int count = io.Params().ImageCount();
  for (int i = 0; i < count; ++i) {
    if (!io.LoadFromFile(Gif.string() + "::" + std::to_string(i), true)) break;
    if (EveryImage || io.Params().GIF_DelayTime > 0 || i == count - 1) out.push_back(i);
  }
  return out;
}

TEST(GifCorpus, PygifSuiteFramesMatchTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("gif/pygif-test-suite");
  const fs::path dir = kGifCorpus / "pygif-test-suite";
  std::ifstream list(dir / "TESTS");
  std::string name;
  int frames = 0, failures = 0;
  while (std::getline(list, name)) {
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    const Conf conf = ReadConf(dir / (name + ".conf"));
    const auto& cfg = conf.at("config");
    const fs::path gif = dir / cfg.at("input");
    const std::vector<std::string> expected = Split(cfg.count("frames") ? cfg.at("frames") : "");
    if (kDeviations.count(name)) continue;
    TGlideIO io;
    if (expected.empty()) {
      EXPECT_FALSE(io.LoadFromFile(gif.string(), true)) << "the suite expects no frame";
      EXPECT_FALSE(io.LastError().empty());
      ++failures;
      continue;
    }
    const int width = std::stoi(cfg.at("width")), height = std::stoi(cfg.at("height"));
    const std::vector<int> images = FrameImages(gif, cfg.at("force-animation") == "yes");
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& frame = conf.at(expected[i]);
      RgbaImage ref;
      if (frame.count("pixels"))
        ASSERT_TRUE(ReadRgba(dir / frame.at("pixels"), width, height, ref));
      else
        ASSERT_TRUE(ReadReferencePng(dir / frame.at("image"), ref));
      ASSERT_TRUE(io.LoadFromFile(gif.string() + "::" + std::to_string(images[i]), true))
          << "frame " << i << ": " << io.LastError();
      EXPECT_EQ(Compare(*io.IEBitmap(), io.Params(), ref), "") << "frame " << i;
      if (frame.count("delay")) {
        EXPECT_EQ(io.Params().GIF_DelayTime, std::stoi(frame.at("delay")));
      }
      ++frames;
    }
    const TIOParams& p = io.Params();
    EXPECT_EQ(p.GIF_Version, cfg.at("version"));
    EXPECT_EQ(p.GIF_WinWidth, width);
    EXPECT_EQ(p.GIF_WinHeight, height);
    EXPECT_EQ(p.ImageCount() >= static_cast<int>(expected.size()), true);
    const std::string loop = cfg.at("loop-count");
    // The suite loops "force-animation" files without a looping block.
    if (cfg.at("force-animation") != "yes" && loop != "0") {
      EXPECT_EQ(p.GIF_LoopCount, loop == "infinite" ? 0 : std::stoi(loop));
    }
  }
  EXPECT_GT(frames, 80);
  EXPECT_GT(failures, 5);
}

TEST(GifCorpus, PeterdnSuiteFramesMatchTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("gif/peterdn-gif-test-suite");
  const fs::path dir = kGifCorpus / "peterdn-gif-test-suite" / "gifs";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".gif") continue;
    const std::string stem = entry.path().stem().string();
    SCOPED_TRACE(stem);
    std::vector<fs::path> refs;
    if (fs::exists(dir / "frames" / (stem + ".png")))
      refs.push_back(dir / "frames" / (stem + ".png"));
    for (int i = 0; fs::exists(dir / "frames" / (stem + "-" + std::to_string(i) + ".png")); ++i)
      refs.push_back(dir / "frames" / (stem + "-" + std::to_string(i) + ".png"));
    ASSERT_FALSE(refs.empty());
    TGlideIO io;
    for (size_t i = 0; i < refs.size(); ++i) {
      RgbaImage ref;
      ASSERT_TRUE(ReadReferencePng(refs[i], ref));
      ASSERT_TRUE(io.LoadFromFile(entry.path().string() + "::" + std::to_string(i), true))
          << io.LastError();
      EXPECT_EQ(Compare(*io.IEBitmap(), io.Params(), ref), "") << "frame " << i;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

}  // namespace
