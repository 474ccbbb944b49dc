// The third-party HEIF, HEIC and AVIF files against heif-convert, the
// reference decoder of the library underneath, within 2 levels; and the
// pictures whose container turns, mirrors or crops them against the suites'
// pictures of how they must look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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

double MeanDifference(const TRgbaImage& A, const TRgbaImage& B) {
  double sum = 0;
  for (size_t i = 0; i < A.Pixels.size(); ++i) sum += std::abs(int{A.Pixels[i]} - B.Pixels[i]);
  return sum / static_cast<double>(A.Pixels.size());
}

// The picture a kimageformats expectation file names, else the same-stem PNG.
fs::path Template(const fs::path& File) {
  fs::path json = File;
  json += ".json";
  if (fs::exists(json)) {
    std::ifstream in(json);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    if (std::regex_search(text, m, std::regex("\"fileName\"\\s*:\\s*\"([^\"]+)\"")))
      return File.parent_path() / m[1].str();
  }
  fs::path png = File;
  return png.replace_extension(".png");
}

TEST(HeifCorpus, FilesMatchTheReferenceDecoder) {
  GS_SKIP_WITHOUT_CORPUS("heif");
  gstest::TTestFolder folder("gs_heif_");
  const std::set<std::string> kinds = {".heic", ".heif", ".avif", ".avifs", ".hif", ".avci",
                                       ".hej2"};
  int compared = 0;
  for (const char* sub : {"heif", "avif"})
    for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / sub)) {
      if (!kinds.count(e.path().extension().string())) continue;
      SCOPED_TRACE(e.path().string());
      TGlideIO io;
      const bool ok = io.LoadFromFile(e.path().string(), false);
      TRgbaImage ref;
      // heif-convert also fails where libpng refuses to write the file's
      // profile, so its failure says nothing of the decode.
      if (!ReferenceFromTool("heif-convert " + ShellQuote(e.path().string()),
                             folder.Path("ref.png"), ref)) {
        if (!ok) {
          EXPECT_FALSE(io.LastError().empty());
        }
        continue;
      }
      ASSERT_TRUE(ok) << io.LastError();
      EXPECT_EQ(io.Params().FileType, ioHEIF);
      EXPECT_EQ(CompareRgba(ToRgba(*io.IEBitmap()), ref, 2), "");
      ++compared;
    }
  EXPECT_GE(compared, 45);
}

TEST(HeifCorpus, TransformationsGiveTheUprightPicture) {
  GS_SKIP_WITHOUT_CORPUS("heif");
  int compared = 0;
  for (const char* sub : {"heif/kimageformats/read/heic", "avif/kimageformats/read/avif"})
    for (const auto& e : fs::directory_iterator(CorpusDir() / sub)) {
      const std::string name = e.path().filename().string();
      if (name.find("orientation") == std::string::npos && name.find("rotated") == std::string::npos)
        continue;
      if (e.path().extension() == ".png" || e.path().extension() == ".json") continue;
      SCOPED_TRACE(name);
      TGlideIO io;
      ASSERT_TRUE(io.LoadFromFile(e.path().string(), false)) << io.LastError();
      // Turned by the container: the orientation left for the window is none.
      EXPECT_EQ(io.Params().EXIF_Orientation(), 1);
      TRgbaImage ref;
      ASSERT_TRUE(ReadReferencePng(Template(e.path()), ref));
      const TRgbaImage got = ToRgba(*io.IEBitmap());
      ASSERT_EQ(got.Width, ref.Width);
      ASSERT_EQ(got.Height, ref.Height);
      // Lossy coding moves samples by a few levels; a wrong turn by dozens.
      EXPECT_LT(MeanDifference(got, ref), 6.0);
      ++compared;
    }
  EXPECT_GE(compared, 12);
}

TEST(HeifCorpus, ProfilesAndMetadataReachTheParameters) {
  GS_SKIP_WITHOUT_CORPUS("avif");
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile((CorpusDir() / "avif/pillow/avif/icc_profile.avif").string(), false));
  EXPECT_TRUE(io.Params().InputICCProfile);
  ASSERT_TRUE(io.LoadFromFile((CorpusDir() / "avif/pillow/avif/exif.avif").string(), false));
  EXPECT_TRUE(io.Params().EXIF_HasEXIFData);
  EXPECT_EQ(io.Params().EXIF_Orientation(), 1);
  ASSERT_TRUE(
      io.LoadFromFile((CorpusDir() / "avif/pillow/avif/xmp_tags_orientation.avif").string(), false));
  EXPECT_NE(io.Params().XMP_Info.find("x:xmpmeta"), std::string::npos);
}

}  // namespace
