// The third-party QOI files decode exactly to the format's reference decoder's
// pictures. qoiconv rather than the suites' PNGs: one of those (Pillow's
// pil123rgba) is only similar to its QOI file, not equal.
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

TEST(QoiCorpus, FilesDecodeToTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("qoi");
  gstest::TTestFolder folder("gs_qoi_");
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / "qoi")) {
    if (e.path().extension() != ".qoi") continue;
    SCOPED_TRACE(e.path().string());
    TRgbaImage ref;
    if (!ReferenceFromTool("qoiconv " + ShellQuote(e.path().string()),
                                  folder.Path("ref.png"), ref)) {
      // A file the reference decoder refuses still must not harm the reader.
      TGlideIO io;
      io.LoadFromFile(e.path().string(), false);
      continue;
    }
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile(e.path().string(), false)) << io.LastError();
    EXPECT_EQ(io.Params().FileType, ioQOI);
    EXPECT_EQ(CompareRgba(ToRgba(*io.IEBitmap()), ref), "");
    ++compared;
  }
  EXPECT_GE(compared, 18);
}

}  // namespace
