// The BMP suite and the other third-party BMP files: good files decode to
// their reference pictures, bad and questionable ones never crash.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "support/core/corpus.h"
#include "support/core/rgba_reference.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBmpCorpus = CorpusDir() / "bmp";

using RgbaImage = TRgbaImage;

struct ReferenceCase {
  const char* File;       // under bmpsuite-via-pillow/g
  const char* Reference;  // under bmpsuite-reference
  int Bits;               // significant bits per channel in the file
};

// Files that store the same picture in different ways share one reference: plain, RLE, top-down
// and OS/2 variants of pal8 must all decode to pal8.png. The 16-bit files are compared on 5 bits
// in each channel, including the 565 ones, whose green has 6.
const ReferenceCase kReferenceCases[] = {
    {"pal1.bmp", "pal1.png", 8},
    {"pal1bg.bmp", "pal1bg.png", 8},
    {"pal1wb.bmp", "pal1.png", 8},
    {"pal4.bmp", "pal4.png", 8},
    {"pal4rle.bmp", "pal4.png", 8},
    {"pal8.bmp", "pal8.png", 8},
    {"pal8-0.bmp", "pal8.png", 8},
    {"pal8os2.bmp", "pal8.png", 8},
    {"pal8rle.bmp", "pal8.png", 8},
    {"pal8topdown.bmp", "pal8.png", 8},
    {"pal8v4.bmp", "pal8.png", 8},
    {"pal8v5.bmp", "pal8.png", 8},
    {"pal8w124.bmp", "pal8w124.png", 8},
    {"pal8w125.bmp", "pal8w125.png", 8},
    {"pal8w126.bmp", "pal8w126.png", 8},
    {"pal8nonsquare.bmp", "pal8nonsquare-e.png", 8},
    {"rgb16.bmp", "rgb16.png", 5},
    {"rgb16-565.bmp", "rgb16-565.png", 5},
    {"rgb16-565pal.bmp", "rgb16-565.png", 5},
    {"rgb24.bmp", "rgb24.png", 8},
    {"rgb24pal.bmp", "rgb24.png", 8},
    {"rgb32.bmp", "rgb24.png", 8},
    {"rgb32bf.bmp", "rgb24.png", 8},
};

// GoogleTest finds this overload by the argument's type and prints the file name instead of the
// bytes of the structure.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.File; }

class BmpSuiteReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(BmpSuiteReference, DecodesToTheReferencePicture) {
  GS_SKIP_WITHOUT_CORPUS("bmp");
  const ReferenceCase& c = GetParam();
  const fs::path file = kBmpCorpus / "bmpsuite-via-pillow" / "g" / c.File;
  RgbaImage ref;
  ASSERT_TRUE(ReadReferencePng(kBmpCorpus / "bmpsuite-reference" / c.Reference, ref)) << c.Reference;

  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(file.string(), true)) << io.LastError();
  TIEBitmap& b = *io.IEBitmap();
  ASSERT_EQ(b.Width(), ref.Width);
  ASSERT_EQ(b.Height(), ref.Height);
  // Keeps the top Bits bits: 8 gives 0xFF, 5 gives 0xF8. The low three bits depend on how a
  // decoder widens 5 bits to 8, so they are not compared.
  const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - c.Bits));
  int mismatches = 0;
  // Both loops stop after five differing pixels, so that a wholly wrong picture does not flood the
  // log.
  for (int y = 0; y < b.Height() && mismatches < 5; ++y) {
    for (int x = 0; x < b.Width() && mismatches < 5; ++x) {
      // The reference has four bytes per pixel, starting with red, green and blue, without padding
      // between rows.
      const uint8_t* r = &ref.Pixels[(static_cast<size_t>(y) * ref.Width + x) * 4];
      uint8_t rgb[3];
      if (b.PixelFormat() == ie1g) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20. A set bit is
        // white.
        rgb[0] = rgb[1] = rgb[2] = (b.GetScanline(y)[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else {
        ASSERT_EQ(b.PixelFormat(), ie24RGB);
        const uint8_t* p = b.GetScanline(y) + x * 3;
        // Scanlines store blue first, so the order is turned round to match the reference.
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
      }
      for (int i = 0; i < 3; ++i)
        if ((rgb[i] & keep) != (r[i] & keep)) {
          ADD_FAILURE() << c.File << " at " << x << "," << y << " channel " << i << ": "
                        << int(rgb[i]) << " vs " << int(r[i]);
          ++mismatches;
          // One report per pixel is enough; the remaining channels are skipped.
          break;
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpSuiteReference, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& info) {
                           // Turns "rgb16-565.bmp" into "rgb16_565_bmp", as test names allow no
                           // dashes or dots.
                           std::string n = info.param.File;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

std::vector<fs::path> CorpusBmps() {
  std::vector<fs::path> files;
  // The directory iterator would throw on a missing folder; an empty list is returned instead.
  if (!fs::exists(kBmpCorpus)) return files;
  for (const auto& e : fs::recursive_directory_iterator(kBmpCorpus))
    if (e.is_regular_file() && e.path().extension() == ".bmp") files.push_back(e.path());
  // Directory order is unspecified; sorting makes each run visit the files in the same order.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(BmpCorpus, EveryFileLoadsOrFailsCleanly) {
  GS_SKIP_WITHOUT_CORPUS("bmp");
  const std::vector<fs::path> files = CorpusBmps();
  // Guards against an incomplete corpus, with which the loop would pass after checking little or
  // nothing.
  ASSERT_GT(files.size(), 50u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    // Each file is read with both settings, each time by a new TGlideIO, so no error or detected
    // type carries over from the previous read.
    for (bool native : {false, true}) {
      TGlideIO io;
      io.Params().NativePixelFormat = native;
      const bool ok = io.LoadFromFile(f.string(), true);
      // The return value and the abort flag must always be opposites, and a failed read must also
      // leave a message.
      EXPECT_EQ(ok, !io.Aborting());
      if (!ok) {
        EXPECT_FALSE(io.LastError().empty());
      } else if (f.filename() == "rgb24jpeg.bmp") {
        // The BMP reader does not decode embedded JPEG data; content
        // detection finds the JPEG stream inside and its reader shows it.
        EXPECT_EQ(io.Params().FileType, ioJPEG);
      } else {
        EXPECT_EQ(io.Params().FileType, ioBMP);
      }
      // The suite's good files all load.
      if (f.parent_path().filename() == "g") {
        EXPECT_TRUE(ok) << io.LastError();
      }
    }
  }
}

}  // namespace
