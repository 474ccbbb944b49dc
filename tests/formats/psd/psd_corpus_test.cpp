// The third-party Photoshop documents: the good ones show their merged image
// (checksums of pixels that match an independent decoder's), the damaged ones
// fail or show what they hold, and none crashes or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "support/core/corpus.h"

namespace fs = std::filesystem;

namespace {

// FNV-1a over the pixels as the viewer shows them: red, green, blue and the
// alpha (255 without an alpha channel).
uint32_t PixelHash(TIEBitmap& b) {
  uint32_t h = 2166136261u;
  auto add = [&h](uint8_t v) { h = (h ^ v) * 16777619u; };
  const bool alpha = b.HasAlphaChannel();
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB p = b.GetPixels(x, y);
      add(p.r), add(p.g), add(p.b), add(alpha ? b.GetAlpha(x, y) : 255);
    }
  return h;
}

struct CorpusCase {
  const char* File;
  bool Loads;
  int Width, Height;
  uint32_t Hash;  // of the pixels an independent decoder gives for the file
};

const CorpusCase kCases[] = {
    {"hopper.psd", true, 128, 128, 0xe8aa87e1u},
    {"hopper_merged.psd", true, 128, 128, 0xe8aa87e1u},
    {"rgba.psd", true, 100, 100, 0x9dfe73a5u},
    {"five_channels.psd", true, 1, 1, 0xc68e2893u},
    {"negative_layer_count.psd", true, 100, 100, 0xf09e5245u},
    {"negative_top_left_layer.psd", true, 100, 100, 0x4809865du},
    // Claims more merged data than the file holds.
    {"combined_larger_than_size.psd", false, 0, 0, 0},
    // Compression 4 and beyond, which no writer uses.
    {"timeout-1ee28a249896e05b83840ae8140622de8e648ba9.psd", false, 0, 0, 0},
};

TEST(PsdCorpus, MergedImagesMatchTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("psd");
  for (const CorpusCase& c : kCases) {
    SCOPED_TRACE(c.File);
    TGlideIO io;
    const bool ok = io.LoadFromFile((CorpusDir() / "psd/pillow" / c.File).string(), true);
    EXPECT_EQ(ok, c.Loads) << io.LastError();
    if (!ok) {
      EXPECT_FALSE(io.LastError().empty());
      continue;
    }
    TIEBitmap& b = *io.IEBitmap();
    EXPECT_EQ(b.Width(), c.Width);
    EXPECT_EQ(b.Height(), c.Height);
    EXPECT_EQ(PixelHash(b), c.Hash);
  }
}

TEST(PsdCorpus, EveryFileLoadsOrFailsCleanly) {
  GS_SKIP_WITHOUT_CORPUS("psd");
  for (const auto& e : fs::directory_iterator(CorpusDir() / "psd/pillow")) {
    if (e.path().extension() != ".psd") continue;
    SCOPED_TRACE(e.path().string());
    for (bool native : {false, true}) {
      TGlideIO io;
      io.Params().NativePixelFormat = native;
      const bool ok = io.LoadFromFile(e.path().string(), true);
      EXPECT_EQ(ok, !io.Aborting());
      if (!ok) {
        EXPECT_FALSE(io.LastError().empty());
      } else {
        EXPECT_EQ(io.Params().FileType, ioPSD);
      }
    }
  }
}

}  // namespace
