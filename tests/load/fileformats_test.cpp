/*
 * Pins down the table of file formats that the loader consults: the order of its entries, which of
 * them can read or write, how they are found by type or extension, and how entries are added and
 * removed. Lookups answer with a pointer to an entry, or nullptr when nothing matches. The table
 * is shared by the whole process, so the registration test takes out again what it puts in and the
 * other tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/fileformats.h"

namespace {

TEST(FormatTable, BuiltinEntriesInRegistrationOrder) {
  const std::vector<TIOFileType> expected = {ioTIFF, ioGIF, ioJPEG,  ioPCX, ioBMP, ioBMPRAW, ioICO,
                                             ioCUR,  ioPNG, ioDICOM, ioWMF, ioEMF, ioTGA,    ioPXM,
                                             ioWBMP, ioJP2, ioJ2K,   ioPS,  ioPDF, ioDCX,    ioRAW,
                                             ioPSD,  ioIEV, ioALL,   ioIEN, ioSVG, ioWEBP};
  // A lower bound, not an equality: further formats may follow the listed ones, but none may be
  // inserted between them.
  ASSERT_GE(IEFileFormatsCount(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const TIEFileFormatInfo* e = IEFileFormatsItem(static_cast<int32_t>(i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileType, expected[i]) << i;
    EXPECT_TRUE(e->InternalFormat);
    ASSERT_TRUE(e->TryFunction);
    EXPECT_FALSE(e->CountFunction);
  }
  // Valid indices run from 0 to count - 1; the neighbours on both sides give nullptr.
  EXPECT_EQ(IEFileFormatsItem(-1), nullptr);
  EXPECT_EQ(IEFileFormatsItem(IEFileFormatsCount()), nullptr);
}

TEST(FormatTable, ReadAndWriteCapabilities) {
  const struct {
    TIOFileType type;
    bool read, write;
  } cases[] = {{ioBMP, true, true},  {ioCUR, true, false}, {ioPS, false, true},
               {ioRAW, true, false}, {ioWMF, true, false}, {ioWEBP, true, true}};
  for (const auto& c : cases) {
    const TIEFileFormatInfo* e = FormatInfoByType(c.type);
    ASSERT_NE(e, nullptr) << c.type;
    // An empty function converts to false and means that the format lacks that direction: ioPS can
    // be written but not read.
    EXPECT_EQ(static_cast<bool>(e->ReadFunction), c.read) << e->FullName;
    EXPECT_EQ(static_cast<bool>(e->WriteFunction), c.write) << e->FullName;
  }
}

// The match ignores case and a leading dot but must cover a whole extension: "bm" does not find
// BMP, and "avi" does not find the AVIF entry.
TEST(FormatTable, LookupByExtension) {
  const struct {
    const char* ext;
    const char* name;  // nullptr: no entry
  } cases[] = {{"BMP", "Windows Bitmap"},
               {".bmp", "Windows Bitmap"},
               {"Bmp", "Windows Bitmap"},
               {"rle", "Windows Bitmap"},
               {"jfif", "JPEG Image"},
               {"v2", "DICOM Medical Image"},
               {"eps", "PostScript"},
               {"g3n", "TIFF Image"},
               {"srw", "Camera Raw Image"},
               {"webp", "WebP"},
               {"QOI", "Quite OK Image"},
               {".jxl", "JPEG XL"},
               {"hif", "High Efficiency Image File"},
               {"AVIF", "High Efficiency Image File"},
               {"xyz", nullptr},
               {"", nullptr},
               {".", nullptr},
               {"bm", nullptr},
               {"bmp;", nullptr},
               {"avi", nullptr},
               {"jxr", nullptr}};
  for (const auto& c : cases) {
    const TIEFileFormatInfo* e = FormatInfoByExtension(c.ext);
    if (!c.name) {
      EXPECT_EQ(e, nullptr) << c.ext;
    } else {
      ASSERT_NE(e, nullptr) << c.ext;
      EXPECT_EQ(e->FullName, c.name) << c.ext;
    }
  }
}

TEST(FormatTable, LookupByType) {
  EXPECT_EQ(FormatInfoByType(ioUnknown), nullptr);
  EXPECT_EQ(FormatInfoByType(ioAVI), nullptr);
  EXPECT_EQ(FormatInfoByType(ioZIP), nullptr);
  EXPECT_EQ(FormatInfoByType(ioHDP), nullptr);  // no platform imaging component
  ASSERT_NE(FormatInfoByType(ioIEN), nullptr);
  EXPECT_EQ(FormatInfoByType(ioIEN)->FullName, "Glidescale Layers");
}

// The result is lower case and has no dot, unlike that of IEFileExtension, which keeps it.
TEST(FormatTable, SuitableExtension) {
  EXPECT_EQ(FormatInfoByType(ioTIFF)->SuitableExtension(), "tiff");
  EXPECT_EQ(FormatInfoByType(ioBMP)->SuitableExtension(), "bmp");
  EXPECT_EQ(FormatInfoByType(ioBMPRAW)->SuitableExtension(), "");
}

TEST(FormatTable, RegistrationAndRemoval) {
  const int32_t before = IEFileFormatsCount();
  // With both trailing flags false the call adds no entry; either flag alone is enough, as the
  // next two calls show.
  IERegisterBuiltinFormat(9001, "Nothing", "NIL", nullptr, false, false);
  EXPECT_EQ(IEFileFormatsCount(), before);

  IERegisterBuiltinFormat(9001, "Test Format", "TFA;TFB", nullptr, false, true);
  IERegisterBuiltinFormat(9001, "Second Test Format", "TFC", nullptr, true, false);
  // New entries go to the end, so the old count is the index of the first one added.
  ASSERT_EQ(IEFileFormatsCount(), before + 2);
  EXPECT_EQ(IEFileFormatsItem(before)->FullName, "Test Format");
  EXPECT_EQ(FormatInfoByExtension("tfb")->FileType, 9001);
  // A type may be registered twice; the lookup returns the older entry until that one is removed.
  EXPECT_EQ(FormatInfoByType(9001)->FullName, "Test Format");

  IEUnregisterFormat(9001);  // the first of the two
  EXPECT_EQ(FormatInfoByType(9001)->FullName, "Second Test Format");
  EXPECT_EQ(FormatInfoByExtension("tfa"), nullptr);
  IEUnregisterFormat(9001);
  EXPECT_EQ(FormatInfoByType(9001), nullptr);
  EXPECT_EQ(IEFileFormatsCount(), before);
  IEUnregisterFormat(9001);  // nothing left: no effect
  EXPECT_EQ(IEFileFormatsCount(), before);

  auto ext = std::make_unique<TIEFileFormatInfo>();
  ext->FileType = 9002;
  ext->InternalFormat = true;  // forced off for outside registrations
  // The table takes ownership of the entry here, so it is looked up again instead of being used
  // through ext.
  IERegisterExternalFormat(std::move(ext));
  EXPECT_FALSE(FormatInfoByType(9002)->InternalFormat);
  IEUnregisterFormat(9002);
}

// The extension starts at the last dot after the last slash and is lower-cased. A name that is all
// extension, such as .hidden, counts as one, which differs from std::filesystem::path::extension.
TEST(FormatTable, FileExtension) {
  const struct {
    const char* name;
    const char* ext;
  } cases[] = {{"a.BMP", ".bmp"}, {"/x/y.tar.gz", ".gz"},    {"/dir.d/file", ""},
               {"noext", ""},     {"/x/.hidden", ".hidden"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(IEFileExtension(c.name), c.ext) << c.name;
}

}  // namespace
