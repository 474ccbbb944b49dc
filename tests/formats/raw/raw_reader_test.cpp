// Camera raw files: the embedded preview shown turned (against the preview
// decoded alone), development as file::1, the camera's metadata, damaged and
// cut-down files failing with LibRaw's reason, a lying size refused, and the
// content test telling camera raw TIFFs from plain ones.
#include <gtest/gtest.h>

#include <libraw/libraw.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/colorconvert.h"
#include "bitmap/iebitmap.h"
#include "formats/jpeg/jpegreader.h"
#include "formats/raw/rawreader.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "load/glideio.h"
#include "load/identify.h"
#include "support/core/corpus.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

// Made by tests/data/raw/make_dng.py: a 64 x 48 mosaic with a 64 x 48 JPEG
// preview of four coloured quadrants, the camera turned (orientation 6);
// huge.dng claims a 60000 x 40000 mosaic.
const fs::path kData = fs::path(GS_TEST_DATA_DIR) / "raw" / "good";

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TRun {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Reason;
  void Load(const std::vector<uint8_t>& Data, int32_t Index = 0) {
    Params.SetImageIndex(Index);
    TIEMemoryStream s(Data.data(), static_cast<int64_t>(Data.size()));
    TProgressRec pr;
    pr.Aborting = &Aborting;
    pr.Reason = &Reason;
    IELoadRAW(s, Bitmap, Params, pr);
  }
};

TEST(RawReader, ThePreviewIsShownTurnedAsTheEmbeddedJpegDecodedAlone) {
  const std::vector<uint8_t> file = ReadAll(kData / "preview6.dng");
  ASSERT_FALSE(file.empty());
  // The reference: LibRaw hands out the preview, the JPEG reader decodes it
  // by itself, and the camera's turn is applied.
  LibRaw lr;
  ASSERT_EQ(lr.open_buffer(const_cast<uint8_t*>(file.data()), file.size()), LIBRAW_SUCCESS);
  ASSERT_EQ(lr.unpack_thumb(), LIBRAW_SUCCESS);
  ASSERT_EQ(lr.imgdata.thumbnail.tformat, LIBRAW_THUMBNAIL_JPEG);
  TIEBitmap ref;
  {
    TIEMemoryStream s(reinterpret_cast<const uint8_t*>(lr.imgdata.thumbnail.thumb),
                      lr.imgdata.thumbnail.tlength);
    TIOParams p;
    bool aborted = false;
    TProgressRec pr;
    pr.Aborting = &aborted;
    IELoadJPEG(s, ref, p, pr);
    ASSERT_FALSE(aborted);
  }
  ApplyEXIFOrientation(ref, 6);

  TRun run;
  run.Load(file);
  ASSERT_FALSE(run.Aborting) << run.Reason;
  EXPECT_TRUE(run.Params.RAW_FromPreview);
  EXPECT_EQ(run.Params.ImageCount(), 2);
  TIEBitmap& b = run.Bitmap;
  ASSERT_EQ(b.Width(), 48);
  ASSERT_EQ(b.Height(), 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(b.GetPixels(x, y), ref.GetPixels(x, y)) << x << "," << y;
  // Turned a quarter clockwise: the preview's bottom left (blue) is now at
  // the top left.
  const TRGB tl = b.GetPixels(4, 4);
  EXPECT_GT(tl.b, 180);
  EXPECT_LT(tl.r, 80);
  EXPECT_EQ(run.Params.EXIF_Make, "Canon");
  EXPECT_EQ(run.Params.EXIF_Model, "EOS 350D");
}

TEST(RawReader, ImageOneIsTheDevelopedPicture) {
  TRun run;
  run.Load(ReadAll(kData / "preview6.dng"), 1);
  ASSERT_FALSE(run.Aborting) << run.Reason;
  EXPECT_FALSE(run.Params.RAW_FromPreview);
  // Developed and turned as the preview is.
  EXPECT_EQ(run.Bitmap.Width(), 48);
  EXPECT_EQ(run.Bitmap.Height(), 64);
  EXPECT_EQ(run.Bitmap.PixelFormat(), ie24RGB);
  TRun none;
  none.Load(ReadAll(kData / "preview6.dng"), 2);
  EXPECT_TRUE(none.Aborting);
}

// Half-size development when asked for, and with a box to fit only while
// half the picture still covers the fitted size; a preview is never halved.
TEST(RawReader, HalfSizeDevelopmentCoversTheBoxItIsFittedTo) {
  const std::vector<uint8_t> file = ReadAll(kData / "preview6.dng");
  struct {
    int32_t Index, BoxW, BoxH;
    bool Half;
    int32_t W, H;
  } cases[] = {
      {1, 0, 0, true, 24, 32},    // no box: halved
      {1, 20, 20, true, 24, 32},  // fitted to 15 x 20: the half covers it
      {1, 40, 40, false, 48, 64}, // fitted to 30 x 40: the half is too small
      {1, 400, 400, false, 48, 64},
      {0, 0, 0, false, 48, 64},   // the preview stands for the picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Index << " " << c.BoxW << "x" << c.BoxH);
    TRun run;
    run.Params.RAW_HalfSize = true;
    run.Params.LoadToWidth = c.BoxW;
    run.Params.LoadToHeight = c.BoxH;
    run.Load(file, c.Index);
    ASSERT_FALSE(run.Aborting) << run.Reason;
    EXPECT_EQ(run.Params.RAW_HalfSizeUsed, c.Half);
    EXPECT_EQ(run.Bitmap.Width(), c.W);
    EXPECT_EQ(run.Bitmap.Height(), c.H);
    EXPECT_EQ(run.Params.OriginalWidth, 48);
    EXPECT_EQ(run.Params.OriginalHeight, 64);
  }
}

// At the default limits a mosaic that claims 60000 x 40000 pixels in a few
// kilobytes is refused before LibRaw unpacks anything.
TEST(RawReader, AHugeClaimIsRefusedAtTheDefaultLimits) {
  const auto t0 = std::chrono::steady_clock::now();
  TRun run;
  run.Load(ReadAll(kData / "huge.dng"), 1);
  EXPECT_TRUE(run.Aborting);
  EXPECT_FALSE(run.Reason.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// A fuzzed DNG on which LibRaw's directory parser itself crashes: the load and
// the content test live through it, and the load says the file is damaged;
// a sound file still opens after it, so nothing was left behind.
TEST(RawReader, AFileThatCrashesTheParserFailsCleanly) {
  const std::vector<uint8_t> file =
      ReadAll(fs::path(GS_TEST_DATA_DIR) / "raw" / "malformed" / "parse-tiff-ifd-crash.dng");
  ASSERT_FALSE(file.empty());
  for (int32_t index : {0, 1}) {
    TRun run;
    run.Load(file, index);
    EXPECT_TRUE(run.Aborting);
    EXPECT_EQ(run.Reason, "the camera RAW file is damaged");
  }
  EXPECT_FALSE(IEIsCameraRaw(file.data(), file.size()));
  gstest::TTestFolder dir("gs_raw_");
  TGlideIO io;
  EXPECT_FALSE(io.LoadFromFile(dir.Write("crash.dng", file), true));
  TRun good;
  good.Load(ReadAll(kData / "preview6.dng"));
  EXPECT_FALSE(good.Aborting) << good.Reason;
}

TEST(RawReader, ContentTellsCameraRawFromPlainTiff) {
  gstest::TTestFolder dir("gs_raw_");
  const std::string raw = dir.Write("photo.dat", ReadAll(kData / "preview6.dng"));
  EXPECT_EQ(IEIdentifyFileFormat(raw, 0), ioRAW);
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(raw, true)) << io.LastError();
  EXPECT_EQ(io.Params().FileType, ioRAW);
  // A TIFF shaped like a camera's (a small first picture with sub-pictures
  // and a TIFF/EP tag) that LibRaw does not take is no camera raw file, and
  // under its own extension the TIFF reader shows it.
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint16_t n = 11;
  t.insert(t.end(), {uint8_t(n), 0});
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    for (uint32_t v : {uint32_t(tag | type << 16), count, value})
      for (int i = 0; i < 4; ++i) t.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t data = 8 + 2 + 12 * n + 4;
  entry(256, 3, 1, 8), entry(257, 3, 1, 8), entry(258, 3, 1, 8), entry(259, 3, 1, 1);
  entry(262, 3, 1, 1), entry(273, 4, 1, data), entry(277, 3, 1, 1), entry(278, 3, 1, 8);
  entry(279, 4, 1, 64), entry(330, 4, 1, 0), entry(37398, 1, 4, 0x00000001);
  t.insert(t.end(), 4, 0);
  for (int i = 0; i < 64; ++i) t.push_back(uint8_t(i * 4));
  EXPECT_EQ(IEIdentifyFileFormat(dir.Write("gray.dat", t), 0), ioUnknown);
  TGlideIO tio;
  ASSERT_TRUE(tio.LoadFromFile(dir.Write("gray.tif", t), true)) << tio.LastError();
  EXPECT_EQ(tio.Params().FileType, ioTIFF);
}

// --- the corpus ------------------------------------------------------------------

TEST(RawCorpus, TheWholeKodakFileDevelopsAtItsSize) {
  GS_SKIP_WITHOUT_CORPUS("raw");
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(
      (CorpusDir() / "raw/kimageformats/read/raw/RAW_KODAK_C330_FORMAT_NONE_YRGB.raw").string(),
      true))
      << io.LastError();
  // raw-identify: "Output size: 1216 x 912".
  EXPECT_EQ(io.IEBitmap()->Width(), 1216);
  EXPECT_EQ(io.IEBitmap()->Height(), 912);
  EXPECT_EQ(io.Params().EXIF_Make, "Kodak");
  EXPECT_FALSE(io.Params().RAW_FromPreview);
  int64_t sum = 0;
  for (int y = 0; y < 912; y += 16)
    for (int x = 0; x < 1216; x += 16) sum += io.IEBitmap()->GetPixels(x, y).g;
  EXPECT_GT(sum, 0);
}

// The cut-down files keep their header: the camera's metadata comes out even
// though the picture cannot.
TEST(RawCorpus, MetadataOfACutDownFile) {
  GS_SKIP_WITHOUT_CORPUS("raw");
  TRun run;
  run.Load(ReadAll(CorpusDir() / "raw/exiftool/CanonRaw.cr3"));
  EXPECT_EQ(run.Params.EXIF_Make, "Canon");
  EXPECT_EQ(run.Params.EXIF_Model, "EOS M50");
  EXPECT_EQ(run.Params.EXIF_LensModel, "EF-M15-45mm f/3.5-6.3 IS STM");
  EXPECT_EQ(run.Params.OriginalWidth, 6024);
  EXPECT_EQ(run.Params.OriginalHeight, 4020);
  EXPECT_GT(run.Params.EXIF_ISOSpeedRatings, 0);
  EXPECT_GT(run.Params.EXIF_ExposureTime, 0);
  EXPECT_EQ(run.Params.EXIF_DateTimeOriginal.substr(0, 10), "2018:02:21");
}

TEST(RawCorpus, DamagedAndCutFilesFailCleanly) {
  GS_SKIP_WITHOUT_CORPUS("raw");
  for (const char* f :
       {"exiftool/CanonRaw.cr3", "exiftool/DNG.dng", "exiftool/KyoceraRaw.raw", "exiftool/Nikon.nef",
        "exiftool/PhaseOne.iiq", "exiftool/SigmaDP2.x3f", "exiv2/Canon-R6-pruned.CR3",
        "exiv2/exiv2-canon-powershot-s40.crw", "exiv2/issue_1530_poc.crw", "exiv2/issue_1791_old.raf",
        "exiv2/issue_1838_poc.crw", "exiv2/issue_839_poc.rw2", "exiv2/issue_843_poc.crw",
        "exiv2/issue_857_poc.raf", "exiv2/issue_ghsa_9mxq_4j5g_5wrp.crw",
        "exiv2/issue_ghsa_m479_7frc_gqqg_poc.crw", "metadata-extractor-images/nef/Issue 247-2.nef",
        "metadata-extractor-images/nef/Issue 247-4.nef", "file-type/fixture-sony-zv-e10.arw"}) {
    SCOPED_TRACE(f);
    for (int32_t index : {0, 1}) {
      TRun run;
      run.Load(ReadAll(CorpusDir() / "raw" / f), index);
      // Whatever LibRaw makes of the remains, a picture it gives is whole and
      // a failure says why.
      if (run.Aborting) {
        EXPECT_FALSE(run.Reason.empty());
      } else {
        EXPECT_GT(run.Bitmap.Width(), 0);
      }
    }
  }
}

}  // namespace
