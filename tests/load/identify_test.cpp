/*
 * Builds small picture files as bytes in memory and checks which type identification reports for
 * them, first from a stream, then from files on disk. Byte helpers feed the format builders, the
 * builders fill one table of expected types, and a single test walks that table. The file tests
 * share a fixture with a folder per test, where they write or copy pictures under misleading
 * names. Two of them also load the picture, so that the type found and the type opened are
 * compared.
 */
#include "load/identify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "load/loaders.h"
#include "io/stream.h"
#include "support/core/corpus.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Sets the exact size, so it also cuts: bytes beyond size are lost. Callers that must keep a
// longer input have to raise size first, as Tiff does.
Bytes Pad(Bytes b, size_t size, uint8_t fill = 0) {
  b.resize(size, fill);
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Appends the low n bytes of v, at most 8. Big-endian starts with the highest shift: v = 0x0102
// with n = 2 shifts by 8, then by 0, and gives 01 02; little-endian gives 02 01.
void Put(Bytes& b, uint64_t v, int n, bool be) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * (be ? n - 1 - i : i))));
}

// One directory entry. Value is the value itself, never an offset to data elsewhere, so a
// directory built from these can be moved within a file unchanged.
struct Tag {
  uint16_t Id, Type;
  uint32_t Count, Value;
};

// A TIFF file with one directory right after the header, padded to 64 bytes.
Bytes Tiff(std::vector<Tag> tags, bool be = false, bool big = false, const char* order = nullptr) {
  Bytes b = S(order ? order : (be ? "MM" : "II"));
  if (big) {
    // BigTIFF's header takes 16 bytes: version 43, the offset size 8, a zero, then the directory's
    // offset, which is 16 because the directory follows at once.
    Put(b, 43, 2, be);
    Put(b, 8, 2, be);
    Put(b, 0, 2, be);
    Put(b, 16, 8, be);
    Put(b, tags.size(), 8, be);
    for (const Tag& t : tags) {
      Put(b, t.Id, 2, be);
      Put(b, t.Type, 2, be);
      Put(b, t.Count, 8, be);
      // A short fills the first two bytes of the 8-byte field in either byte order. Big-endian
      // therefore needs the shift: 10 << 48 is written as 00 0A and six zeros, while unshifted it
      // would end up in the last bytes and read as 0.
      Put(b, t.Type == 3 ? uint64_t{t.Value} << (be ? 48 : 0) : t.Value, 8, be);
    }
    Put(b, 0, 8, be);
  } else {
    Put(b, 42, 2, be);
    Put(b, 8, 4, be);
    Put(b, tags.size(), 2, be);
    for (const Tag& t : tags) {
      Put(b, t.Id, 2, be);
      Put(b, t.Type, 2, be);
      Put(b, t.Count, 4, be);
      // The same left alignment in the 4-byte field: the value is written at its own width and
      // zeros fill the rest.
      if (t.Type == 3) {
        Put(b, t.Value, 2, be);
        Put(b, 0, 2, be);
      } else if (t.Type == 1) {
        Put(b, t.Value, 1, be);
        Put(b, 0, 3, be);
      } else {
        Put(b, t.Value, 4, be);
      }
    }
    // A next-directory offset of 0 ends the chain.
    Put(b, 0, 4, be);
  }
  // The larger of the two sizes keeps Pad from cutting. A BigTIFF with two entries takes 16 + 8 +
  // 2 * 20 + 8 = 72 bytes and would lose its end at 64.
  return Pad(b, std::max<size_t>(b.size(), 64));
}

// Width (256) and height (257), both shorts of 10: the tags the plain TIFF cases start from.
const std::vector<Tag> kSize = {{256, 3, 1, 10}, {257, 3, 1, 10}};

// An icon (type 1) or cursor (type 2) with one entry. The 6-byte header and 16-byte entry end at
// 22, so 22 is the lowest offset that does not overlap them; the 40 bytes the entry announces then
// end at 62, the file's size.
Bytes Icon(uint16_t type, uint32_t offset = 22) {
  Bytes b;
  Put(b, 0, 2, false);
  Put(b, type, 2, false);
  Put(b, 1, 2, false);
  b.insert(b.end(), {16, 16, 0, 0});
  Put(b, 1, 2, false);
  Put(b, 32, 2, false);
  Put(b, 40, 4, false);
  Put(b, offset, 4, false);
  return Pad(b, 62);
}

Bytes Words(std::initializer_list<uint32_t> words, int n, bool be) {
  Bytes b;
  for (uint32_t w : words) Put(b, w, n, be);
  return b;
}

// An ISO base media file type box: its major brand and compatible brands.
Bytes Ftyp(const std::string& Major, const std::string& Compatible) {
  // The box size counts itself, the name, the major brand and the minor version, 4 bytes each,
  // plus the compatible brands: "mif1heic" gives 16 + 8 = 24.
  Bytes b = Cat(Words({static_cast<uint32_t>(16 + Compatible.size())}, 4, true), S("ftyp" + Major));
  return Cat(Cat(b, Bytes(4, 0)), S(Compatible));
}

struct Case {
  const char* Name;
  Bytes Data;
  TIOFileType Expected;
};

// Many rows come in pairs, one just long enough and one a byte short, or one valid and one with a
// single bad field, so a shifted limit shows up as a failure.
std::vector<Case> Cases() {
  // The start bytes sit at offset 100 here and at 150 below. Only the first is expected to be
  // found, which pins the search limit between them.
  Bytes jpegAt100 = Pad(S("leading data"), 100, 'x');
  jpegAt100.insert(jpegAt100.end(), {0xFF, 0xD8, 0xFF, 0xE0});
  Bytes jpegAt150 = Pad(S("leading data"), 150, 'x');
  jpegAt150.insert(jpegAt150.end(), {0xFF, 0xD8, 0xFF, 0xE0});
  // Matches two signatures, BMP at 0 and JPEG at 40. JPEG is expected, so the search for its start
  // bytes has to come before the BMP test.
  Bytes bmpWithSoi = Pad(S("BM"), 60);
  bmpWithSoi[40] = 0xFF;
  bmpWithSoi[41] = 0xD8;
  bmpWithSoi[42] = 0xFF;
  // A complete TIFF fits in the 128-byte preamble, with DICM right after it. DICOM has to be
  // tested first or this would pass for a TIFF.
  Bytes dicomWithTiff = Pad(Tiff(kSize), 128);
  dicomWithTiff = Pad(Cat(dicomWithTiff, S("DICM")), 200);
  Bytes cr2 = Tiff(kSize);
  std::memcpy(cr2.data() + 8, "CR", 2);
  // The directory then starts at 16: move it.
  cr2 = Cat(Bytes(cr2.begin(), cr2.begin() + 4), Words({16}, 4, false));
  cr2 = Pad(cr2, 8);
  cr2.insert(cr2.end(), {'C', 'R', 2, 0, 0, 0, 0, 0});
  {
    Bytes dir = Tiff(kSize);
    // Skips the 8 header bytes and appends only the directory, which lands at 16, behind the 8
    // bytes of the camera's header.
    cr2.insert(cr2.end(), dir.begin() + 8, dir.end());
  }
  Bytes hdp = Tiff({{0xBC01, 1, 1, 0},
                    {0xBC80, 4, 1, 1},
                    {0xBC81, 4, 1, 1},
                    {0xBCC0, 4, 1, 1},
                    {0xBCC1, 4, 1, 1}});
  // Replaces the 42 that Tiff wrote as the version; the directory behind it stays as it was.
  hdp[2] = 0xBC;
  hdp[3] = 0x01;
  // Targa has no signature at its start, so the header's fields must be plausible: type 2, 4 by 3
  // pixels, depth 24. The row with depth 7 differs in that byte alone.
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, 24, 0};
  // The page offsets 16 and 40 both lie inside the 56 bytes, and 0 ends the list. The variant
  // below moves the second page to 4000, past the end.
  Bytes dcx = Cat(Words({0x3ADE68B1, 16, 40, 0}, 4, false), Bytes(40, 0));
  Bytes dcxOutside = Cat(Words({0x3ADE68B1, 16, 4000, 0}, 4, false), Bytes(40, 0));
  Bytes wmf = Pad(Words({1, 9, 0x300, 0, 0, 0, 0, 0, 0}, 2, false), 40);
  // The placeable header is 22 bytes long, and the ordinary metafile follows it directly.
  Bytes placeable = Pad(Words({0x9AC6CDD7}, 4, false), 22);
  placeable = Pad(Cat(placeable, wmf), 80);
  // The enhanced metafile's signature stands at offset 40, not at the start, hence the padding
  // before it.
  Bytes emf = Pad(Words({1}, 4, false), 40);
  emf = Pad(Cat(emf, S(" EMF")), 88);
  // Height and width are 32-bit fields, written here as pairs of 16-bit words: 0, 10 and 0, 10.
  Bytes psd = Cat(S("8BPS"), Words({1, 0, 0, 0, 3, 0, 10, 0, 10, 8, 3}, 2, true));
  psd = Pad(psd, 40);

  return {
      {"JFIF stream header", Pad(S("JFIF"), 13), ioJPEG},
      {"JFIF stream header, 12 bytes", Pad(S("JFIF"), 12), ioUnknown},
      {"GIF", Pad(S("GIF89a"), 14), ioGIF},
      {"GIF, 13 bytes", Pad(S("GIF89a"), 13), ioUnknown},
      {"PCX2 stream header", Pad(S("PCX2"), 13), ioPCX},
      {"PCX stream header", Pad(S("PCX"), 5), ioPCX},
      {"PCX", Pad({0x0A, 0x05}, 129), ioPCX},
      {"PCX, 128 bytes", Pad({0x0A, 0x05}, 128), ioUnknown},
      {"PCX, version 6", Pad({0x0A, 0x06}, 129), ioUnknown},
      {"TIFF stream header", Pad(S("TIFF"), 13), ioTIFF},
      {"HD Photo", hdp, ioHDP},
      {"TIFF, little-endian", Tiff(kSize), ioTIFF},
      {"TIFF, big-endian", Tiff(kSize, true), ioTIFF},
      {"BigTIFF", Tiff(kSize, false, true), ioTIFF},
      {"BigTIFF, big-endian", Tiff(kSize, true, true), ioTIFF},
      {"TIFF without a height", Tiff({{256, 3, 1, 10}}), ioUnknown},
      {"TIFF whose directory lies outside", Pad(Cat(S("II"), Words({42, 0, 0x1000}, 2, false)), 64),
       ioUnknown},
      {"TIFF of a camera: DNG version", Tiff({{256, 3, 1, 10}, {257, 3, 1, 10}, {50706, 1, 4, 1}}),
       ioUnknown},
      {"TIFF of a camera: raw photometric",
       Tiff({{256, 3, 1, 10}, {257, 3, 1, 10}, {262, 3, 1, 32803}}), ioUnknown},
      {"TIFF with a camera's header", cr2, ioRAW},
      {"DICOM preamble holding a TIFF header", dicomWithTiff, ioDICOM},
      {"PNG", Pad({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 9), ioPNG},
      {"PNG, 8 bytes", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ioUnknown},
      {"DICOM", Pad(Cat(Bytes(128, 0), S("DICM")), 140), ioDICOM},
      {"icon", Icon(1), ioICO},
      {"cursor", Icon(2), ioCUR},
      {"icon whose data overlaps its directory", Icon(1, 21), ioUnknown},
      {"Targa", tga, ioTGA},
      {"Targa with a depth of 7", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, 7, 0},
       ioUnknown},
      {"anymap", S("P6 # c\n2 2 255\n"), ioPXM},
      {"anymap of width 0", S("P5 0 2 255\n"), ioUnknown},
      {"anymap, plain bitmap", S("P1 2 2\n0101"), ioPXM},
      {"JPEG 2000 file", Words({12, 0x6A502020, 0x0D0A870A, 0}, 4, true), ioJP2},
      {"JPEG 2000 code stream", Pad(Words({0xFF4F, 0xFF51}, 2, true), 16), ioJ2K},
      {"AVI", Pad(Cat(Cat(S("RIFF"), Words({16}, 4, false)), S("AVI LIST")), 20), ioAVI},
      {"DCX", dcx, ioDCX},
      {"DCX with a page outside the file", dcxOutside, ioUnknown},
      {"metafile", wmf, ioWMF},
      {"placeable metafile", placeable, ioWMF},
      {"enhanced metafile", emf, ioEMF},
      {"Photoshop", psd, ioPSD},
      {"QOI", Pad(S("qoif"), 14), ioQOI},
      {"QOI, 13 bytes", Pad(S("qoif"), 13), ioUnknown},
      {"QOI holding the JPEG start bytes", Pad(Cat(Pad(S("qoif"), 14), {0xFF, 0xD8, 0xFF}), 30),
       ioQOI},
      {"WebP", Pad(Cat(Cat(S("RIFF"), Words({30}, 4, false)), S("WEBPVP8L")), 20), ioWEBP},
      {"RIFF of another kind", Pad(Cat(Cat(S("RIFF"), Words({30}, 4, false)), S("WAVEfmt ")), 20),
       ioUnknown},
      {"HEIC", Ftyp("heic", "mif1heic"), ioHEIF},
      {"AVIF among the compatible brands", Ftyp("MA1B", "miafmif1avif"), ioHEIF},
      {"MP4", Ftyp("isom", "isomavc1"), ioUnknown},
      {"JPEG XL code stream", Pad({0xFF, 0x0A, 0xFA}, 16), ioJXL},
      {"JPEG XL container", Pad(Cat(Words({12}, 4, true), {'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}), 40),
       ioJXL},
      {"JPEG", Pad({0xFF, 0xD8, 0xFF, 0xE0}, 20), ioJPEG},
      {"JPEG after 100 bytes", jpegAt100, ioJPEG},
      {"JPEG after 150 bytes", jpegAt150, ioUnknown},
      {"BMP", Pad(S("BM"), 15), ioBMP},
      {"BMP, 14 bytes", Pad(S("BM"), 14), ioUnknown},
      {"BMP holding the JPEG start bytes", bmpWithSoi, ioJPEG},
      {"SVG", S("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), ioSVG},
      {"text", S("hello, world\n"), ioUnknown},
      {"one byte", Bytes{'P'}, ioUnknown},
      {"empty", {}, ioUnknown},
  };
}

TEST(Identify, EverySignatureInItsOrder) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // A stream whose picture starts after other data: offsets count from
    // where the test begins, and the position comes back.
    Bytes data = Cat(S("prefix"), c.Data);
    TIEMemoryStream s(data);
    s.Seek(6);
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(IEIdentifyStreamFormat(s), c.Expected);
    EXPECT_EQ(s.Position(), 6);
  }
}

class IdentifyFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    return folder_.Write(name, bytes);
  }
  // Copies, so the corpus itself stays untouched. copy_file throws when the target exists, so each
  // name can be used once per test.
  std::string CopyAs(const fs::path& from, const std::string& name) {
    const fs::path p = dir_ / name;
    fs::copy_file(from, p);
    return p.string();
  }
  gstest::TTestFolder folder_{"gs_identify_"};
  // Refers into folder_ and must be declared after it, since members are initialised in that
  // order.
  const fs::path& dir_ = folder_.Dir();
};

TEST_F(IdentifyFiles, WrongOrMissingExtensionsOpenByContent) {
  const Bytes pnm = Cat(S("P5 2 1 255\n"), {10, 20});
  // A complete icon of 1 by 1 pixel, because this one is loaded and not just identified.
  const Bytes icon = [] {
    Bytes b = Icon(1);
    // Drops the padding so that the bitmap header starts at 22, where the entry points.
    b.resize(22);
    Bytes entry(40, 0);
    entry[0] = 40;
    entry[4] = 1;   // width 1
    entry[8] = 2;   // height 1, doubled
    entry[12] = 1;  // planes
    entry[14] = 24;
    // The pixel's three bytes and one of padding, then a 4-byte row of the transparency mask: 40 +
    // 8 = 48 bytes in all.
    entry.insert(entry.end(), {1, 2, 3, 0, 0, 0, 0, 0});
    b.insert(b.end(), entry.begin(), entry.end());
    // Replaces the 40 that Icon wrote. The low byte is enough, as 48 is below 256.
    b[14] = 48;  // the entry's size
    return b;
  }();
  const struct {
    const char* Name;
    Bytes Data;
    TIOFileType Type;
  } cases[] = {
      {"gray.bmp", pnm, ioPXM},
      {"gray", pnm, ioPXM},
      {"icon.bmp", icon, ioICO},
      {"icon.dat", icon, ioICO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = Write(c.Name, c.Data);
    EXPECT_EQ(IEIdentifyFileFormat(name, 0), c.Type);
    TGlideIO io;
    ASSERT_TRUE(io.LoadFromFile(name, true)) << io.LastError();
    EXPECT_EQ(io.Params().FileType, c.Type);
    // The icon's entry still says 16, so a width of 1 shows that the size comes from the bitmap
    // header.
    EXPECT_EQ(io.IEBitmap()->Width(), c.Type == ioICO ? 1 : 2);
  }
}

// Pictures whose readers others write: the content test finds their type
// now; the load follows once the loader table has the reader.
TEST_F(IdentifyFiles, JpegPngAndTiffUnderForeignNames) {
  // Each of these returns from the test when its folder is absent, so one missing suite skips all
  // three pictures.
  GS_SKIP_WITHOUT_CORPUS("jpeg");
  GS_SKIP_WITHOUT_CORPUS("png");
  GS_SKIP_WITHOUT_CORPUS("tiff");
  const struct {
    fs::path From;
    const char* Name;
    TIOFileType Type;
  } cases[] = {
      {CorpusDir() / "jpeg/libjpeg-turbo/testorig.jpg", "photo.bmp", ioJPEG},
      {CorpusDir() / "png/pngsuite/basn0g02.png", "graphic", ioPNG},
      {CorpusDir() / "tiff/image-tiff/images/minisblack-1c-3b.tiff", "scan.dat", ioTIFF},
  };
  std::string waiting;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = CopyAs(c.From, c.Name);
    EXPECT_EQ(IEIdentifyFileFormat(name, 0), c.Type);
    const TIELoader* loader = IEFindLoader(c.Type);
    // Without a reader only the loading is left out; the type has been checked by now, and the
    // loop goes on to the next picture.
    if (!loader || !loader->Load) {
      waiting += std::string(" ") + c.Name;
      continue;
    }
    TGlideIO io;
    EXPECT_TRUE(io.LoadFromFile(name, true)) << io.LastError();
    EXPECT_EQ(io.Params().FileType, c.Type);
  }
  // Skips only after the loop, so every picture has been identified; a failure recorded there
  // still fails the test.
  if (!waiting.empty()) GTEST_SKIP() << "identified, but no reader yet to open:" << waiting;
}

// Mode 0 is expected to go by content alone, mode 1 to accept only content that fits the
// extension, and mode 2 to fall back on the extension when the content says nothing.
TEST_F(IdentifyFiles, ModesWeighTheExtension) {
  const std::string bmpNamedPnm = Write("a.pgm", Pad(S("BM"), 20));
  EXPECT_EQ(IEIdentifyFileFormat(bmpNamedPnm, 0), ioBMP);
  EXPECT_EQ(IEIdentifyFileFormat(bmpNamedPnm, 1), ioUnknown);
  EXPECT_EQ(IEIdentifyFileFormat(bmpNamedPnm, 2), ioBMP);
  const std::string text = Write("b.pgm", S("nothing here"));
  EXPECT_EQ(IEIdentifyFileFormat(text, 0), ioUnknown);
  // The same text is unknown in mode 0; here .pgm decides.
  EXPECT_EQ(IEIdentifyFileFormat(text, 2), ioPXM);
  // An icon's content keeps the extension's type in mode 1.
  const std::string iconNamedCur = Write("c.cur", Icon(1));
  EXPECT_EQ(IEIdentifyFileFormat(iconNamedCur, 1), ioCUR);
  // A missing file and a folder both have to come back as unknown, not as an exception.
  EXPECT_EQ(IEIdentifyFileFormat((dir_ / "missing.bmp").string(), 0), ioUnknown);
  EXPECT_EQ(IEIdentifyFileFormat(dir_.string(), 0), ioUnknown);
}

}  // namespace
