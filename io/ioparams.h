#pragma once
// TIOParams: what is known about the image file read last (name, type, size,
// sample layout, resolution, image index and count, colour map, one group of
// properties per format) and the options that steer a reader (which image,
// whether to keep palette formats, header only). Readers write it while they
// decode; the input component resets its metadata before a load and stamps
// file name and type after it.
//
// Plain fields are read and written directly. Properties that write through
// to others (image index and count, thumbnails, orientation, quality,
// resolution) are reached through Get/Set pairs; the per-format names of a
// linked group share one value.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/colorconvert.h"
#include "bitmap/pixelformat.h"
#include "io/iotypes.h"

class TIEICC;
class TIEReaderHost;

enum TIOBMPVersion : int32_t {
  ioBMP_BM,
  ioBMP_BM3,
  ioBMP_BMOS2V1,
  ioBMP_BMOS2V2,
  ioBMP_V3,
  ioBMP_V4,
  ioBMP_V5
};
enum TIOBMPCompression : int32_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
enum TIOPCXCompression : int32_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOICOFormat : int32_t { ieifICO, ieifPNG };
enum TIOTIFFCompression : int32_t {
  ioTIFF_UNCOMPRESSED,
  ioTIFF_CCITT1D,
  ioTIFF_G3FAX1D,
  ioTIFF_G3FAX2D,
  ioTIFF_G4FAX,
  ioTIFF_LZW,
  ioTIFF_OLDJPEG,
  ioTIFF_JPEG,
  ioTIFF_PACKBITS,
  ioTIFF_ZIP,
  ioTIFF_DEFLATE,
  ioTIFF_UNKNOWN
};
enum TIOTIFFPhotometInterpret : int32_t {
  ioTIFF_WHITEISZERO,
  ioTIFF_BLACKISZERO,
  ioTIFF_RGB,
  ioTIFF_RGBPALETTE,
  ioTIFF_TRANSPMASK,
  ioTIFF_CMYK,
  ioTIFF_YCBCR,
  ioTIFF_CIELAB
};
enum TIOByteOrder : int32_t { ioBigEndian, ioLittleEndian };
enum TIOJPEGColorSpace : int32_t {
  ioJPEG_GRAYLEV,
  ioJPEG_YCbCr,
  ioJPEG_CMYK,
  ioJPEG_YCbCrK,
  ioJPEG_RGB
};
enum TIOJPEGDCTMethod : int32_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGCromaSubsampling : int32_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TIOJPEGScale : int32_t {
  ioJPEG_FULLSIZE,
  ioJPEG_HALF,
  ioJPEG_QUARTER,
  ioJPEG_EIGHTH,
  ioJPEG_AUTOCALC
};
enum TIOGIFAction : int32_t {
  ioGIF_None,
  ioGIF_DontRemove,
  ioGIF_DrawBackground,
  ioGIF_RestorePrev
};
enum TIOPNGFilter : int32_t {
  ioPNG_FILTER_NONE,
  ioPNG_FILTER_SUB,
  ioPNG_FILTER_UP,
  ioPNG_FILTER_AVG,
  ioPNG_FILTER_PAETH,
  ioPNG_FILTER_ALL
};
enum TIEDicomRange : int32_t { iedrAdjust, iedrSetBlackWhite, iedrNone };
enum TIEDicomCompression : int32_t {
  iedcUncompressed,
  iedcRLE,
  iedcJPEG,
  iedcLSJPEG,
  iedcJPEG2000
};

// The kinds of metadata ResetInfo clears; an empty set means all of them.
enum TIEMetaInfoItem : uint32_t {
  ierAnnotations = 1u << 0,
  ierDicomTags = 1u << 1,
  ierEXIF = 1u << 2,
  ierICC = 1u << 3,
  ierIPTC = 1u << 4,
  ierJPEGMarkers = 1u << 5,
  ierXMP = 1u << 6,
  ierOtherTextMeta = 1u << 7,
  ierOtherResources = 1u << 8
};
using TIEMetaInfoItems = uint32_t;
constexpr TIEMetaInfoItems ierAll = 0x1FF;

// A saved JPEG marker: its kind (0xE0 APP0 ... 0xFE COM) and contents.
struct TIEJPEGMarker {
  uint8_t Kind = 0;
  std::vector<uint8_t> Data;
};
// An IPTC data set (record, data set number, contents).
struct TIEIPTCItem {
  uint8_t Record = 0;
  uint8_t DataSet = 0;
  std::vector<uint8_t> Data;
};
// A DICOM element as read.
struct TIEDicomTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  std::string VR;
  std::vector<uint8_t> Data;
  // A sequence's items, each a list of elements.
  std::vector<std::vector<TIEDicomTag>> Items;
};
// An ancillary PNG chunk kept as it stands.
struct TIEPNGChunk {
  std::string Type;
  std::vector<uint8_t> Data;
};

// What a PNG file's colour chunks other than iCCP say (PNG Third Edition,
// 11.3.2): each is recorded as found, for a viewer to choose among them.
struct TIEPNGColorChunks {
  bool HasCICP = false;
  uint8_t CICP[4] = {};  // colour primaries, transfer function, matrix, full range
  bool HasSRGB = false;
  uint8_t SRGBIntent = 0;
  uint32_t Gamma = 0;  // gAMA: the file gamma times 100000; 0 without the chunk
  bool HasCHRM = false;
  // cHRM times 100000: white x, y, red x, y, green x, y, blue x, y.
  uint32_t CHRM[8] = {};
};

// UpdateDpi shorthands.
constexpr double dpiResetToDefault = 0;
constexpr double dpiCheckValidity = -1;

// The copyable part of TIOParams: every property that Assign copies as it
// stands and SetDefaultParams resets to its declared value.
class TIOParamsState {
 public:
  // --- core -------------------------------------------------------------------
  std::string Filename;
  TIOFileType FileType = ioUnknown;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t OriginalWidth = 0;
  int32_t OriginalHeight = 0;
  int32_t BitsPerSample = 8;
  int32_t SamplesPerPixel = 3;
  bool NativePixelFormat = false;
  bool IsResource = false;
  bool GetMetaData = true;
  bool AutoScaleImport = false;
  int32_t LoadToWidth = 0;
  int32_t LoadToHeight = 0;
  bool Lossless = false;

  int32_t JPEG_OriginalWidth() const { return OriginalWidth; }
  int32_t JPEG_OriginalHeight() const { return OriginalHeight; }

  // Resolution; values below 2 become the global default.
  int32_t DpiX() const { return fDpiX; }
  int32_t DpiY() const { return fDpiY; }
  int32_t Dpi() const { return fDpiX; }
  void SetDpiX(int32_t v) { UpdateDpi(v, -1); }
  void SetDpiY(int32_t v) { UpdateDpi(-1, v); }
  void SetDpi(int32_t v) { UpdateDpi(v, v); }
  // A value above -1 sets that side (rounded); then invalid values become the
  // default, and EXIF_X/YResolution follow a side that was given or is not positive.
  void UpdateDpi(double XRes, double YRes);
  void UpdateDpi(double Both) { UpdateDpi(Both, Both); }

  // The image index group: one value under five names.
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v) { fImageIndex = v; }
  int32_t TIFF_ImageIndex() const { return fImageIndex; }
  int32_t GIF_ImageIndex() const { return fImageIndex; }
  int32_t ICO_ImageIndex() const { return fImageIndex; }
  int32_t CUR_ImageIndex() const { return fImageIndex; }
  void SetTIFF_ImageIndex(int32_t v) { SetImageIndex(v); }
  void SetGIF_ImageIndex(int32_t v) { SetImageIndex(v); }
  void SetICO_ImageIndex(int32_t v) { SetImageIndex(v); }
  void SetCUR_ImageIndex(int32_t v) { SetImageIndex(v); }

  // The image count group.
  int32_t ImageCount() const { return fImageCount; }
  void SetImageCount(int32_t v) { fImageCount = v; }
  int32_t TIFF_ImageCount() const { return fImageCount; }
  int32_t GIF_ImageCount() const { return fImageCount; }
  int32_t AVI_FrameCount() const { return fImageCount; }
  int32_t MEDIAFILE_FrameCount() const { return fImageCount; }
  void SetTIFF_ImageCount(int32_t v) { SetImageCount(v); }
  void SetGIF_ImageCount(int32_t v) { SetImageCount(v); }
  void SetAVI_FrameCount(int32_t v) { SetImageCount(v); }
  void SetMEDIAFILE_FrameCount(int32_t v) { SetImageCount(v); }

  // Thumbnails instead of full images.
  bool GetThumbnail() const { return fGetThumbnail; }
  void SetGetThumbnail(bool v);
  bool JPEG_GetExifThumbnail() const { return fJPEG_GetExifThumbnail; }
  void SetJPEG_GetExifThumbnail(bool v) { SetGetThumbnail(v); }
  bool RAW_GetExifThumbnail = false;
  bool IEN_GetThumbnail = false;

  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool v);
  bool TIFF_EnableAdjustOrientation = false;
  bool JPEG_EnableAdjustOrientation = false;

  double ImageQuality() const { return fImageQuality; }
  void SetImageQuality(double q);

  // Display time of the current frame in milliseconds.
  int32_t ImageDelayTime() const;

  // --- animation, for every format with frames (see io/framedecoder.h) --------
  // Frames in the file when its images are the frames of one animation, 0
  // when they are pages (or there is one image): only then does it play.
  int32_t AnimationFrameCount = 0;
  // Each frame's display time in milliseconds as the file gives it; a frame
  // past the end of the list takes the last entry.
  std::vector<int32_t> AnimationDelays;
  // How many times the whole sequence plays; 0 plays without end.
  int32_t AnimationPlays = 1;
  // The delay of Frame (0 when nothing is known).
  int32_t AnimationDelay(int32_t Frame) const;
  void ResetAnimation() {
    AnimationFrameCount = 0;
    AnimationDelays.clear();
    AnimationPlays = 1;
  }

  // The colour map: ColorMapCount entries, blue, green, red.
  TRGB* ColorMap() { return fColorMap.empty() ? nullptr : fColorMap.data(); }
  const TRGB* ColorMap() const { return fColorMap.empty() ? nullptr : fColorMap.data(); }
  int32_t ColorMapCount() const { return static_cast<int32_t>(fColorMap.size()); }
  // Count entries, copied from Source when given (Count * 3 bytes), else black.
  void InitColorMap(int32_t Count, const TRGB* Source);
  void FreeColorMap() {
    fColorMap.clear();
    fColorMap.shrink_to_fit();
  }

  // --- BMP --------------------------------------------------------------------
  TIOBMPVersion BMP_Version = ioBMP_BM3;
  TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
  bool BMP_HandleTransparency = false;

  // --- PCX and DCX ------------------------------------------------------------
  int32_t PCX_Version = 5;
  TIOPCXCompression PCX_Compression = ioPCX_RLE;

  // --- TGA --------------------------------------------------------------------
  int32_t TGA_XPos = 0;
  int32_t TGA_YPos = 0;
  bool TGA_Compressed = true;
  std::string TGA_Descriptor;
  std::string TGA_Author;
  std::string TGA_ImageName;
  std::chrono::system_clock::time_point TGA_Date;
  TRGB TGA_Background{0, 0, 0};
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;

  // --- ICO and CUR ------------------------------------------------------------
  struct TIOICOSize {
    int32_t cx = 0;
    int32_t cy = 0;
  };
  TRGB ICO_Background{255, 255, 255};
  TIOICOFormat ICO_Format = ieifICO;
  std::array<TIOICOSize, 32> ICO_Sizes{};
  std::array<int32_t, 32> ICO_BitCount{};
  int32_t CUR_XHotSpot = 0;
  int32_t CUR_YHotSpot = 0;
  TRGB CUR_Background{255, 255, 255};

  // --- PNM --------------------------------------------------------------------
  std::vector<std::string> PXM_Comments;

  // --- TIFF -------------------------------------------------------------------
  TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
  TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
  int32_t TIFF_PlanarConf = 1;
  int32_t TIFF_SubIndex = -1;
  int32_t TIFF_NewSubfileType = 0;
  int32_t TIFF_XPos = 0;
  int32_t TIFF_YPos = 0;
  int32_t TIFF_GetTile = -1;
  std::string TIFF_DocumentName;
  std::string TIFF_ImageDescription;
  std::string TIFF_PageName;
  int32_t TIFF_PageNumber = -1;
  int32_t TIFF_PageCount = -1;
  int32_t TIFF_Orientation() const { return fOrientation; }
  void SetTIFF_Orientation(int32_t v) { fOrientation = v; }
  int32_t TIFF_JPEGQuality = 80;
  TIOJPEGColorSpace TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  int32_t TIFF_FillOrder = 1;
  int32_t TIFF_ZIPCompression = 1;
  TIOByteOrder TIFF_ByteOrder = ioLittleEndian;
  int32_t TIFF_StripCount = 0;
  bool TIFF_BigTIFF = false;
  bool TIFF_Normalize32fImages = true;
  std::vector<uint8_t> TIFF_PhotoshopImageResources;

  // --- GIF --------------------------------------------------------------------
  std::string GIF_Version = "GIF89a";
  int32_t GIF_XPos = 0;
  int32_t GIF_YPos = 0;
  int32_t GIF_DelayTime = 0;  // hundredths of a second
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{0, 0, 0};
  bool GIF_Interlaced = false;
  int32_t GIF_WinWidth = 0;
  int32_t GIF_WinHeight = 0;
  TRGB GIF_Background{0, 0, 0};
  int32_t GIF_Ratio = 0;
  std::vector<std::string> GIF_Comments;
  TIOGIFAction GIF_Action = ioGIF_DrawBackground;
  bool GIF_RAWLoad = false;
  // The looping block's repeat count: -1 without one (play once), 0 for ever.
  int32_t GIF_LoopCount = -1;

  // --- JPEG -------------------------------------------------------------------
  TIOJPEGColorSpace JPEG_ColorSpace = ioJPEG_YCbCr;
  int32_t JPEG_Quality = 80;
  TIOJPEGDCTMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  TIOJPEGCromaSubsampling JPEG_CromaSubsampling = ioJPEG_HIGH;
  bool JPEG_OptimalHuffman = false;
  int32_t JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  int32_t JPEG_Scale_Used = 1;
  std::vector<TIEJPEGMarker> JPEG_MarkerList;
  int32_t JPEG_WarningTot = 0;
  int32_t JPEG_WarningCode = 0;

  // --- PNG --------------------------------------------------------------------
  bool PNG_Interlaced = false;
  TRGB PNG_Background{0, 0, 0};
  TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
  int32_t PNG_Compression = 5;
  std::vector<std::string> PNG_TextKeys;
  std::vector<std::string> PNG_TextValues;
  std::vector<TIEPNGChunk> PNG_Chunks;
  TIEPNGColorChunks PNG_ColorChunks;
  // True once the pixels were brought to the display's colours
  // (IEPrepareForDisplay), so that nothing converts them a second time.
  bool DisplayColors = false;

  // --- DICOM ------------------------------------------------------------------
  double DICOM_WindowCenterOffset = 0;
  TIEDicomRange DICOM_Range = iedrAdjust;
  double DICOM_RescaleIntercept = 0;
  double DICOM_RescaleSlope = 1.0;
  double DICOM_WindowCenter = 0;
  double DICOM_WindowWidth = 0;
  TIEDicomCompression DICOM_Compression = iedcUncompressed;
  bool DICOM_ContainsImage = true;
  int32_t DICOM_JPEGQuality = 80;
  double DICOM_J2000Rate = 0.07;
  bool DICOM_RangeAdjusted = false;
  double DICOM_FrameTime = 0;  // milliseconds
  // Set by the reader on every load: the picture is gray and windowed, so a
  // viewer may move its window.
  bool DICOM_HasWindow = false;
  // A window a viewer asks for in place of the file's, centre and width in
  // rescaled values; not reset by a load, so it holds for every frame until
  // the viewer clears it.
  bool DICOM_WindowOverride = false;
  double DICOM_OverrideCenter = 0;
  double DICOM_OverrideWidth = 0;
  // Overlay planes (60xx,3000) are drawn over gray pictures.
  bool DICOM_ShowOverlays = true;

  // --- PSD --------------------------------------------------------------------
  bool PSD_LoadLayers = false;
  bool PSD_ReplaceLayers = true;
  bool PSD_HasPremultipliedAlpha = false;
  bool PSD_HasMergedImage = true;
  bool PSD_LargeDocumentFormat = false;
  std::string PSD_SelectLayer;

  // --- Radiance HDR and OpenEXR (linear light shown through an exposure) ------
  double HDR_Exposure = 0;        // stops the picture was shown with
  double HDR_FileExposure = 1.0;  // the Radiance file's EXPOSURE factor
  bool HDR_XYZ = false;           // the Radiance file holds XYZE pixels

  // --- camera raw ------------------------------------------------------------------
  bool RAW_FromPreview = false;  // the picture is the embedded preview, not developed
  // Develop at half the sensor's size (faster); with LoadToWidth x
  // LoadToHeight set, only when the half size still covers that box.
  bool RAW_HalfSize = false;
  bool RAW_HalfSizeUsed = false;  // the picture was developed at half size

  // --- SVG --------------------------------------------------------------------
  double SVG_Width = 0;   // the document's intrinsic size in pixels at 96 dpi
  double SVG_Height = 0;
  double SVG_Scale = 1;   // picture pixels per document pixel (below 1 for huge documents)

  // --- QOI ------------------------------------------------------------------
  // The header's colour-space byte: 0 sRGB with linear alpha, 1 all channels linear.
  int32_t QOI_ColorSpace = 0;

  // --- EXIF (the JPEG and TIFF readers add the tags they decode) ---------------
  bool EXIF_HasEXIFData = false;
  int32_t EXIF_Orientation() const { return fOrientation; }
  void SetEXIF_Orientation(int32_t v) { fOrientation = v; }
  double EXIF_XResolution() const { return fEXIF_XResolution; }
  double EXIF_YResolution() const { return fEXIF_YResolution; }
  void SetEXIF_XResolution(double v);
  void SetEXIF_YResolution(double v);
  int32_t EXIF_ResolutionUnit = 0;
  std::string EXIF_ImageDescription;
  std::string EXIF_Make;
  std::string EXIF_Model;
  std::string EXIF_DateTime;
  std::string EXIF_DateTimeOriginal;
  double EXIF_ExposureTime = -1;
  double EXIF_FNumber = -1;
  int32_t EXIF_ISOSpeedRatings = -1;
  double EXIF_FocalLength = -1;  // millimetres
  std::string EXIF_LensModel;
  double EXIF_GPSLatitude = -1;
  double EXIF_GPSLongitude = -1;
  std::vector<int32_t> EXIF_Tags;  // the tag numbers present
  std::vector<uint8_t> EXIF_MakerNote;
  std::string EXIF_InteropIndex;    // "R98" and the like
  std::string EXIF_InteropVersion;  // four characters, "0100"

  // --- metadata containers that no reader on the main path fills ----------------
  std::vector<TIEIPTCItem> IPTC_Info;
  std::string XMP_Info;
  std::vector<std::vector<uint8_t>> ImagingAnnot;
  std::vector<std::vector<uint8_t>> GlideAnnot;

 protected:
  int32_t fDpiX = 300;
  int32_t fDpiY = 300;
  int32_t fImageIndex = 0;
  int32_t fImageCount = 0;
  bool fGetThumbnail = false;
  bool fJPEG_GetExifThumbnail = false;
  bool fEnableAdjustOrientation = false;
  double fImageQuality = 0.8;
  int32_t fOrientation = 1;
  double fEXIF_XResolution = 0;
  double fEXIF_YResolution = 0;
  std::vector<TRGB> fColorMap;
};

class TIOParams : public TIOParamsState {
 public:
  // Not attached: Width and Height reset to 0.
  TIOParams();
  // Attached to an input component: Width and Height reset from its buffer.
  explicit TIOParams(TIEReaderHost* AttachTo);
  // Attached to a pixel buffer: Width and Height reset from it.
  explicit TIOParams(TIEBitmap* AttachTo);
  ~TIOParams();
  // The input component these parameters belong to, or nullptr.
  TIEReaderHost* AttachedIO() const { return fAttachedIO; }
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  // Resets every property, frees the colour map, lists and on-demand objects.
  void SetDefaultParams();
  // Clears metadata only (see TIEMetaInfoItem); geometry, name, type and colour map stay.
  void ResetInfo(TIEMetaInfoItems ResetItems = 0);
  void ResetEXIF();
  // Copies every property; the colour map is duplicated.
  void Assign(const TIOParams& Source);

  // Owned objects created on demand (none after a reset).
  std::unique_ptr<std::vector<uint8_t>> TIFF_PhotoshopImageSourceData;
  std::unique_ptr<std::vector<TIEDicomTag>> DICOM_Tags;
  std::unique_ptr<TIEBitmap> EXIF_Bitmap;  // the embedded thumbnail
  std::unique_ptr<TIEICC> InputICCProfile;
  std::unique_ptr<TIEICC> OutputICCProfile;
  std::unique_ptr<TIEICC> DefaultICCProfile;

  // JPEG marker kinds a partial ResetInfo (markers without ICC) keeps: the ICC
  // profile travels in APP2 markers and goes with the profile, not the markers.
  static bool IsKeptJPEGMarker(uint8_t Kind) { return Kind == 0xE2; }

 private:
  void ReadAttachedSize();

  TIEReaderHost* fAttachedIO = nullptr;
  TIEBitmap* fAttachedBitmap = nullptr;
};

// Calls the installed row conversion (IEGlobalSettings().ConvertColorFunction,
// or the default when none is installed) with the parameters of the picture
// being read.
void IEConvertColor(void* InputBuffer, TIECMSColorSpace InputFormat, void* OutputBuffer,
                    TIOParams* Params, int32_t ImageWidth, TIECMSColorSpace OutputFormat);

// True when the default conversion would take rows of InputFormat to
// OutputFormat through colour management with these parameters (so that a
// reader knows the file's profile has been applied to the pixels).
bool IEConvertColorIsManaged(TIOParams* Params, TIECMSColorSpace InputFormat,
                             TIECMSColorSpace OutputFormat);
