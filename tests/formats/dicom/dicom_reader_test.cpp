// The DICOM reader on data sets written by the test: the encodings (explicit
// and implicit, both byte orders, with and without the part 10 header), the
// pixel layouts, windowing, frames, RLE, and files that are damaged or lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/dicom/dicomreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes elements in one of the three uncompressed encodings.
struct Writer {
  // Drops the two-letter type from each element and makes its length 32 bits. Like Little, it has
  // no effect on an element written with meta set.
  bool Implicit = false;
  bool Little = true;
  Bytes Out;

  void U16(uint16_t v, bool little) {
    if (little) {
      Out.push_back(static_cast<uint8_t>(v)), Out.push_back(static_cast<uint8_t>(v >> 8));
    } else {
      Out.push_back(static_cast<uint8_t>(v >> 8)), Out.push_back(static_cast<uint8_t>(v));
    }
  }
  // Both halves follow the same order as the bytes inside them: big-endian 0x00010002 comes out as
  // 00 01 00 02, little-endian as 02 00 01 00.
  void U32(uint32_t v, bool little) {
    if (little) {
      U16(v & 0xFFFF, true), U16(v >> 16, true);
    } else {
      U16(v >> 16, false), U16(v & 0xFFFF, false);
    }
  }
  // Appends one element. The value bytes are copied as given, so a caller must already have put
  // multi-byte values in the data set's byte order. With meta set, the element is explicit
  // little-endian whatever the flags say, because the header group keeps that form in front of a
  // data set of another encoding.
  void Element(uint16_t g, uint16_t e, const char* vr, const Bytes& value, bool meta = false) {
    const bool little = meta || Little;
    Bytes v = value;
    // Element values have even length. UIDs are filled up with a NUL and other types with a space,
    // so the length written below counts the filler too.
    if (v.size() & 1) v.push_back(vr[0] == 'U' && vr[1] == 'I' ? 0 : ' ');
    U16(g, little);
    U16(e, little);
    if (Implicit && !meta) {
      U32(static_cast<uint32_t>(v.size()), little);
    } else {
      Out.push_back(static_cast<uint8_t>(vr[0]));
      Out.push_back(static_cast<uint8_t>(vr[1]));
      const std::string s(vr, 2);
      // These types have two reserved bytes and a 32-bit length. The others have a 16-bit length,
      // so their values must stay below 65536 bytes or the cast would cut the length.
      if (s == "OB" || s == "OW" || s == "SQ" || s == "UN" || s == "OF" || s == "OD" || s == "UT") {
        U16(0, little);
        U32(static_cast<uint32_t>(v.size()), little);
      } else {
        U16(static_cast<uint16_t>(v.size()), little);
      }
    }
    Out.insert(Out.end(), v.begin(), v.end());
  }
  void US(uint16_t g, uint16_t e, uint16_t v) {
    Bytes b;
    if (Little) {
      b = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    } else {
      b = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    Element(g, e, "US", b);
  }
  void Text(uint16_t g, uint16_t e, const char* vr, const std::string& s) {
    Element(g, e, vr, Bytes(s.begin(), s.end()));
  }
};

// Describes a file for Write to build. The defaults give a 2 x 2 unsigned grey picture, 12 bits
// stored in 16, in explicit little-endian with the part 10 header; a test changes only what it is
// about. Pixels is not checked against the dimensions, which lets tests declare more than they
// supply.
struct Picture {
  int Width = 2, Height = 2, Frames = 1, Samples = 1, Bits = 16, Stored = 12;
  int Signed = 0;
  std::string Photometric = "MONOCHROME2";
  // Decimal text, as the file stores it; an empty string leaves its element out. Width_ is the
  // window's width, Width the picture's.
  std::string Center, Width_, Intercept, Slope;
  int Planar = 0;
  std::string TransferSyntax = "1.2.840.10008.1.2.1";
  bool Part10 = true;
  Bytes Pixels;
  bool Encapsulated = false;
  std::vector<Bytes> Fragments;
  std::vector<std::pair<uint16_t, Bytes>> Extra;  // (element of group 0028, value as US words)
  const char* PixelVR = nullptr;                   // OW above 8 bits, else OB
  uint16_t PixelElement = 0x0010;                  // 0x0008 float, 0x0009 double float
  Bytes After;                                     // elements after the pixel data
};

// Builds the file in ascending tag order up to group 0028 and then the pixel data. Without Part10
// the transfer syntax still chooses the encoding but is not recorded anywhere in the bytes, so the
// reader has to work it out from the data set itself.
Bytes Write(const Picture& p) {
  Writer w;
  if (p.Part10) {
    w.Out.assign(128, 0);
    w.Out.insert(w.Out.end(), {'D', 'I', 'C', 'M'});
    w.Element(0x0002, 0x0010, "UI", Bytes(p.TransferSyntax.begin(), p.TransferSyntax.end()), true);
  }
  w.Implicit = p.TransferSyntax == "1.2.840.10008.1.2";
  w.Little = p.TransferSyntax != "1.2.840.10008.1.2.2";
  w.Text(0x0008, 0x0060, "CS", "OT");
  w.US(0x0028, 0x0002, static_cast<uint16_t>(p.Samples));
  w.Text(0x0028, 0x0004, "CS", p.Photometric);
  if (p.Samples > 1) w.US(0x0028, 0x0006, static_cast<uint16_t>(p.Planar));
  if (p.Frames > 1) w.Text(0x0028, 0x0008, "IS", std::to_string(p.Frames));
  w.US(0x0028, 0x0010, static_cast<uint16_t>(p.Height));
  w.US(0x0028, 0x0011, static_cast<uint16_t>(p.Width));
  w.US(0x0028, 0x0100, static_cast<uint16_t>(p.Bits));
  w.US(0x0028, 0x0101, static_cast<uint16_t>(p.Stored));
  w.US(0x0028, 0x0102, static_cast<uint16_t>(p.Stored - 1));
  w.US(0x0028, 0x0103, static_cast<uint16_t>(p.Signed));
  for (const auto& [e, v] : p.Extra) w.Element(0x0028, e, e == 0x1101 ? "US" : "OW", v);
  if (!p.Center.empty()) w.Text(0x0028, 0x1050, "DS", p.Center);
  if (!p.Width_.empty()) w.Text(0x0028, 0x1051, "DS", p.Width_);
  if (!p.Intercept.empty()) w.Text(0x0028, 0x1052, "DS", p.Intercept);
  if (!p.Slope.empty()) w.Text(0x0028, 0x1053, "DS", p.Slope);
  if (!p.Encapsulated) {
    // Pixels goes out byte for byte, so a big-endian test must supply swapped words itself.
    w.Element(0x7FE0, p.PixelElement, p.PixelVR ? p.PixelVR : p.Bits > 8 ? "OW" : "OB", p.Pixels);
    w.Out.insert(w.Out.end(), p.After.begin(), p.After.end());
  } else {
    // Encapsulated pixel data has undefined length: an item for the offset table, one item per
    // fragment, then a sequence delimiter. It is written little-endian regardless of w.Little, so
    // Encapsulated belongs with little-endian syntaxes only.
    w.U16(0x7FE0, true), w.U16(0x0010, true);
    w.Out.insert(w.Out.end(), {'O', 'B', 0, 0});
    w.U32(0xFFFFFFFF, true);
    w.U16(0xFFFE, true), w.U16(0xE000, true), w.U32(0, true);  // empty offset table
    for (const Bytes& f : p.Fragments) {
      w.U16(0xFFFE, true), w.U16(0xE000, true), w.U32(static_cast<uint32_t>(f.size()), true);
      w.Out.insert(w.Out.end(), f.begin(), f.end());
    }
    w.U16(0xFFFE, true), w.U16(0xE0DD, true), w.U32(0, true);
  }
  return w.Out;
}

// The cast keeps the low 16 bits, so negative arguments become two's complement words: -2 is
// stored as FE FF when little is true.
Bytes Words(std::initializer_list<int> v, bool little = true) {
  Bytes b;
  for (int x : v) {
    const uint16_t u = static_cast<uint16_t>(x);
    if (little) {
      b.push_back(static_cast<uint8_t>(u)), b.push_back(static_cast<uint8_t>(u >> 8));
    } else {
      b.push_back(static_cast<uint8_t>(u >> 8)), b.push_back(static_cast<uint8_t>(u));
    }
  }
  return b;
}

// What one read leaves behind. Read hands the reader pointers to Aborted and Reason, and a test
// may set options in Params before calling it.
struct Result {
  bool Aborted = false;
  std::string Reason;
  TIEBitmap Bitmap;
  TIOParams Params;
};

// Decodes a file held in memory. The image index is set here, so one put into r.Params beforehand
// is overwritten, while other parameters pass through untouched. Nothing is asserted, since some
// tests expect a failure.
void Read(const Bytes& file, Result& r, int index = -1) {
  TIEMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  TProgressRec pr;
  pr.Aborting = &r.Aborted;
  pr.Reason = &r.Reason;
  r.Params.SetImageIndex(index);
  ReadDICOMImage(s, r.Params, r.Bitmap, false, pr);
}

uint16_t G16(Result& r, int x, int y) { return r.Bitmap.GetPixels_ie16g(x, y); }

// The same 12-bit picture in every uncompressed encoding reads the same.
TEST(DicomReader, EveryUncompressedEncodingReadsTheSame) {
  struct Case {
    const char* Name;
    const char* Syntax;
    bool Part10;
  } cases[] = {
      {"explicit little", "1.2.840.10008.1.2.1", true},
      {"implicit little", "1.2.840.10008.1.2", true},
      {"explicit big", "1.2.840.10008.1.2.2", true},
      {"bare implicit", "1.2.840.10008.1.2", false},
      {"bare explicit", "1.2.840.10008.1.2.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Picture p;
    p.TransferSyntax = c.Syntax;
    p.Part10 = c.Part10;
    p.Center = "2048";
    p.Width_ = "4096";
    // The words must match the syntax's byte order, because Element does not swap values.
    p.Pixels = Words({0, 4095, 2048, 1024}, p.TransferSyntax != "1.2.840.10008.1.2.2");
    Result r;
    Read(Write(p), r);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie16g);
    EXPECT_EQ(G16(r, 0, 0), 0);
    EXPECT_EQ(G16(r, 1, 0), 65535);
    // The window spans 0 to 4095, so 2048 maps to 2048 * 65535 / 4095, about 32776. The tolerance
    // is one step of the 12-bit input, 65535 / 4095 or about 16.
    EXPECT_NEAR(G16(r, 0, 1), 32776, 16);
    EXPECT_EQ(r.Params.Width, 2);
    EXPECT_EQ(r.Params.BitsPerSample, 12);
    ASSERT_TRUE(r.Params.DICOM_Tags);
    // Write emits eleven elements here between the header and the pixel data: the modality, eight
    // that describe the picture and two for the window.
    EXPECT_GE(r.Params.DICOM_Tags->size(), 8u);
  }
}

// A CT window of centre 40 and width 400 with intercept -1024: -160 HU and
// below are black, 239 HU and above white.
TEST(DicomReader, CtWindowMapsHounsfieldUnits) {
  Picture p;
  p.Width = 4, p.Height = 1;
  p.Center = "40";
  p.Width_ = "400";
  p.Intercept = "-1024";
  p.Slope = "1";
  // Stored values are the Hounsfield value plus 1024, which the intercept takes away again: 864
  // becomes -160 and 1064 becomes 40.
  p.Pixels = Words({1024 - 160, 1024 - 159, 1024 + 239, 1024 + 40});
  Result r;
  Read(Write(p), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  // The linear window runs from 39.5 - 399 / 2 = -160 to 39.5 + 399 / 2 = 239. One unit above the
  // lower end already gives 65535 / 399, about 164, so the second pixel must not be black.
  EXPECT_EQ(G16(r, 0, 0), 0);
  EXPECT_GT(G16(r, 1, 0), 0);
  EXPECT_EQ(G16(r, 2, 0), 65535);
  // 40 lies 200 units above the lower end of a range of 399, hence 200 / 399 of full scale, about
  // 32849.
  EXPECT_NEAR(G16(r, 3, 0), 65535 * 200 / 399, 200);
  EXPECT_TRUE(r.Params.DICOM_RangeAdjusted);
  EXPECT_DOUBLE_EQ(r.Params.DICOM_WindowCenter, 40);
}

TEST(DicomReader, WindowsFromTheFileOrThePixels) {
  struct Case {
    const char* Name;
    std::string Center, Width;
    const char* Photometric;
    int Signed;
    Bytes Pixels;
    uint16_t Expected[3];
  } cases[] = {
      // A width of 0 is no window: the pixels' own range is used.
      {"width 0", "100", "0", "MONOCHROME2", 0, Words({10, 20, 30}), {0, 32768, 65535}},
      {"no window", "", "", "MONOCHROME2", 0, Words({10, 20, 30}), {0, 32768, 65535}},
      {"monochrome1", "", "", "MONOCHROME1", 0, Words({10, 20, 30}), {65535, 32767, 0}},
      {"signed", "", "", "MONOCHROME2", 1, Words({-100 & 0xFFF, 0, 100}), {0, 32768, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Picture p;
    p.Width = 3, p.Height = 1;
    p.Center = c.Center, p.Width_ = c.Width;
    p.Photometric = c.Photometric;
    // In the signed case -100 & 0xFFF is stored as 3996. Unless bit 11 is taken as the sign, that
    // pixel would be the brightest of the three instead of the darkest.
    p.Signed = c.Signed;
    p.Pixels = c.Pixels;
    Result r;
    Read(Write(p), r);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    // The middle value sits halfway through the range, at 32767.5, so the tolerance admits either
    // rounding, inverted or not.
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(G16(r, x, 0), c.Expected[x], 200) << x;
  }
}

TEST(DicomReader, FrameNOfAMultiFrameFile) {
  Picture p;
  p.Width = 2, p.Height = 1, p.Frames = 10, p.Bits = 8, p.Stored = 8;
  // Frame f holds the bytes f and 200. Over the whole file's range of 0 to 200, the 9 in frame 9
  // would map to about 11, so the zero expected below needs a range taken from that frame alone.
  for (int f = 0; f < 10; ++f) p.Pixels.insert(p.Pixels.end(), {static_cast<uint8_t>(f), 200});
  for (int index : {3, 9}) {
    Result r;
    Read(Write(p), r, index);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(r.Params.ImageCount(), 10);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie8g);
    // Windowed over the frame's own range: its first pixel is the darkest.
    EXPECT_EQ(r.Bitmap.GetPixels_ie8(0, 0), 0) << index;
    EXPECT_EQ(r.Bitmap.GetPixels_ie8(1, 0), 255) << index;
  }
  // Frames count from 0, so 10 is the first index past the end. It must fail and not fall back to
  // another frame.
  Result beyond;
  Read(Write(p), beyond, 10);
  EXPECT_TRUE(beyond.Aborted);
}

TEST(DicomReader, ColourLayouts) {
  struct Case {
    const char* Name;
    const char* Photometric;
    int Planar;
    Bytes Pixels;  // two pixels
    TRGB First, Second;
  } cases[] = {
      {"rgb interleaved", "RGB", 0, {10, 20, 30, 40, 50, 60}, CreateRGB(10, 20, 30), CreateRGB(40, 50, 60)},
      {"rgb planar", "RGB", 1, {10, 40, 20, 50, 30, 60}, CreateRGB(10, 20, 30), CreateRGB(40, 50, 60)},
      {"ybr full", "YBR_FULL", 0, {128, 128, 128, 255, 128, 128}, CreateRGB(128, 128, 128),
       CreateRGB(255, 255, 255)},
      {"ybr full 422", "YBR_FULL_422", 0, {0, 255, 128, 128}, CreateRGB(0, 0, 0), CreateRGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Picture p;
    p.Width = 2, p.Height = 1, p.Samples = 3, p.Bits = 8, p.Stored = 8;
    p.Photometric = c.Photometric;
    p.Planar = c.Planar;
    // Planar data lists both reds, then both greens, then both blues. The 4:2:2 case has four
    // bytes for two pixels, Y0 Y1 Cb Cr, with the chroma shared. Chroma of 128 is neutral, so red,
    // green and blue all equal Y and conversion rounding cannot disturb the exact comparison.
    p.Pixels = c.Pixels;
    Result r;
    Read(Write(p), r);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(r.Bitmap.GetPixels(0, 0), c.First);
    EXPECT_EQ(r.Bitmap.GetPixels(1, 0), c.Second);
  }
}

TEST(DicomReader, PaletteColourThroughItsTables) {
  Picture p;
  p.Width = 2, p.Height = 1, p.Bits = 8, p.Stored = 8;
  p.Photometric = "PALETTE COLOR";
  p.Pixels = {5, 6};
  // Three entries from value 5, 16-bit table values.
  p.Extra = {{0x1101, Words({3, 5, 16})}, {0x1201, Words({0xFF00, 0x1000, 0})},
             {0x1202, Words({0, 0x2000, 0})}, {0x1203, Words({0, 0x3000, 0})}};
  Result r;
  Read(Write(p), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  // Pixel 5 is the first mapped value and takes entry 0; pixel 6 takes entry 1. A 16-bit table
  // value gives its high byte: 0xFF00 becomes 255, where scaling by 255 / 65535 would give 254.
  EXPECT_EQ(r.Bitmap.GetPixels(0, 0), CreateRGB(255, 0, 0));
  EXPECT_EQ(r.Bitmap.GetPixels(1, 0), CreateRGB(0x10, 0x20, 0x30));
}

TEST(DicomReader, PackedAndBitLayouts) {
  {
    // Two 12-bit samples in three bytes.
    Picture p;
    p.Width = 2, p.Height = 1, p.Bits = 12, p.Stored = 12;
    p.Center = "2048", p.Width_ = "4096";
    // The first sample is byte 0 plus the low four bits of byte 1, 0xFFF; the second is the high
    // four bits of byte 1 plus byte 2, which is 0. The fourth byte only makes the length even.
    p.Pixels = {0xFF, 0x0F, 0x00, 0x00};
    Result r;
    Read(Write(p), r);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(G16(r, 0, 0), 65535);
    EXPECT_EQ(G16(r, 1, 0), 0);
  }
  {
    Picture p;
    p.Width = 8, p.Height = 1, p.Bits = 1, p.Stored = 1;
    p.Pixels = {0x01, 0};  // bit 0 is the first pixel
    Result r;
    Read(Write(p), r);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie1g);
    EXPECT_TRUE(r.Bitmap.GetPixels_ie1g(0, 0));
    EXPECT_FALSE(r.Bitmap.GetPixels_ie1g(1, 0));
  }
}

TEST(DicomReader, RleFramesDecodeIntoTheirPlanes) {
  // 16-bit gray: two segments, high bytes first.
  Bytes frame(64, 0);
  // Header fields are 32-bit little-endian: the segment count, then each segment's offset from the
  // start of the frame. memcpy relies on a little-endian machine. The lambda indexes frame afresh
  // on each call, so it stays valid after an insert has moved the buffer.
  auto put32 = [&frame](size_t at, uint32_t v) { std::memcpy(&frame[at], &v, 4); };
  put32(0, 2);
  put32(4, 64);
  frame.insert(frame.end(), {2, 0x00, 0x01, 0x02});  // literal high bytes 0, 1, 2 (3 pixels)
  // Taken before the second segment is appended, so the size, 68, is that segment's offset.
  put32(8, static_cast<uint32_t>(frame.size()));
  frame.insert(frame.end(), {static_cast<uint8_t>(257 - 3), 0x10});  // low bytes 0x10 x 3
  Picture p;
  p.Width = 3, p.Height = 1, p.Stored = 16;
  p.TransferSyntax = "1.2.840.10008.1.2.5";
  p.Encapsulated = true;
  p.Fragments = {frame};
  // This window covers 0 to 65535 exactly, so the output equals the stored value. The pixels join
  // to 0x0010, 0x0110 and 0x0210; with the planes swapped the first would be 0x1000.
  p.Center = "32768", p.Width_ = "65536";
  Result r;
  Read(Write(p), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_EQ(r.Params.DICOM_Compression, iedcRLE);
  EXPECT_NEAR(G16(r, 0, 0), 0x0010, 2);
  EXPECT_NEAR(G16(r, 2, 0), 0x0210, 2);
}

TEST(DicomReader, DamagedFilesFail) {
  Picture good;
  good.Pixels = Words({1, 2, 3, 4});
  const Bytes file = Write(good);
  struct Case {
    const char* Name;
    Bytes Data;
  } cases[] = {
      {"empty", {}},
      {"pixel data cut short", Bytes(file.begin(), file.end() - 5)},
      {"element longer than the file", [&] {
         Bytes b = file;
         // The first data set element after the meta group: its 16-bit length.
         const size_t at = 128 + 4 + 8 + 20 + 6;
         b[at] = 0xFF, b[at + 1] = 0x7F;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    Result r;
    Read(c.Data, r);
    EXPECT_TRUE(r.Aborted) << c.Name;
    EXPECT_FALSE(r.Reason.empty()) << c.Name;
  }
}

TEST(DicomReader, SequencesNestingWithoutEndFail) {
  Writer w;
  w.Implicit = true;
  // 40 sequences of undefined length, each with an item of undefined length.
  for (int i = 0; i < 40; ++i) {
    w.U16(0x0008, true), w.U16(0x1115, true), w.U32(0xFFFFFFFF, true);
    w.U16(0xFFFE, true), w.U16(0xE000, true), w.U32(0xFFFFFFFF, true);
  }
  // No delimiter ever closes a level: the 640 bytes simply stop 40 sequences deep. The reader must
  // report that as a failure and not as an empty data set.
  Result r;
  Read(w.Out, r);
  EXPECT_TRUE(r.Aborted);
}

TEST(DicomReader, AHugePictureInATinyFileAllocatesNothing) {
  Picture p;
  // The header promises 65535 * 65535 * 2 bytes, about 8 GiB and too large for 32 bits, against 4
  // bytes of pixel data.
  p.Width = 65535, p.Height = 65535, p.Frames = 1;
  p.Pixels = Words({1, 2});
  Result r;
  Read(Write(p), r);
  EXPECT_TRUE(r.Aborted);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
}

// Byte samples in the 16-bit words of a big-endian file: the whole element is
// swapped word by word, so odd-sized frames start and end inside words.
TEST(DicomReader, BigEndianWordsOfOddByteFrames) {
  Picture p;
  p.TransferSyntax = "1.2.840.10008.1.2.2";
  p.Width = 3, p.Height = 1, p.Samples = 3, p.Bits = 8, p.Stored = 8, p.Frames = 3;
  p.Photometric = "RGB";
  p.PixelVR = "OW";
  Bytes logical;
  for (int i = 0; i < 27; ++i) logical.push_back(static_cast<uint8_t>(10 + i));
  // Brings the 27 bytes of three 9-byte frames to 28, so the swap loop can read logical[i + 1] for
  // its last pair.
  logical.push_back(0);  // the element's padding byte
  for (size_t i = 0; i < logical.size(); i += 2) p.Pixels.insert(p.Pixels.end(), {logical[i + 1], logical[i]});
  // Frame 0 ends with logical byte 8, which the swap puts at offset 9, and frame 1 starts with
  // logical byte 9, stored at offset 8. Swapping each frame's nine bytes on their own would
  // therefore mix neighbouring frames.
  for (int frame : {0, 1, 2}) {
    SCOPED_TRACE(frame);
    Result r;
    Read(Write(p), r, frame);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    for (int x = 0; x < 3; ++x) {
      const int at = 10 + frame * 9 + x * 3;
      EXPECT_EQ(r.Bitmap.GetPixels(x, 0), CreateRGB(at, at + 1, at + 2)) << x;
    }
  }
}

// The pixel element's length, not the file, ends the frames.
TEST(DicomReader, FramesEndWithThePixelElement) {
  Picture p;
  p.Width = 2, p.Height = 1, p.Frames = 2;
  p.Center = "2048", p.Width_ = "4096";
  p.Pixels = Words({4095, 4095});  // frame 0 only
  // A trailing element whose bytes would pass for frame 1.
  Writer trailer;
  trailer.Element(0xFFFC, 0xFFFC, "OB", Bytes(64, 0xFF));
  p.After = trailer.Out;
  Result first;
  Read(Write(p), first, 0);
  EXPECT_FALSE(first.Aborted) << first.Reason;
  Result second;
  Read(Write(p), second, 1);
  EXPECT_TRUE(second.Aborted);

  // A frame cut short by its element shows what it has and says so.
  p.Frames = 1;
  // Two of the frame's four bytes. The trailer still follows, so the black second pixel also shows
  // that its bytes were not taken for picture data.
  p.Pixels = Words({4095});
  Result cut;
  Read(Write(p), cut);
  EXPECT_TRUE(cut.Aborted);
  EXPECT_EQ(cut.Reason, "the file is truncated");
  // Unlike the huge picture, which leaves no bitmap, this one keeps its decoded part even though
  // the read is reported as aborted.
  ASSERT_EQ(cut.Bitmap.PixelFormat(), ie16g);
  EXPECT_EQ(G16(cut, 0, 0), 65535);
  EXPECT_EQ(G16(cut, 1, 0), 0);
}

// Makes a raw deflate stream, which the negative window bits ask for, without zlib's header and
// checksum. The buffer is sized from compressBound so that a single Z_FINISH call can complete the
// stream.
Bytes Deflate(const Bytes& in) {
  Bytes out(compressBound(static_cast<uLong>(in.size())) + 64);
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each frame its own deflate stream; frame 1 of two.
TEST(DicomReader, DeflatedImageFrames) {
  Picture p;
  p.Width = 3, p.Height = 1, p.Frames = 2, p.Bits = 16, p.Stored = 16;
  p.TransferSyntax = "1.2.840.10008.1.2.8.1";
  p.Encapsulated = true;
  p.Center = "32768", p.Width_ = "65536";
  p.Fragments = {Deflate(Words({0, 0, 0})), Deflate(Words({0, 32768, 65535}))};
  Result r;
  Read(Write(p), r, 1);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_EQ(G16(r, 0, 0), 0);
  EXPECT_NEAR(G16(r, 1, 0), 32768, 2);
  EXPECT_EQ(G16(r, 2, 0), 65535);

  // The first byte's low bits announce a final block of the reserved type 3, so inflating fails at
  // once. Frame 0 stays intact; only the requested frame is damaged.
  p.Fragments[1] = Bytes(10, 0xFF);
  Result damaged;
  Read(Write(p), damaged, 1);
  EXPECT_TRUE(damaged.Aborted);
}

TEST(DicomReader, FloatAndDoubleFloatPixelData) {
  // The machine's (little-endian) bytes of each value.
  auto bytes = [](auto... v) {
    Bytes b;
    for (const auto& f : {v...}) {
      const auto* x = reinterpret_cast<const uint8_t*>(&f);
      b.insert(b.end(), x, x + sizeof f);
    }
    return b;
  };
  struct Case {
    const char* Name;
    uint16_t Element;
    const char* VR;
    Bytes Pixels;
  } cases[] = {
      {"float", 0x0008, "OF", bytes(-2.5f, 0.5f, 3.5f)},
      {"double", 0x0009, "OD", bytes(-2.5, 0.5, 3.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Picture p;
    // Bits is assigned before Stored reads it; the comma operator guarantees that order.
    p.Width = 3, p.Height = 1, p.Bits = c.Element == 0x0009 ? 64 : 32, p.Stored = p.Bits;
    p.PixelElement = c.Element;
    p.PixelVR = c.VR;
    p.Pixels = c.Pixels;
    Result r;
    Read(Write(p), r);
    ASSERT_FALSE(r.Aborted) << r.Reason;
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie32f);
    const float* row = reinterpret_cast<const float*>(r.Bitmap.GetScanline(0));
    // With no window given, the pixels' own range of -2.5 to 3.5 is mapped to 0 to 1, so 0.5 gives
    // 3 / 6.
    EXPECT_FLOAT_EQ(row[0], 0);
    EXPECT_FLOAT_EQ(row[1], 0.5f);
    EXPECT_FLOAT_EQ(row[2], 1);
  }
}

// A 1-bit segmentation in RLE: one segment of the frame's packed bits.
TEST(DicomReader, OneBitRle) {
  Bytes frame(64, 0);
  frame[0] = 1;
  frame[4] = 64;
  // Bits fill from the lowest up, so 0x01 sets pixel 0 and bit 7 of the second byte sets pixel 15.
  // Reading from the highest bit down would set pixels 7 and 8.
  frame.insert(frame.end(), {1, 0x01, 0x80});  // a literal of two bytes
  Picture p;
  p.Width = 16, p.Height = 1, p.Bits = 1, p.Stored = 1;
  p.TransferSyntax = "1.2.840.10008.1.2.5";
  p.Encapsulated = true;
  p.Fragments = {frame};
  Result r;
  Read(Write(p), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie1g);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(r.Bitmap.GetPixels_ie1g(x, 0), x == 0 || x == 15) << x;
}

// Overlay planes: set bits turn their pixels white on the frames the plane
// covers, placed at the plane's origin; off when the viewer asks.
TEST(DicomReader, OverlayPlanesDrawnWhite) {
  Picture p;
  p.Width = 4, p.Height = 2, p.Bits = 8, p.Stored = 8, p.Frames = 2;
  const Bytes frame = {0, 50, 50, 50, 50, 50, 50, 200};  // mid-grey between black and white
  p.Pixels = frame;
  p.Pixels.insert(p.Pixels.end(), frame.begin(), frame.end());
  Writer ov;
  ov.US(0x6000, 0x0010, 1);  // one row
  ov.US(0x6000, 0x0011, 3);  // three columns
  // Origins count from 1, so the plane's first bit falls on x = 1, y = 1 of the picture.
  ov.Element(0x6000, 0x0050, "SS", Words({2, 2}));  // from row 2, column 2
  ov.US(0x6000, 0x0100, 1);
  ov.US(0x6000, 0x0102, 0);
  ov.Element(0x6000, 0x3000, "OW", {0x05, 0});  // columns 0 and 2 of the plane
  // The picture's elements come first in the file; the overlay group after them.
  Bytes file = Write(p);
  const uint8_t pixelTag[] = {0xE0, 0x7F, 0x10, 0x00};
  // Finds the pixel data's little-endian tag, so that group 6000 can be inserted in front of it
  // and the groups stay in ascending order.
  const auto at = std::search(file.begin(), file.end(), pixelTag, pixelTag + 4);
  ASSERT_NE(at, file.end());
  file.insert(at, ov.Out.begin(), ov.Out.end());
  for (bool show : {true, false}) {
    SCOPED_TRACE(show);
    // This frame is an index and hides the byte vector of the same name.
    for (int frame : {0, 1}) {
      Result r;
      r.Params.DICOM_ShowOverlays = show;
      Read(file, r, frame);
      ASSERT_FALSE(r.Aborted) << r.Reason;
      ASSERT_EQ(r.Bitmap.PixelFormat(), ie8g);
      const bool drawn = show && frame == 0;  // one frame in the plane, the first
      // The plane's set bits land on (1, 1) and (3, 1). The second already holds the brightest
      // value, 200, and so is white with or without the overlay; only the first can show the
      // difference. The next two checks cover the clear bit between them and the row above the
      // plane.
      EXPECT_EQ(r.Bitmap.GetPixels_ie8(1, 1) == 255, drawn);
      EXPECT_NE(r.Bitmap.GetPixels_ie8(2, 1), 255);
      EXPECT_NE(r.Bitmap.GetPixels_ie8(1, 0), 255);
    }
  }
}

// A window asked for by the viewer replaces the file's, 8-bit pictures too.
TEST(DicomReader, TheViewersWindowStandsOverTheFiles) {
  Picture p;
  p.Width = 3, p.Height = 1, p.Bits = 8, p.Stored = 8;
  p.Center = "128", p.Width_ = "256";
  p.Pixels = {0, 100, 255};
  Result r;
  r.Params.DICOM_WindowOverride = true;
  r.Params.DICOM_OverrideCenter = 100;
  // A width of 2 around 100 is nearly a threshold: 99 and below are black, 100 and above white.
  r.Params.DICOM_OverrideWidth = 2;
  Read(Write(p), r);
  ASSERT_FALSE(r.Aborted) << r.Reason;
  EXPECT_TRUE(r.Params.DICOM_HasWindow);
  EXPECT_DOUBLE_EQ(r.Params.DICOM_WindowCenter, 100);
  EXPECT_EQ(r.Bitmap.GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(r.Bitmap.GetPixels_ie8(2, 0), 255);
  // Multi-frame files describe a cine loop, at 10 frames a second by default.
  p.Frames = 3;
  p.Pixels.assign(9, 7);
  // A new Result, so the window override set above does not carry over. No index is passed, yet
  // the parameters must still describe all three frames; a delay of 100 is in milliseconds, 1000 /
  // 10.
  Result cine;
  Read(Write(p), cine);
  EXPECT_EQ(cine.Params.AnimationFrameCount, 3);
  EXPECT_EQ(cine.Params.AnimationDelay(1), 100);
  EXPECT_EQ(cine.Params.AnimationPlays, 0);
}

}  // namespace
