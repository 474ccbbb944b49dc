// The third-party PCX files decode to their reference pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "support/core/corpus.h"
#include "support/core/rgba_reference.h"

namespace fs = std::filesystem;

namespace {

// Each .pcx is paired with the .png of the same name beside it. A missing reference fails the test
// instead of skipping the file, and a failed ASSERT ends the whole walk.
TEST(PcxCorpus, FilesDecodeToTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("pcx");
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / "pcx")) {
    if (e.path().extension() != ".pcx") continue;
    SCOPED_TRACE(e.path().string());
    fs::path refFile = e.path();
    refFile.replace_extension(".png");
    TRgbaImage ref;
    ASSERT_TRUE(ReadReferencePng(refFile, ref));
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile(e.path().string(), false)) << io.LastError();
    EXPECT_EQ(io.Params().FileType, ioPCX);
    TIEBitmap& b = *io.IEBitmap();
    // Sizes must agree before the loops, which index the reference with the bitmap's coordinates.
    ASSERT_EQ(b.Width(), ref.Width);
    ASSERT_EQ(b.Height(), ref.Height);
    int mismatches = 0;
    // Both loops test the count, so a badly decoded file reports five pixels and not thousands.
    for (int y = 0; y < b.Height() && mismatches < 5; ++y)
      for (int x = 0; x < b.Width() && mismatches < 5; ++x) {
        uint8_t rgb[3];
        PictureRgb(b, x, y, rgb);
        const uint8_t* r = ref.At(x, y);
        if (rgb[0] != r[0] || rgb[1] != r[1] || rgb[2] != r[2]) {
          ADD_FAILURE() << "at " << x << "," << y;
          ++mismatches;
        }
      }
    ++compared;
  }
  // Without this an empty folder would pass.
  EXPECT_GE(compared, 2);
}

}  // namespace
