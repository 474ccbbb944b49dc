/*
 * Exercises TIOParams, the parameters that accompany a picture: the defaults, the properties that
 * share one value under several names, the colour map, and what resetting or copying touches.
 * FillMetadata loads an object with values of many kinds, and the reset and copy tests then check
 * which went, which stayed and which were duplicated. A map or metadata object belongs to one
 * TIOParams, so a copy must hold its own.
 */
#include <gtest/gtest.h>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"

namespace {

TEST(IOParams, DefaultsTakeTheSizeOfTheComponentsBuffer) {
  TGlideIO io;
  ASSERT_TRUE(io.IEBitmap()->Allocate(640, 480, ie24RGB));
  TIOParams& p = io.Params();
  // Two fields are spoiled first, so that the checks below prove the defaults are written and not
  // just left over.
  p.BitsPerSample = 1;
  p.SetDpi(96);
  p.SetDefaultParams();
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_EQ(p.EXIF_XResolution(), 300);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.FileType, ioUnknown);
  EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
  EXPECT_EQ(p.TIFF_Orientation(), 1);
  EXPECT_EQ(p.JPEG_Quality, 80);
  EXPECT_DOUBLE_EQ(p.ImageQuality(), 0.8);
  EXPECT_EQ(p.ICO_BitCount[0], 8);
  EXPECT_EQ(p.ICO_BitCount[1], 0);
  EXPECT_EQ(p.TIFF_SubIndex, -1);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_DOUBLE_EQ(p.DICOM_RescaleSlope, 1.0);
  EXPECT_TRUE(p.GetMetaData);
  EXPECT_FALSE(p.NativePixelFormat);

  // Built on a bitmap, the parameters take its size at once; without one the width is 0.
  TIEBitmap own(12, 34, ie8g);
  TIOParams onBitmap(&own);
  EXPECT_EQ(onBitmap.Width, 12);
  EXPECT_EQ(onBitmap.Height, 34);
  TIOParams alone;
  EXPECT_EQ(alone.Width, 0);
}

TEST(IOParams, Resolution) {
  TIOParams p;
  // Resolutions of 1 or less count as unset and fall back to 300.
  for (int bad : {0, 1, -5}) {
    p.SetDpi(bad);
    EXPECT_EQ(p.DpiX(), 300) << bad;
    EXPECT_EQ(p.DpiY(), 300) << bad;
  }
  // The axes are set apart: writing X must leave Y at 150, and the EXIF value follows X.
  p.SetDpiY(150);
  p.SetDpiX(72);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 150);
  EXPECT_EQ(p.EXIF_XResolution(), 72);
  p.UpdateDpi(72.5, -1);  // ties go to the even neighbour
  EXPECT_EQ(p.DpiX(), 72);
  p.UpdateDpi(dpiCheckValidity);
  EXPECT_EQ(p.DpiX(), 72);
  // This setter drops the fraction: 96.7 gives 96, where rounding would give 97.
  p.SetEXIF_XResolution(96.7);
  EXPECT_EQ(p.DpiX(), 96);
  p.UpdateDpi(1e300, -1);  // a resolution from a file can be anything
  // Converting a double beyond the range of int is undefined in C++, so the value has to be
  // limited first. The check asks merely for a plausible result, not a particular one.
  EXPECT_GT(p.DpiX(), 2);
}

TEST(IOParams, LinkedProperties) {
  TIOParams p;
  // One index under several names: setting it through any name used here shows in the others.
  p.SetImageIndex(2);
  EXPECT_EQ(p.GIF_ImageIndex(), 2);
  EXPECT_EQ(p.TIFF_ImageIndex(), 2);
  EXPECT_EQ(p.ICO_ImageIndex(), 2);
  EXPECT_EQ(p.CUR_ImageIndex(), 2);
  p.SetCUR_ImageIndex(5);
  EXPECT_EQ(p.ImageIndex(), 5);
  EXPECT_EQ(p.TIFF_ImageIndex(), 5);

  p.SetAVI_FrameCount(7);
  EXPECT_EQ(p.ImageCount(), 7);
  EXPECT_EQ(p.GIF_ImageCount(), 7);
  EXPECT_EQ(p.MEDIAFILE_FrameCount(), 7);

  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail);
  EXPECT_TRUE(p.IEN_GetThumbnail);
  // The link works backwards too: clearing the JPEG option clears the general one.
  p.SetJPEG_GetExifThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail());

  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation);
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation);

  p.SetTIFF_Orientation(6);
  EXPECT_EQ(p.EXIF_Orientation(), 6);
  p.SetEXIF_Orientation(3);
  EXPECT_EQ(p.TIFF_Orientation(), 3);

  p.SetImageQuality(0.555);
  // 0.555 becomes 55.5 percent and rounds up to 56, the same in all three qualities.
  EXPECT_EQ(p.JPEG_Quality, 56);
  EXPECT_EQ(p.DICOM_JPEGQuality, 56);
  EXPECT_EQ(p.TIFF_JPEGQuality, 56);

  p.FileType = ioGIF;
  // GIF delays are in hundredths of a second, so 7 becomes 70 ms. FileType selects the source of
  // the delay, and for a BMP the answer is 0 although the GIF field still holds 7.
  p.GIF_DelayTime = 7;
  EXPECT_EQ(p.ImageDelayTime(), 70);
  p.FileType = ioBMP;
  EXPECT_EQ(p.ImageDelayTime(), 0);
}

// Sets general fields as well as metadata. The file name, size, colour map, BMP version and GIF
// delay are there to show what ResetInfo must leave alone.
void FillMetadata(TIOParams& p) {
  p.Filename = "a.bmp";
  p.FileType = ioBMP;
  p.Width = 9;
  p.Height = 8;
  p.InitColorMap(4, nullptr);
  p.PXM_Comments = {"c"};
  p.GIF_Comments = {"g"};
  p.PNG_TextKeys = {"k"};
  p.PNG_Chunks = {TIEPNGChunk{"tIME", {1}}};
  p.TIFF_PageName = "page";
  p.TGA_Author = "me";
  p.XMP_Info = "<x/>";
  p.IPTC_Info = {TIEIPTCItem{2, 5, {1}}};
  p.TIFF_PhotoshopImageResources = {1, 2};
  p.DICOM_Tags = std::make_unique<std::vector<TIEDicomTag>>(1);
  p.DICOM_RescaleSlope = 3;
  p.DICOM_WindowWidth = 4;
  p.InputICCProfile = std::make_unique<TIEICC>();
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "cam";
  p.SetEXIF_Orientation(6);
  // Three kinds of marker, so a selective reset can be seen to part them: 0xE2 is the one that
  // carries ICC profiles.
  p.JPEG_MarkerList = {TIEJPEGMarker{0xE1, {1}}, TIEJPEGMarker{0xE2, {2}}, TIEJPEGMarker{0xFE, {}}};
  p.GlideAnnot = {{1}};
  p.BMP_Version = ioBMP_V5;
  p.GIF_DelayTime = 5;
}

TEST(IOParams, ResetInfoClearsMetadataOnly) {
  TIOParams p;
  FillMetadata(p);
  p.ResetInfo();
  EXPECT_EQ(p.Filename, "a.bmp");
  EXPECT_EQ(p.FileType, ioBMP);
  EXPECT_EQ(p.Width, 9);
  EXPECT_EQ(p.Height, 8);
  EXPECT_EQ(p.ColorMapCount(), 4);
  EXPECT_EQ(p.BMP_Version, ioBMP_V5);
  EXPECT_EQ(p.GIF_DelayTime, 5);
  EXPECT_TRUE(p.PXM_Comments.empty());
  EXPECT_TRUE(p.GIF_Comments.empty());
  EXPECT_TRUE(p.PNG_TextKeys.empty());
  EXPECT_TRUE(p.PNG_Chunks.empty());
  EXPECT_TRUE(p.TIFF_PageName.empty());
  EXPECT_TRUE(p.TGA_Author.empty());
  EXPECT_TRUE(p.XMP_Info.empty());
  EXPECT_TRUE(p.IPTC_Info.empty());
  EXPECT_TRUE(p.TIFF_PhotoshopImageResources.empty());
  EXPECT_FALSE(p.DICOM_Tags);
  EXPECT_DOUBLE_EQ(p.DICOM_RescaleSlope, 1.0);
  EXPECT_DOUBLE_EQ(p.DICOM_WindowWidth, 0);
  EXPECT_FALSE(p.InputICCProfile);
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_TRUE(p.EXIF_Make.empty());
  EXPECT_EQ(p.EXIF_Orientation(), 1);
  EXPECT_EQ(p.TIFF_Orientation(), 1);
  // -1 marks a number that the file did not give.
  EXPECT_EQ(p.EXIF_FNumber, -1);
  EXPECT_TRUE(p.JPEG_MarkerList.empty());
  EXPECT_TRUE(p.GlideAnnot.empty());
}

TEST(IOParams, ResetInfoBySelection) {
  TIOParams p;
  FillMetadata(p);
  p.ResetInfo(ierJPEGMarkers);  // without ICC the ICC markers stay
  ASSERT_EQ(p.JPEG_MarkerList.size(), 1u);
  EXPECT_EQ(p.JPEG_MarkerList[0].Kind, 0xE2);
  EXPECT_EQ(p.PXM_Comments.size(), 1u);
  EXPECT_TRUE(p.InputICCProfile);
  // Selections combine with a bitwise or. With ICC included, the marker that survived the first
  // call goes as well.
  p.ResetInfo(ierJPEGMarkers | ierICC);
  EXPECT_TRUE(p.JPEG_MarkerList.empty());
  EXPECT_FALSE(p.InputICCProfile);
  // The EXIF fields are kept apart from the raw markers: the 0xE1 marker has gone, yet the flag
  // stays until ierEXIF is asked for.
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  p.ResetInfo(ierEXIF);
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_FALSE(p.XMP_Info.empty());
}

TEST(IOParams, ColorMap) {
  TIOParams p;
  // A null source sets the number of entries without supplying colours.
  p.InitColorMap(16, nullptr);
  EXPECT_EQ(p.ColorMapCount(), 16);
  ASSERT_NE(p.ColorMap(), nullptr);
  // TRGB must be three bytes without padding: 16 entries make 48 bytes.
  EXPECT_EQ(sizeof(TRGB) * p.ColorMapCount(), 48u);
  p.FreeColorMap();
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_EQ(p.ColorMap(), nullptr);
  const TRGB src[2] = {{1, 2, 3}, {4, 5, 6}};
  p.InitColorMap(2, src);
  EXPECT_EQ(p.ColorMap()[1], (TRGB{4, 5, 6}));
  // A count of 0 gives no map, even with a source at hand.
  p.InitColorMap(0, src);
  EXPECT_EQ(p.ColorMap(), nullptr);
}

TEST(IOParams, AssignCopiesEverythingAndDuplicatesTheMap) {
  TIOParams a, b;
  FillMetadata(a);
  a.SetImageIndex(3);
  const TRGB src[1] = {{9, 9, 9}};
  a.InitColorMap(1, src);
  b.Assign(a);
  EXPECT_EQ(b.Filename, "a.bmp");
  EXPECT_EQ(b.ImageIndex(), 3);
  EXPECT_EQ(b.GIF_Comments, a.GIF_Comments);
  ASSERT_TRUE(b.DICOM_Tags);
  EXPECT_NE(b.DICOM_Tags.get(), a.DICOM_Tags.get());
  ASSERT_EQ(b.ColorMapCount(), 1);
  EXPECT_NE(b.ColorMap(), a.ColorMap());
  // Writing to one map must not show in the other; a shared pointer value would also leave two
  // owners for one block.
  a.ColorMap()[0] = TRGB{1, 1, 1};
  EXPECT_EQ(b.ColorMap()[0], (TRGB{9, 9, 9}));
}

TEST(IOParams, SetDefaultParamsFreesOwnedObjects) {
  TIOParams p;
  FillMetadata(p);
  p.SetImageIndex(4);
  p.SetDefaultParams();
  EXPECT_EQ(p.ImageIndex(), 0);
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_FALSE(p.DICOM_Tags);
  EXPECT_FALSE(p.InputICCProfile);
  EXPECT_TRUE(p.PXM_Comments.empty());
  // Goes further than ResetInfo, which keeps the file name and the colour map.
  EXPECT_EQ(p.Filename, "");
}

}  // namespace
