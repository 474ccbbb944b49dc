// The GIF reader and the frame composition on generated files: parameters,
// pixel formats, transparency, interlace, damaged data, each disposal method
// and the frame cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/gif/gifreader.h"
#include "load/glideio.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/gif/gif_builder.h"

using namespace gif_test;

namespace {

// Builds small GIF files in memory with the test builder, loads them and compares parameters,
// pixels and error texts with what the file was made to hold. Most tests go through Load, which
// runs a TGlideIO on a memory stream; some call ReadGIFImage or ComposeGIFFrames directly to pass
// their own progress record or frame cache. Picture turns a bitmap into rows of letters, so a
// composed frame can be checked as text. The last test writes a real file, because it checks
// caching across loads by path.
const Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kWhite{255, 255, 255};
// The tests rely on this order: index 0 is black, 1 red, 2 green, 3 blue. Its 12 bytes also enter
// the file offsets computed further down.
const std::vector<Rgb> kFour = {kBlack, kRed, kGreen, kBlue};

// Control stays false, so a caller that sets Disposal, Delay or Transparent must set Control too,
// or the builder writes none of them.
Frame Solid(int Left, int Top, int W, int H, uint8_t Index) {
  Frame f;
  f.Left = Left;
  f.Top = Top;
  f.Width = W;
  f.Height = H;
  f.Pixels.assign(static_cast<size_t>(W) * H, Index);
  return f;
}

Bytes Ramp(int W, int H, int Colours) {
  Bytes b(static_cast<size_t>(W) * H);
  // The i / 3 term shifts the pattern so that it is not a plain repeat: with 4 colours it starts
  // 0, 3, 2, 2, 1.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 3) % static_cast<size_t>(Colours));
  return b;
}

// Io owns the bitmap and the parameters, so the references returned below are valid only while
// this object lives. Picture(Load(...).Bitmap()) works because the temporary lasts to the end of
// the full expression.
struct Loaded {
  bool Ok = false;
  int32_t Count = 0;
  std::string Error;
  std::unique_ptr<TGlideIO> Io = std::make_unique<TGlideIO>();
  TIEBitmap& Bitmap() { return *Io->IEBitmap(); }
  TIOParams& Params() { return Io->Params(); }
};

Loaded Load(const Bytes& File, int Index = 0, bool Native = false) {
  Loaded l;
  TIEMemoryStream stream(File);
  // The image index and the pixel format wish are inputs of the load and must be set before it.
  l.Params().SetImageIndex(Index);
  l.Params().NativePixelFormat = Native;
  l.Count = l.Io->LoadFromStreamGIF(stream);
  // A failed load can still leave a usable picture, so Ok and the bitmap are checked separately.
  l.Ok = !l.Io->Aborting();
  l.Error = l.Io->LastError();
  return l;
}

// Colour and alpha of one pixel, as one comparable value.
struct Px {
  Rgb C;
  int A;
  // Two fully transparent pixels are equal whatever their colours, since the colour under alpha 0
  // is not seen: red with alpha 0 equals kClear.
  friend bool operator==(const Px& a, const Px& b) {
    return a.A == b.A && (a.A == 0 || (a.C.R == b.C.R && a.C.G == b.C.G && a.C.B == b.C.B));
  }
};
// GoogleTest finds this operator when it prints a failed comparison. The int casts matter: a
// uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << int(p.C.R) << "," << int(p.C.G) << "," << int(p.C.B) << " a" << p.A << ")";
}
Px At(TIEBitmap& b, int x, int y) {
  const TRGB c = b.GetPixels(x, y);
  // A bitmap without an alpha channel counts as fully opaque, so both kinds can be compared in the
  // same way.
  return Px{Rgb{c.r, c.g, c.b}, b.HasAlphaChannel() ? b.AlphaChannel()->GetPixels_ie8(x, y) : 255};
}
const Px kClear{kBlack, 0};
Px Opaque(Rgb c) { return Px{c, 255}; }

// Row by row, "." transparent and "KRGBW" the colours.
std::vector<std::string> Picture(TIEBitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    for (int x = 0; x < b.Width(); ++x) {
      const Px p = At(b, x, y);
      if (p.A == 0) {
        row += '.';
        continue;
      }
      const Rgb c = p.C;
      // White is tested first because it also has red at 255. A component must be exactly 255 to
      // count, so a darker shade such as (128, 0, 0) comes out as K.
      row += c.R == 255 && c.G == 255 ? 'W' : c.R == 255 ? 'R' : c.G == 255 ? 'G' : c.B == 255 ? 'B' : 'K';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(GifReader, FillsTheParametersOfTheWantedImage) {
  File f;
  f.Width = 10;
  f.Height = 8;
  f.Global = kFour;
  f.Background = 3;
  f.LoopCount = 5;
  f.CommentBlocks = {Bytes{'H', 'i'}, Bytes{0, 'x'}, Bytes{0xE9, 't', 0xE9}};
  Frame a = Solid(0, 0, 2, 2, 1);
  a.Control = true;
  a.Delay = 7;
  a.Disposal = 1;
  Frame b = Solid(3, 2, 5, 4, 2);
  b.Control = true;
  b.Delay = 12;
  b.Disposal = 3;
  b.Transparent = 1;
  b.Interlaced = true;
  b.Local = {kWhite, kGreen, kBlue, kRed, kBlack, kBlack, kBlack, kBlack};
  f.Frames = {a, b, Solid(0, 0, 1, 1, 0)};

  TIEMemoryStream stream(Build(f));
  TIEBitmap bitmap;
  TIOParams p;
  p.SetImageIndex(1);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEMask> mask;
  int32_t count = -1;
  ReadGIFImage(stream, bitmap, count, false, mask, false, progress, p);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(p.ImageCount(), 3);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.GIF_WinWidth, 10);
  EXPECT_EQ(p.GIF_WinHeight, 8);
  EXPECT_EQ(p.GIF_Background, (TRGB{255, 0, 0}));  // entry 3, blue, stored b-g-r
  EXPECT_EQ(p.GIF_LoopCount, 5);
  // What the window's player reads, in the terms every format shares: five
  // repeats are six plays; the last image has no control block, so no delay.
  EXPECT_EQ(p.AnimationFrameCount, 3);
  EXPECT_EQ(p.AnimationDelays, (std::vector<int32_t>{70, 120, 0}));
  EXPECT_EQ(p.AnimationPlays, 6);
  EXPECT_EQ(p.GIF_XPos, 3);
  EXPECT_EQ(p.GIF_YPos, 2);
  EXPECT_EQ(p.Width, 5);
  EXPECT_EQ(p.Height, 4);
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 4);
  EXPECT_EQ(p.GIF_DelayTime, 12);
  EXPECT_EQ(p.GIF_Action, ioGIF_RestorePrev);
  EXPECT_TRUE(p.GIF_FlagTranspColor);
  EXPECT_EQ(p.GIF_TranspColor, (TRGB{0, 255, 0}));  // from the local table
  EXPECT_TRUE(p.GIF_Interlaced);
  EXPECT_EQ(p.BitsPerSample, 3);
  EXPECT_EQ(p.ColorMapCount(), 8);
  EXPECT_EQ(p.SamplesPerPixel, 1);
  // One line per sub-block that does not start with a zero byte; 8-bit text
  // arrives as UTF-8.
  EXPECT_EQ(p.GIF_Comments, (std::vector<std::string>{"Hi", "\xC3\xA9t\xC3\xA9"}));
  // Every pixel of image 1 is index 2 (blue here), none transparent.
  EXPECT_FALSE(mask);
  EXPECT_EQ(At(bitmap, 4, 3), Opaque(kBlue));
}

TEST(GifReader, AnImageWithoutItsOwnControlBlockGetsNoTransparencyOrDelay) {
  File f;
  f.Width = f.Height = 1;
  f.Global = kFour;
  Frame a = Solid(0, 0, 1, 1, 1);
  a.Control = true;
  a.Delay = 9;
  a.Transparent = 1;
  f.Frames = {a, Solid(0, 0, 1, 1, 2)};
  Loaded l = Load(Build(f), 1);
  ASSERT_TRUE(l.Ok) << l.Error;
  EXPECT_EQ(l.Params().GIF_DelayTime, 0);
  EXPECT_FALSE(l.Params().GIF_FlagTranspColor);
  EXPECT_EQ(l.Params().AnimationDelays, (std::vector<int32_t>{90, 0}));
  // Without a looping block the animation plays once; a single picture is no animation.
  EXPECT_EQ(l.Params().AnimationPlays, 1);
  f.Frames.resize(1);
  Loaded still = Load(Build(f));
  ASSERT_TRUE(still.Ok) << still.Error;
  EXPECT_EQ(still.Params().AnimationFrameCount, 0);
  EXPECT_TRUE(still.Params().AnimationDelays.empty());
}

// Native asks for the file's own pixel format. A black then white table gives ie1g with it or
// without it, while four colours give ie8p with it and ie24RGB without.
struct FormatCase {
  const char* Name;
  std::vector<Rgb> Table;
  int Width;
  bool Native;
  TIEPixelFormat Expected;
};

class GifPixelFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GifPixelFormat, PicksTheFormatAndKeepsEveryPixel) {
  const FormatCase& c = GetParam();
  File f;
  f.Width = c.Width;
  f.Height = 3;
  f.Global = c.Table;
  Frame fr;
  fr.Width = c.Width;
  fr.Height = 3;
  // The ramp is taken modulo the table size, so each index has an entry, and the loop below can
  // look up the expected colour directly in Table.
  fr.Pixels = Ramp(c.Width, 3, static_cast<int>(c.Table.size()));
  f.Frames = {fr};
  Loaded l = Load(Build(f), 0, c.Native);
  ASSERT_TRUE(l.Ok) << l.Error;
  ASSERT_EQ(l.Bitmap().PixelFormat(), c.Expected);
  ASSERT_EQ(l.Bitmap().Width(), c.Width);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < c.Width; ++x)
      ASSERT_EQ(At(l.Bitmap(), x, y), Opaque(c.Table[fr.Pixels[static_cast<size_t>(y * c.Width + x)]]))
          << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifPixelFormat,
    ::testing::Values(
        // Exactly black then white is a 1-bit picture; a width one past a
        // multiple of 8 keeps its last pixel.
        FormatCase{"blackWhite", {kBlack, kWhite}, 9, false, ie1g},
        FormatCase{"whiteBlack", {kWhite, kBlack}, 9, false, ie24RGB},
        FormatCase{"twoColours", {kRed, kBlue}, 5, false, ie24RGB},
        FormatCase{"fourColours", kFour, 6, false, ie24RGB},
        FormatCase{"native", kFour, 6, true, ie8p},
        FormatCase{"nativeBlackWhite", {kBlack, kWhite}, 17, true, ie1g}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(GifReader, TransparentIndexBecomesAlphaZeroAndNoAlphaWithoutOne) {
  File f;
  f.Width = 3;
  f.Height = 2;
  f.Global = kFour;
  Frame fr = Solid(0, 0, 3, 2, 1);
  // Pixel 1 is x 1 in row 0, the dot in "R.R".
  fr.Pixels[1] = 2;
  fr.Control = true;
  fr.Transparent = 2;
  f.Frames = {fr};
  Loaded l = Load(Build(f));
  ASSERT_TRUE(l.Ok) << l.Error;
  EXPECT_EQ(Picture(l.Bitmap()), (std::vector<std::string>{"R.R", "RRR"}));

  f.Frames[0].Transparent = 3;  // flagged, but no pixel uses it
  Loaded none = Load(Build(f));
  ASSERT_TRUE(none.Ok);
  EXPECT_FALSE(none.Bitmap().HasAlphaChannel());
}

TEST(GifReader, InterlacedImagesOfEveryHeightHaveTheirRowsInPlace) {
  // The small heights leave some passes empty: 1 uses the first pass alone, 2 the first and the
  // last, 4 skips the second, and 5 is the least that fills all four. With 9 and 17 the first pass
  // gets a second and a third row.
  for (int h : {1, 2, 3, 4, 5, 8, 9, 17}) {
    File f;
    f.Width = 2;
    f.Height = h;
    f.Global = kFour;
    Frame fr;
    fr.Width = 2;
    fr.Height = h;
    fr.Interlaced = true;
    // A row's colour is its number modulo 4, so neighbouring rows differ and a misplaced one
    // shows.
    for (int y = 0; y < h; ++y) fr.Pixels.insert(fr.Pixels.end(), 2, static_cast<uint8_t>(y % 4));
    f.Frames = {fr};
    Loaded l = Load(Build(f));
    ASSERT_TRUE(l.Ok) << h;
    for (int y = 0; y < h; ++y) EXPECT_EQ(At(l.Bitmap(), 1, y), Opaque(kFour[y % 4])) << h << " row " << y;
  }
}

// Bad data keeps what came before it, fails the load with a reason, and
// never reads outside the file.
TEST(GifReader, DamagedOrTruncatedDataKeepsTheRowsBeforeIt) {
  const int w = 16, h = 16;
  File f;
  f.Width = w;
  f.Height = h;
  f.Global = kFour;
  Frame fr;
  fr.Width = w;
  fr.Height = h;
  fr.Pixels = Ramp(w, h, 4);
  f.Frames = {fr};
  const Bytes good = Build(f);
  // It returns a bool instead of asserting inside, so that the calling line is the one reported
  // when a row is wrong.
  auto topRowsMatch = [&](TIEBitmap& b, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x)
        if (!(At(b, x, y) == Opaque(kFour[fr.Pixels[static_cast<size_t>(y * w + x)]]))) return false;
    return true;
  };

  // Cut inside the image data: no terminator, no trailer.
  const size_t dataStart = 13 + 12 + 10 + 1;
  // The image data starts at 36: 13 bytes of header, 12 of colour table, 10 of image descriptor
  // and 1 of code size. The cut keeps half of what follows.
  Bytes cut(good.begin(), good.begin() + static_cast<long>(dataStart + (good.size() - dataStart) / 2));
  Loaded t = Load(cut);
  EXPECT_FALSE(t.Ok);
  EXPECT_EQ(t.Error, "the file is truncated");
  ASSERT_EQ(t.Bitmap().Width(), w);
  EXPECT_TRUE(topRowsMatch(t.Bitmap(), 3));
  // After a truncated load the pixels that were not reached are opaque black, unlike the short but
  // well-formed data at the end of this test, where they are transparent.
  EXPECT_EQ(At(t.Bitmap(), w - 1, h - 1), Opaque(kBlack));

  // A code beyond the table in the middle of the data (the image's first
  // sub-block length sits at dataStart).
  Bytes bad = good;
  // Seven bytes of ones are 56 bits. Wherever the code boundaries fall, at least three whole codes
  // in there are all ones, even at 12 bits each.
  for (size_t i = dataStart + 1 + (good.size() - dataStart) / 2; i < dataStart + 8 + (good.size() - dataStart) / 2; ++i)
    bad[i] = 0xFF;
  Loaded d = Load(bad);
  EXPECT_FALSE(d.Ok);
  EXPECT_EQ(d.Error, "the GIF image data is damaged");
  EXPECT_TRUE(topRowsMatch(d.Bitmap(), 3));

  // Data that ends early but is otherwise well formed: the missing pixels
  // are transparent and the load succeeds.
  Frame shortFrame = fr;
  // That leaves 83 pixels: rows 0 to 4 in full and the first three of row 5, so (2, 5) is the last
  // one stored and (3, 5) the first one missing.
  shortFrame.Pixels.resize(static_cast<size_t>(w) * 5 + 3);
  f.Frames = {shortFrame};
  Loaded s = Load(Build(f));
  ASSERT_TRUE(s.Ok) << s.Error;
  EXPECT_TRUE(topRowsMatch(s.Bitmap(), 5));
  EXPECT_EQ(At(s.Bitmap(), 2, 5).A, 255);
  EXPECT_EQ(At(s.Bitmap(), 3, 5), kClear);
  EXPECT_EQ(At(s.Bitmap(), 0, h - 1), kClear);
}

TEST(GifReader, FilesWithoutAPictureFailWithAReason) {
  struct Case {
    const char* Name;
    Bytes File;
    const char* Error;
  };
  File empty;
  empty.Global = kFour;
  File zero;
  zero.Global = kFour;
  zero.Frames = {Solid(0, 0, 0, 0, 0)};
  zero.Frames[0].Pixels = {};
  File badSize;
  badSize.Global = kFour;
  badSize.Frames = {Solid(0, 0, 1, 1, 0)};
  Bytes badSizeFile = Build(badSize);
  // Offset 35 is the code size byte, right after the header, the table and the descriptor. A size
  // of 12 is beyond the decoder's limit of 11.
  badSizeFile[13 + 12 + 10] = 12;  // minimum code size
  // The notGif bytes are 14 long, more than the 13 of a GIF header, so that case has to fail on
  // its signature and not on its length.
  const std::vector<Case> cases = {
      {"notGif", Bytes{'P', 'N', 'G', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}, "not a GIF file"},
      {"shortHeader", Bytes{'G', 'I', 'F', '8', '9'}, "the GIF header is truncated"},
      {"noImage", Build(empty), "the GIF file holds no image"},
      {"zeroSize", Build(zero), "the GIF image has no pixels"},
      {"codeSize12", badSizeFile, "the GIF image data is damaged"},
  };
  for (const Case& c : cases) {
    Loaded l = Load(c.File);
    EXPECT_FALSE(l.Ok) << c.Name;
    // The count must be 0 even where the file does have an image descriptor, as in zeroSize and
    // codeSize12.
    EXPECT_EQ(l.Count, 0) << c.Name;
    EXPECT_EQ(l.Error, c.Error) << c.Name;
  }
}

// --- composition ---------------------------------------------------------------

// Frame 0 fills a 4 x 4 screen with red and is disposed of by Disposal;
// frame 1 is a 2 x 2 green patch at (1, 1) whose top-left pixel is
// transparent.
File TwoFrames(int Disposal) {
  File f;
  f.Width = f.Height = 4;
  f.Global = kFour;
  Frame a = Solid(0, 0, 4, 4, 1);
  a.Control = true;
  a.Disposal = Disposal;
  Frame b = Solid(1, 1, 2, 2, 2);
  // Index 0 is this frame's transparent index, so whatever lies at (1, 1) after frame 0 has been
  // disposed of shows through.
  b.Pixels[0] = 0;
  b.Control = true;
  b.Transparent = 0;
  f.Frames = {a, b};
  return f;
}

struct DisposalCase {
  const char* Name;
  int Disposal;
  std::vector<std::string> Expected;
};

class GifDisposal : public ::testing::TestWithParam<DisposalCase> {};

// The hole at (1, 1) tells the methods apart. When red is kept, row 1 reads "RRGR" with red in the
// hole; when the screen was cleared, it reads "..G.". The undefined value 5 is expected to act
// like keep.
TEST_P(GifDisposal, SecondFrameIsDrawnOverTheDisposedFirst) {
  Loaded l = Load(Build(TwoFrames(GetParam().Disposal)), 1);
  ASSERT_TRUE(l.Ok) << l.Error;
  EXPECT_EQ(l.Count, 2);
  EXPECT_EQ(Picture(l.Bitmap()), GetParam().Expected);
  // The picture stands for the screen now.
  EXPECT_EQ(l.Params().GIF_XPos, 0);
  EXPECT_EQ(l.Params().Width, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifDisposal,
    ::testing::Values(DisposalCase{"none", 0, {"RRRR", "RRGR", "RGGR", "RRRR"}},
                      DisposalCase{"keep", 1, {"RRRR", "RRGR", "RGGR", "RRRR"}},
                      DisposalCase{"background", 2, {"....", "..G.", ".GG.", "...."}},
                      // Before frame 0 there was nothing.
                      DisposalCase{"previous", 3, {"....", "..G.", ".GG.", "...."}},
                      DisposalCase{"undefined", 5, {"RRRR", "RRGR", "RGGR", "RRRR"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(GifCompose, FirstFrameOfAnAnimationSitsOnATransparentScreen) {
  File f = TwoFrames(1);
  // The new first frame is a 2 x 3 blue patch without a control block. Because the file has two
  // images, even image 0 is shown at screen size, with the part around the patch transparent.
  f.Frames[0] = Solid(1, 0, 2, 3, 3);
  Loaded l = Load(Build(f), 0);
  ASSERT_TRUE(l.Ok) << l.Error;
  EXPECT_EQ(Picture(l.Bitmap()), (std::vector<std::string>{".BB.", ".BB.", ".BB.", "...."}));
}

TEST(GifCompose, ConsecutiveRestorePreviousFramesEachReturnToTheCanvasBeforeThem) {
  File f;
  f.Width = f.Height = 4;
  f.Global = kFour;
  Frame base = Solid(0, 0, 4, 4, 1);
  base.Control = true;
  base.Disposal = 1;
  // Both the green and the blue frame are undone after being shown. Green has to be removed before
  // the canvas is saved for blue; otherwise frame 3 would get the green corner back.
  Frame g = Solid(0, 0, 2, 2, 2);
  g.Control = true;
  g.Disposal = 3;
  Frame b = Solid(2, 2, 2, 2, 3);
  b.Control = true;
  b.Disposal = 3;
  Frame k = Solid(0, 3, 1, 1, 0);
  f.Frames = {base, g, b, k};
  const Bytes file = Build(f);
  EXPECT_EQ(Picture(Load(file, 1).Bitmap()), (std::vector<std::string>{"GGRR", "GGRR", "RRRR", "RRRR"}));
  // Frame 2 shows blue on plain red with no green left, and frame 3 shows its one black pixel on
  // plain red with no blue left.
  EXPECT_EQ(Picture(Load(file, 2).Bitmap()), (std::vector<std::string>{"RRRR", "RRRR", "RRBB", "RRBB"}));
  EXPECT_EQ(Picture(Load(file, 3).Bitmap()), (std::vector<std::string>{"RRRR", "RRRR", "RRRR", "KRRR"}));
  // Replaying frames reads the file once per frame; its comments still come once.
  f.CommentBlocks = {Bytes{'c'}};
  EXPECT_EQ(Load(Build(f), 3).Params().GIF_Comments, std::vector<std::string>{"c"});
  // Beyond the last image: the last frame as composed.
  EXPECT_EQ(Picture(Load(file, 40).Bitmap()), Picture(Load(file, 3).Bitmap()));
}

TEST(GifCompose, AFrameLargerThanTheScreenGrowsTheCanvas) {
  File f = TwoFrames(1);
  // The frame is 6 wide on a 4 wide screen, so the canvas becomes 6 x 4: row 0 is all blue, and
  // the rows below gain two pixels.
  f.Frames[1] = Solid(0, 0, 6, 1, 3);
  Loaded l = Load(Build(f), 1);
  ASSERT_TRUE(l.Ok) << l.Error;
  EXPECT_EQ(l.Bitmap().Width(), 6);
  EXPECT_EQ(Picture(l.Bitmap())[0], "BBBBBB");
  EXPECT_EQ(Picture(l.Bitmap())[1], "RRRRKK");  // the new area: background, opaque
}

TEST(GifCompose, ATallFrameThenAWideOneCannotMakeAHugeCanvas) {
  File f;
  f.Global = kFour;
  // Each frame has just 40000 pixels, but a canvas covering both would have 40000 x 40000, or 1.6
  // billion. The limit must therefore apply to the grown canvas, not to the single frames.
  f.Frames = {Solid(0, 0, 1, 40000, 1), Solid(0, 0, 40000, 1, 2)};
  Loaded l = Load(Build(f), 1);
  EXPECT_FALSE(l.Ok);
  EXPECT_EQ(l.Error, "the GIF image is too large");
}

TEST(GifCompose, TheFrameCacheGivesTheSameFramesAsAFullReplay) {
  File f;
  f.Width = f.Height = 4;
  f.Global = kFour;
  for (int i = 0; i < 6; ++i) {
    Frame fr = Solid(i % 3, i / 2, 2, 2, static_cast<uint8_t>(i % 4));
    fr.Control = true;
    fr.Disposal = i % 4;
    fr.Transparent = i == 2 ? 0 : -1;
    f.Frames.push_back(fr);
  }
  const Bytes file = Build(f);
  TGIFFrameDecoder decoder;
  auto compose = [&](int Index, TGIFFrameDecoder* Decoder) {
    TIEMemoryStream stream(file);
    TIEBitmap b;
    TIOParams p;
    p.SetImageIndex(Index);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    EXPECT_EQ(ComposeGIFFrames(stream, b, p, progress, Decoder), 6);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(p.ImageIndex(), Index);
    return Picture(b);
  };
  // Forward, the same again, past the end, and backwards from kept canvases.
  for (int i : {0, 1, 2, 2, 3, 4, 5, 5, 9, 1, 4, 0}) {
    EXPECT_EQ(compose(i, &decoder), compose(i, nullptr)) << "frame " << i;
  }
}

TEST(GifCompose, ADamagedLaterFrameShowsTheAnimationUpToTheDamage) {
  File f = TwoFrames(1);
  Bytes file = Build(f);
  // Break frame 1's data: its first data byte follows its descriptor.
  const size_t frame1 = file.size() - 1 - 2 - 1;  // last sub-block bytes before the trailer
  // Frame 1 codes to 4, 0, 2, 7, 5 at 3 bits each, which makes two data bytes. This is the first
  // of them, and the byte before it is the sub-block length, which now claims 255 bytes, far more
  // than the file has left.
  file[frame1] = 0xFF;
  file[frame1 - 1] = 0xFF;
  Loaded l = Load(file, 1);
  EXPECT_FALSE(l.Ok);
  EXPECT_FALSE(l.Error.empty());
  ASSERT_EQ(l.Bitmap().Width(), 4);
  // The patch of frame 1 does not cover (0, 0), so red there shows that frame 0 survived the
  // failed load.
  EXPECT_EQ(At(l.Bitmap(), 0, 0), Opaque(kRed));
}

}  // namespace

namespace {

TEST(GifCompose, TheComponentKeepsItsCanvasOnlyWhenAskedAndNeverAcrossFileChanges) {
  File f;
  f.Width = f.Height = 4;
  f.Global = kFour;
  for (int i = 0; i < 4; ++i) {
    Frame fr = Solid(i, 0, 1, 4, static_cast<uint8_t>(1 + i % 3));
    fr.Control = true;
    fr.Disposal = 1;
    f.Frames.push_back(fr);
  }
  const std::string path = ::testing::TempDir() + "gif_cache_test.gif";
  auto write = [&](const Bytes& b) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(b.data(), 1, b.size(), out);
    std::fclose(out);
  };
  write(Build(f));
  TGlideIO cached;
  cached.GIFFrameCaching = iefcAlways;
  TGlideIO plain;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(cached.LoadFromFile(path + "::" + std::to_string(i), true)) << cached.LastError();
    ASSERT_TRUE(plain.LoadFromFile(path + "::" + std::to_string(i), true));
    EXPECT_EQ(Picture(*cached.IEBitmap()), Picture(*plain.IEBitmap())) << "frame " << i;
  }
  EXPECT_FALSE(cached.FrameDecoders().Empty());
  EXPECT_TRUE(plain.FrameDecoders().Empty());
  // Same name, new contents: frame 3 must come from the new file.
  f.Frames[0] = Solid(0, 0, 4, 4, 3);
  write(Build(f));
  ASSERT_TRUE(cached.LoadFromFile(path + "::3", true));
  ASSERT_TRUE(plain.LoadFromFile(path + "::3", true));
  EXPECT_EQ(Picture(*cached.IEBitmap()), Picture(*plain.IEBitmap()));
  EXPECT_EQ(Picture(*cached.IEBitmap())[0], "BGBR");
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A memory stream that counts what it delivers.
class TCountingStream final : public TIEStream {
 public:
  explicit TCountingStream(const Bytes& Data) : fInner(Data.data(), static_cast<int64_t>(Data.size())) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t got = fInner.Read(Buffer, Count);
    Delivered += got;
    return got;
  }
  bool Seek(int64_t Position) override { return fInner.Seek(Position); }
  int64_t Position() const override { return fInner.Position(); }
  int64_t Size() const override { return fInner.Size(); }
  int64_t Delivered = 0;

 private:
  TIEMemoryStream fInner;
};

struct TComposed {
  std::vector<std::string> Picture;
  bool Ok;
};

TComposed ComposeFrom(TIEStream& Stream, int Index, TGIFFrameDecoder* Decoder) {
  Stream.Seek(0);
  TIEBitmap b;
  TIOParams p;
  p.SetImageIndex(Index);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ComposeGIFFrames(Stream, b, p, progress, Decoder);
  return {Picture(b), !aborting};
}

// Each of 10,000 one-pixel frames paints its own column of a 100 x 100 screen
// in turn: frame N shows N + 1 pixels.
Bytes TenThousandFrames() {
  File f;
  f.Width = f.Height = 100;
  f.Global = kFour;
  for (int i = 0; i < 10000; ++i) {
    Frame fr = Solid(i % 100, i / 100, 1, 1, static_cast<uint8_t>(1 + i % 3));
    fr.Control = true;
    fr.Disposal = 1;
    f.Frames.push_back(fr);
  }
  return Build(f);
}

TEST(GifFrameDecoder, AFrameFarIntoALongAnimationCostsOneFrameEachAfterTheFirstWalk) {
  const Bytes file = TenThousandFrames();
  TIEMemoryStream stream(file);
  TGIFFrameDecoder decoder;
  const TComposed far = ComposeFrom(stream, 1000, &decoder);
  ASSERT_TRUE(far.Ok);
  // Frames 0 .. 1000 once each: no replay from the start per frame.
  EXPECT_EQ(decoder.FramesDecoded(), 1001);
  TIEMemoryStream plain(file);
  EXPECT_EQ(far.Picture, ComposeFrom(plain, 1000, nullptr).Picture);

  // Playing on: one frame a step.
  for (int i = 1001; i < 1011; ++i) ASSERT_TRUE(ComposeFrom(stream, i, &decoder).Ok);
  EXPECT_EQ(decoder.FramesDecoded(), 1011);
  // Back to an earlier frame: from the nearest kept canvas, not from frame 0.
  const int64_t before = decoder.FramesDecoded();
  const TComposed back = ComposeFrom(stream, 503, &decoder);
  EXPECT_LE(decoder.FramesDecoded() - before, 16);
  EXPECT_EQ(back.Picture, ComposeFrom(plain, 503, nullptr).Picture);
  EXPECT_EQ(back.Picture[5].substr(0, 5), "BRGB.");
}

TEST(GifFrameDecoder, BlocksAreSkippedByTheirLengths) {
  // 20,000 small unknown extensions before the picture: skipping each must
  // not read ahead and seek back.
  File f;
  f.Width = f.Height = 2;
  f.Global = kFour;
  Frame a = Solid(0, 0, 2, 2, 1);
  for (int i = 0; i < 20000; ++i) a.Before.insert(a.Before.end(), {0x21, 0x01, 3, 'a', 'b', 'c', 0});
  f.Frames = {a, Solid(0, 0, 1, 1, 2)};
  const Bytes file = Build(f);
  for (int index : {0, 1}) {
    TCountingStream stream(file);
    TGIFFrameDecoder decoder;
    ASSERT_TRUE(ComposeFrom(stream, index, &decoder).Ok);
    EXPECT_LT(stream.Delivered, static_cast<int64_t>(file.size()) * 2) << "frame " << index;
  }
  TCountingStream raw(file);
  TIEBitmap b;
  TIOParams p;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEMask> mask;
  int32_t count = 0;
  ReadGIFImage(raw, b, count, false, mask, true, progress, p);
  EXPECT_EQ(count, 2);
  EXPECT_LT(raw.Delivered, static_cast<int64_t>(file.size()) * 2);
}

// A black-and-white animation stays black and white, exactly: an all-black
// frame is black, an all-white one white, whatever the picture's own level.
TEST(GifFrameDecoder, BlackAndWhiteAnimationsKeepTheirExactColours) {
  File f;
  f.Width = f.Height = 3;
  f.Global = {kBlack, kWhite};
  Frame white = Solid(0, 0, 3, 3, 1);
  Frame black = Solid(0, 0, 3, 3, 0);
  Frame dot = Solid(1, 1, 1, 1, 1);
  f.Frames = {white, black, dot, white};
  const Bytes file = Build(f);
  const struct {
    int Index;
    std::vector<std::string> Expected;
  } cases[] = {
      {0, {"WWW", "WWW", "WWW"}},
      {1, {"KKK", "KKK", "KKK"}},
      {2, {"KKK", "KWK", "KKK"}},
      {3, {"WWW", "WWW", "WWW"}},
  };
  for (const auto& c : cases) {
    Loaded l = Load(file, c.Index);
    ASSERT_TRUE(l.Ok) << l.Error;
    EXPECT_EQ(l.Bitmap().PixelFormat(), ie1g) << "frame " << c.Index;
    EXPECT_EQ(Picture(l.Bitmap()), c.Expected) << "frame " << c.Index;
  }
}

}  // namespace

