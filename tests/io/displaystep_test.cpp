// The step between decoding and showing: orientation, the choice among a
// file's colour descriptions, and the conversion to the display profile
// checked against LittleCMS's own transforms.
#include "io/displaystep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/displaycolor.h"
#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "support/core/iccprofiles.h"
#include "tests/formats/png/png_support.h"

namespace {

using gstest::AdobeRGBProfile;
using gstest::LinearGrayProfile;
using gstest::ReferenceTransform;

// Saturated and dark colours, where a missed conversion shows most; tall
// enough that the rows are split among threads.
void FillTestCard(TIEBitmap& b, int32_t w, int32_t h, TIEPixelFormat pf) {
  // A fatal assertion returns from this helper alone; the calling test carries on after it.
  ASSERT_TRUE(b.Allocate(w, h, pf));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      // Values wrap modulo 256, which scatters them over the range: x = 10, y = 5 gives red 375 -
      // 256 = 119, green 130 and blue 35.
      const uint8_t r = uint8_t(x * 37 + y), g = uint8_t(255 - x * 11 - y * 3), bl = uint8_t(y * 7);
      if (pf == ie24RGB) {
        row[3 * x] = bl, row[3 * x + 1] = g, row[3 * x + 2] = r;
      } else if (pf == ie32RGB) {
        // The fourth byte is given a known value, the column, so that a conversion that touches it
        // shows up.
        row[4 * x] = bl, row[4 * x + 1] = g, row[4 * x + 2] = r, row[4 * x + 3] = uint8_t(x);
      } else if (pf == ie48RGB) {
        auto* p = reinterpret_cast<uint16_t*>(row) + 3 * x;
        // Times 257 widens 8 bits to 16 (255 becomes 65535). The added 3 and 100 make the low byte
        // differ from the high one, so that not every sample is a plain widened byte; at 255 the
        // sum wraps, red to 2.
        p[0] = uint16_t(r * 257 + 3), p[1] = uint16_t(g * 257), p[2] = uint16_t(bl * 257 + 100);
      } else if (pf == ie8g) {
        row[x] = uint8_t(x * 5 + y);
      } else if (pf == ieCMYK) {
        // The CMYK test reads these bytes as inverted ink, where a high value means little ink.
        // Starting the fourth byte at 200 therefore keeps the black light enough for the other
        // inks to show.
        row[4 * x] = r, row[4 * x + 1] = g, row[4 * x + 2] = bl, row[4 * x + 3] = uint8_t(200 + x);
      }
    }
  }
}

// Returns the pixels without any padding at the row ends, so they can be handed to a transform as
// one run and compared byte for byte. Forty pixels of ie24RGB give 120 bytes a row.
std::vector<uint8_t> Rows(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const size_t n = size_t(b.Width()) * IEBitsPerPixel(b.PixelFormat()) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* r = b.GetScanline(y);
    out.insert(out.end(), r, r + n);
  }
  return out;
}

// Reports the largest difference once instead of failing for each element. Unequal sizes end the
// helper first, so the loop never reads past Want.
template <typename T>
void ExpectWithin(const std::vector<T>& Got, const std::vector<T>& Want, int Tolerance) {
  ASSERT_EQ(Got.size(), Want.size());
  int worst = 0;
  for (size_t i = 0; i < Got.size(); ++i) worst = std::max(worst, std::abs(int(Got[i]) - int(Want[i])));
  EXPECT_LE(worst, Tolerance);
}

// Pairs a bitmap format with LittleCMS's name for the same byte layout. A wrong pair would swap
// channels in the reference and not in the picture.
struct FormatCase {
  TIEPixelFormat Format;
  cmsUInt32Number Lcms;
};

TEST(DisplayColor, ConvertsEachPixelFormatAsLittleCMSDoes) {
  const std::vector<uint8_t> adobe = AdobeRGBProfile();
  for (const FormatCase& c : {FormatCase{ie24RGB, TYPE_BGR_8}, FormatCase{ie32RGB, TYPE_BGRA_8},
                              FormatCase{ie48RGB, TYPE_RGB_16}}) {
    SCOPED_TRACE(IEPixelFormatName(c.Format));
    TIEBitmap b;
    FillTestCard(b, 40, 300, c.Format);
    // Copied first because the conversion below works in place and the reference needs the
    // original pixels.
    const std::vector<uint8_t> stored = Rows(b);
    std::vector<uint8_t> want(stored.size());
    // The last number counts pixels, not bytes: 40 x 300 = 12000.
    ReferenceTransform(adobe, c.Lcms, stored.data(), c.Lcms, want.data(), 40 * 300);
    if (c.Format == ie32RGB)  // the fourth byte is not colour: it stays
      for (size_t i = 3; i < want.size(); i += 4) want[i] = stored[i];
    ASSERT_TRUE(IEConvertToDisplay(b, adobe, {}));
    // The bytes are regrouped into 16-bit samples, since a difference of one in a high byte is 256
    // in value. The tolerance of 2 * 257 = 514 equals two steps of an 8-bit channel.
    if (c.Format == ie48RGB) {
      std::vector<uint8_t> got = Rows(b);
      std::vector<uint16_t> g16(got.size() / 2), w16(want.size() / 2);
      std::memcpy(g16.data(), got.data(), got.size());
      std::memcpy(w16.data(), want.data(), want.size());
      ExpectWithin(g16, w16, 2 * 257);
    } else {
      ExpectWithin(Rows(b), want, 1);
    }
  }
}

TEST(DisplayColor, PaletteGrayAndCMYKPictures) {
  const std::vector<uint8_t> adobe = AdobeRGBProfile();
  {
    SCOPED_TRACE("palette");
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(4, 4, ie8p));
    // Red rises, green falls and blue wraps, so the entries differ from one another and a shifted
    // or swapped table cannot match.
    for (int i = 0; i < b.PaletteLength(); ++i)
      b.SetPalette(i, CreateRGB(uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)));
    std::vector<TRGB> entries(size_t(b.PaletteLength())), want(entries.size());
    for (int i = 0; i < b.PaletteLength(); ++i) entries[size_t(i)] = b.GetPalette(i);
    ReferenceTransform(adobe, TYPE_BGR_8, entries.data(), TYPE_BGR_8, want.data(),
                       uint32_t(entries.size()));
    ASSERT_TRUE(IEConvertToDisplay(b, adobe, {}));
    // For a palette picture the conversion changes the table. Entries must equal the reference
    // exactly, where converted pixels are allowed to be off by one.
    for (int i = 0; i < b.PaletteLength(); ++i) EXPECT_EQ(b.GetPalette(i), want[size_t(i)]) << i;
  }
  const std::vector<uint8_t> gray = LinearGrayProfile();
  for (TIEPixelFormat pf : {ie8g, ie24RGB}) {
    SCOPED_TRACE(pf == ie8g ? "gray ie8g" : "gray expanded to ie24RGB");
    TIEBitmap b;
    FillTestCard(b, 40, 100, ie8g);
    // Taken while the picture is still ie8g, one byte a pixel; the expansion below would triple
    // the samples and no longer suit TYPE_GRAY_8.
    std::vector<uint8_t> values = Rows(b);
    if (pf == ie24RGB) b.SetPixelFormat(ie24RGB);
    std::vector<uint8_t> want(values.size() * 3);
    ReferenceTransform(gray, TYPE_GRAY_8, values.data(), TYPE_BGR_8, want.data(),
                       uint32_t(values.size()));
    ASSERT_TRUE(IEConvertToDisplay(b, gray, {}));
    // A gray picture on an sRGB display stays gray.
    ASSERT_EQ(b.PixelFormat(), pf);
    std::vector<uint8_t> got = Rows(b);
    if (pf == ie8g) {
      std::vector<uint8_t> greens;
      // The reference is in BGR order, so index 1 and each third byte after it are the greens. A
      // gray result has equal channels, so one of them is enough for comparison.
      for (size_t i = 1; i < want.size(); i += 3) greens.push_back(want[i]);
      ExpectWithin(got, greens, 1);
    } else {
      ExpectWithin(got, want, 1);
    }
  }
  {
    SCOPED_TRACE("CMYK without a profile of its own");
    TIEBitmap b;
    FillTestCard(b, 16, 80, ieCMYK);
    // A recognisable alpha value, to show that the channel outlives the change from four colour
    // bytes a pixel to three.
    b.AlphaChannel()->Fill(77);
    const std::vector<uint8_t> ink = Rows(b);
    const std::span<const uint8_t> builtin = IEBuiltinCMYKProfile();
    // Four ink bytes become three colour bytes: 1280 pixels take 5120 bytes in and 3840 out.
    std::vector<uint8_t> want(ink.size() / 4 * 3);
    ReferenceTransform(std::vector<uint8_t>(builtin.begin(), builtin.end()), TYPE_CMYK_8_REV,
                       ink.data(), TYPE_BGR_8, want.data(), uint32_t(ink.size() / 4));
    // With neither a source nor a display profile there is still work to do: ink has to become
    // RGB, and the built-in CMYK profile stands in as the source.
    ASSERT_TRUE(IEConvertToDisplay(b, {}, {}));
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ExpectWithin(Rows(b), want, 1);
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->GetScanline(5)[3], 77);
  }
}

TEST(DisplayColor, ToANonSRGBDisplayAndWhatIsLeftAlone) {
  const std::vector<uint8_t> adobe = AdobeRGBProfile();
  TIEBitmap b;
  FillTestCard(b, 20, 20, ie24RGB);
  const std::vector<uint8_t> stored = Rows(b);
  // An untagged picture is sRGB, and a wide-gamut display must be told so.
  std::vector<uint8_t> want(stored.size());
  // The extra last argument is the profile converted to, and 400 is the 20 x 20 pixels. The empty
  // first argument stands for sRGB.
  ReferenceTransform({}, TYPE_BGR_8, stored.data(), TYPE_BGR_8, want.data(), 400, adobe);
  ASSERT_TRUE(IEConvertToDisplay(b, {}, adobe));
  ExpectWithin(Rows(b), want, 1);

  const std::vector<uint8_t> garbage(200, 0x41);
  for (const std::vector<uint8_t>* source : {&IESRGBProfile(), &garbage}) {
    TIEBitmap c;
    FillTestCard(c, 20, 20, ie24RGB);
    // sRGB on sRGB changes nothing that shows; a damaged profile says nothing.
    EXPECT_FALSE(IEConvertToDisplay(c, *source, {}));
    // The same card is filled in again, so the pixels of the first bitmap, saved before its
    // conversion, serve as the expected bytes here.
    EXPECT_EQ(Rows(c), stored);
  }
}

TEST(DisplayColor, TransformsAreCachedByProfileContent) {
  // Tests that ran earlier in this process may have built the same transform. Without clearing,
  // the loop could find it ready and build none.
  IEClearDisplayTransformCache();
  const int64_t before = IEDisplayTransformsBuilt();
  for (int i = 0; i < 3; ++i) {
    // A fresh copy each time, as each decoded file brings its own.
    const std::vector<uint8_t> adobe = AdobeRGBProfile();
    TIEBitmap b;
    FillTestCard(b, 8, 8, ie24RGB);
    ASSERT_TRUE(IEConvertToDisplay(b, adobe, {}));
  }
  // Three separate copies of the profile lead to one build, so the lookup goes by the bytes and
  // not by the vector's address.
  EXPECT_EQ(IEDisplayTransformsBuilt() - before, 1);
  // Another display is another transform.
  TIEBitmap b;
  FillTestCard(b, 8, 8, ie24RGB);
  // The source is the cached one and just the display differs, so a cache that ignored the display
  // would leave the count at 1.
  ASSERT_TRUE(IEConvertToDisplay(b, AdobeRGBProfile(), LinearGrayProfile()));
  EXPECT_EQ(IEDisplayTransformsBuilt() - before, 2);
}

// --- which description counts -----------------------------------------------------

struct ChoiceCase {
  const char* Name;
  bool CICP;
  // The cICP bytes in file order: primaries, transfer function, matrix and the full-range flag.
  uint8_t Code[4];
  bool ICC;
  // Marks a profile whose conversion the pixels have already been through; using it again would
  // convert them twice.
  bool ICCApplied;
  bool SRGB;
  // The gAMA value times 100000, as PNG stores it; 0 means there is none.
  uint32_t Gamma;
  bool CHRM;
  enum { SRGBResult, AdobeResult, P3Result, GammaResult, GammaCHRMResult } Want;
};

TEST(DisplayStep, PNGColourChunksCountInTheStandardsOrder) {
  const std::vector<uint8_t> adobe = AdobeRGBProfile();
  // Wide primaries that are not sRGB's.
  const uint32_t chrm[8] = {31270, 32900, 70000, 30000, 20000, 75000, 14000, 5000};
  // The same numbers as chrm divided by 100000, white point first and then red, green and blue.
  // They have to agree because whole profiles are compared below.
  const TIEChromaticities chrmXY{0.3127, 0.3290, 0.70, 0.30, 0.20, 0.75, 0.14, 0.05};
  const TIEChromaticities p3{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  // The rows step down the order of precedence: cICP, then iCCP, sRGB, and gAMA with or without
  // cHRM. A cICP that cannot be used, such as the HDR and YCbCr ones, hands over to the next
  // description and not straight to sRGB. A gamma of 45455 is 1/2.2, which is expected to count as
  // sRGB and not as a pure power curve.
  const ChoiceCase cases[] = {
      {"nothing", false, {}, false, false, false, 0, false, ChoiceCase::SRGBResult},
      {"cICP sRGB over iCCP", true, {1, 13, 0, 1}, true, false, true, 0, false, ChoiceCase::SRGBResult},
      {"cICP Display P3 over iCCP", true, {12, 13, 0, 1}, true, false, false, 0, false, ChoiceCase::P3Result},
      {"cICP HDR falls to iCCP", true, {9, 16, 0, 1}, true, false, false, 0, false, ChoiceCase::AdobeResult},
      {"cICP YCbCr falls to iCCP", true, {1, 13, 1, 1}, true, false, false, 0, false, ChoiceCase::AdobeResult},
      {"iCCP over sRGB", false, {}, true, false, true, 0, false, ChoiceCase::AdobeResult},
      {"applied iCCP leaves sRGB", false, {}, true, true, true, 100000, false, ChoiceCase::SRGBResult},
      {"sRGB over gAMA", false, {}, false, false, true, 100000, true, ChoiceCase::SRGBResult},
      {"gAMA alone: sRGB primaries", false, {}, false, false, false, 100000, false, ChoiceCase::GammaResult},
      {"gAMA 1/2.2 alone is sRGB", false, {}, false, false, false, 45455, false, ChoiceCase::SRGBResult},
      {"gAMA with cHRM", false, {}, false, false, false, 100000, true, ChoiceCase::GammaCHRMResult},
      {"cHRM without gAMA says nothing", false, {}, false, false, false, 0, true, ChoiceCase::SRGBResult},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParams p;
    TIEPNGColorChunks& k = p.PNG_ColorChunks;
    k.HasCICP = c.CICP;
    std::copy(c.Code, c.Code + 4, k.CICP);
    k.HasSRGB = c.SRGB;
    k.Gamma = c.Gamma;
    k.HasCHRM = c.CHRM;
    // Filled in even where HasCHRM is false, so the flag has to decide: the case with gAMA alone
    // must still give sRGB primaries.
    std::copy(chrm, chrm + 8, k.CHRM);
    if (c.ICC) {
      p.InputICCProfile = std::make_unique<TIEICC>();
      p.InputICCProfile->Raw = adobe;
      p.InputICCProfile->Applied = c.ICCApplied;
    }
    std::vector<uint8_t> want;
    switch (c.Want) {
      // An empty result means sRGB, so want stays as it is.
      case ChoiceCase::SRGBResult:
        break;
      case ChoiceCase::AdobeResult:
        want = adobe;
        break;
      case ChoiceCase::P3Result:
        want = IEMakeRGBProfile(p3, {ietfSRGB, 1});
        break;
      case ChoiceCase::GammaResult:
        // 100000 / 100000 = 1.0, linear light.
        want = IEMakeRGBProfile(IESRGBChromaticities(), {ietfGamma, 1.0});
        break;
      case ChoiceCase::GammaCHRMResult:
        want = IEMakeRGBProfile(chrmXY, {ietfGamma, 1.0});
        break;
    }
    // Compares profile bytes, so building a profile twice from equal inputs must give identical
    // bytes.
    EXPECT_EQ(IEPictureColorProfile(p), want);
  }
}

TEST(DisplayStep, TheReaderRecordsColourChunksBeforeTheImageDataOnly) {
  using namespace pngtest;
  PngPicture pic;
  pic.Rows.assign(3, Bytes(12, 100));
  const Bytes plain = WritePng(pic);
  Bytes chrm;
  for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
    PutU32BE(chrm, v);
  Bytes gama;
  PutU32BE(gama, 45455);
  // cICP is new to libpng: it must pass as an unknown chunk without harm.
  Bytes file = InsertAfterIHDR(plain, Cat({Chunk("cICP", {12, 13, 0, 1}), Chunk("sRGB", {0}),
                                           Chunk("gAMA", gama), Chunk("cHRM", chrm)}));
  // A gAMA after the image data counts for nothing.
  Bytes late;
  PutU32BE(late, 100000);
  const Bytes lateChunk = Chunk("gAMA", late);
  // The closing IEND chunk takes 12 bytes (length, type and checksum, with no data), so this
  // position lies after the image data and before the end.
  file.insert(file.end() - 12, lateChunk.begin(), lateChunk.end());
  auto d = Decode(file);
  ASSERT_FALSE(d->Aborted) << d->Reason;
  const TIEPNGColorChunks& k = d->Params->PNG_ColorChunks;
  EXPECT_TRUE(k.HasCICP);
  EXPECT_EQ(k.CICP[0], 12);
  EXPECT_EQ(k.CICP[1], 13);
  EXPECT_TRUE(k.HasSRGB);
  // 45455 and not 100000: the chunk placed after the image data has not overwritten the earlier
  // one.
  EXPECT_EQ(k.Gamma, 45455u);
  EXPECT_TRUE(k.HasCHRM);
  // Entries 0 and 1 are the white point, so index 2 is the red x.
  EXPECT_EQ(k.CHRM[2], 64000u);
  // A chunk of the wrong size is damaged and ignored.
  auto bad = Decode(InsertAfterIHDR(plain, Chunk("cICP", {1, 13, 0})));
  // The picture itself must still decode; just the three-byte cICP is dropped.
  ASSERT_FALSE(bad->Aborted);
  EXPECT_FALSE(bad->Params->PNG_ColorChunks.HasCICP);
}

TEST(DisplayStep, TurnsOnceAndConvertsOnce) {
  const std::vector<uint8_t> adobe = AdobeRGBProfile();
  TIEBitmap b;
  FillTestCard(b, 4, 2, ie24RGB);
  // Both corners are read before the turn, as the bitmap is changed in place further down.
  const TRGB topLeft = reinterpret_cast<TRGB*>(b.GetScanline(0))[0];
  const TRGB bottomLeft = reinterpret_cast<TRGB*>(b.GetScanline(1))[0];
  TIOParams p;
  p.SetEXIF_Orientation(6);
  p.InputICCProfile = std::make_unique<TIEICC>();
  p.InputICCProfile->Raw = adobe;

  TIEBitmap stored;
  stored.Assign(&b);
  TIOParams keep;
  keep.Assign(p);
  // With both options off the size, the orientation and the DisplayColors flag stay as they were,
  // so the work can still be done later.
  IEPrepareForDisplay(stored, keep, {}, {false, false});
  EXPECT_EQ(stored.Width(), 4);
  EXPECT_EQ(keep.EXIF_Orientation(), 6);
  EXPECT_FALSE(keep.DisplayColors);

  IEPrepareForDisplay(b, p, {});
  // Orientation 6: a quarter turn clockwise, so the left column, read from
  // the bottom, becomes the top row.
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 4);
  // The orientation goes back to 1 and DisplayColors is set. These record the finished work in the
  // parameters, and a later call with the same parameters relies on them.
  EXPECT_EQ(p.EXIF_Orientation(), 1);
  EXPECT_TRUE(p.DisplayColors);
  TRGB want[2] = {bottomLeft, topLeft};
  // The same array is source and result. The order matches the new top row: the old bottom left
  // comes first.
  ReferenceTransform(adobe, TYPE_BGR_8, want, TYPE_BGR_8, want, 2);
  const auto* top = reinterpret_cast<const TRGB*>(b.GetScanline(0));
  for (int i = 0; i < 2; ++i) {
    EXPECT_LE(std::abs(top[i].r - want[i].r), 1);
    EXPECT_LE(std::abs(top[i].g - want[i].g), 1);
    EXPECT_LE(std::abs(top[i].b - want[i].b), 1);
  }
  const std::vector<uint8_t> once = Rows(b);
  // Passes another display profile on purpose. The pixels must stay even so: converting them again
  // would start from colours that are no longer in the file's space.
  IEPrepareForDisplay(b, p, adobe);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(Rows(b), once);

  // A new decode into the same parameters starts afresh.
  p.ResetInfo();
  EXPECT_FALSE(p.DisplayColors);
}

}  // namespace
