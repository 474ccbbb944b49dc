// The third-party JPEG XL files against djxl, the library's own decoder,
// within 2 levels; and the files whose orientation libjxl applies against
// the suite's pictures of how they must look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "load/glideio.h"
#include "support/core/corpus.h"
#include "support/core/reference_tool.h"
#include "support/core/rgba_reference.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

TEST(JxlCorpus, FilesMatchTheReferenceDecoder) {
  GS_SKIP_WITHOUT_CORPUS("jxl");
  gstest::TTestFolder folder("gs_jxl_");
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / "jxl")) {
    if (e.path().extension() != ".jxl") continue;
    SCOPED_TRACE(e.path().string());
    TGlideIO io;
    const bool ok = io.LoadFromFile(e.path().string(), false);
    TRgbaImage ref;
    // Float samples: djxl writes a PNG of them only when told 16 bits, which
    // it refuses for integer samples of fewer bits.
    const std::string in = ShellQuote(e.path().string());
    // djxl writes no PNG of float samples with alpha at all: those files are
    // only loaded.
    if (!ReferenceFromTool("djxl " + in, folder.Path("ref.png"), ref) &&
        !ReferenceFromTool("djxl --bits_per_sample=16 " + in, folder.Path("ref.png"), ref))
      continue;
    ASSERT_TRUE(ok) << io.LastError();
    EXPECT_EQ(io.Params().FileType, ioJXL);
    EXPECT_EQ(CompareRgba(ToRgba(*io.IEBitmap()), ref, 2), "");
    ++compared;
  }
  EXPECT_GE(compared, 18);
}

TEST(JxlCorpus, OrientationIsApplied) {
  GS_SKIP_WITHOUT_CORPUS("jxl");
  int compared = 0;
  for (const auto& e : fs::directory_iterator(CorpusDir() / "jxl/kimageformats/read/jxl")) {
    const std::string name = e.path().filename().string();
    // "notranfs": the suite's picture of a reader that leaves the orientation alone.
    if (name.rfind("orientation", 0) != 0 || e.path().extension() != ".jxl" ||
        name.find("notranfs") != std::string::npos)
      continue;
    SCOPED_TRACE(name);
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile(e.path().string(), false)) << io.LastError();
    EXPECT_EQ(io.Params().EXIF_Orientation(), 1);
    fs::path png = e.path();
    TRgbaImage ref;
    ASSERT_TRUE(ReadReferencePng(png.replace_extension(".png"), ref));
    const TRgbaImage got = ToRgba(*io.IEBitmap());
    ASSERT_EQ(got.Width, ref.Width);
    ASSERT_EQ(got.Height, ref.Height);
    double sum = 0;
    for (size_t i = 0; i < got.Pixels.size(); ++i) sum += std::abs(got.Pixels[i] - ref.Pixels[i]);
    // Lossy coding moves samples by a few levels; a wrong turn by dozens.
    EXPECT_LT(sum / static_cast<double>(got.Pixels.size()), 6.0);
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

TEST(JxlCorpus, ProfilesAndMetadataReachTheParameters) {
  GS_SKIP_WITHOUT_CORPUS("jxl");
  const fs::path dir = CorpusDir() / "jxl/kimageformats/read/jxl";
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile((dir / "compressed_exif.jxl").string(), false));
  EXPECT_TRUE(io.Params().EXIF_HasEXIFData);
  // An encoded colour space comes as a profile built by libjxl.
  EXPECT_TRUE(io.Params().InputICCProfile);
  ASSERT_TRUE(io.LoadFromFile((dir / "compressed_xmp.jxl").string(), false));
  EXPECT_NE(io.Params().XMP_Info.find("xmpmeta"), std::string::npos);
}

}  // namespace
