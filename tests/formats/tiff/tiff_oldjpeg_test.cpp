// Old-style JPEG (compression 6) whose tables and frame are an embedded
// interchange stream, built here from a JPEG the library encodes: the scan
// cut into strips at its restart markers, or at any byte of one scan, the
// scan header in the stream or opening the first strip. Each file decodes to
// the library's own decode of that JPEG, and what the strips cannot hold
// (a file cut short, a directory claiming more than they fill) is judged as
// for every other TIFF compression, at the default limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/tiff/tiffreader.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/jpeg/jpeg_builder.h"
#include "tests/formats/tiff/tiff_builder.h"

namespace {

using namespace tiffbuild;

constexpr int kW = 64, kH = 48;

// An encoded JPEG taken apart where a TIFF writer of this kind splits it.
struct Split {
  std::vector<uint8_t> Head;                 // up to the scan header (included when kept)
  std::vector<std::vector<uint8_t>> Strips;  // the scan's pieces, markers between them left out
};

// Cuts Jpeg's scan at its restart markers, or (Cuts not empty) at those
// offsets into the scan data; ScanInFirst moves the scan header from the
// head to the start of the first strip.
Split SplitJPEG(const std::vector<uint8_t>& Jpeg, const std::vector<size_t>& Cuts,
                bool ScanInFirst) {
  size_t i = 2, sos = 0;
  while (i + 4 <= Jpeg.size()) {
    const size_t len = static_cast<size_t>(Jpeg[i + 2] << 8 | Jpeg[i + 3]);
    if (Jpeg[i + 1] == 0xDA) {
      sos = i;
      break;
    }
    i += 2 + len;
  }
  const size_t scanStart = sos + 2 + static_cast<size_t>(Jpeg[sos + 2] << 8 | Jpeg[sos + 3]);
  const size_t scanEnd = Jpeg.size() - 2;  // before the end marker
  Split s;
  s.Head.assign(Jpeg.begin(),
                Jpeg.begin() + static_cast<std::ptrdiff_t>(ScanInFirst ? sos : scanStart));
  std::vector<std::pair<size_t, size_t>> pieces;  // [from, to) of the scan data
  if (Cuts.empty()) {
    size_t from = scanStart;
    for (size_t p = scanStart; p + 1 < scanEnd; ++p)
      if (Jpeg[p] == 0xFF && Jpeg[p + 1] >= 0xD0 && Jpeg[p + 1] <= 0xD7) {
        pieces.push_back({from, p});
        from = p + 2;
      }
    pieces.push_back({from, scanEnd});
  } else {
    size_t from = scanStart;
    for (size_t c : Cuts) {
      pieces.push_back({from, scanStart + c});
      from = scanStart + c;
    }
    pieces.push_back({from, scanEnd});
  }
  for (const auto& [from, to] : pieces)
    s.Strips.emplace_back(Jpeg.begin() + static_cast<std::ptrdiff_t>(from),
                          Jpeg.begin() + static_cast<std::ptrdiff_t>(to));
  if (ScanInFirst)
    s.Strips[0].insert(s.Strips[0].begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(sos),
                       Jpeg.begin() + static_cast<std::ptrdiff_t>(scanStart));
  return s;
}

struct FileSpec {
  int Width = kW, Height = kH;  // what the directory says
  int RowsPerStrip = 16;
  int VSamp = 1;
  int FrameRows = kH;  // what the embedded frame header says
};

// The TIFF file: directory and stream head first, the strips after them in
// order, so that cutting the file short cuts only strip data.
std::vector<uint8_t> BuildFile(const Split& s, const FileSpec& f) {
  std::vector<uint8_t> head = s.Head;
  for (size_t i = 2; i + 9 < head.size();) {
    if (head[i + 1] == 0xC0) {
      head[i + 5] = static_cast<uint8_t>(f.FrameRows >> 8);
      head[i + 6] = static_cast<uint8_t>(f.FrameRows);
    }
    i += 2 + static_cast<size_t>(head[i + 2] << 8 | head[i + 3]);
  }
  std::vector<uint8_t> tail;
  std::vector<uint64_t> at, counts;
  for (const auto& strip : s.Strips) {
    at.push_back(tail.size());
    counts.push_back(strip.size());
    tail.insert(tail.end(), strip.begin(), strip.end());
  }
  // The strips' offsets depend on where the directory ends, which does not
  // depend on their values: build once to learn it, then for real.
  auto make = [&](uint64_t tailAt) {
    Builder b(true, false);
    const uint64_t jif = b.AddData(head);
    std::vector<uint64_t> offsets;
    for (uint64_t a : at) offsets.push_back(tailAt + a);
    b.AddIFD({Long(256, {uint64_t(f.Width)}), Long(257, {uint64_t(f.Height)}),
              Short(258, {8, 8, 8}), Short(259, {6}), Short(262, {6}), Long(273, offsets),
              Short(277, {3}), Long(278, {uint64_t(f.RowsPerStrip)}), Long(279, counts),
              Long(513, {jif}), Long(514, {head.size()}), Short(530, {2, uint64_t(f.VSamp)})});
    return b.Build();
  };
  std::vector<uint8_t> file = make(make(0).size());
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

struct Loaded {
  TIEBitmap Bitmap;
  bool Failed = false;
  std::string Reason;
};

std::unique_ptr<Loaded> Load(const std::vector<uint8_t>& bytes) {
  auto l = std::make_unique<Loaded>();
  TIEMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIOParams params;
  TProgressRec progress;
  progress.Aborting = &l->Failed;
  progress.Reason = &l->Reason;
  IELoadTIFF(s, l->Bitmap, params, progress);
  return l;
}

// The largest difference of a sample in rows [From, To) from the reference.
int MaxDiff(TIEBitmap& got, const jpegtest::Decoded& want, int From, int To) {
  int worst = 0;
  for (int y = From; y < To; ++y)
    for (int x = 0; x < kW; ++x) {
      const TRGB p = got.GetPixels(x, y);
      const uint8_t* w = &want.Pixels[(static_cast<size_t>(y) * kW + x) * 3];
      worst = std::max({worst, std::abs(p.r - w[0]), std::abs(p.g - w[1]), std::abs(p.b - w[2])});
    }
  return worst;
}

TEST(TiffOldJPEG, InterchangeStreamsAndTheirStrips) {
  struct Case {
    const char* Name;
    int VSamp;
    int RestartRows;  // rows of coding units between the encoder's restarts: one strip each
    std::vector<size_t> Cuts;  // else the scan cut at these offsets
    bool ScanInFirst;
    FileSpec File;
    const char* Reason;  // nullptr: loads
    int GoodRows;        // rows that must match the reference
  };
  const Case cases[] = {
      {"a strip per restart interval", 1, 2, {}, false, {}, nullptr, kH},
      {"the scan header opening the first strip", 1, 2, {}, true, {}, nullptr, kH},
      // Strips of 8 rows hold no whole row of 16-row coding units: the
      // writer split one scan, and the strips join into one again.
      {"one scan through strips of 8 rows",
       2,
       0,
       {300, 700},
       false,
       {.RowsPerStrip = 8, .VSamp = 2},
       nullptr,
       kH},
      // The frame is each chunk's: what the stream's header claims is not
      // allocated, nor does it set the picture's size.
      {"a frame claiming 60000 rows", 1, 2, {}, false, {.FrameRows = 60000}, nullptr, kH},
      // The first coding-unit row of strip 2 is in the file: it is shown.
      {"a file cut inside strip 2", 1, 2, {}, false, {}, "the file is truncated", 24},
      {"a file cut inside the last strip", 1, 2, {}, false, {}, "the file is truncated", 32},
      {"a directory claiming 60000 x 60000",
       1,
       2,
       {},
       false,
       {.Width = 60000, .Height = 60000},
       "the picture is larger than this viewer allows",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    jpegtest::EncodeSpec e;
    e.Width = kW, e.Height = kH, e.HSamp = 2, e.VSamp = c.VSamp, e.RestartRows = c.RestartRows;
    e.Quality = 90;
    const std::vector<uint8_t> jpeg = jpegtest::Encode(e);
    ASSERT_FALSE(jpeg.empty());
    const jpegtest::Decoded want = jpegtest::Decode(jpeg, JCS_RGB);
    ASSERT_TRUE(want.Ok);
    const Split split = SplitJPEG(jpeg, c.Cuts, c.ScanInFirst);
    ASSERT_EQ(split.Strips.size(), c.RestartRows ? 3u : c.Cuts.size() + 1);
    std::vector<uint8_t> file = BuildFile(split, c.File);
    if (c.Reason && std::string(c.Reason) == "the file is truncated") {
      // Three quarters into the strip named.
      const size_t strip = c.GoodRows == 24 ? 1 : 2;
      size_t keep = file.size();
      for (size_t k = split.Strips.size(); k-- > strip;) keep -= split.Strips[k].size();
      file.resize(keep + split.Strips[strip].size() * 3 / 4);
    }
    const auto got = Load(file);
    if (c.Reason) {
      EXPECT_TRUE(got->Failed);
      EXPECT_EQ(got->Reason, c.Reason);
    } else {
      EXPECT_FALSE(got->Failed) << got->Reason;
    }
    if (c.GoodRows == 0) continue;
    ASSERT_EQ(got->Bitmap.Width(), c.File.Width);
    ASSERT_EQ(got->Bitmap.Height(), c.File.Height);
    EXPECT_LE(MaxDiff(got->Bitmap, want, 0, c.GoodRows), 1);
  }
}

}  // namespace
