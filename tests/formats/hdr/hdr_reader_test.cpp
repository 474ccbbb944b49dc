// Radiance pictures: every scan order, the three scan-line codings, XYZE, the
// exposure, the corpus files against their published pictures, and damaged or
// lying files failing with a reason.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/common/lineardisplay.h"
#include "formats/hdr/hdrreader.h"
#include "load/glideio.h"
#include "load/identify.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "support/core/corpus.h"
#include "support/core/testfolder.h"

namespace {

struct TRGBE {
  uint8_t r, g, b, e;
};

// A picture of W x H pixels whose values differ everywhere, so that a pixel
// put in the wrong place shows.
std::vector<TRGBE> Pattern(int W, int H) {
  std::vector<TRGBE> p;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      p.push_back({static_cast<uint8_t>(20 + 9 * x), static_cast<uint8_t>(30 + 13 * y),
                   static_cast<uint8_t>((x * 31 + y * 17) & 0xFF),
                   static_cast<uint8_t>(126 + (x + y) % 3)});
  return p;
}

// The expected screen value of one mantissa, straight from the definition:
// (m + 0.5) * 2^(e - 136), then the sRGB transfer.
uint8_t Expected(uint8_t m, uint8_t e, double stops = 0) {
  if (e == 0) return 0;
  const double v = (m + 0.5) * std::pow(2.0, e - 136) * std::pow(2.0, stops);
  return static_cast<uint8_t>(std::lround(IESRGBEncode(v) * 255));
}

enum class Coding { Flat, RunLength, OldRunLength };

// One scan line as a writer of the format would code it.
void PutScanLine(std::vector<uint8_t>& out, const std::vector<TRGBE>& line, Coding c) {
  if (c == Coding::RunLength) {
    const size_t n = line.size();
    out.insert(out.end(), {2, 2, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)});
    for (int comp = 0; comp < 4; ++comp) {
      auto v = [&](size_t i) { return reinterpret_cast<const uint8_t*>(&line[i])[comp]; };
      size_t i = 0;
      while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 127 && v(i + run) == v(i)) ++run;
        if (run >= 3) {
          out.push_back(static_cast<uint8_t>(128 + run));
          out.push_back(v(i));
          i += run;
          continue;
        }
        size_t lit = 0;
        const size_t start = i;
        while (i < n && lit < 128) {
          ++lit, ++i;
          if (i + 2 < n && v(i) == v(i + 1) && v(i) == v(i + 2)) break;
        }
        out.push_back(static_cast<uint8_t>(lit));
        for (size_t k = start; k < start + lit; ++k) out.push_back(v(k));
      }
    }
    return;
  }
  for (size_t i = 0; i < line.size(); ++i) {
    // The early form: a repeated pixel becomes a 1, 1, 1, count marker.
    if (c == Coding::OldRunLength && i > 0 && std::memcmp(&line[i], &line[i - 1], 4) == 0) {
      size_t run = 0;
      while (i + run < line.size() && run < 255 && std::memcmp(&line[i + run], &line[i - 1], 4) == 0)
        ++run;
      out.insert(out.end(), {1, 1, 1, static_cast<uint8_t>(run)});
      i += run - 1;
      continue;
    }
    out.insert(out.end(), {line[i].r, line[i].g, line[i].b, line[i].e});
  }
}

// A whole file of the picture P (W x H, rows top down) in the scan order
// named by Resolution ("-Y", "+X" and so on), its scan lines coded as C.
std::vector<uint8_t> MakeFile(const std::vector<TRGBE>& P, int W, int H, const std::string& Major,
                              const std::string& Minor, Coding C, const char* Format = "32-bit_rle_rgbe") {
  const bool columns = Major[1] == 'X';
  const int n1 = columns ? W : H, n2 = columns ? H : W;
  std::string head = std::string("#?RADIANCE\nFORMAT=") + Format + "\n\n" + Major + " " +
                     std::to_string(n1) + " " + Minor + " " + std::to_string(n2) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  // The reading the reader keeps: -Y downward for rows, +Y downward for columns.
  const bool flipX = (columns ? Major[0] : Minor[0]) == '-';
  const bool flipY = columns ? Minor[0] == '-' : Major[0] == '+';
  for (int i = 0; i < n1; ++i) {
    std::vector<TRGBE> line;
    for (int j = 0; j < n2; ++j) {
      int x = columns ? i : j, y = columns ? j : i;
      if (flipX) x = W - 1 - x;
      if (flipY) y = H - 1 - y;
      line.push_back(P[static_cast<size_t>(y) * W + x]);
    }
    PutScanLine(out, line, C);
  }
  return out;
}

struct TLoad {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Reason;
};

void Load(const std::vector<uint8_t>& File, TLoad& L) {
  TIEMemoryStream s(File.data(), static_cast<int64_t>(File.size()));
  TProgressRec pr;
  pr.Aborting = &L.Aborting;
  pr.Reason = &L.Reason;
  IELoadHDR(s, L.Bitmap, L.Params, pr);
}

void ExpectPicture(TIEBitmap& B, const std::vector<TRGBE>& P, int W, int H, double Stops = 0) {
  ASSERT_EQ(B.Width(), W);
  ASSERT_EQ(B.Height(), H);
  ASSERT_EQ(B.PixelFormat(), ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TRGBE& v = P[static_cast<size_t>(y) * W + x];
      // Within one level: the reader goes through a table of the transfer.
      const TRGB got = B.GetPixels(x, y);
      ASSERT_NEAR(got.r, Expected(v.r, v.e, Stops), 1) << "at " << x << ", " << y;
      ASSERT_NEAR(got.g, Expected(v.g, v.e, Stops), 1) << "at " << x << ", " << y;
      ASSERT_NEAR(got.b, Expected(v.b, v.e, Stops), 1) << "at " << x << ", " << y;
    }
}

TEST(HdrReader, EveryScanOrderAndCodingGivesThePicture) {
  // 9 pixels wide: enough for run-length scan lines, which need at least 8.
  const int W = 9, H = 12;
  std::vector<TRGBE> p = Pattern(W, H);
  // Runs for the coders to find.
  for (int x = 2; x < 7; ++x) p[3 * W + x] = p[3 * W + 1];
  for (int y = 0; y < H; ++y) p[static_cast<size_t>(y) * W + 8] = p[8];
  const char* orders[][2] = {{"-Y", "+X"}, {"-Y", "-X"}, {"+Y", "+X"}, {"+Y", "-X"},
                             {"+X", "+Y"}, {"+X", "-Y"}, {"-X", "+Y"}, {"-X", "-Y"}};
  for (const auto& o : orders)
    for (Coding c : {Coding::Flat, Coding::RunLength, Coding::OldRunLength}) {
      SCOPED_TRACE(std::string(o[0]) + " " + o[1] + " coding " + std::to_string(int(c)));
      TLoad l;
      Load(MakeFile(p, W, H, o[0], o[1], c), l);
      ASSERT_FALSE(l.Aborting) << l.Reason;
      ExpectPicture(l.Bitmap, p, W, H);
    }
}

// Scan lines shorter than 8 pixels or longer than 32767 are never run-length
// coded, so a flat line that starts like a run-length one is still flat.
TEST(HdrReader, ShortLinesAreFlatEvenWhenTheyLookCoded) {
  std::vector<TRGBE> p = {{2, 2, 0, 130}, {5, 6, 7, 130}, {8, 9, 10, 129}};
  TLoad l;
  Load(MakeFile(p, 3, 1, "-Y", "+X", Coding::Flat), l);
  ASSERT_FALSE(l.Aborting) << l.Reason;
  ExpectPicture(l.Bitmap, p, 3, 1);
}

TEST(HdrReader, XYZPixelsBecomeSRGB) {
  // D65 white in XYZ (Y = 1 after decoding) is sRGB white; exposure -1 brings
  // it to half, away from the clip.
  const uint8_t e = 129;  // 2^(129-136) * 128 = 1
  auto m = [](double v) { return static_cast<uint8_t>(v * 128 - 0.5); };
  std::vector<TRGBE> p(9, TRGBE{m(0.95047), m(1.0), m(1.08883), e});
  TIEGlobalSettings saved = IEGlobalSettings();
  IEGlobalSettings().LinearExposure = -1;
  TLoad l;
  Load(MakeFile(p, 9, 1, "-Y", "+X", Coding::Flat, "32-bit_rle_xyze"), l);
  IEGlobalSettings() = saved;
  ASSERT_FALSE(l.Aborting) << l.Reason;
  EXPECT_TRUE(l.Params.HDR_XYZ);
  const TRGB px = l.Bitmap.GetPixels(4, 0);
  const int half = std::lround(IESRGBEncode(0.5) * 255);
  EXPECT_NEAR(px.r, half, 2);
  EXPECT_NEAR(px.g, half, 2);
  EXPECT_NEAR(px.b, half, 2);
}

TEST(HdrReader, TheExposureScalesBeforeTheTransfer) {
  const int W = 8, H = 3;
  const std::vector<TRGBE> p = Pattern(W, H);
  const std::vector<uint8_t> file = MakeFile(p, W, H, "-Y", "+X", Coding::RunLength);
  TIEGlobalSettings saved = IEGlobalSettings();
  for (double stops : {-2.0, 1.0, 3.0}) {
    SCOPED_TRACE(stops);
    IEGlobalSettings().LinearExposure = stops;
    TLoad l;
    Load(file, l);
    ASSERT_FALSE(l.Aborting) << l.Reason;
    EXPECT_EQ(l.Params.HDR_Exposure, stops);
    ExpectPicture(l.Bitmap, p, W, H, stops);
  }
  IEGlobalSettings() = saved;
}

TEST(HdrReader, DamagedFilesFailWithAReason) {
  const int W = 10, H = 4;
  const std::vector<TRGBE> p = Pattern(W, H);
  const std::vector<uint8_t> good = MakeFile(p, W, H, "-Y", "+X", Coding::RunLength);
  const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<uint8_t> overrun = text(hdr + "-Y 1 +X 8\n");
  overrun.insert(overrun.end(), {2, 2, 0, 8, 128 + 9, 1});  // a run past the line's end
  std::vector<uint8_t> runFirst = text(hdr + "-Y 1 +X 2\n");
  runFirst.insert(runFirst.end(), {1, 1, 1, 5, 0, 0, 0, 0});  // a repeat with nothing before
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    const char* Reason;
  } cases[] = {
      {"empty", {}, "not a Radiance picture"},
      {"another format", text("P6\n1 1\n255\n..."), "not a Radiance picture"},
      {"header without its end", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"),
       "the Radiance header is truncated"},
      {"unknown pixel format", text("#?RADIANCE\nFORMAT=16-bit_luv\n\n-Y 1 +X 1\n...."),
       "the Radiance pixel format is not supported"},
      {"no resolution", text(hdr + "\n"), "the Radiance resolution line is not valid"},
      {"same axis twice", text(hdr + "-Y 2 +Y 2\n"), "the Radiance resolution line is not valid"},
      {"zero size", text(hdr + "-Y 0 +X 4\n"), "the Radiance resolution line is not valid"},
      {"negative size", text(hdr + "-Y -3 +X 4\n"), "the Radiance resolution line is not valid"},
      {"run past the line", overrun, "a Radiance scan line is damaged"},
      {"repeat before any pixel", runFirst, "a Radiance scan line is damaged"},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 7), "the file is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoad l;
    Load(c.Data, l);
    EXPECT_TRUE(l.Aborting);
    EXPECT_EQ(l.Reason, c.Reason);
  }
}

TEST(HdrReader, ATruncatedFileKeepsItsRows) {
  const int W = 10, H = 6;
  const std::vector<TRGBE> p = Pattern(W, H);
  std::vector<uint8_t> file = MakeFile(p, W, H, "-Y", "+X", Coding::Flat);
  file.resize(file.size() - 2 * W * 4);  // the last two rows gone
  TLoad l;
  Load(file, l);
  EXPECT_TRUE(l.Aborting);
  ASSERT_EQ(l.Bitmap.Height(), H);
  const TRGBE& v = p[3 * W + 5];
  EXPECT_NEAR(l.Bitmap.GetPixels(5, 3).r, Expected(v.r, v.e), 1);
  EXPECT_NEAR(l.Bitmap.GetPixels(5, 3).g, Expected(v.g, v.e), 1);
  EXPECT_EQ(l.Bitmap.GetPixels(5, 5), CreateRGB(0, 0, 0));
}

// A few bytes that claim a huge picture cost nothing at the default limits.
TEST(HdrReader, AHugeClaimIsRefusedAtTheDefaultLimits) {
  for (const char* res : {"-Y 60000 +X 60000", "-Y 8000 +X 8000", "+X 2000000000 +Y 2"}) {
    SCOPED_TRACE(res);
    const std::string s = std::string("#?RADIANCE\n\n") + res + "\n" + std::string(64, '\x80');
    const std::vector<uint8_t> file(s.begin(), s.end());
    const auto t0 = std::chrono::steady_clock::now();
    TLoad l;
    Load(file, l);
    EXPECT_TRUE(l.Aborting);
    EXPECT_EQ(l.Reason, "the picture is larger than this viewer allows");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  }
}

TEST(HdrReader, OpensByContentUnderAnyName) {
  gstest::TTestFolder dir("gs_hdr_");
  const std::vector<TRGBE> p = Pattern(8, 2);
  const std::string path = dir.Write("picture.dat", MakeFile(p, 8, 2, "-Y", "+X", Coding::Flat));
  EXPECT_EQ(IEIdentifyFileFormat(path, 0), ioHDR);
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(path, true)) << io.LastError();
  EXPECT_EQ(io.Params().FileType, ioHDR);
}

// --- the corpus ------------------------------------------------------------------

const std::filesystem::path kKde = CorpusDir() / "hdr/kimageformats/read/hdr";

// Sizes as ImageMagick's identify reports them (for the files it reads) and as
// the published pictures beside the others have them.
TEST(HdrCorpus, SizesMatchTheReferenceDecoders) {
  GS_SKIP_WITHOUT_CORPUS("hdr");
  struct Case {
    const char* File;
    int W, H;
  } cases[] = {
      {"hdr/kimageformats/read/hdr/rgb.hdr", 32, 32},
      {"hdr/kimageformats/read/hdr/rgb-landscape.hdr", 64, 32},
      {"hdr/kimageformats/read/hdr/orientation1.hdr", 480, 160},
      {"hdr/kimageformats/read/hdr/orientation3.hdr", 480, 160},
      {"hdr/kimageformats/read/hdr/orientation5.hdr", 480, 160},
      {"hdr/kimageformats/read/hdr/orientation7.hdr", 480, 160},
      {"hdr/image-rs/images/images/scale.hdr", 256, 8},
      {"hdr/image-rs/images/images/old-rle.hdr", 551, 276},
      {"exr/image-rs/images/overexposed gradient.hdr", 20, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile((CorpusDir() / c.File).string(), true)) << io.LastError();
    EXPECT_EQ(io.IEBitmap()->Width(), c.W);
    EXPECT_EQ(io.IEBitmap()->Height(), c.H);
    EXPECT_EQ(io.Params().FileType, ioHDR);
  }
}

// The four scan orders of the corpus hold one picture, published beside them
// as a 16-bit linear PNG; shown through the sRGB transfer it is what the
// reader shows, within the rounding of the two roads.
TEST(HdrCorpus, EveryScanOrderShowsThePublishedPicture) {
  GS_SKIP_WITHOUT_CORPUS("hdr");
  // Read by libpng itself as 16-bit linear light: the file says gamma 1.
  png_image ref{};
  ref.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&ref, (kKde / "orientation_all.png").c_str()));
  ref.format = PNG_FORMAT_LINEAR_RGB;
  std::vector<uint16_t> linear(PNG_IMAGE_SIZE(ref) / 2);
  ASSERT_TRUE(png_image_finish_read(&ref, nullptr, linear.data(), 0, nullptr));
  const int rw = static_cast<int>(ref.width);
  for (int n : {1, 3, 5, 7}) {
    SCOPED_TRACE(n);
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile((kKde / ("orientation" + std::to_string(n) + ".hdr")).string(), true))
        << io.LastError();
    TIEBitmap& b = *io.IEBitmap();
    ASSERT_EQ(b.Width(), rw);
    ASSERT_EQ(b.Height(), static_cast<int>(ref.height));
    int worst = 0;
    for (int y = 0; y < b.Height(); ++y) {
      const TRGB* row = reinterpret_cast<const TRGB*>(b.GetScanline(y));
      const uint16_t* rr = &linear[static_cast<size_t>(y) * rw * 3];
      for (int x = 0; x < b.Width(); ++x) {
        auto diff = [&](uint8_t got, uint16_t v) {
          return static_cast<int>(std::abs(got - std::lround(IESRGBEncode(v / 65535.0) * 255)));
        };
        worst = std::max({worst, diff(row[x].r, rr[3 * x]), diff(row[x].g, rr[3 * x + 1]),
                          diff(row[x].b, rr[3 * x + 2])});
      }
    }
    EXPECT_LE(worst, 2);
  }
}

}  // namespace
