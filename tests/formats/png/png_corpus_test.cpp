// PngSuite: every valid file decodes to its reference (RGBA as JSON, 16-bit
// values for 16-bit files), in both pixel format choices; the corrupt x* files
// fail with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/stream.h"
#include "support/core/corpus.h"
#include "tests/formats/png/png_support.h"

namespace fs = std::filesystem;
using namespace pngtest;

namespace {

// Built once at static initialisation and shared by both tests and by SuiteFiles.
const fs::path kSuite = CorpusDir() / "png" / "pngsuite";

// Collects each run of decimal digits and treats everything else as a separator, so "[[0,255],[17"
// followed by "]" gives 0, 255, 17. A number is stored only when a non-digit follows it, which the
// closing bracket of the JSON provides. A file that cannot be opened gives an empty vector, which
// the size check in the test then reports.
std::vector<uint32_t> ReadJsonNumbers(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  std::vector<uint32_t> v;
  uint32_t cur = 0;
  bool inNumber = false;
  for (const char c : s) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + static_cast<uint32_t>(c - '0');
      inNumber = true;
    } else if (inNumber) {
      v.push_back(cur);
      cur = 0;
      inNumber = false;
    }
  }
  return v;
}

// The first letter of the name splits the suite: names starting with x are the corrupt files. A
// missing directory gives an empty list.
std::vector<std::string> SuiteFiles(bool corrupt) {
  std::vector<std::string> names;
  if (!fs::is_directory(kSuite)) return names;
  for (const auto& e : fs::directory_iterator(kSuite)) {
    const std::string n = e.path().filename().string();
    if (e.path().extension() == ".png" && (n[0] == 'x') == corrupt) names.push_back(n);
  }
  // directory_iterator promises no order, so sorting keeps the run and its failure output the same
  // on every machine.
  std::sort(names.begin(), names.end());
  return names;
}

// The suite's names end in the bit depth ("basn0g16.png").
int SuiteBitDepth(const std::string& name) { return std::stoi(name.substr(6, 2)); }

TEST(PngSuite, ValidFilesMatchTheirReferences) {
  GS_SKIP_WITHOUT_CORPUS("png/pngsuite");
  const std::vector<std::string> files = SuiteFiles(false);
  // An incomplete corpus would otherwise pass with few or no files compared.
  ASSERT_GT(files.size(), 150u);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::vector<uint32_t> ref =
        ReadJsonNumbers(kSuite / "json-reference" / (name.substr(0, name.size() - 4) + ".json"));
    const bool wide = SuiteBitDepth(name) == 16;
    for (bool native : {false, true}) {
      SCOPED_TRACE(native ? "native" : "default");
      TIEFileStream stream((kSuite / name).string());
      auto d = DecodeStream(stream, native);
      ASSERT_FALSE(d->Aborted) << d->Reason;
      TIEBitmap& b = *d->Bitmap;
      // Must hold before the loops below, which index ref by pixel without further checks.
      ASSERT_EQ(ref.size(), static_cast<size_t>(b.Width()) * b.Height() * 4);
      // 16-bit samples become their high bytes except in ie16g.
      const bool exact16 = b.PixelFormat() == ie16g;
      int mismatches = 0;
      for (int y = 0; y < b.Height() && mismatches < 3; ++y)
        for (int x = 0; x < b.Width() && mismatches < 3; ++x) {
          const auto got = Rgba16(b, x, y);
          for (int c = 0; c < 4; ++c) {
            const uint32_t want = ref[(static_cast<size_t>(y) * b.Width() + x) * 4 + c];
            const uint32_t g = exact16 ? got[c] : got[c] >> 8;
            // Brings the reference to the scale of g. A 16-bit reference 0x1234 is compared whole
            // in ie16g and as 0x12 elsewhere; an 8-bit 0x12 would become 0x1212 in ie16g.
            const uint32_t w = exact16 ? (wide ? want : want * 257) : (wide ? want >> 8 : want);
            if (g != w) {
              ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << g
                            << " instead of " << w << " (" << IEPixelFormatName(b.PixelFormat())
                            << ")";
              ++mismatches;
              // Leaves the channel loop only, so a pixel is reported once, and the outer loops
              // stop after three bad pixels.
              break;
            }
          }
        }
    }
  }
}

TEST(PngSuite, CorruptFilesFailWithAReason) {
  GS_SKIP_WITHOUT_CORPUS("png/pngsuite");
  const std::vector<std::string> files = SuiteFiles(true);
  // An exact count, so that a corrupt file added to or missing from the corpus is noticed.
  ASSERT_EQ(files.size(), 14u);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    TIEFileStream stream((kSuite / name).string());
    auto d = DecodeStream(stream);
    EXPECT_TRUE(d->Aborted);
    EXPECT_FALSE(d->Reason.empty());
  }
}

}  // namespace
