// The third-party JPEG files: each decodes exactly as the library's own
// command-line decoder decodes it (run here, when installed), a file it
// refuses is refused with a reason, and the orientation set comes out upright.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "support/core/corpus.h"

namespace fs = std::filesystem;

namespace {

struct Netpbm {
  int Width = 0, Height = 0, Channels = 0;
  std::vector<uint8_t> Pixels;
};

// A binary PGM or PPM with maxval 255, as the decoder writes it.
bool ReadNetpbm(const fs::path& File, Netpbm& Out) {
  std::ifstream in(File, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> Out.Width >> Out.Height >> maxval;
  in.get();
  if (!in || maxval != 255 || (magic != "P5" && magic != "P6")) return false;
  Out.Channels = magic == "P5" ? 1 : 3;
  Out.Pixels.resize(static_cast<size_t>(Out.Width) * Out.Height * Out.Channels);
  in.read(reinterpret_cast<char*>(Out.Pixels.data()),
          static_cast<std::streamsize>(Out.Pixels.size()));
  return static_cast<size_t>(in.gcount()) == Out.Pixels.size();
}

bool HaveDecoder() { return std::system("djpeg -version </dev/null >/dev/null 2>&1") == 0; }

std::vector<fs::path> CorpusJpegs() {
  std::vector<fs::path> files;
  for (const char* sub : {"libjpeg-turbo", "exif-orientation-examples"}) {
    const fs::path dir = CorpusDir() / "jpeg" / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".jpg") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(JpegCorpus, EveryFileDecodesAsTheLibrarysDecoderDoes) {
  GS_SKIP_WITHOUT_CORPUS("jpeg");
  if (!HaveDecoder()) GTEST_SKIP() << "djpeg not installed (tools/bootstrap.sh installs it)";
  const fs::path tmp = fs::temp_directory_path() / ("gs_djpeg_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  int compared = 0, refused = 0;
  for (const fs::path& file : CorpusJpegs()) {
    SCOPED_TRACE(file.string());
    const fs::path ref = tmp / (file.stem().string() + ".pnm");
    const std::string cmd = "djpeg -dct int -pnm -outfile '" + ref.string() + "' '" +
                            file.string() + "' >/dev/null 2>&1";
    const bool decoded = std::system(cmd.c_str()) == 0;
    TGlideIO io;
    const bool loaded = io.LoadFromFile(file.string(), false);
    if (!decoded) {
      // A file the library cannot decode (12-bit samples) takes the 12-bit
      // path (compared with its source in jpeg_extended_test.cpp).
      EXPECT_TRUE(loaded) << io.LastError();
      ++refused;
      continue;
    }
    ASSERT_TRUE(loaded) << io.LastError();
    Netpbm want;
    ASSERT_TRUE(ReadNetpbm(ref, want));
    TIEBitmap& b = *io.IEBitmap();
    ASSERT_EQ(b.Width(), want.Width);
    ASSERT_EQ(b.Height(), want.Height);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    for (int y = 0; y < want.Height; ++y) {
      const uint8_t* row = b.GetScanline(y);
      const uint8_t* w = want.Pixels.data() + static_cast<size_t>(y) * want.Width * want.Channels;
      for (int x = 0; x < want.Width; ++x) {
        const uint8_t* p = row + x * 3;
        const uint8_t* q = w + x * want.Channels;
        const uint8_t r = q[0], g = want.Channels == 3 ? q[1] : q[0],
                      bl = want.Channels == 3 ? q[2] : q[0];
        ASSERT_TRUE(p[2] == r && p[1] == g && p[0] == bl) << "pixel " << x << "," << y;
      }
    }
    ++compared;
  }
  fs::remove_all(tmp);
  EXPECT_GE(compared, 20);
  EXPECT_EQ(refused, 1);  // monkey12.jpg
}

// The set holds one picture stored under each EXIF orientation (and one
// without): honoured, every one comes out as the upright picture.
TEST(JpegCorpus, OrientationSetComesOutUpright) {
  GS_SKIP_WITHOUT_CORPUS("jpeg/exif-orientation-examples");
  for (const char* kind : {"Landscape", "Portrait"}) {
    const fs::path dir = CorpusDir() / "jpeg" / "exif-orientation-examples";
    TGlideIO upright;
    ASSERT_TRUE(upright.LoadFromFile((dir / (std::string(kind) + "_0.jpg")).string(), false));
    TIEBitmap& u = *upright.IEBitmap();
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(o));
      TGlideIO io;
      io.Params().SetEnableAdjustOrientation(true);
      ASSERT_TRUE(io.LoadFromFile(
          (dir / (std::string(kind) + "_" + std::to_string(o) + ".jpg")).string(), false));
      TIEBitmap& b = *io.IEBitmap();
      ASSERT_EQ(b.Width(), u.Width());
      ASSERT_EQ(b.Height(), u.Height());
      EXPECT_EQ(io.Params().EXIF_Orientation(), 1);
      // Each file is its own lossy encoding: compare on average. The upright
      // files differ by 2 to 4.5; a picture left mirrored or turned by 70 to 90.
      double diff = 0;
      for (int y = 0; y < b.Height(); y += 7) {
        const uint8_t* p = b.GetScanline(y);
        const uint8_t* q = u.GetScanline(y);
        for (int x = 0; x < b.Width() * 3; ++x) diff += std::abs(p[x] - q[x]);
      }
      const double mean = diff / ((b.Height() + 6) / 7 * static_cast<double>(b.Width()) * 3);
      EXPECT_LT(mean, 8.0);
    }
  }
}

}  // namespace
