// SVG documents: sizes and pixels against rsvg-convert at the same size, the
// intrinsic size in its units, transparency, references outside the
// document's folder refused, an entity bomb and a huge claim kept bounded,
// damaged documents failing with a reason.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/svg/svgreader.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "load/glideio.h"
#include "load/identify.h"
#include "support/core/corpus.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

// Copies the characters alone, without a terminating zero, so "" gives an empty buffer.
std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Output is thrown away and only the exit status counts: a shell that cannot find the program
// returns non-zero, and the comparison is then skipped.
bool HaveRsvgConvert() { return std::system("rsvg-convert --version >/dev/null 2>&1") == 0; }

// Colour as it lands on a background: premultiplied, so that the colour of
// nearly transparent pixels does not count for more than it shows.
int Premultiplied(int c, int a) { return (c * a + 127) / 255; }

// Each document is drawn twice, by the tool into a PNG and by the reader directly, and both
// pictures are compared through the same bitmap calls.
TEST(SvgCorpus, SizesAndPixelsMatchRsvgConvert) {
  GS_SKIP_WITHOUT_CORPUS("svg");
  if (!HaveRsvgConvert()) GTEST_SKIP() << "rsvg-convert is not installed";
  gstest::TTestFolder dir("gs_svg_");
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir() / "svg")) {
    if (e.path().extension() != ".svg") continue;
    SCOPED_TRACE(e.path().string());
    ++files;
    const std::string ref = dir.Path("ref.png");
    // Each document overwrites the same ref.png, so a failed conversion has to end the test: going
    // on would compare against the picture of the document before it.
    ASSERT_EQ(std::system(("rsvg-convert -o '" + ref + "' '" + e.path().string() + "'").c_str()), 0);
    TGlideIO r, io;
    r.Params().NativePixelFormat = true;
    ASSERT_TRUE(r.LoadFromFile(ref, true)) << r.LastError();
    ASSERT_TRUE(io.LoadFromFile(e.path().string(), true)) << io.LastError();
    EXPECT_EQ(io.Params().FileType, ioSVG);
    TIEBitmap &a = *io.IEBitmap(), &b = *r.IEBitmap();
    // The loop below reads both bitmaps at the same coordinates, so the sizes have to agree before
    // it starts.
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    // The largest difference over alpha and the three colours of all pixels, so that a bad file
    // gives one failure and not one per pixel.
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) {
        const TRGB p = a.GetPixels(x, y), q = b.GetPixels(x, y);
        // A reference without an alpha channel counts as opaque.
        const int pa = a.GetAlpha(x, y), qa = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
        // With alpha 2 on both sides, reds of 255 and 0 become (510 + 127) / 255 = 2 and 0, a
        // difference of 2 that still passes, while the same reds at alpha 255 differ by 255.
        worst = std::max({worst, std::abs(pa - qa),
                          std::abs(Premultiplied(p.r, pa) - Premultiplied(q.r, qa)),
                          std::abs(Premultiplied(p.g, pa) - Premultiplied(q.g, qa)),
                          std::abs(Premultiplied(p.b, pa) - Premultiplied(q.b, qa))});
      }
    EXPECT_LE(worst, 3);
  }
  // Keeps an empty or misplaced corpus folder from passing without having compared anything.
  EXPECT_GE(files, 10);
}

// Holds what a load writes, so that it can be checked after the stream and the progress record are
// gone. Nothing is reset between loads, so the tests take a new one for each document.
struct TRun {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Reason;
  void Load(const std::vector<uint8_t>& Data, const std::string& Name = "") {
    // The name stands for the document's place on disk; left empty, there is no folder from which
    // references could be loaded.
    Params.Filename = Name;
    TIEMemoryStream s(Data.data(), static_cast<int64_t>(Data.size()));
    TProgressRec pr;
    pr.Aborting = &Aborting;
    pr.Reason = &Reason;
    IELoadSVG(s, Bitmap, Params, pr);
  }
};

// An inch is 96 pixels, 25.4 mm or 72 pt: 50.8 mm is 2 in or 192 pixels, 10 mm is 37.8 and becomes
// 38, 36 pt is 48. Percentages and missing sizes fall back to the last two numbers of the viewBox;
// its origin does not count.
TEST(SvgReader, TheIntrinsicSizeIsTakenAt96Dpi) {
  struct Case {
    const char* Attributes;
    int W, H;
  } cases[] = {
      {R"(width="2in" height="1in")", 192, 96},
      {R"(width="50.8mm" height="10mm")", 192, 38},
      {R"(width="120" height="30px")", 120, 30},
      {R"(width="36pt" height="72pt")", 48, 96},
      {R"(width="100%" height="100%" viewBox="0 0 40 20")", 40, 20},
      {R"(viewBox="10 10 64 16")", 64, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attributes);
    TRun run;
    run.Load(Text(std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" )") + c.Attributes +
                  R"(><rect width="5" height="5" fill="red"/></svg>)"));
    ASSERT_FALSE(run.Aborting) << run.Reason;
    EXPECT_EQ(run.Bitmap.Width(), c.W);
    EXPECT_EQ(run.Bitmap.Height(), c.H);
  }
}

TEST(SvgReader, TheBackgroundIsTransparent) {
  TRun run;
  run.Load(Text(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                R"(<rect x="10" width="10" height="10" fill="#0000ff" fill-opacity="0.5"/></svg>)"));
  ASSERT_FALSE(run.Aborting) << run.Reason;
  ASSERT_TRUE(run.Bitmap.HasAlphaChannel());
  EXPECT_EQ(run.Bitmap.GetAlpha(2, 5), 0);
  // Half of 255 is 127.5, so rounding either way is accepted.
  EXPECT_NEAR(run.Bitmap.GetAlpha(15, 5), 128, 1);
  // The colour is kept apart from its alpha.
  EXPECT_NEAR(run.Bitmap.GetPixels(15, 5).b, 255, 2);
}

// A 2 x 2 red PNG, for the documents to refer to.
const std::vector<uint8_t> kRedPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD,
    0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
    0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x1F, 0xEE, 0x03, 0xFD, 0x8B, 0x5F, 0x14,
    0xD4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Only files in the document's folder (or below) are loaded; a document
// read without a name loads none.
TEST(SvgReader, ReferencesOutsideTheFolderAreRefused) {
  gstest::TTestFolder dir("gs_svg_");
  fs::create_directories(dir.Dir() / "doc" / "sub");
  // The same picture lies in all three places, so only its location decides whether it is shown.
  dir.Write("outside.png", kRedPng);
  dir.Write("doc/inside.png", kRedPng);
  dir.Write("doc/sub/below.png", kRedPng);
  const std::string outside = (dir.Dir() / "outside.png").string();
  const std::string doc =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="50" height="10">)"
      R"(<image x="0" width="10" height="10" xlink:href="inside.png"/>)"
      R"(<image x="10" width="10" height="10" xlink:href="sub/below.png"/>)"
      R"(<image x="20" width="10" height="10" xlink:href="../outside.png"/>)"
      R"(<image x="30" width="10" height="10" xlink:href="file://)" + outside + R"("/>)"
      R"(<image x="40" width="10" height="10" xlink:href=")" + outside + R"("/>)"
      "</svg>";
  const std::string path = dir.Write("doc/picture.svg", Text(doc));
  struct Case {
    int X;
    bool Loaded;
  } cases[] = {{5, true}, {15, true}, {25, false}, {35, false}, {45, false}};
  TGlideIO io;
  ASSERT_TRUE(io.LoadFromFile(path, true)) << io.LastError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.X);
    // A refused image does not fail the load; its place stays transparent.
    EXPECT_EQ(io.IEBitmap()->GetAlpha(c.X, 5), c.Loaded ? 255 : 0);
  }
  // From a stream without a name nothing is loaded.
  TRun run;
  run.Load(Text(doc));
  ASSERT_FALSE(run.Aborting) << run.Reason;
  // Even inside.png, which loaded above, is absent here.
  EXPECT_EQ(run.Bitmap.GetAlpha(5, 5), 0);
}

// Entities that double ten times over and a document that claims a million
// pixels square cost neither time nor memory to speak of.
TEST(SvgReader, BombsAndHugeClaimsStayBounded) {
  // Each level names the one before it ten times: a0 holds 4 words, a1 40, a2 400, and a12 would
  // expand to 4 * 10^12.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a0 \"lol lol lol lol\">\n";
  for (int i = 1; i <= 12; ++i)
    bomb += "<!ENTITY a" + std::to_string(i) + " \"" + std::string() +
            [&] {
              std::string s;
              for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";";
              return s;
            }() +
            "\">\n";
  bomb += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text>&a12;</text></svg>";
  std::string huge =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000000" height="1000000">)"
      R"(<circle cx="500000" cy="500000" r="400000" fill="green"/></svg>)";
  for (const std::string* doc : {&bomb, &huge}) {
    const auto t0 = std::chrono::steady_clock::now();
    TRun run;
    run.Load(Text(*doc));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Both outcomes are accepted, a picture within the limit or a refusal with its reason.
    if (!run.Aborting) {
      // Widened before multiplying, since width times height times 4 bytes can exceed 32 bits.
      EXPECT_LE(int64_t{run.Bitmap.Width()} * run.Bitmap.Height() * 4,
                IEGlobalSettings().PlausibleImageBytes);
    } else {
      EXPECT_FALSE(run.Reason.empty());
    }
  }
  TRun run;
  // The huge claim on its own must load, not merely be refused: the bitmap is reduced while
  // OriginalWidth keeps the size claimed.
  run.Load(Text(huge));
  ASSERT_FALSE(run.Aborting) << run.Reason;
  EXPECT_EQ(run.Params.OriginalWidth, 1000000);
  // Drawn smaller, the circle is still in the middle.
  EXPECT_EQ(run.Bitmap.GetAlpha(run.Bitmap.Width() / 2, run.Bitmap.Height() / 2), 255);
  // The circle spans 10% to 90% of each side, so the corner lies outside it at whatever scale was
  // chosen.
  EXPECT_EQ(run.Bitmap.GetAlpha(1, 1), 0);
}

// In turn: empty input, no XML, a tag cut off, well-formed XML with another root, and a size of
// zero.
TEST(SvgReader, DamagedDocumentsFailWithAReason) {
  for (const char* doc : {"", "not xml at all", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"",
                          "<html><body>no svg</body></html>",
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"></svg>"}) {
    SCOPED_TRACE(doc);
    TRun run;
    run.Load(Text(doc));
    EXPECT_TRUE(run.Aborting);
    EXPECT_FALSE(run.Reason.empty());
  }
}

// A region drawn at a zoom is what the whole document drawn at that zoom
// holds there: the window's sharp re-render of what it shows.
TEST(SvgReader, ARegionAtAZoomIsThatPartOfTheWholeAtThatZoom) {
  const std::vector<uint8_t> doc = Text(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">)"
      R"(<circle cx="20" cy="15" r="12" fill="#3366cc"/><path d="M0 0 L40 30" stroke="black"/></svg>)");
  TIEBitmap whole, part;
  std::string reason;
  // At zoom 8 the 40 x 30 document fills exactly 320 x 240.
  ASSERT_TRUE(IERenderSVG(doc.data(), doc.size(), "", 8, 0, 0, 320, 240, whole, reason)) << reason;
  // Offset and size are in zoomed pixels, not document units: the region starts at (12.5, 7.5) of
  // the document, and the black line crosses it.
  ASSERT_TRUE(IERenderSVG(doc.data(), doc.size(), "", 8, 100, 60, 90, 70, part, reason)) << reason;
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x) {
      // Equality is exact, with no tolerance: a shift by a fraction of a pixel would show along
      // the line's edges.
      ASSERT_EQ(part.GetAlpha(x, y), whole.GetAlpha(x + 100, y + 60)) << x << "," << y;
      // Colour is compared only where something is drawn, as it has no visible meaning at alpha 0.
      if (part.GetAlpha(x, y)) ASSERT_EQ(part.GetPixels(x, y), whole.GetPixels(x + 100, y + 60));
    }
}

}  // namespace
