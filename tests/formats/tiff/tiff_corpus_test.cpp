// The third-party TIFF files: uncompressed ones decode to their reference
// pictures, files that hold the same picture in different layouts decode to
// the same pixels, and every file (the fuzz findings included) loads or fails
// with a reason, never crashing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/tiff/tiffreader.h"
#include "load/glideio.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "support/core/corpus.h"

namespace fs = std::filesystem;

namespace {

const fs::path kTiffCorpus = CorpusDir() / "tiff";

struct Rgb {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;  // r, g, b
};

// P4, P5 and P6 files (16-bit samples keep their high byte).
bool ReadPnm(const fs::path& file, Rgb& out) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  auto next = [&in]() {
    int v = 0;
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> v;
    return v;
  };
  out.Width = next();
  out.Height = next();
  const int maxval = magic == "P4" ? 1 : next();
  in.get();
  const size_t n = static_cast<size_t>(out.Width) * out.Height;
  out.Pixels.assign(n * 3, 0);
  if (magic == "P4") {
    const size_t rowBytes = (static_cast<size_t>(out.Width) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < out.Height; ++y) {
      in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(rowBytes));
      for (int x = 0; x < out.Width; ++x) {
        const uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;  // 1 is black
        std::fill_n(&out.Pixels[(static_cast<size_t>(y) * out.Width + x) * 3], 3, v);
      }
    }
    return static_cast<bool>(in);
  }
  const int channels = magic == "P6" ? 3 : 1;
  const int bytes = maxval > 255 ? 2 : 1;
  std::vector<uint8_t> raw(n * channels * bytes);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      out.Pixels[i * 3 + c] = raw[(i * channels + (channels == 3 ? c : 0)) * bytes];
  return static_cast<bool>(in);
}

// The picture as r, g, b bytes, whatever its pixel format.
bool ToRgb(TIEBitmap& b, Rgb& out) {
  out.Width = b.Width();
  out.Height = b.Height();
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height * 3);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      uint8_t* d = &out.Pixels[(static_cast<size_t>(y) * out.Width + x) * 3];
      d[0] = c.r, d[1] = c.g, d[2] = c.b;
    }
  return true;
}

bool Load(const fs::path& file, Rgb& out, std::string& error, bool native = false) {
  TGlideIO io;
  io.Params().NativePixelFormat = native;
  if (!io.LoadFromFile(file.string(), ioTIFF)) {
    error = io.LastError();
    return false;
  }
  return ToRgb(*io.IEBitmap(), out);
}

// Largest channel difference, or 256 when the sizes differ.
int MaxDiff(const Rgb& a, const Rgb& b) {
  if (a.Width != b.Width || a.Height != b.Height) return 256;
  int m = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) m = std::max(m, std::abs(a.Pixels[i] - b.Pixels[i]));
  return m;
}

struct ReferenceCase {
  const char* File;
  const char* Reference;
};

TEST(TiffCorpus, UncompressedFilesMatchTheirReferencePictures) {
  GS_SKIP_WITHOUT_CORPUS("tiff");
  const ReferenceCase cases[] = {
      {"libtiff/images/rgb-3c-8b.tiff", "libtiff/images/rgb-3c-8b.ppm"},
      {"libtiff/images/rgb-3c-16b.tiff", "libtiff/images/rgb-3c-16b.ppm"},
      {"libtiff/images/minisblack-1c-8b.tiff", "libtiff/images/minisblack-1c-8b.pgm"},
      {"libtiff/images/miniswhite-1c-1b.tiff", "libtiff/images/miniswhite-1c-1b.pbm"},
      {"image-tiff/images/rgb-3c-8b.tiff", "image-tiff/images/rgb-3c-8b.ppm"},
      {"image-tiff/images/minisblack-1c-8b.tiff", "image-tiff/images/minisblack-1c-8b.pgm"},
      {"image-tiff/images/miniswhite-1c-1b.tiff", "image-tiff/images/miniswhite-1c-1b.pbm"},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.File);
    Rgb ref, got;
    ASSERT_TRUE(ReadPnm(kTiffCorpus / c.Reference, ref));
    std::string error;
    for (bool native : {false, true}) {
      ASSERT_TRUE(Load(kTiffCorpus / c.File, got, error, native)) << error;
      EXPECT_EQ(MaxDiff(got, ref), 0) << (native ? "native" : "24-bit");
    }
  }
}

// Compressed files against the pictures decoded from them into a second
// TIFF (fax into uncompressed or LZW, Deflate into Deflate): the same pixels.
TEST(TiffCorpus, CompressedFilesMatchTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("tiff");
  const ReferenceCase cases[] = {
      {"libtiff/images/testfax4.tiff", "libtiff/refs/o-testfax4.tiff"},
      {"libtiff/images/testfax3_bug_513.tiff", "libtiff/refs/o-testfax3_bug_513.tiff"},
      {"libtiff/images/testfax3_bug54_1dnoEOL.tif", "libtiff/refs/o-testfax3_bug54_1dnoEOL.tiff"},
      {"libtiff/images/deflate-last-strip-extra-data.tiff",
       "libtiff/refs/o-deflate-last-strip-extra-data.tiff"},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.File);
    Rgb ref, got;
    std::string error;
    ASSERT_TRUE(Load(kTiffCorpus / c.Reference, ref, error)) << error;
    ASSERT_TRUE(Load(kTiffCorpus / c.File, got, error)) << error;
    EXPECT_EQ(MaxDiff(got, ref), 0);
  }
}

// Old-style JPEG kept in table tags, as one strip and as one tile, in both
// collections: the same cat each time, in colour.
TEST(TiffCorpus, OldStyleJPEGFromTableTags) {
  GS_SKIP_WITHOUT_CORPUS("tiff");
  Rgb first;
  for (const char* file : {"libtiff/images/ojpeg_single_strip_no_rowsperstrip.tiff",
                           "libtiff/images/ojpeg_zackthecat_subsamp22_single_strip.tiff",
                           "image-tiff/libtiffpic/zackthecat.tif"}) {
    SCOPED_TRACE(file);
    Rgb got;
    std::string error;
    ASSERT_TRUE(Load(kTiffCorpus / file, got, error)) << error;
    EXPECT_EQ(got.Width, 234);
    EXPECT_EQ(got.Height, 213);
    if (first.Pixels.empty()) {
      first = got;
      long chroma = 0;  // grey fur, blue cushion, brown wood: far from gray
      for (size_t i = 0; i < got.Pixels.size(); i += 3)
        chroma += std::max({got.Pixels[i], got.Pixels[i + 1], got.Pixels[i + 2]}) -
                  std::min({got.Pixels[i], got.Pixels[i + 1], got.Pixels[i + 2]});
      EXPECT_GT(chroma / static_cast<long>(got.Pixels.size() / 3), 10);
    } else {
      EXPECT_LE(MaxDiff(got, first), 4);  // the tile codes a larger frame: edge rounding
    }
  }
}

// Old-style JPEG whose tables and frame are an embedded interchange stream,
// the scan split over 24 strips, against libtiff's own decode of the file.
TEST(TiffCorpus, OldStyleJPEGFromAnInterchangeStream) {
  GS_SKIP_WITHOUT_CORPUS("tiff");
  if (std::system("command -v tiff2rgba >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tiff2rgba (libtiff-tools) is not installed";
  const fs::path file = kTiffCorpus / "libtiff/images/ojpeg_chewey_subsamp21_multi_strip.tiff";
  const fs::path ref = fs::temp_directory_path() / ("gs_ojpeg_ref_" + std::to_string(::getpid()) + ".tif");
  const std::string cmd = "tiff2rgba -c none '" + file.string() + "' '" + ref.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Rgb got, want;
  std::string error;
  ASSERT_TRUE(Load(file, got, error)) << error;
  ASSERT_TRUE(Load(ref, want, error)) << error;
  fs::remove(ref);
  ASSERT_EQ(got.Width, 392);
  ASSERT_EQ(got.Height, 575);
  ASSERT_EQ(want.Pixels.size(), got.Pixels.size());
  long total = 0;
  for (size_t i = 0; i < got.Pixels.size(); ++i) total += std::abs(got.Pixels[i] - want.Pixels[i]);
  // Two IDCTs and colour conversions round differently; a strip decoded out
  // of step would be off by tens of levels everywhere.
  EXPECT_LT(static_cast<double>(total) / static_cast<double>(got.Pixels.size()), 1.0);
  EXPECT_LE(MaxDiff(got, want), 24);
}

// Files that hold one picture in several layouts: the same hash ends their
// names (image-tiff's sequence), or the same picture at several depths.
TEST(TiffCorpus, OnePictureInManyLayoutsDecodesAlike) {
  GS_SKIP_WITHOUT_CORPUS("tiff");
  std::map<std::string, std::vector<fs::path>> groups;
  for (const auto& e : fs::directory_iterator(kTiffCorpus / "image-tiff/images/seq")) {
    const std::string name = e.path().stem().string();
    const std::string hash = name.substr(name.rfind('-') + 1);
    // Associated and unassociated alpha share a hash but not a picture.
    if (name.find("unassoc") != std::string::npos) continue;
    groups[hash].push_back(e.path());
  }
  int compared = 0;
  for (auto& [hash, files] : groups) {
    std::sort(files.begin(), files.end());
    Rgb first;
    std::string firstName;
    for (const fs::path& f : files) {
      Rgb got;
      std::string error;
      if (!Load(f, got, error)) {
        // Compressed members wait for their decoders; nothing else may fail.
        EXPECT_NE(error.find("compression"), std::string::npos) << f << ": " << error;
        continue;
      }
      if (firstName.empty()) {
        first = got, firstName = f.filename().string();
        continue;
      }
      EXPECT_EQ(MaxDiff(got, first), 0) << f.filename() << " against " << firstName;
      ++compared;
    }
  }
  EXPECT_GE(compared, 15);

  // The same flower at 2 to 32 bits per sample, chunky and planar: each within
  // the rounding of its depth of the 8-bit file.
  const fs::path depth = kTiffCorpus / "image-tiff/libtiffpic/depth";
  for (const char* family : {"rgb-contig", "rgb-planar", "minisblack", "palette"}) {
    Rgb ref;
    std::string error;
    const std::string base = std::string(family) == "minisblack" ? "minisblack" : "rgb-contig";
    ASSERT_TRUE(Load(depth / ("flower-" + base + "-08.tif"), ref, error)) << error;
    for (int bits : {2, 4, 6, 8, 10, 12, 14, 16, 24, 32}) {
      char name[64];
      std::snprintf(name, sizeof name, "flower-%s-%02d.tif", family, bits);
      if (!fs::exists(depth / name)) continue;
      SCOPED_TRACE(name);
      Rgb got;
      ASSERT_TRUE(Load(depth / name, got, error)) << error;
      // Below 8 bits the files were reduced by truncation: one step of the depth.
      const int tolerance = bits >= 8 ? 1 : 255 / ((1 << bits) - 1) + 1;
      if (std::string(family) == "palette") {
        EXPECT_EQ(got.Width, ref.Width);  // quantised colours: size only
      } else {
        EXPECT_LE(MaxDiff(got, ref), tolerance);
      }
    }
  }
  // The separated (CMYK) flowers were written with full inks and black on
  // top: ink c = 255 - r (likewise m, y) and k = 255 - max(r, g, b). Read
  // natively, the inverted ieCMYK bytes give r, g, b and max(r, g, b) back.
  Rgb rgb;
  std::string error;
  ASSERT_TRUE(Load(depth / "flower-rgb-contig-08.tif", rgb, error));
  for (const char* name : {"flower-separated-contig-08.tif", "flower-separated-contig-16.tif",
                           "flower-separated-planar-08.tif", "flower-separated-planar-16.tif"}) {
    SCOPED_TRACE(name);
    TGlideIO io;
    io.Params().NativePixelFormat = true;
    ASSERT_TRUE(io.LoadFromFile((depth / name).string(), ioTIFF)) << io.LastError();
    TIEBitmap& b = *io.IEBitmap();
    ASSERT_EQ(b.PixelFormat(), ieCMYK);
    ASSERT_EQ(b.Width(), rgb.Width);
    int worst = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const uint8_t* p = &rgb.Pixels[(static_cast<size_t>(y) * rgb.Width + x) * 3];
        const TCMYK got = b.GetPixels_ieCMYK(x, y);
        const int want[4] = {p[0], p[1], p[2], std::max({p[0], p[1], p[2]})};
        const int have[4] = {got.c, got.m, got.y, got.k};
        for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(want[i] - have[i]));
      }
    EXPECT_LE(worst, 2);
  }
}

// Category of each corpus file, from the inventory.
std::map<std::string, std::string> Categories() {
  std::map<std::string, std::string> out;
  std::ifstream in(CorpusDir() / "INVENTORY.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() >= 7 && cols[1] == "tiff") out[cols[0]] = cols[6];
  }
  return out;
}

TEST(TiffCorpus, EveryFileLoadsOrFailsCleanly) {
  GS_SKIP_WITHOUT_CORPUS("tiff");
  const std::map<std::string, std::string> categories = Categories();
  TIEGlobalSettings saved = IEGlobalSettings();
  // The fuzz findings include pictures that claim gigabytes.
  IEGlobalSettings().MaxImageBytes = int64_t{256} << 20;
  int files = 0, loaded = 0;
  for (const auto& e : fs::recursive_directory_iterator(kTiffCorpus)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext == ".txt" || ext == ".md" || ext == ".ppm" || ext == ".pgm" || ext == ".pbm") continue;
    const std::string rel = "tiff/" + fs::relative(e.path(), kTiffCorpus).string();
    const auto cat = categories.find(rel);
    SCOPED_TRACE(rel);
    ++files;
    for (bool native : {false, true}) {
      TIEFileStream stream(e.path().string());
      TIEBitmap bitmap;
      TIOParams params;
      params.NativePixelFormat = native;
      bool aborting = false;
      std::string reason;
      TProgressRec progress;
      progress.Aborting = &aborting;
      progress.Reason = &reason;
      std::unique_ptr<TIEMask> mask;
      ReadTIFFStream(stream, bitmap, params, progress, mask);
      if (aborting) {
        EXPECT_FALSE(reason.empty());
        // A good file may only fail for a scheme or layout still missing.
        if (cat != categories.end() && cat->second == "valid" && ext != ".g3" && ext != ".bin") {
          EXPECT_NE(reason.find("not supported"), std::string::npos) << reason;
        }
      } else {
        ++loaded;
        EXPECT_FALSE(bitmap.IsEmpty());
        if (mask) {
          EXPECT_EQ(mask->Width(), bitmap.Width());
          EXPECT_EQ(mask->Height(), bitmap.Height());
        }
      }
    }
  }
  IEGlobalSettings() = saved;
  EXPECT_GT(files, 300);
  EXPECT_GT(loaded, 250);  // both passes count
}

}  // namespace
