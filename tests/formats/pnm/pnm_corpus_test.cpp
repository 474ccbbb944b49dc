// The third-party anymap and WBMP files: each decodes to its reference
// picture, and the anymaps other suites keep beside their own files load.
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

// Loads anymap and WBMP pictures through TGlideIO and checks what comes out. The first test walks
// kCases, converts each loaded bitmap to RGBA and compares it with a PNG that ReadReferencePng
// decodes, so a mismatch arrives as a non-empty text. The second checks size, depth and channel
// count from a table, then compares two depths of one picture byte by byte. Both skip when their
// corpus folder is absent.
struct ReferenceCase {
  const char* Folder;
  const char* File;
  const char* Reference;
  TIOFileType Type;
};

const ReferenceCase kCases[] = {
    {"pnm", "image-rs/images/images/narrow.pbm", "image-rs/reference/images/narrow.pbm.png", ioPXM},
    {"pnm", "image-rs/images/images/issue-794.pbm", "image-rs/reference/images/issue-794.pbm.png",
     ioPXM},
    {"wbmp", "image-extras/shane_face.wbmp", "image-extras/shane_face.png", ioWBMP},
    {"wbmp", "image-extras/shane_house.wbmp", "image-extras/shane_house.png", ioWBMP},
};

TEST(PnmCorpus, FilesDecodeToTheirReferences) {
  for (const ReferenceCase& c : kCases) {
    SCOPED_TRACE(c.File);
    // GTEST_SKIP returns from the whole test, so the first absent folder also ends the cases after
    // it.
    if (!fs::is_directory(CorpusDir() / c.Folder))
      GTEST_SKIP() << "test images not found at " << (CorpusDir() / c.Folder).string();
    TRgbaImage ref;
    ASSERT_TRUE(ReadReferencePng(CorpusDir() / c.Folder / c.Reference, ref));
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile((CorpusDir() / c.Folder / c.File).string(), true))
        << io.LastError();
    EXPECT_EQ(io.Params().FileType, c.Type);
    EXPECT_EQ(CompareRgba(ToRgba(*io.IEBitmap()), ref), "");
  }
}

// The 8 and 16-bit versions of one picture agree to within the 16-bit
// values' low byte; the other anymaps simply load.
TEST(PnmCorpus, OtherSuitesAnymapsLoad) {
  GS_SKIP_WITHOUT_CORPUS("tiff");
  const fs::path dir = CorpusDir() / "tiff" / "libtiff" / "images";
  const struct {
    const char* File;
    int Width, Height, Bits, Samples;
  } cases[] = {
      {"rgb-3c-8b.ppm", 157, 151, 8, 3},
      {"rgb-3c-16b.ppm", 157, 151, 16, 3},
      {"minisblack-1c-8b.pgm", 157, 151, 8, 1},
      {"miniswhite-1c-1b.pbm", 157, 151, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile((dir / c.File).string(), true)) << io.LastError();
    EXPECT_EQ(io.IEBitmap()->Width(), c.Width);
    EXPECT_EQ(io.IEBitmap()->Height(), c.Height);
    EXPECT_EQ(io.Params().BitsPerSample, c.Bits);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.Samples);
  }
  // Both loaders must stay alive through the comparison, because a and b refer to bitmaps reached
  // through them.
  TGlideIO eight, sixteen;
  ASSERT_TRUE(eight.LoadFromFile((dir / "rgb-3c-8b.ppm").string(), true));
  ASSERT_TRUE(sixteen.LoadFromFile((dir / "rgb-3c-16b.ppm").string(), true));
  TIEBitmap& a = *eight.IEBitmap();
  TIEBitmap& b = *sixteen.IEBitmap();
  // Counting gives one failure instead of up to 157 * 151 * 3 = 71121. A difference of 1 is
  // allowed because 0x80FF becomes 0x80 when cut to 8 bits but 0x81 when rounded.
  int far = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x)
      if (std::abs(a.GetScanline(y)[x] - b.GetScanline(y)[x]) > 1) ++far;
  EXPECT_EQ(far, 0);
}

}  // namespace
