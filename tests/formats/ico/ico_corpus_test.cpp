// The third-party icons: the entry the viewer shows decodes to the suite's
// reference picture, and every file, the damaged ones too, loads or fails
// cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "load/loaders.h"
#include "support/core/corpus.h"
#include "support/core/rgba_reference.h"

namespace fs = std::filesystem;

namespace {

const fs::path kIcoCorpus = CorpusDir() / "ico" / "image-rs";

// The reference picture is found by adding ".png" to the whole icon name: smile.ico is compared
// with reference/images/smile.ico.png.
struct ReferenceCase {
  const char* File;   // under images/images
  const char* Entry;  // the "::N" suffix: the suite's reference shows that entry
  bool Png;           // the entry is PNG-compressed
};

// Entry numbers count from 0, so "::5" asks for the sixth entry; an empty suffix loads the plain
// path.
const ReferenceCase kCases[] = {
    {"bmp-24bpp-mask.ico", "", false},
    {"bmp-32bpp-alpha.ico", "", false},
    {"smile.ico", "", false},
    {"multiple_entries_with_different_bit_depth.ico", "::5", false},
    {"two-entry-order-test.ico", "::0", false},
    {"png-32bpp-alpha.ico", "", true},
    {"png_l8.ico", "", true},
    {"png_rgb8.ico", "", true},
    {"lenient-bpp.ico", "", true},
};

TEST(IcoCorpus, EntriesDecodeToTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("ico");
  // The table may hold a PNG entry whose Load is null, so finding the entry is not enough.
  const TIELoader* png = IEFindLoader(ioPNG);
  const bool havePng = png && png->Load;
  int skipped = 0;
  for (const ReferenceCase& c : kCases) {
    SCOPED_TRACE(c.File);
    if (c.Png && !havePng) {
      ++skipped;
      continue;
    }
    TRgbaImage ref;
    ASSERT_TRUE(ReadReferencePng(
        kIcoCorpus / "reference" / "images" / (std::string(c.File) + ".png"), ref));
    TGlideIO io;
    const std::string name = (kIcoCorpus / "images" / "images" / c.File).string() + c.Entry;
    ASSERT_TRUE(io.LoadFromFile(name, true)) << io.LastError();
    EXPECT_EQ(io.Params().FileType, ioICO);
    EXPECT_EQ(CompareRgba(ToRgba(*io.IEBitmap()), ref), "");
  }
  // Skipping only after the loop lets the entries that need no PNG reader be compared first.
  if (skipped) GTEST_SKIP() << skipped << " PNG-compressed icons wait for the PNG reader";
}

TEST(IcoCorpus, EveryFileLoadsOrFailsCleanly) {
  GS_SKIP_WITHOUT_CORPUS("ico");
  std::vector<fs::path> files;
  // The extension is compared with its case, so only names ending in lower-case ".ico" are taken.
  for (const auto& e : fs::recursive_directory_iterator(kIcoCorpus))
    if (e.is_regular_file() && e.path().extension() == ".ico") files.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes runs go through the files alike.
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 15u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    // Both settings are tried with a new object each time, so no state carries over from one load
    // to the next.
    for (bool native : {false, true}) {
      TGlideIO io;
      io.Params().NativePixelFormat = native;
      const bool ok = io.LoadFromFile(f.string(), true);
      // The result and the abort flag must agree: success leaves the flag clear, and failure sets
      // it and gives a reason.
      EXPECT_EQ(ok, !io.Aborting());
      if (!ok) {
        EXPECT_FALSE(io.LastError().empty());
      }
    }
  }
}

}  // namespace
