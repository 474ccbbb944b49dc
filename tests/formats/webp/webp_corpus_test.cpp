// The third-party WebP files against dwebp, the format's reference decoder,
// within 2 levels; animations against the suites' pictures of their first
// frame; the fuzzers' and regression files fail cleanly or load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "support/core/corpus.h"
#include "support/core/reference_tool.h"
#include "support/core/rgba_reference.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

TEST(WebPCorpus, StillPicturesMatchTheReferenceDecoder) {
  GS_SKIP_WITHOUT_CORPUS("webp");
  gstest::TTestFolder folder("gs_webp_");
  // Counts files really compared; animations and files that dwebp refuses are left out.
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / "webp")) {
    if (e.path().extension() != ".webp") continue;
    SCOPED_TRACE(e.path().string());
    TGlideIO io;
    const bool ok = io.LoadFromFile(e.path().string(), false);
    if (ok && io.Params().ImageCount() > 1) continue;  // dwebp reads no animation
    TRgbaImage ref;
    // dwebp decides what is valid: if it gives no picture, our load must have failed too. The
    // command ends in -o because the output path is passed separately.
    if (!ReferenceFromTool("dwebp " + ShellQuote(e.path().string()) + " -o",
                           folder.Path("ref.png"), ref)) {
      EXPECT_FALSE(ok) << "dwebp refuses a file that loaded";
      continue;
    }
    // Checked after the reference exists, since a failed load is an error just for files dwebp can
    // read.
    ASSERT_TRUE(ok) << io.LastError();
    EXPECT_EQ(CompareRgba(ToRgba(*io.IEBitmap()), ref, 2), "");
    ++compared;
  }
  // A minimum keeps the test from passing when the folder is nearly empty or most files were
  // skipped.
  EXPECT_GE(compared, 25);
}

TEST(WebPCorpus, AnimationsGiveEveryFrame) {
  GS_SKIP_WITHOUT_CORPUS("webp");
  const struct {
    const char* File;
    int Frames;
    const char* FirstFrame;  // the suite's picture of frame 0, or nullptr
  } cases[] = {
      {"webp/image-rs/images/extended_images/anim.webp", 6,
       "webp/image-rs/reference/extended_images/anim.webp.png"},
      {"webp/pillow/iss634.webp", 42, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string file = (CorpusDir() / c.File).string();
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile(file, false)) << io.LastError();
    EXPECT_EQ(io.Params().ImageCount(), c.Frames);
    if (c.FirstFrame) {
      TRgbaImage ref;
      ASSERT_TRUE(ReadReferencePng(CorpusDir() / c.FirstFrame, ref));
      EXPECT_EQ(CompareRgba(ToRgba(*io.IEBitmap()), ref, 2), "");
    }
    // Frame 0 was loaded above without a suffix. The others are addressed as file::1 up to file::5
    // for the six-frame file, so the suffix counts from 0.
    for (int f = 1; f < c.Frames; ++f)
      ASSERT_TRUE(io.LoadFromFile(file + "::" + std::to_string(f), false)) << f << io.LastError();
  }
}

TEST(WebPCorpus, DamagedFilesFailCleanly) {
  GS_SKIP_WITHOUT_CORPUS("webp");
  int tried = 0;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / "webp/image-rs/fuzz-afl")) {
    if (!e.is_regular_file()) continue;
    TGlideIO io;
    // Either outcome is accepted, as some damaged files may still decode. A failure must leave an
    // error message, though, and a crash would end the test run.
    if (!io.LoadFromFile(e.path().string(), ioWEBP)) {
      EXPECT_FALSE(io.LastError().empty());
    }
    ++tried;
  }
  // Guards against a pass with few or no files tried.
  EXPECT_GE(tried, 40);
}

}  // namespace
