// The third-party DICOM files: pictures whose pixels match an independent
// decoder's (checksums of ours, checked against dcmtk's windowed output where
// dcmtk decodes the file; JPEG 2000 ones against OpenJPEG's samples), and
// every file loading or failing cleanly; and the lossless JPEG fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "support/core/corpus.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFiles = CorpusDir() / "dicom/pydicom/test_files";

// FNV-1a over every pixel's value in the buffer's own format.
uint32_t Hash(TIEBitmap& b) {
  uint32_t h = 2166136261u;
  const size_t bytes = (static_cast<size_t>(b.Width()) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ row[i]) * 16777619u;
  }
  return h;
}

bool LoadNative(const fs::path& f, TGlideIO& io, int frame = -1) {
  io.Params().NativePixelFormat = true;
  std::string name = f.string();
  if (frame >= 0) name += "::" + std::to_string(frame);
  return io.LoadFromFile(name, true);
}

struct Case {
  const char* File;
  int Frame;
  int Width, Height;
  TIEPixelFormat Format;
  uint32_t Hash;
};

const Case kCases[] = {
#include "dicom_corpus_cases.inc"
};

TEST(DicomCorpus, PicturesMatchTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("dicom");
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.File << "::" << c.Frame);
    TGlideIO io;
    ASSERT_TRUE(LoadNative(kFiles / c.File, io, c.Frame)) << io.LastError();
    TIEBitmap& b = *io.IEBitmap();
    EXPECT_EQ(b.Width(), c.Width);
    EXPECT_EQ(b.Height(), c.Height);
    EXPECT_EQ(b.PixelFormat(), c.Format);
    EXPECT_EQ(Hash(b), c.Hash);
  }
}

// Fixtures written by independent encoders, losslessly: lossless JPEG with
// every predictor, and high-throughput JPEG 2000 (written with OpenJPH's
// library, reversible). Each must decode to exactly the pixels of its
// uncompressed original.
TEST(DicomLosslessJpeg, EqualsTheUncompressedOriginal) {
  const fs::path good = fs::path(GS_TEST_DATA_DIR) / "dicom/good";
  const struct {
    const char* Fixture;
    const char* Original;
    TIEDicomCompression Compression = iedcLSJPEG;
  } cases[] = {
      {"gray12_sv1.dcm", "gray12.dcm"}, {"gray12_sv2.dcm", "gray12.dcm"},
      {"gray12_sv3.dcm", "gray12.dcm"}, {"gray12_sv4.dcm", "gray12.dcm"},
      {"gray12_sv5.dcm", "gray12.dcm"}, {"gray12_sv6.dcm", "gray12.dcm"},
      {"gray12_sv7.dcm", "gray12.dcm"}, {"rgb8_sv1.dcm", "rgb8.dcm"},
      {"gray12_htj2k.dcm", "gray12.dcm", iedcJPEG2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    TGlideIO a, b;
    ASSERT_TRUE(LoadNative(good / c.Fixture, a)) << a.LastError();
    ASSERT_TRUE(LoadNative(good / c.Original, b)) << b.LastError();
    EXPECT_EQ(a.Params().DICOM_Compression, c.Compression);
    EXPECT_EQ(a.IEBitmap()->PixelFormat(), b.IEBitmap()->PixelFormat());
    EXPECT_EQ(Hash(*a.IEBitmap()), Hash(*b.IEBitmap()));
  }
}

TEST(DicomCorpus, EveryFileLoadsOrFailsCleanly) {
  GS_SKIP_WITHOUT_CORPUS("dicom");
  int loaded = 0;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / "dicom")) {
    if (!e.is_regular_file() || e.path().extension() != ".dcm") continue;
    SCOPED_TRACE(e.path().string());
    TGlideIO io;
    const bool ok = io.LoadFromFile(e.path().string(), true);
    EXPECT_EQ(ok, !io.Aborting());
    if (ok) {
      ++loaded;
    } else {
      EXPECT_FALSE(io.LastError().empty());
    }
  }
  EXPECT_GT(loaded, 30);
}

}  // namespace
