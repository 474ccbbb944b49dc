// The view's input component: created on first use and attached to the view,
// the load's update and image-change report, and loads that replace the
// picture only when a reader produced one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "bitmap/iebitmap.h"
#include "load/fileformats.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "tests/formats/gif/gif_builder.h"
#include "tests/view/testformats.h"
#include "view/glideview.h"
#include "view/viewfixture.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;
using bmptest::Bytes;

namespace {

Bytes Bmp24(int32_t w, int32_t h, uint8_t blue, uint8_t green, uint8_t red) {
  Bytes row;
  for (int32_t x = 0; x < w; ++x) row.insert(row.end(), {blue, green, red});
  bmptest::BmpSpec s;
  s.Width = w;
  s.Height = h;
  s.Pixels = bmptest::Rows(w, 24, std::vector<Bytes>(size_t(h), row));
  return bmptest::BuildBmp(s);
}

// 2 x 1, 32 bits with alpha 0x80 and 0x40.
Bytes Bmp32WithAlpha() {
  bmptest::BmpSpec s;
  s.Width = 2;
  s.HeaderSize = 108;
  s.BitCount = 32;
  s.Compression = 3;
  s.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  s.Pixels = {10, 20, 30, 0x80, 40, 50, 60, 0x40};
  return bmptest::BuildBmp(s);
}

class ViewInputTest : public ViewTest {
 protected:

  std::string Write(const std::string& Name, const Bytes& Data) {
    const fs::path p = dir_ / Name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
    return p.string();
  }
  std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }

  // A 30 x 20 green picture with an alpha channel of 77, shown at a user zoom
  // of 150 % that suspends auto-fit.
  void ShowOldPicture() {
    ASSERT_TRUE(view.IEBitmap()->Allocate(30, 20, ie24RGB, RGBColor(0, 200, 0)));
    view.IEBitmap()->AlphaChannel()->Fill(77);
    view.SetAutoShrink(true);
    view.Update();
    view.SetZoom(150);
    ASSERT_TRUE(view.TempDisableAutoFit());
  }
  void ExpectOldPictureUntouched(const std::string& Label) {
    TIEBitmap* b = view.IEBitmap();
    EXPECT_EQ(b->Width(), 30) << Label;
    EXPECT_EQ(b->Height(), 20) << Label;
    EXPECT_EQ(b->PixelFormat(), ie24RGB) << Label;
    EXPECT_EQ(b->GetPixels_ie24RGB(29, 19), (TRGB{0, 200, 0})) << Label;
    ASSERT_TRUE(b->HasAlphaChannel()) << Label;
    EXPECT_EQ(b->GetAlpha(5, 5), 77) << Label;
    EXPECT_EQ(view.Zoom(), 150) << Label;
    EXPECT_TRUE(view.TempDisableAutoFit()) << Label;
  }

  gstest::TTestFolder folder_{"gs_viewinput_"};
  const fs::path& dir_ = folder_.Dir();
  gstest::TTestFormats formats_;
};

}  // namespace

TEST_F(ViewInputTest, TheInputComponentIsMadeOnceAndWorksOnThePicture) {
  TGlideIO* io = view.IO();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(view.IO(), io);
  EXPECT_EQ(io->AttachedView(), &view);
  EXPECT_EQ(io->IEBitmap(), view.IEBitmap());
}

TEST_F(ViewInputTest, ALoadUpdatesTheViewAndOnlyTheSecondUpdateAppliesAutoFit) {
  ShowOldPicture();
  const std::string file = Write("big.bmp", Bmp24(1400, 900, 1, 2, 3));
  ASSERT_TRUE(view.IO()->LoadFromFile(file, true)) << view.IO()->LastError();
  TIEBitmap* b = view.IEBitmap();
  EXPECT_EQ(b->Width(), 1400);
  EXPECT_EQ(b->GetPixels_ie24RGB(1399, 899), (TRGB{1, 2, 3}));
  EXPECT_FALSE(b->HasAlphaChannel());  // the load step drops the old one
  // The load's own update still saw the suspension and kept the zoom, but
  // laid the new picture out: it overflows the view at 150 %.
  EXPECT_EQ(view.Zoom(), 150);
  EXPECT_EQ(view.ZoomedWidth(), 2100);
  EXPECT_TRUE(host.Bar(iesbHorizontal).Visible);
  // The image-change report lifted the suspension; the next update fits.
  EXPECT_FALSE(view.TempDisableAutoFit());
  view.Update();
  EXPECT_NEAR(view.Zoom(), 100.0 * 437 / 900, 1e-9);
}

TEST_F(ViewInputTest, APictureLoadThatDecodesNothingLeavesThePictureAsItWas) {
  ShowOldPicture();
  Bytes headerOnly = Bmp24(4, 4, 0, 0, 0);
  headerOnly.resize(40);  // ends inside the information header
  std::ofstream(Path("notes.xyz")) << "just some words\n";
  std::ofstream(Path("notes.bmp")) << "just some words\n";
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  } cases[] = {
      {"unknown type", Path("notes.xyz"), "no reader for this file type"},
      {"header cut short", Write("cut.bmp", headerOnly), "the BMP header is truncated"},
      {"not a BMP at all", Path("notes.bmp"), "not a BMP file"},
      {"missing unknown type", Path("missing.xyz"), "cannot open file: No such file or directory"},
  };
  for (const Case& c : cases) {
    const int32_t invalidated = host.InvalidateCount();
    const TGlideView::TIELoadResult r = view.LoadPicture(c.file);
    EXPECT_FALSE(r.Loaded) << c.name;
    EXPECT_FALSE(r.PictureReplaced) << c.name;
    EXPECT_EQ(view.IO()->LastError(), c.reason) << c.name;
    ExpectOldPictureUntouched(c.name);
    EXPECT_EQ(host.InvalidateCount(), invalidated) << c.name << ": no update";
  }
}

TEST_F(ViewInputTest, AnExceptionFromTheLoaderLeavesThePictureAsItWas) {
  ShowOldPicture();
  EXPECT_THROW(view.LoadPicture(Path("missing.bmp")), EIEFileError);
  ExpectOldPictureUntouched("missing file");
  EXPECT_THROW(view.LoadPicture(Write("x.gsthrow", {1})), std::bad_alloc);
  ExpectOldPictureUntouched("reader threw after allocating");
  EXPECT_EQ(view.IO()->AttachedView(), &view);
  // What the throwing reader had allocated does not turn up in a later load
  // whose reader gives up at the header.
  std::ofstream(Path("notes.bmp")) << "words";
  EXPECT_FALSE(view.LoadPicture(Path("notes.bmp")).PictureReplaced);
  ExpectOldPictureUntouched("after the exception");
}

TEST_F(ViewInputTest, AReaderThatStopsPartWayReplacesThePictureWithWhatItDecoded) {
  ShowOldPicture();
  const TGlideView::TIELoadResult r = view.LoadPicture(Write("x.gspart", {1}));
  EXPECT_FALSE(r.Loaded);
  EXPECT_TRUE(r.PictureReplaced);
  EXPECT_EQ(view.IO()->LastError(), "the pixel data stops after the first row");
  TIEBitmap* b = view.IEBitmap();
  EXPECT_EQ(b->Width(), 4);
  EXPECT_EQ(b->Height(), 3);
  EXPECT_EQ(b->GetPixels_ie24RGB(3, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->GetPixels_ie24RGB(3, 2), (TRGB{0, 0, 0}));
  EXPECT_FALSE(b->HasAlphaChannel());
  EXPECT_FALSE(view.TempDisableAutoFit());
  EXPECT_EQ(view.IO()->AttachedView(), &view);
  EXPECT_EQ(view.IO()->IEBitmap(), b);
}

TEST_F(ViewInputTest, AGoodPictureLoadReplacesThePictureWithItsAlpha) {
  ShowOldPicture();
  view.SetLegacyBitmap(true);
  const TGlideView::TIELoadResult r = view.LoadPicture(Write("a.bmp", Bmp32WithAlpha()));
  EXPECT_TRUE(r.Loaded);
  EXPECT_TRUE(r.PictureReplaced);
  TIEBitmap* b = view.IEBitmap();
  ASSERT_EQ(b->Width(), 2);
  EXPECT_EQ(b->GetPixels_ie24RGB(1, 0), (TRGB{40, 50, 60}));
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->GetAlpha(0, 0), 0x80);
  EXPECT_EQ(b->GetAlpha(1, 0), 0x40);
  EXPECT_EQ(b->Location(), ieTBitmap);  // still where the view keeps its picture
  EXPECT_FALSE(b->Modified());
  EXPECT_FALSE(view.TempDisableAutoFit());
  EXPECT_EQ(view.IO()->Params().Filename, Path("a.bmp"));

  // A picture without alpha after it has none.
  ASSERT_TRUE(view.LoadPicture(Write("b.bmp", Bmp24(3, 3, 9, 9, 9))).Loaded);
  EXPECT_FALSE(view.IEBitmap()->HasAlphaChannel());
  EXPECT_EQ(view.IEBitmap()->Location(), ieTBitmap);
}

namespace {

// Frames of a different colour each, so a picture tells which one it shows.
Bytes ColourFrames(int Count) {
  gif_test::File gif;
  gif.Width = gif.Height = 1;
  gif.Global = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int i = 0; i < Count; ++i) {
    gif_test::Frame f;
    f.Pixels = {static_cast<uint8_t>(i)};
    gif.Frames.push_back(f);
  }
  return gif_test::Build(gif);
}

// A page asked for by "::N" belongs to that file: the next file named
// without a suffix opens at its first image.
TEST_F(ViewInputTest, AFileWithoutAPageSuffixOpensAtItsFirstImage) {
  const std::string a = Write("a.gif", ColourFrames(3));
  const std::string b = Write("b.gif", ColourFrames(2));
  ASSERT_TRUE(view.LoadPicture(a + "::2").Loaded);
  EXPECT_EQ(view.IEBitmap()->GetPixels(0, 0), CreateRGB(0, 0, 255));
  ASSERT_TRUE(view.LoadPicture(b).Loaded);
  EXPECT_EQ(view.IO()->Params().ImageIndex(), 0);
  EXPECT_EQ(view.IEBitmap()->GetPixels(0, 0), CreateRGB(255, 0, 0));
}

}  // namespace

namespace {

// A picture kept in a platform bitmap takes only some pixel formats; readers
// that decode 16-bit gray or 48-bit colour still show their picture there.
TEST_F(ViewInputTest, WideFormatsAreShownInAPlatformBitmap) {
  view.SetLegacyBitmap(true);
  view.IO()->Params().NativePixelFormat = true;
  struct Case {
    const char* Name;
    Bytes Data;
    TIEPixelFormat Shown;
    TRGB First;
  } cases[] = {
      {"gray16.pgm", [] {
         const std::string h = "P5\n2 1\n65535\n";
         Bytes b(h.begin(), h.end());
         b.insert(b.end(), {0xFF, 0xFF, 0x00, 0x00});
         return b;
       }(), ie8g, CreateRGB(255, 255, 255)},
      {"rgb48.ppm", [] {
         const std::string h = "P6\n2 1\n65535\n";
         Bytes b(h.begin(), h.end());
         b.insert(b.end(), {0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0});
         return b;
       }(), ie24RGB, CreateRGB(255, 0, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TGlideView::TIELoadResult r = view.LoadPicture(Write(c.Name, c.Data));
    ASSERT_TRUE(r.Loaded) << view.IO()->LastError();
    TIEBitmap* b = view.IEBitmap();
    EXPECT_EQ(b->Location(), ieTBitmap);
    EXPECT_EQ(b->PixelFormat(), c.Shown);
    ASSERT_EQ(b->Width(), 2);
    EXPECT_EQ(b->GetPixels(0, 0), c.First);
    EXPECT_EQ(b->GetPixels(1, 0), CreateRGB(0, 0, 0));
  }
}

}  // namespace
