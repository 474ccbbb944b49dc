// The JPEG reader on pictures made by the library's compressor: every colour
// space against the library's own decode, pixel for pixel; CMYK conversion;
// scale and DCT settings; resolution; markers and the colour profile; the
// stream header; truncated, corrupt and oversized data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/colorspace.h"
#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/jpeg/jpeg_builder.h"
#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpegmeta.h"
#include "formats/jpeg/jpegreader.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"

using namespace jpegtest;

namespace {

// Puts the global settings back as they were when the test ends.
class SettingsGuard {
 public:
  // Copies the whole settings object and writes it back in the destructor. That also runs when an
  // ASSERT leaves the test early, so no changed setting leaks into the next test. Create the guard
  // before the first change, or the changed value is what gets saved.
  SettingsGuard() : fSaved(IEGlobalSettings()) {}
  ~SettingsGuard() { IEGlobalSettings() = fSaved; }

 private:
  TIEGlobalSettings fSaved;
};

// Everything one load leaves behind, filled by LoadWith. It is kept on the heap so that the bitmap
// and parameters reach the test without being copied or moved.
struct Loaded {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Reason;
  // Set only when LoadWith is given read options, since IELoadJPEG's result is not recorded. After
  // a plain Load it stays 0 even though the picture was read.
  int32_t Rows = 0;
};

// Setup changes the parameters before anything is read, which is how a test asks for a native
// format, a scale or no metadata. Without Options the data goes through IELoadJPEG. With them it
// goes straight to ReadJPEGImage, which also gives the row count.
template <typename TSetup>
std::unique_ptr<Loaded> LoadWith(const std::vector<uint8_t>& Data, TSetup Setup,
                                 const TIEJPEGReadOptions* Options = nullptr) {
  auto l = std::make_unique<Loaded>();
  Setup(l->Params);
  TIEMemoryStream stream(Data.data(), static_cast<int64_t>(Data.size()));
  TProgressRec progress;
  // The progress record only points into the result, so what the reader writes there during the
  // call is what the test later sees in Aborting and Reason.
  progress.Aborting = &l->Aborting;
  progress.Reason = &l->Reason;
  if (Options) {
    // The codec dies at the end of this block, so a test that needs one to outlive a read has to
    // call ReadJPEGImage itself, as the one with separate tables does.
    std::unique_ptr<TIEGenericJPEG> codec;
    l->Rows = ReadJPEGImage(stream, nullptr, l->Bitmap, codec, *Options, progress, l->Params);
  } else {
    IELoadJPEG(stream, l->Bitmap, l->Params, progress);
  }
  return l;
}
std::unique_ptr<Loaded> Load(const std::vector<uint8_t>& Data) {
  return LoadWith(Data, [](TIOParams&) {});
}

// The first Rows rows of Bitmap hold Expected's pixels (Bpp bytes each).
void ExpectRows(TIEBitmap& Bitmap, const Decoded& Expected, int Bpp, int Rows = -1) {
  // An ASSERT in a helper ends the helper alone: the test is marked as failed but the caller's
  // next lines still run.
  ASSERT_TRUE(Expected.Ok);
  ASSERT_EQ(Bitmap.Width(), Expected.Width);
  // The height must be the full one even when fewer rows are compared: a load cut short still has
  // a bitmap of the whole picture's size.
  ASSERT_EQ(Bitmap.Height(), Expected.Height);
  ASSERT_EQ(Bpp, Expected.Components);
  // The default of -1 stands for the whole picture.
  if (Rows < 0) Rows = Expected.Height;
  // Expected's rows are packed without gaps, 45 pixels of 3 bytes being 135, while the bitmap's
  // rows are fetched one by one through GetScanline. Comparing rowBytes at a time keeps any
  // padding at the end of a bitmap row out of the test.
  const size_t rowBytes = static_cast<size_t>(Expected.Width) * Bpp;
  for (int y = 0; y < Rows; ++y) {
    const uint8_t* want = Expected.Pixels.data() + y * rowBytes;
    ASSERT_EQ(0, std::memcmp(Bitmap.GetScanline(y), want, rowBytes)) << "row " << y;
  }
}

// --- colour spaces ------------------------------------------------------------

struct ColourCase {
  // Becomes part of the generated test's name, so it must be unique and made of characters that
  // GoogleTest accepts there: no spaces or hyphens.
  const char* Name;
  J_COLOR_SPACE Stored;
  bool Progressive;
  int RestartRows;
  // Asks for the file's own layout instead of 24-bit colour. It matters for gray and CMYK; a YCbCr
  // file gives ie24RGB either way.
  bool Native;
  TIEPixelFormat Format;
  TIOJPEGColorSpace ColorSpace;
  int Samples;
  J_COLOR_SPACE Reference;  // how the library itself decodes it to the buffer's layout
};

// Gray that is not native is compared with the library's blue-green-red output, where each gray
// value is repeated three times. YCCK is compared with the library's CMYK output, so its
// conversion back to ink is covered as well. A new row needs a Reference with as many components
// as Format has bytes per pixel, or ExpectRows stops at once.
const ColourCase kColourCases[] = {
    {"Gray", JCS_GRAYSCALE, false, 0, false, ie24RGB, ioJPEG_GRAYLEV, 1, JCS_EXT_BGR},
    {"GrayNative", JCS_GRAYSCALE, false, 0, true, ie8g, ioJPEG_GRAYLEV, 1, JCS_GRAYSCALE},
    {"GrayProgressiveNative", JCS_GRAYSCALE, true, 0, true, ie8g, ioJPEG_GRAYLEV, 1, JCS_GRAYSCALE},
    {"YCbCr", JCS_YCbCr, false, 0, false, ie24RGB, ioJPEG_YCbCr, 3, JCS_EXT_BGR},
    {"YCbCrNative", JCS_YCbCr, false, 0, true, ie24RGB, ioJPEG_YCbCr, 3, JCS_EXT_BGR},
    {"YCbCrProgressive", JCS_YCbCr, true, 0, false, ie24RGB, ioJPEG_YCbCr, 3, JCS_EXT_BGR},
    {"YCbCrRestarts", JCS_YCbCr, false, 1, false, ie24RGB, ioJPEG_YCbCr, 3, JCS_EXT_BGR},
    {"RGB", JCS_RGB, false, 0, false, ie24RGB, ioJPEG_RGB, 3, JCS_EXT_BGR},
    {"RGBProgressive", JCS_RGB, true, 0, false, ie24RGB, ioJPEG_RGB, 3, JCS_EXT_BGR},
    {"CMYKNative", JCS_CMYK, false, 0, true, ieCMYK, ioJPEG_CMYK, 4, JCS_CMYK},
    {"CMYKProgressiveNative", JCS_CMYK, true, 2, true, ieCMYK, ioJPEG_CMYK, 4, JCS_CMYK},
    {"YCCKNative", JCS_YCCK, false, 0, true, ieCMYK, ioJPEG_YCbCrK, 4, JCS_CMYK},
};

class JpegColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(JpegColour, MatchesTheLibrarysOwnDecode) {
  const ColourCase& c = GetParam();
  EncodeSpec spec;
  // 45 is 5 blocks of 8 and 5 pixels more, and 29 is 3 blocks and 5 more, so the last column and
  // row of blocks are only partly shown and their surplus must be dropped.
  spec.Width = 45;  // not a multiple of the block size
  spec.Height = 29;
  spec.Stored = c.Stored;
  spec.Progressive = c.Progressive;
  spec.RestartRows = c.RestartRows;
  const std::vector<uint8_t> data = Encode(spec);
  ASSERT_FALSE(data.empty());
  auto l = LoadWith(data, [&](TIOParams& p) { p.NativePixelFormat = c.Native; });
  ASSERT_FALSE(l->Aborting) << l->Reason;
  EXPECT_EQ(l->Bitmap.PixelFormat(), c.Format);
  EXPECT_EQ(l->Params.JPEG_ColorSpace, c.ColorSpace);
  EXPECT_EQ(l->Params.SamplesPerPixel, c.Samples);
  EXPECT_EQ(l->Params.BitsPerSample, 8);
  EXPECT_EQ(l->Params.ImageCount(), 1);
  EXPECT_EQ(l->Params.JPEG_Progressive, c.Progressive);
  EXPECT_EQ(l->Params.Width, 45);
  EXPECT_EQ(l->Params.OriginalHeight, 29);
  // An undamaged file must not raise a single library warning; the damage tests further down rely
  // on this count staying 0 for good data.
  EXPECT_EQ(l->Params.JPEG_WarningTot, 0);
  // The last argument is the bytes per pixel of the expected format. ExpectRows holds it against
  // the component count of the reference, so a wrong pairing in the table fails there instead of
  // comparing rows of different lengths.
  ExpectRows(l->Bitmap, Decode(data, c.Reference),
             c.Format == ie8g     ? 1
             : c.Format == ieCMYK ? 4
                                  : 3);
}

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegColour, ::testing::ValuesIn(kColourCases),
                         [](const auto& i) { return std::string(i.param.Name); });

TEST(JpegReader, RGBCodedFilesKeepRedAndBlueApart) {
  EncodeSpec spec;
  spec.Stored = JCS_RGB;
  spec.Quality = 100;
  // With no subsampling every pixel keeps its own values in all components, and quality 100 leaves
  // only small rounding errors. Both are needed for the tolerance of 3 around a single pixel.
  spec.HSamp = spec.VSamp = 1;
  auto l = Load(Encode(spec));
  ASSERT_FALSE(l->Aborting);
  // Component 0 was the red input; it must land in the buffer's red byte.
  const uint8_t* p = l->Bitmap.GetScanline(5) + 9 * 3;
  // Pixel 9 of a row starts at byte 27, and the buffer holds blue, green, red: red is at offset 2
  // and blue at 0. Swapped channels would fail both checks.
  EXPECT_NEAR(p[2], Sample(9, 5, 0), 3);
  EXPECT_NEAR(p[0], Sample(9, 5, 2), 3);
}

TEST(JpegReader, UnknownColourSpaceShowsItsFirstComponentAsGray) {
  // Baseline and progressive files are both tried, each read natively and as 24-bit colour.
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    const int comps = 2;
    EncodeSpec spec;
    spec.UnknownComponents = comps;
    spec.Progressive = progressive;
    const std::vector<uint8_t> data = Encode(spec);
    ASSERT_FALSE(data.empty());
    const Decoded ref = Decode(data, JCS_UNKNOWN);
    ASSERT_EQ(ref.Components, comps);
    for (bool native : {false, true}) {
      auto l = LoadWith(data, [&](TIOParams& p) { p.NativePixelFormat = native; });
      ASSERT_FALSE(l->Aborting) << l->Reason;
      EXPECT_EQ(l->Params.SamplesPerPixel, comps);
      ASSERT_EQ(l->Bitmap.PixelFormat(), native ? ie8g : ie24RGB);
      const int bpp = native ? 1 : 3;
      // The reference interleaves its two components, so pixel (4, 1) of a 32 pixel wide picture
      // has its first component at (32 + 4) * 2 = 72. In the bitmap the same pixel is at byte 4 of
      // row 1 natively and at byte 12 in 24 bits, where the first of its three bytes is compared.
      for (int y = 0; y < ref.Height; ++y)
        for (int x = 0; x < ref.Width; ++x)
          ASSERT_EQ(l->Bitmap.GetScanline(y)[x * bpp], ref.Pixels[(y * ref.Width + x) * comps]);
    }
  }
}

// --- CMYK to RGB ---------------------------------------------------------------

std::vector<uint8_t> CmykFile(bool Adobe, const std::vector<Segment>& Segments = {}) {
  EncodeSpec spec;
  spec.Stored = JCS_CMYK;
  spec.Adobe = Adobe;
  spec.Segments = Segments;
  return Encode(spec);
}

// The library's CMYK bytes in ieCMYK's convention (255 = no ink).
std::vector<TCMYK> StoredInk(const std::vector<uint8_t>& Data, bool Invert) {
  // The library is asked for CMYK output, so no colour conversion touches the values. They are
  // copied as raw bytes, which relies on TCMYK being exactly four bytes in the order c, m, y, k.
  const Decoded d = Decode(Data, JCS_CMYK);
  std::vector<TCMYK> out(d.Pixels.size() / 4);
  std::memcpy(out.data(), d.Pixels.data(), d.Pixels.size());
  if (Invert)
    for (TCMYK& v : out) v = TCMYK{uint8_t(~v.c), uint8_t(~v.m), uint8_t(~v.y), uint8_t(~v.k)};
  return out;
}

// Want holds the picture row after row without padding, so it needs width times height entries.
// Rows are compared as bytes, which relies on TRGB having the same three-byte order as an ie24RGB
// row.
void ExpectRGB(TIEBitmap& Bitmap, const std::vector<TRGB>& Want) {
  ASSERT_EQ(Bitmap.PixelFormat(), ie24RGB);
  const int w = Bitmap.Width();
  for (int y = 0; y < Bitmap.Height(); ++y)
    ASSERT_EQ(0, std::memcmp(Bitmap.GetScanline(y), Want.data() + y * w, w * 3)) << "row " << y;
}

// Inks through the press profile: paper is near white, full black near
// black, and each process ink has its colour, judged from what the inks are
// and not from the converter under test.
TEST(JpegReader, CMYKGoesThroughTheBuiltInProfile) {
  SettingsGuard guard;
  struct Ink {
    const char* Name;
    TCMYK Stored;  // ieCMYK's convention: 255 is no ink
    // Both ends of each range are allowed.
    int RMin, RMax, GMin, GMax, BMin, BMax;
  };
  // A stored 0 is full ink, so cyan has c at 0 and the other three at 255. The ranges are wide
  // because they describe how the ink should look and not the output of one particular conversion.
  const Ink inks[] = {
      {"paper", {255, 255, 255, 255}, 230, 255, 230, 255, 220, 255},
      {"black", {255, 255, 255, 0}, 0, 60, 0, 60, 0, 60},
      {"cyan", {0, 255, 255, 255}, 0, 60, 120, 200, 200, 255},
      {"magenta", {255, 0, 255, 255}, 190, 255, 0, 60, 110, 190},
      {"yellow", {255, 255, 0, 255}, 230, 255, 220, 255, 0, 60},
  };
  for (const Ink& ink : inks) {
    SCOPED_TRACE(ink.Name);
    EncodeSpec spec;
    spec.Stored = JCS_CMYK;
    spec.Width = spec.Height = 16;
    spec.Quality = 100;
    // One colour over the whole picture leaves no detail for the compression to lose, so the
    // decoded ink stays very close to these values and any pixel could stand for all.
    spec.SolidSamples = {ink.Stored.c, ink.Stored.m, ink.Stored.y, ink.Stored.k};
    auto l = Load(Encode(spec));
    ASSERT_FALSE(l->Aborting);
    ASSERT_EQ(l->Bitmap.PixelFormat(), ie24RGB);
    const TRGB p = l->Bitmap.GetPixels(8, 8);
    EXPECT_TRUE(p.r >= ink.RMin && p.r <= ink.RMax) << int(p.r);
    EXPECT_TRUE(p.g >= ink.GMin && p.g <= ink.GMax) << int(p.g);
    EXPECT_TRUE(p.b >= ink.BMin && p.b <= ink.BMax) << int(p.b);
  }
}

TEST(JpegReader, CMYKUsesThePlainFormulaWithoutTheProfile) {
  SettingsGuard guard;
  // With the profile off, the conversion has to equal IECMYK2RGB on every pixel. The ink comes
  // from the library's own decode of the same file, so compression loss is the same on both sides
  // and the comparison can be exact.
  IEGlobalSettings().UseCMYKProfile = false;
  const std::vector<uint8_t> data = CmykFile(true);
  const std::vector<TCMYK> ink = StoredInk(data, false);
  std::vector<TRGB> want;
  for (const TCMYK& v : ink) {
    want.push_back(IECMYK2RGB(v));
  }
  auto l = Load(data);
  ExpectRGB(l->Bitmap, want);
}

// Without Adobe's segment the stored values still read the way other
// decoders read them (as with it), so the file looks the same everywhere.
TEST(JpegReader, CMYKWithoutAdobeSegmentKeepsItsStoredValues) {
  // Both rounds expect the library's bytes as they are, so a reader that inverted the values in
  // just one of the two cases would fail.
  for (const bool adobe : {true, false}) {
    SCOPED_TRACE(adobe);
    const std::vector<uint8_t> data = CmykFile(adobe);
    auto l = LoadWith(data, [](TIOParams& p) { p.NativePixelFormat = true; });
    ASSERT_FALSE(l->Aborting);
    const std::vector<TCMYK> ink = StoredInk(data, false);
    ASSERT_EQ(l->Bitmap.PixelFormat(), ieCMYK);
    for (int y = 0; y < l->Bitmap.Height(); ++y)
      ASSERT_EQ(0, std::memcmp(l->Bitmap.GetScanline(y), ink.data() + y * l->Bitmap.Width(),
                               l->Bitmap.Width() * 4));
  }
}

// Cuts a profile into Parts chunks and returns those named in Order, in that order. The numbers
// count from 1, as the chunks themselves do. Leaving one out gives a file whose chunks still
// announce the full count, which is how the missing chunk is made.
std::vector<Segment> SplitProfile(const std::vector<uint8_t>& Profile, int Parts,
                                  const std::vector<int>& Order) {
  std::vector<std::vector<uint8_t>> pieces(Parts);
  // Rounds up so that the parts cover the whole profile: 1000 bytes in 3 parts give a step of 334
  // and pieces of 334, 334 and 332.
  const size_t step = (Profile.size() + Parts - 1) / Parts;
  for (int i = 0; i < Parts; ++i) {
    // Both ends are held to the profile's size, which makes the last piece shorter and leaves
    // later ones empty should the step use the bytes up early.
    const size_t a = std::min(Profile.size(), i * step), b = std::min(Profile.size(), a + step);
    pieces[i].assign(Profile.begin() + a, Profile.begin() + b);
  }
  std::vector<Segment> out;
  for (int i : Order) out.push_back(IccChunk(pieces[i - 1], i, Parts));
  return out;
}

TEST(JpegReader, CMYKWithItsOwnProfileGoesThroughThatProfile) {
  SettingsGuard guard;
  // With the built-in profile turned off, only the file's own profile can
  // give anything but the plain formula.
  IEGlobalSettings().UseCMYKProfile = false;
  // The built-in profile serves as the file's own because it is a real CMYK profile at hand. A
  // JPEG segment holds at most 65533 bytes of data, so a large profile has to travel in several
  // chunks.
  const std::span<const uint8_t> builtin = IEBuiltinCMYKProfile();
  const std::vector<uint8_t> profile(builtin.begin(), builtin.end());
  const std::vector<uint8_t> data =
      CmykFile(true, SplitProfile(profile, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // The expected colours come from a transform made here of the same profile bytes and applied to
  // the library's ink, so the reader must have joined all twelve chunks correctly to match.
  auto transform = TIEColorTransform::CMYKToSRGB(profile.data(), profile.size());
  ASSERT_TRUE(transform);
  const std::vector<TCMYK> ink = StoredInk(data, false);
  std::vector<TRGB> want(ink.size());
  transform->Apply(ink.data(), want.data(), static_cast<uint32_t>(ink.size()));
  auto l = Load(data);
  ASSERT_FALSE(l->Aborting) << l->Reason;
  ExpectRGB(l->Bitmap, want);
  // Spent on the pixels: neither the markers nor the picture carry it on.
  ASSERT_TRUE(l->Params.InputICCProfile);
  EXPECT_TRUE(l->Params.InputICCProfile->Applied);
  EXPECT_EQ(l->Bitmap.ColorProfile(), nullptr);
  for (const TIEJPEGMarker& m : l->Params.JPEG_MarkerList) EXPECT_NE(m.Kind, 0xE2);
  // Natively the ink stays as stored and the profile travels with the picture.
  auto native = LoadWith(data, [](TIOParams& p) { p.NativePixelFormat = true; });
  ASSERT_NE(native->Bitmap.ColorProfile(), nullptr);
  EXPECT_EQ(native->Bitmap.ColorProfile()->Raw, profile);
}

// --- the colour profile ------------------------------------------------------------

TEST(JpegReader, ProfileIsAssembledFromItsChunksInSequenceOrder) {
  std::vector<uint8_t> profile(1000);
  // The values rise by 13 and repeat only after 256 bytes, so the three chunks start differently,
  // with 5, 251 and 241. Chunks joined in file order instead of by number would therefore give
  // other bytes.
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 13 + 5);
  EncodeSpec spec;
  spec.Segments = SplitProfile(profile, 3, {2, 3, 1});
  auto l = Load(Encode(spec));
  ASSERT_FALSE(l->Aborting);
  ASSERT_TRUE(l->Params.InputICCProfile);
  EXPECT_EQ(l->Params.InputICCProfile->Raw, profile);
  ASSERT_NE(l->Bitmap.ColorProfile(), nullptr);
  EXPECT_EQ(l->Bitmap.ColorProfile()->Raw, profile);
  int app2 = 0;
  // A profile that was recorded but not applied leaves its chunks in the marker list, all three
  // here. One that was spent on the pixels loses them, as the CMYK test above checks.
  for (const TIEJPEGMarker& m : l->Params.JPEG_MarkerList) app2 += m.Kind == 0xE2;
  EXPECT_EQ(app2, 3);
}

TEST(JpegReader, ProfileWithAMissingChunkIsLeftOut) {
  EncodeSpec spec;
  // Chunk 2 of 3 is absent. The profile is dropped as a whole, but the picture still loads.
  spec.Segments = SplitProfile(std::vector<uint8_t>(300, 7), 3, {1, 3});
  auto l = Load(Encode(spec));
  ASSERT_FALSE(l->Aborting);
  EXPECT_FALSE(l->Params.InputICCProfile);
  EXPECT_EQ(l->Bitmap.ColorProfile(), nullptr);
}

TEST(JpegReader, ReusedBufferDropsThePreviousPicturesProfile) {
  EncodeSpec spec;
  spec.Segments = SplitProfile(std::vector<uint8_t>(200, 9), 1, {1});
  const std::vector<uint8_t> withProfile = Encode(spec);
  const std::vector<uint8_t> without = Encode(EncodeSpec{});
  TIEBitmap bitmap;
  // The order matters: the picture with a profile comes first, so that the second load finds one
  // in the bitmap to drop. Parameters are made afresh in each round, leaving the bitmap as the
  // only thing carried over.
  for (const auto* data : {&withProfile, &without}) {
    TIEMemoryStream stream(data->data(), static_cast<int64_t>(data->size()));
    TIOParams params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    IELoadJPEG(stream, bitmap, params, progress);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(bitmap.ColorProfile() != nullptr, data == &withProfile);
  }
}

// With colour management on, a profile the colour engine cannot use leaves
// the rows as decoded, so it must stay with the picture rather than count as
// spent.
TEST(JpegReader, AProfileNoTransformWasMadeOfStaysWithThePicture) {
  SettingsGuard guard;
  IEGlobalSettings().EnableCMS = true;
  // 200 bytes of the same value lack the signature that an ICC header must carry, so no transform
  // can be made of them.
  const std::vector<uint8_t> profile(200, 9);
  EncodeSpec spec;
  spec.Segments = SplitProfile(profile, 1, {1});
  auto l = Load(Encode(spec));
  ASSERT_FALSE(l->Aborting);
  ASSERT_TRUE(l->Params.InputICCProfile);
  EXPECT_FALSE(l->Params.InputICCProfile->Applied);
  ASSERT_NE(l->Bitmap.ColorProfile(), nullptr);
  EXPECT_EQ(l->Bitmap.ColorProfile()->Raw, profile);
}

// --- scale and DCT method ---------------------------------------------------------

TEST(JpegReader, ScaleAndDCTMethodAreTheLibrarys) {
  // Pairs each reader setting with what the library needs to do the same work, so that both decode
  // with one method at one scale.
  struct Case {
    TIOJPEGScale Scale;
    TIOJPEGDCTMethod Method;
    unsigned Denominator;
    J_DCT_METHOD LibMethod;
  };
  const Case cases[] = {{ioJPEG_FULLSIZE, ioJPEG_IFAST, 1, JDCT_IFAST},
                        {ioJPEG_FULLSIZE, ioJPEG_FLOAT, 1, JDCT_FLOAT},
                        {ioJPEG_HALF, ioJPEG_ISLOW, 2, JDCT_ISLOW},
                        {ioJPEG_QUARTER, ioJPEG_ISLOW, 4, JDCT_ISLOW},
                        {ioJPEG_EIGHTH, ioJPEG_ISLOW, 8, JDCT_ISLOW}};
  EncodeSpec spec;
  // Neither side divides by 8, so the scaled sizes must round up as the library's do: 83 x 61
  // becomes 42 x 31 at a half, 21 x 16 at a quarter and 11 x 8 at an eighth.
  spec.Width = 83;
  spec.Height = 61;
  const std::vector<uint8_t> data = Encode(spec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Denominator);
    auto l = LoadWith(data, [&](TIOParams& p) {
      p.JPEG_Scale = c.Scale;
      p.JPEG_DCTMethod = c.Method;
    });
    ASSERT_FALSE(l->Aborting);
    EXPECT_EQ(l->Params.JPEG_Scale_Used, static_cast<int32_t>(c.Denominator));
    // OriginalWidth keeps the stored size at every scale, while Width follows the bitmap.
    EXPECT_EQ(l->Params.OriginalWidth, 83);
    ExpectRows(l->Bitmap, Decode(data, JCS_EXT_BGR, c.LibMethod, c.Denominator), 3);
    EXPECT_EQ(l->Params.Width, l->Bitmap.Width());
  }
}

TEST(JpegReader, AutomaticScaleFitsTheRequestedSize) {
  struct Case {
    int W, H;
    int Used, OutW, OutH;
  };
  // The picture shrinks as far as it can without getting smaller than its fit in the 100 x 100
  // box. 400 x 300 fits as 100 x 75, which a quarter gives exactly. 150 x 150 fits as 100 x 100,
  // and since a half would leave 75 it stays whole. 1600 x 1200 would need a sixteenth, so it
  // stops at an eighth.
  const Case cases[] = {{1600, 1200, 8, 200, 150},
                        {800, 600, 8, 100, 75},
                        {400, 300, 4, 100, 75},
                        {150, 150, 1, 150, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.W);
    EncodeSpec spec;
    spec.Width = c.W;
    spec.Height = c.H;
    spec.Stored = JCS_GRAYSCALE;
    spec.Quality = 10;
    auto l = LoadWith(Encode(spec), [](TIOParams& p) {
      p.JPEG_Scale = ioJPEG_AUTOCALC;
      p.LoadToWidth = 100;
      p.LoadToHeight = 100;
    });
    ASSERT_FALSE(l->Aborting);
    EXPECT_EQ(l->Params.JPEG_Scale_Used, c.Used);
    EXPECT_EQ(l->Bitmap.Width(), c.OutW);
    EXPECT_EQ(l->Bitmap.Height(), c.OutH);
  }
}

// --- resolution and markers ---------------------------------------------------------

TEST(JpegReader, ResolutionFromTheJFIFDensity) {
  SettingsGuard guard;
  // Fixes the fallback, so that the cases without a usable density have a known answer whatever
  // the defaults are.
  IEGlobalSettings().DefaultDPIX = IEGlobalSettings().DefaultDPIY = 96;
  struct Case {
    int Unit, X, Y;
    int WantX, WantY;
  };
  // Unit 1 is dots per inch and unit 2 dots per centimetre: 28 * 2.54 is 71.12, giving 71. Unit 0
  // states only the pixels' proportions and a density of 0 says nothing, so both fall back to 96.
  const Case cases[] = {{1, 72, 72, 72, 72},
                        {2, 28, 28, 71, 71},
                        {1, 300, 150, 300, 150},
                        {0, 1, 1, 96, 96},
                        {1, 0, 0, 96, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.X);
    EncodeSpec spec;
    spec.DensityUnit = c.Unit;
    spec.XDensity = c.X;
    spec.YDensity = c.Y;
    auto l = Load(Encode(spec));
    EXPECT_EQ(l->Params.DpiX(), c.WantX);
    EXPECT_EQ(l->Params.DpiY(), c.WantY);
  }
}

TEST(JpegReader, MarkerListKeepsAllButTheFirstAPP0) {
  EncodeSpec spec;
  const std::vector<uint8_t> jfxx = {'J', 'F', 'X', 'X', 0, 0x13};
  const std::vector<uint8_t> comment = {'h', 'e', 'l', 'l', 'o'};
  const std::vector<uint8_t> app5 = {1, 2, 3};
  spec.Segments = {{0xE0, jfxx}, {0xFE, comment}, {0xE5, app5}};
  auto l = Load(Encode(spec));
  ASSERT_FALSE(l->Aborting);
  // The encoder's own JFIF segment is the first APP0 and is left out, while the one added here is
  // the second and stays. The rest follow in file order.
  ASSERT_EQ(l->Params.JPEG_MarkerList.size(), 3u);
  EXPECT_EQ(l->Params.JPEG_MarkerList[0].Kind, 0xE0);
  EXPECT_EQ(l->Params.JPEG_MarkerList[0].Data, jfxx);
  EXPECT_EQ(l->Params.JPEG_MarkerList[1].Kind, 0xFE);
  EXPECT_EQ(l->Params.JPEG_MarkerList[1].Data, comment);
  EXPECT_EQ(l->Params.JPEG_MarkerList[2].Data, app5);
}

TEST(JpegReader, XMPAndIPTCComeFromTheirSegments) {
  const std::string ns = "http://ns.adobe.com/xap/1.0/";
  const std::string packet = "<x:xmpmeta>caption</x:xmpmeta>";
  std::vector<uint8_t> xmp(ns.begin(), ns.end());
  // A zero byte ends the namespace name and the packet starts right after it. XMP_Info must hold
  // the packet alone, without name or zero.
  xmp.push_back(0);
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  // Photoshop resources: one unrelated block, then IPTC (record 2, data set 120).
  std::vector<uint8_t> app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  // A resource is its signature, a two-byte number, a name, a four-byte size and the data. The
  // name here is empty and takes two bytes. The single data byte is followed by a filler, since
  // data are padded to an even length; a reader that missed the filler would not find the next
  // block.
  const std::vector<uint8_t> other = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 1, 9, 0};
  // This block has a name, a length byte of 3 and three letters, which a reader must step over to
  // find the size. The size of 8 covers one IPTC entry: its mark 0x1C, record 2, data set 120, a
  // two-byte length of 3 and the three letters.
  const std::vector<uint8_t> iptc = {'8', 'B', 'I', 'M',  0x04, 0x04, 3, 'a', 'b', 'c', 0,
                                     0,   0,   8,   0x1C, 2,    120,  0, 3,   'c', 'a', 't'};
  app13.insert(app13.end(), other.begin(), other.end());
  app13.insert(app13.end(), iptc.begin(), iptc.end());
  EncodeSpec spec;
  spec.Segments = {{0xE1, xmp}, {0xED, app13}};
  auto l = Load(Encode(spec));
  ASSERT_FALSE(l->Aborting);
  EXPECT_EQ(l->Params.XMP_Info, packet);
  ASSERT_EQ(l->Params.IPTC_Info.size(), 1u);
  EXPECT_EQ(l->Params.IPTC_Info[0].Record, 2);
  EXPECT_EQ(l->Params.IPTC_Info[0].DataSet, 120);
  EXPECT_EQ(l->Params.IPTC_Info[0].Data, (std::vector<uint8_t>{'c', 'a', 't'}));
  // Without GetMetaData nothing is read from them.
  auto bare = LoadWith(Encode(spec), [](TIOParams& p) { p.GetMetaData = false; });
  EXPECT_TRUE(bare->Params.XMP_Info.empty());
  EXPECT_TRUE(bare->Params.IPTC_Info.empty());
}

// --- EXIF ------------------------------------------------------------------------

TEST(JpegReader, ResolutionFromEXIFWhenTheJFIFDensitySaysNothing) {
  struct Case {
    bool JFIF;
    int Unit, Density;
    uint32_t ExifRes, ExifUnit;
    int Want;
    // Type 5 is a fraction, the usual form of an EXIF resolution. Only the last case replaces it,
    // with type 2, which is text.
    uint16_t ExifType = 5;
  };
  // Read from the settings because this test does not set them.
  const int fallback = IEGlobalSettings().DefaultDPIX;
  // A JFIF density of 1 counts as no statement even when its unit is inches, so EXIF decides; a
  // real one such as 72 wins over EXIF's 300. At 118 per centimetre the result is 299.72, cut down
  // to 299 and not rounded up.
  const Case cases[] = {{true, 1, 1, 300, 2, 300},
                        {true, 0, 1, 300, 2, 300},
                        {false, 0, 1, 200, 2, 200},
                        {true, 1, 1, 118, 3, 299},  // per centimetre
                        {true, 1, 72, 300, 2, 72},
                        // Text is no number: "7" is not 55 dots per inch.
                        {true, 1, 1, '7', 2, fallback, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Want);
    EncodeSpec spec;
    spec.JFIF = c.JFIF;
    spec.DensityUnit = c.Unit;
    spec.XDensity = spec.YDensity = c.Density;
    spec.Segments = {
        ExifSegment({{282, c.ExifType, c.ExifRes}, {283, c.ExifType, c.ExifRes}, {296, 3, c.ExifUnit}})};
    auto l = Load(Encode(spec));
    ASSERT_FALSE(l->Aborting);
    EXPECT_TRUE(l->Params.EXIF_HasEXIFData);
    EXPECT_EQ(l->Params.DpiX(), c.Want);
    EXPECT_EQ(l->Params.DpiY(), c.Want);
  }
}

// Where pixel (x, y) of the upright picture is in the W x H stored one, for
// each EXIF orientation (TIFF 6.0, tag 274).
std::pair<int, int> StoredPixel(int o, int x, int y, int W, int H) {
  // For orientations 5 to 8 the upright picture is H wide and W high, so x runs to H - 1 and y to
  // W - 1. With orientation 6 and a stored 24 x 16 picture, the upright top left (0, 0) comes from
  // (0, 15), the stored bottom left, and the upright top right (15, 0) from (0, 0).
  switch (o) {
    case 2:
      return {W - 1 - x, y};
    case 3:
      return {W - 1 - x, H - 1 - y};
    case 4:
      return {x, H - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, H - 1 - x};
    case 7:
      return {W - 1 - y, H - 1 - x};
    case 8:
      return {W - 1 - y, x};
    default:
      return {x, y};
  }
}

TEST(JpegReader, EXIFOrientationTurnsThePictureWhenAsked) {
  EncodeSpec spec;
  // The sides differ so that a turn by 90 degrees shows in the size as well as in the pixels.
  spec.Width = 24;
  spec.Height = 16;
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    spec.Segments = {ExifSegment({{274, 3, static_cast<uint32_t>(o)}})};
    const std::vector<uint8_t> data = Encode(spec);
    const Decoded ref = Decode(data, JCS_EXT_BGR);
    auto kept = Load(data);
    // Unless asked to turn the picture, the reader only reports the orientation and leaves the
    // stored size.
    EXPECT_EQ(kept->Params.EXIF_Orientation(), o);
    EXPECT_EQ(kept->Bitmap.Width(), 24);

    auto l = LoadWith(data, [](TIOParams& p) { p.JPEG_EnableAdjustOrientation = true; });
    ASSERT_FALSE(l->Aborting);
    // Once the pixels are turned the orientation must read 1, or whoever uses it next would turn
    // the picture a second time.
    EXPECT_EQ(l->Params.EXIF_Orientation(), 1);
    const bool turned = o >= 5;
    ASSERT_EQ(l->Bitmap.Width(), turned ? 16 : 24);
    ASSERT_EQ(l->Bitmap.Height(), turned ? 24 : 16);
    EXPECT_EQ(l->Params.Width, l->Bitmap.Width());
    for (int y = 0; y < l->Bitmap.Height(); ++y)
      for (int x = 0; x < l->Bitmap.Width(); ++x) {
        // Each upright pixel is looked up in the library's unturned decode, whose rows are 24
        // pixels wide whatever the orientation.
        const auto [sx, sy] = StoredPixel(o, x, y, 24, 16);
        ASSERT_EQ(0, std::memcmp(l->Bitmap.GetScanline(y) + x * 3,
                                 ref.Pixels.data() + (sy * 24 + sx) * 3, 3))
            << x << "," << y;
      }
  }
}

// EXIF with the interoperability index "R03": IFD0 -> EXIF IFD -> interoperability IFD.
Segment R03Segment() {
  // Six bytes of EXIF identifier, then a TIFF header: II for low byte first, 42, and the first
  // directory at offset 8. Offsets count from the II and not from the start of the segment.
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&b](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // Writes a directory with a single entry: a count of 2 bytes, an entry of 12 and a link of 4
  // that says no directory follows. That makes 18 bytes, so directories starting at 8 are followed
  // by others at 26 and 44, the offsets used below.
  auto ifd = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(1);
    put16(tag);
    put16(type);
    // Text counts its closing zero, so R03 has a count of 4 and just fits in the value field
    // itself.
    put32(type == 2 ? 4 : 1);
    put32(value);
    put32(0);
  };
  ifd(34665, 4, 26);
  ifd(40965, 4, 44);
  // Written low byte first, the value becomes the bytes R, 0, 3 and a closing zero.
  ifd(1, 2, 'R' | '0' << 8 | '3' << 16);
  return Segment{0xE1, b};
}

TEST(JpegReader, InteroperabilityIndexR03MeansAdobeRGB) {
  SettingsGuard guard;
  EncodeSpec spec;
  spec.Segments = {R03Segment()};
  const std::vector<uint8_t> data = Encode(spec);

  auto recorded = Load(data);
  ASSERT_FALSE(recorded->Aborting);
  EXPECT_EQ(recorded->Params.EXIF_InteropIndex, "R03");
  ASSERT_TRUE(recorded->Params.InputICCProfile);
  EXPECT_TRUE(recorded->Params.InputICCProfile->IsValid());
  ASSERT_NE(recorded->Bitmap.ColorProfile(), nullptr);
  // With the settings as they come, the profile is only recorded and the pixels stay as the
  // library decodes them.
  ExpectRows(recorded->Bitmap, Decode(data, JCS_EXT_BGR), 3);

  // With colour management on, the rows go through it and the index is spent.
  IEGlobalSettings().EnableCMS = true;
  auto applied = Load(data);
  ASSERT_FALSE(applied->Aborting);
  EXPECT_TRUE(applied->Params.InputICCProfile->Applied);
  EXPECT_TRUE(applied->Params.EXIF_InteropIndex.empty());
  EXPECT_EQ(applied->Bitmap.ColorProfile(), nullptr);
  EXPECT_NE(0,
            std::memcmp(applied->Bitmap.GetScanline(3), recorded->Bitmap.GetScanline(3), 32 * 3));

  // Colour management is still on here, so this shows that the index setting alone keeps the
  // profile from being made.
  IEGlobalSettings().EXIFInteroperabilityIndexUsage = ieiiNone;
  auto ignored = Load(data);
  EXPECT_FALSE(ignored->Params.InputICCProfile);
}

// EXIF whose second directory points at a JPEG thumbnail stored after it.
Segment ThumbnailSegment(const std::vector<uint8_t>& Thumb) {
  // The layout is counted from the II: the first directory at 8 takes 2 + 12 + 4 = 18 bytes, the
  // second at 26 takes 2 + 24 + 4 = 30, and the thumbnail follows at 56. Adding an entry to either
  // directory moves the offsets after it. The whole must fit in one segment, so the thumbnail has
  // to be small.
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&b](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tag);
    put16(type);
    put32(1);
    put32(value);
  };
  put16(1);  // IFD0 at 8
  entry(274, 3, 1);
  put32(26);
  put16(2);  // IFD1 at 26
  // Tag 513 gives the thumbnail's offset and 514 its length in bytes.
  entry(513, 4, 56);
  entry(514, 4, static_cast<uint32_t>(Thumb.size()));
  put32(0);
  b.insert(b.end(), Thumb.begin(), Thumb.end());
  return Segment{0xE1, b};
}

TEST(JpegReader, EXIFThumbnailInsteadOfThePicture) {
  EncodeSpec thumbSpec;
  thumbSpec.Width = 8;
  thumbSpec.Height = 6;
  const std::vector<uint8_t> thumb = Encode(thumbSpec);
  EncodeSpec spec;
  spec.Width = 640;
  spec.Height = 480;
  spec.Quality = 20;
  spec.Segments = {ThumbnailSegment(thumb)};
  auto l = LoadWith(Encode(spec), [](TIOParams& p) { p.SetJPEG_GetExifThumbnail(true); });
  ASSERT_FALSE(l->Aborting) << l->Reason;
  ExpectRows(l->Bitmap, Decode(thumb, JCS_EXT_BGR), 3);
  EXPECT_TRUE(l->Params.JPEG_GetExifThumbnail());
  // The bitmap is the 8 x 6 thumbnail, but the original size is still that of the main picture.
  EXPECT_EQ(l->Params.OriginalWidth, 640);

  // Without a thumbnail the picture itself comes at a thumbnail's scale.
  spec.Segments.clear();
  auto scaled = LoadWith(Encode(spec), [](TIOParams& p) { p.SetJPEG_GetExifThumbnail(true); });
  ASSERT_FALSE(scaled->Aborting) << scaled->Reason;
  // 640 x 480 comes at half size. The scale used for this is not left in the parameters:
  // JPEG_Scale reads full size again afterwards.
  EXPECT_EQ(scaled->Bitmap.Width(), 320);
  EXPECT_EQ(scaled->Bitmap.Height(), 240);
  EXPECT_EQ(scaled->Params.JPEG_Scale, ioJPEG_FULLSIZE);
}

// --- where the data starts and ends --------------------------------------------------

TEST(JpegReader, LeadingGarbageUpTo149Bytes) {
  const std::vector<uint8_t> jpeg = Encode(EncodeSpec{});
  for (size_t junk : {size_t{0}, size_t{100}, size_t{149}, size_t{150}}) {
    SCOPED_TRACE(junk);
    // The filler byte is not 0xFF, so nothing in it can be taken for the start of a marker.
    std::vector<uint8_t> data(junk, 0x5A);
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    auto l = Load(data);
    EXPECT_EQ(l->Aborting, junk >= 150);
    if (junk >= 150) {
      EXPECT_EQ(l->Reason, "not a JPEG file");
    }
  }
}

TEST(JpegReader, StreamHeaderLeavesTheStreamAfterTheData) {
  const std::vector<uint8_t> jpeg = Encode(EncodeSpec{});
  // The header is 12 bytes: the four letters, four zero bytes and the data's length with its low
  // byte first.
  std::vector<uint8_t> data = {'J', 'F', 'I', 'F', 0, 0, 0, 0};
  const uint32_t n = static_cast<uint32_t>(jpeg.size());
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(n >> (8 * i)));
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  // Bytes of whatever comes next in the stream. The position checked below shows that the reader
  // stopped exactly before them.
  data.insert(data.end(), {'n', 'e', 'x', 't'});
  TIEMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
  TIEBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  IELoadJPEG(stream, bitmap, params, progress);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(12 + jpeg.size()));
  EXPECT_EQ(bitmap.Width(), 32);
}

TEST(JpegReader, TablesFromASeparateStream) {
  // An abbreviated pair as TIFF stores it: the tables once, each picture without them.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Given a null buffer, the library allocates one with malloc and the caller frees it.
  unsigned char* tablesBuf = nullptr;
  unsigned long tablesSize = 0;
  c.image_width = 40;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_mem_dest(&c, &tablesBuf, &tablesSize);
  // Writes a stream of its own with just the tables between a start and an end marker, and leaves
  // them marked as sent.
  jpeg_write_tables(&c);
  unsigned char* imageBuf = nullptr;
  unsigned long imageSize = 0;
  jpeg_mem_dest(&c, &imageBuf, &imageSize);
  jpeg_suppress_tables(&c, TRUE);
  // FALSE leaves out the tables that are marked as sent. TRUE would write them all again and the
  // picture would no longer depend on the separate stream.
  jpeg_start_compress(&c, FALSE);
  std::vector<uint8_t> row(40 * 3);
  for (int y = 0; y < 16; ++y) {
    // The row has 40 * 3 = 120 bytes, so i / 3 is the pixel and i % 3 its component.
    for (int i = 0; i < 120; ++i) row[i] = Sample(i / 3, y, i % 3);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  // The buffer's final address and size are stored only when compression finishes, so imageBuf and
  // imageSize must not be read before this.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const std::vector<uint8_t> tables(tablesBuf, tablesBuf + tablesSize);
  const std::vector<uint8_t> image(imageBuf, imageBuf + imageSize);
  std::free(tablesBuf);
  std::free(imageBuf);

  TIEBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  std::string reason;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Reason = &reason;
  std::unique_ptr<TIEGenericJPEG> codec;
  TIEJPEGReadOptions options;
  // Keeps the codec alive after a successful read, so that the second pass can use it again.
  options.KeepCodec = true;
  // Twice through the same codec, as a TIFF reader does strip after strip.
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t rows = ReadJPEGImage(image.data(), image.size(), tables.data(), tables.size(),
                                       bitmap, codec, options, progress, params);
    ASSERT_FALSE(aborting) << reason;
    EXPECT_EQ(rows, 16);
    EXPECT_TRUE(codec);
  }
  // Joins both streams into one complete file for the library to decode: the end marker of the
  // tables and the start marker of the picture, two bytes each, would otherwise stand in the
  // middle.
  std::vector<uint8_t> whole(tables.begin(), tables.end() - 2);  // without its end marker
  whole.insert(whole.end(), image.begin() + 2, image.end());     // without its start marker
  ExpectRows(bitmap, Decode(whole, JCS_EXT_BGR), 3);
  // Without the tables (and a codec that never saw them) the picture cannot be decoded.
  aborting = false;
  reason.clear();
  codec.reset();
  ReadJPEGImage(image.data(), image.size(), nullptr, 0, bitmap, codec, options, progress, params);
  EXPECT_TRUE(aborting);
  EXPECT_FALSE(reason.empty());
}

TEST(JpegReader, ParamsOnlyReadsTheHeader) {
  EncodeSpec spec;
  spec.Width = 70;
  spec.Height = 20;
  spec.Progressive = true;
  TIEJPEGReadOptions options;
  options.ParamsOnly = true;
  auto l = LoadWith(
      Encode(spec), [](TIOParams& p) { p.JPEG_Scale = ioJPEG_HALF; }, &options);
  EXPECT_FALSE(l->Aborting);
  // Width and Height here are those of the file although half scale was asked for, unlike after a
  // full load, where they follow the scaled bitmap. The scale is reported all the same.
  EXPECT_TRUE(l->Bitmap.IsEmpty());
  EXPECT_EQ(l->Params.Width, 70);
  EXPECT_EQ(l->Params.Height, 20);
  EXPECT_TRUE(l->Params.JPEG_Progressive);
  EXPECT_EQ(l->Params.JPEG_Scale_Used, 2);
}

TEST(JpegReader, MaxRowsStopsEarlyAndCountsAsShort) {
  TIEJPEGReadOptions options;
  options.MaxRows = 10;
  const std::vector<uint8_t> data = Encode(EncodeSpec{});
  auto l = LoadWith(
      data, [](TIOParams&) {}, &options);
  // Stopping at MaxRows is no failure, so Aborting stays false and the row count is the only sign
  // that the lower part of the picture was not read.
  EXPECT_EQ(l->Rows, 10);
  EXPECT_FALSE(l->Aborting);
  ExpectRows(l->Bitmap, Decode(data, JCS_EXT_BGR), 3, 10);
}

TEST(JpegReader, EngineNoneRefusesJPEG) {
  SettingsGuard guard;
  IEGlobalSettings().ActiveJPEGEngine = ieenNone;
  // The data are a sound JPEG, so the refusal can come only from the setting.
  auto l = Load(Encode(EncodeSpec{}));
  EXPECT_TRUE(l->Aborting);
  EXPECT_FALSE(l->Reason.empty());
}

TEST(JpegReader, ProgressCallbackCanStopTheLoad) {
  const std::vector<uint8_t> data = Encode(EncodeSpec{});
  TIEMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
  TIEBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  std::string reason;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Reason = &reason;
  int calls = 0;
  progress.OnProgress = [&](TGlideIO*, int32_t per) {
    ++calls;
    // The callback sets the same flag that the progress record points to. With 24 rows, 50 percent
    // is reached at row 12, so at least 12 rows are read but not all.
    if (per >= 50) aborting = true;
  };
  std::unique_ptr<TIEGenericJPEG> codec;
  const int32_t rows =
      ReadJPEGImage(stream, nullptr, bitmap, codec, TIEJPEGReadOptions{}, progress, params);
  EXPECT_TRUE(aborting);
  EXPECT_LT(rows, 24);
  EXPECT_GE(rows, 12);
  EXPECT_GT(calls, 1);
  EXPECT_TRUE(reason.empty());  // a cancelled load is not a damaged file
}

// --- bad data ------------------------------------------------------------------------

std::vector<uint8_t> WithoutTail(std::vector<uint8_t> Data, size_t Cut) {
  // Cut must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
  Data.resize(Data.size() - Cut);
  return Data;
}

TEST(JpegReader, TruncatedFilesKeepTheirRowsAndSaySo) {
  EncodeSpec base;
  base.Width = 64;
  base.Height = 64;
  EncodeSpec progressive = base;
  progressive.Progressive = true;
  const std::vector<uint8_t> seq = Encode(base);
  const std::vector<uint8_t> prog = Encode(progressive);
  const Decoded seqRef = Decode(seq, JCS_EXT_BGR);

  // Half the entropy-coded data gone: the top rows are intact.
  auto half = Load(WithoutTail(seq, seq.size() / 3));
  EXPECT_TRUE(half->Aborting);
  EXPECT_EQ(half->Reason, "the file is truncated");
  EXPECT_GT(half->Params.JPEG_WarningTot, 0);
  // Only the first 8 of 64 rows are compared, well above the place where the data end. The bitmap
  // still has its full height.
  ExpectRows(half->Bitmap, seqRef, 3, 8);

  auto progHalf = Load(WithoutTail(prog, prog.size() / 3));
  EXPECT_TRUE(progHalf->Aborting);
  EXPECT_EQ(progHalf->Reason, "the file is truncated");
  EXPECT_GT(progHalf->Params.JPEG_WarningTot, 0);
  // A progressive file stores the picture in several passes over its whole area, so losing the end
  // costs detail everywhere and no row need equal the complete decode. Only the size can be
  // checked.
  EXPECT_EQ(progHalf->Bitmap.Height(), 64);

  // Only the header: nothing to show.
  auto header = Load(std::vector<uint8_t>(seq.begin(), seq.begin() + 100));
  EXPECT_TRUE(header->Aborting);
  EXPECT_EQ(header->Reason, "the file is truncated");

  // Only the end marker missing: the picture is whole.
  auto noEnd = Load(WithoutTail(seq, 2));
  EXPECT_FALSE(noEnd->Aborting) << noEnd->Reason;
  ExpectRows(noEnd->Bitmap, seqRef, 3);
}

TEST(JpegReader, DamagedDataFailsWithTheLibrarysReason) {
  const std::vector<uint8_t> good = Encode(EncodeSpec{});
  // Position of the baseline frame header. From its 0xFF, the sample precision is at offset 4, the
  // height at 5, the width at 7 and the number of components at 9.
  size_t sof = 0;
  for (size_t i = 2; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0u);
  std::vector<uint8_t> precision = good;
  precision[sof + 4] = 10;  // 12 bits go to the 12-bit decoder; 10 to none
  auto l = Load(precision);
  EXPECT_TRUE(l->Aborting);
  EXPECT_NE(l->Reason.find("precision"), std::string::npos) << l->Reason;

  std::vector<uint8_t> components = good;
  components[sof + 9] = 0;  // no components at all
  auto c = Load(components);
  EXPECT_TRUE(c->Aborting);
  EXPECT_FALSE(c->Reason.empty());

  auto empty = Load({});
  EXPECT_TRUE(empty->Aborting);
  EXPECT_EQ(empty->Reason, "not a JPEG file");
}

TEST(JpegReader, RecoverableDamageIsCountedAsWarnings) {
  EncodeSpec spec;
  // Puts a restart marker after each row of coded units, so that the loop below finds one to
  // change. These markers count from 0xD0 to 0xD7 and start over, so 0xD5 in place of the first is
  // out of turn.
  spec.RestartRows = 1;
  std::vector<uint8_t> data = Encode(spec);
  // Renumber one restart marker: the library resynchronises and warns.
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD0) {
      data[i + 1] = 0xD5;
      break;
    }
  auto l = Load(data);
  EXPECT_FALSE(l->Aborting) << l->Reason;
  EXPECT_GT(l->Params.JPEG_WarningTot, 0);
  EXPECT_NE(l->Params.JPEG_WarningCode, 0);
}

// 8000 x 8000 is within the hard limit but far more than a few hundred bytes
// of scan data can fill at one bit a block; the comments padding the file
// code no block and must not count.
TEST(JpegReader, AClaimItsScanDataCannotFillIsRefusedBeforeAllocating) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    EncodeSpec spec;
    spec.Progressive = progressive;
    spec.Segments = {{0xFE, std::vector<uint8_t>(30000, 'x')}};
    std::vector<uint8_t> data = Encode(spec);
    // The unchanged file must load, which shows that the refusal below comes from the claimed size
    // and not from the long comment.
    ASSERT_FALSE(Load(data)->Aborting);
    // Steps from segment to segment: a segment's length counts its own two bytes but not the
    // marker's two, hence the 2 added. The comment of 30000 bytes has a length of 30002 and is
    // passed in a step of 30004, so its contents are never searched.
    for (size_t i = 2; i + 8 < data.size(); i += 2 + (data[i + 2] << 8 | data[i + 3]))
      if (data[i + 1] == 0xC0 || data[i + 1] == 0xC2) {
        // 8000 is split into 31 and 64, as 31 * 256 + 64 is 8000. That claims a million blocks of
        // 8 x 8 in a full-size component, which at one bit each would take 125,000 bytes.
        data[i + 5] = data[i + 7] = 8000 >> 8;  // 8000 by 8000
        data[i + 6] = data[i + 8] = 8000 & 0xFF;
        break;
      }
    auto l = Load(data);
    EXPECT_TRUE(l->Aborting);
    EXPECT_EQ(l->Reason, "the picture is larger than this viewer allows");
    EXPECT_TRUE(l->Bitmap.IsEmpty());
  }
}

// A picture of some size takes paths small ones do not: a baseline one
// decodes in bands on several threads, the pages of a progressive one's
// buffer are asked for on another thread while the codec writes into them,
// and above the plausible size (lowered here) the scan data are counted
// against the claim before anything is allocated. None of them may change a
// pixel or refuse a real picture, at any scale, gray or in colour.
TEST(JpegReader, LargePicturesMatchTheLibrarysOwnDecode) {
  SettingsGuard guard;
  // One mebibyte. At full size these pictures take 2600 * 1800 * 3 = 14,040,000 bytes, far above
  // it.
  IEGlobalSettings().PlausibleImageBytes = int64_t{1} << 20;
  struct Case {
    const char* Name;
    bool Progressive;
    J_COLOR_SPACE Stored;
    TIOJPEGScale Scale;
    unsigned Denominator;
  };
  for (const Case& c : {Case{"baseline", false, JCS_YCbCr, ioJPEG_FULLSIZE, 1},
                        Case{"progressive", true, JCS_YCbCr, ioJPEG_FULLSIZE, 1},
                        Case{"baseline quarter", false, JCS_YCbCr, ioJPEG_QUARTER, 4},
                        Case{"gray", false, JCS_GRAYSCALE, ioJPEG_FULLSIZE, 1}}) {
    SCOPED_TRACE(c.Name);
    EncodeSpec spec;
    spec.Width = 2600;
    spec.Height = 1800;
    spec.Progressive = c.Progressive;
    spec.Stored = c.Stored;
    const std::vector<uint8_t> data = Encode(spec);
    auto l = LoadWith(data, [&](TIOParams& p) { p.JPEG_Scale = c.Scale; });
    ASSERT_FALSE(l->Aborting) << l->Reason;
    EXPECT_EQ(l->Params.JPEG_WarningTot, 0);
    // The gray picture is compared in three equal bytes per pixel too, since no native format is
    // asked for.
    ExpectRows(l->Bitmap, Decode(data, JCS_EXT_BGR, JDCT_ISLOW, c.Denominator), 3);
  }
}

// A large baseline file the banded decode leaves alone is read as before:
// cut short it keeps its top rows and says so, and bytes after its data
// are counted as the library's warning.
TEST(JpegReader, LargeDamagedPicturesReadAsTheLibraryReadsThem) {
  EncodeSpec spec;
  spec.Width = 2600;
  spec.Height = 1800;
  const std::vector<uint8_t> data = Encode(spec);
  const Decoded whole = Decode(data, JCS_EXT_BGR);
  auto cut = Load(WithoutTail(data, data.size() / 2));
  EXPECT_TRUE(cut->Aborting);
  EXPECT_EQ(cut->Reason, "the file is truncated");
  EXPECT_GT(cut->Params.JPEG_WarningTot, 0);
  // Half of the bytes need not mean half of the rows, so 400 of 1800 leaves a wide margin.
  ExpectRows(cut->Bitmap, whole, 3, 400);

  std::vector<uint8_t> junk = data;
  // The extra bytes go in front of the two-byte end marker, so they follow the last coded data but
  // are still inside the file.
  junk.insert(junk.end() - 2, {0x12, 0x34, 0x56});
  auto extra = Load(junk);
  EXPECT_FALSE(extra->Aborting) << extra->Reason;
  EXPECT_GT(extra->Params.JPEG_WarningTot, 0);
  ExpectRows(extra->Bitmap, whole, 3);
}

// A large picture with a profile to apply goes through the colour routine
// row by row in its bands, each thread with its own transform: the same
// rows as one thread makes, and the profile spent the same way.
TEST(JpegReader, ALargePictureWithAProfileIsConvertedAsOneThreadConvertsIt) {
  SettingsGuard guard;
  IEGlobalSettings().EnableCMS = true;
  EncodeSpec spec;
  spec.Width = 2600;
  spec.Height = 1800;
  spec.Segments = {jpegtest::IccChunk(IEAdobeRGB1998Profile(), 1, 1)};
  const std::vector<uint8_t> data = Encode(spec);
  // The default options leave decoding in bands on; the second set differs in that one switch.
  const TIEJPEGReadOptions inBands;
  TIEJPEGReadOptions alone;
  alone.InBands = false;
  auto banded = LoadWith(data, [](TIOParams&) {}, &inBands);
  auto serial = LoadWith(data, [](TIOParams&) {}, &alone);
  for (auto* l : {banded.get(), serial.get()}) {
    ASSERT_FALSE(l->Aborting) << l->Reason;
    ASSERT_TRUE(l->Params.InputICCProfile);
    EXPECT_TRUE(l->Params.InputICCProfile->Applied);
  }
  const Decoded plain = Decode(data, JCS_EXT_BGR);
  // Starts as a copy of the library's decode to take over its size and component count, then has
  // every row replaced by the single-threaded result, so that ExpectRows can compare one bitmap
  // with another.
  Decoded want = plain;
  const size_t row = static_cast<size_t>(plain.Width) * 3;
  for (int y = 0; y < plain.Height; ++y)
    std::memcpy(want.Pixels.data() + row * y, serial->Bitmap.GetScanline(y), row);
  ExpectRows(banded->Bitmap, want, 3);
  EXPECT_NE(want.Pixels, plain.Pixels);  // the profile did change the rows
}

TEST(JpegReader, LoadsThroughTheInputComponent) {
  // The process number keeps test programs running at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("gs_jpeg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> good = Encode(EncodeSpec{});
  // The output stream is a temporary that closes at the end of its statement, so the file is
  // complete on disk before its path is returned and loaded.
  auto write = [&](const char* name, const std::vector<uint8_t>& d) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    return (dir / name).string();
  };
  TGlideIO io;
  EXPECT_TRUE(io.LoadFromFile(write("good.jpg", good), false));
  EXPECT_EQ(io.IEBitmap()->Width(), 32);
  EXPECT_EQ(io.Params().FileType, ioJPEG);
  EXPECT_FALSE(io.LoadFromFile(write("cut.jpg", WithoutTail(good, good.size() / 2)), false));
  EXPECT_EQ(io.LastError(), "the file is truncated");
  // A failed load still leaves the bitmap at the picture's full height, so the rows that were read
  // can be shown.
  EXPECT_EQ(io.IEBitmap()->Height(), 24);
  // The checks above are all EXPECT, which lets the test run on after a failure, so the folder is
  // removed in that case too.
  std::filesystem::remove_all(dir);
}

}  // namespace
