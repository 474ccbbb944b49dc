// The TGA 2.0 conformance suite and the other third-party TGA files: good
// files decode to their reference pictures, the regression files of broken
// headers fail cleanly or load.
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

const fs::path kTga = CorpusDir() / "tga" / "image-rs";

struct ReferenceCase {
  const char* File;       // under images/testsuite
  const char* Reference;  // under reference/testsuite
  int Bits;               // significant bits per channel in the file
};

// The colour-mapped and 16-bit versions of the test card have no reference
// of their own: they show the same picture as the 24-bit one.
const ReferenceCase kCases[] = {
    {"b5-attrib.tga", "b5-attrib.tga.png", 5},
    {"b5-cmap.tga", "b5-cmap.tga.png", 5},
    {"b5-noattrib.tga", "b5-noattrib.tga.png", 5},
    {"b5-unused-cmap.tga", "b5-unused-cmap.tga.png", 5},
    {"bottom_left.tga", "bottom_left.tga.png", 8},
    {"bottom_right.tga", "bottom_right.tga.png", 8},
    {"top_left.tga", "top_left.tga.png", 8},
    {"top_right.tga", "top_right.tga.png", 8},
    {"cbw8.tga", "cbw8.tga.png", 8},
    {"ubw8.tga", "ubw8.tga.png", 8},
    {"cmap_offset.tga", "cmap_offset.tga.png", 8},
    {"ctc24.tga", "ctc24.tga.png", 8},
    {"utc24.tga", "utc24.tga.png", 8},
    {"utc32.tga", "utc32.tga.png", 8},
    {"ccm8.tga", "utc24.tga.png", 5},
    {"ucm8.tga", "utc24.tga.png", 5},
    {"utc16.tga", "utc24.tga.png", 5},
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.File; }

class TgaSuiteReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(TgaSuiteReference, DecodesToTheReferencePicture) {
  GS_SKIP_WITHOUT_CORPUS("tga");
  const ReferenceCase& c = GetParam();
  TRgbaImage ref;
  ASSERT_TRUE(ReadReferencePng(kTga / "reference" / "testsuite" / c.Reference, ref));
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile((kTga / "images" / "testsuite" / c.File).string(), false))
      << io.LastError();
  EXPECT_EQ(io.Params().FileType, ioTGA);
  TIEBitmap& b = *io.IEBitmap();
  ASSERT_EQ(b.Width(), ref.Width);
  ASSERT_EQ(b.Height(), ref.Height);
  TIEBitmap* alpha = b.AlphaChannelOpt();
  const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - c.Bits));
  int mismatches = 0;
  for (int y = 0; y < b.Height() && mismatches < 5; ++y)
    for (int x = 0; x < b.Width() && mismatches < 5; ++x) {
      uint8_t rgb[3];
      PictureRgb(b, x, y, rgb);
      const uint8_t* r = ref.At(x, y);
      bool same = true;
      for (int i = 0; i < 3; ++i) same &= (rgb[i] & keep) == (r[i] & keep);
      // A picture whose alpha is all zero is shown opaque; otherwise alpha matches.
      if (alpha) same &= alpha->GetScanline(y)[x] == r[3];
      if (!same) {
        ADD_FAILURE() << c.File << " at " << x << "," << y;
        ++mismatches;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Tga, TgaSuiteReference, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.File;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(TgaCorpus, EveryFileLoadsOrFailsWithAReason) {
  GS_SKIP_WITHOUT_CORPUS("tga");
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kTga)) {
    if (e.path().extension() != ".tga") continue;
    SCOPED_TRACE(e.path().string());
    TGlideIO io;
    const bool ok = io.LoadFromFile(e.path().string(), false);
    EXPECT_EQ(ok, !io.Aborting());
    if (!ok) {
      EXPECT_FALSE(io.LastError().empty());
    }
    if (e.path().parent_path().filename() != "regression") {
      EXPECT_TRUE(ok) << io.LastError();
    }
    ++files;
  }
  EXPECT_GE(files, 20);
}

}  // namespace
