/*
 * Keeps the linked values of an image's parameters in step, resets and copies the whole set, and
 * passes rows to colour conversion with the profiles held here. The copyable state sits in the
 * base class, so a reset or an Assign replaces it in one assignment and then deals separately with
 * the objects held by unique_ptr. The order of a reset counts: declared values first, global
 * defaults over them, then EXIF, and resolution last.
 */
#include "io/ioparams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "io/readerhost.h"

namespace {

// Doubles from files can be anything; keep the integer conversion defined.
int32_t ClampToInt(double v) {
  // NaN would pass through clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v,
                                         static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

}  // namespace

// --- linked properties ---------------------------------------------------------

void TIOParamsState::UpdateDpi(double XRes, double YRes) {
  const TIEGlobalSettings& g = IEGlobalSettings();
  // A side given as -1 is left alone, while 0 passes this test, is stored, and is then replaced by
  // the default below. So UpdateDpi(0) resets both sides, and UpdateDpi(-1) only repairs values
  // under 2.
  if (XRes > -1) fDpiX = ClampToInt(std::nearbyint(XRes));
  if (YRes > -1) fDpiY = ClampToInt(std::nearbyint(YRes));
  if (fDpiX < 2) fDpiX = g.DefaultDPIX;
  if (fDpiY < 2) fDpiY = g.DefaultDPIY;
  // Runs after the default is applied, so EXIF receives the corrected value and not the raw
  // argument.
  if (XRes > -1 || fEXIF_XResolution <= 0) fEXIF_XResolution = fDpiX;
  if (YRes > -1 || fEXIF_YResolution <= 0) fEXIF_YResolution = fDpiY;
}

void TIOParamsState::SetEXIF_XResolution(double v) {
  fEXIF_XResolution = v;
  // Truncates where UpdateDpi rounds: 72.9 gives 72 dpi here, and the EXIF value keeps its
  // fraction.
  fDpiX = ClampToInt(std::trunc(v));
  if (fDpiX < 2) fDpiX = IEGlobalSettings().DefaultDPIX;
}

void TIOParamsState::SetEXIF_YResolution(double v) {
  fEXIF_YResolution = v;
  fDpiY = ClampToInt(std::trunc(v));
  if (fDpiY < 2) fDpiY = IEGlobalSettings().DefaultDPIY;
}

void TIOParamsState::SetGetThumbnail(bool v) {
  // The RAW and IEN flags are public fields, so a caller may change one afterwards without
  // affecting the group.
  fGetThumbnail = v;
  fJPEG_GetExifThumbnail = v;
  RAW_GetExifThumbnail = v;
  IEN_GetThumbnail = v;
}

void TIOParamsState::SetEnableAdjustOrientation(bool v) {
  fEnableAdjustOrientation = v;
  TIFF_EnableAdjustOrientation = v;
  JPEG_EnableAdjustOrientation = v;
}

void TIOParamsState::SetImageQuality(double q) {
  fImageQuality = q;
  // Rounding matters because 0.29 * 100 comes out just below 29 in binary and would truncate to
  // 28.
  const int32_t percent = ClampToInt(std::nearbyint(q * 100));
  JPEG_Quality = percent;
  DICOM_JPEGQuality = percent;
  TIFF_JPEGQuality = percent;
}

int32_t TIOParamsState::ImageDelayTime() const {
  switch (FileType) {
    case ioGIF:
      // Hundredths of a second become milliseconds: 5 gives 50.
      return GIF_DelayTime * 10;
    case ioDICOM:
      return ClampToInt(std::nearbyint(DICOM_FrameTime));
    case ioWEBP:
    case ioJXL:
      return AnimationDelay(ImageIndex());
    default:
      return 0;
  }
}

int32_t TIOParamsState::AnimationDelay(int32_t Frame) const {
  if (AnimationDelays.empty() || Frame < 0) return 0;
  // With delays of 100 and 40, frame 5 is limited to index 1 and gets 40.
  return AnimationDelays[std::min(static_cast<size_t>(Frame), AnimationDelays.size() - 1)];
}

void TIOParamsState::InitColorMap(int32_t Count, const TRGB* Source) {
  fColorMap.clear();
  if (Count <= 0) return;
  // Source must not point into this map, because the old entries are gone before the copy reads
  // them.
  fColorMap.assign(static_cast<size_t>(Count), TRGB{0, 0, 0});
  if (Source) std::memcpy(fColorMap.data(), Source, static_cast<size_t>(Count) * sizeof(TRGB));
}

// --- TIOParams -------------------------------------------------------------------

TIOParams::TIOParams() { SetDefaultParams(); }

TIOParams::TIOParams(TIEReaderHost* AttachTo) : fAttachedIO(AttachTo) { SetDefaultParams(); }

TIOParams::TIOParams(TIEBitmap* AttachTo) : fAttachedBitmap(AttachTo) { SetDefaultParams(); }

// Defined here because the header only forward-declares TIEICC and TIEBitmap, and unique_ptr needs
// the complete types to delete them.
TIOParams::~TIOParams() = default;

void TIOParams::ReadAttachedSize() {
  TIEBitmap* b = fAttachedBitmap;
  if (fAttachedIO) b = fAttachedIO->IEBitmap();
  Width = b ? b->Width() : 0;
  Height = b ? b->Height() : 0;
}

void TIOParams::SetDefaultParams() {
  // Assigns only the base part, so the attachment pointers survive and the owned objects must be
  // reset one by one below.
  static_cast<TIOParamsState&>(*this) = TIOParamsState{};
  const TIEGlobalSettings& g = IEGlobalSettings();
  fDpiX = g.DefaultDPIX;
  fDpiY = g.DefaultDPIY;
  SetImageQuality(g.DefaultJPEGQuality / 100.0);
  JPEG_DCTMethod = static_cast<TIOJPEGDCTMethod>(g.DefaultJPEGDCTMethod);
  JPEG_Scale = static_cast<TIOJPEGScale>(g.DefaultJPEGScale);
  SetEnableAdjustOrientation(g.EnableAdjustOrientation);
  PSD_LoadLayers = g.DefaultPSDLoadLayers;
  DICOM_Range = static_cast<TIEDicomRange>(g.DefaultDICOMRange);
  TGA_Date = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  ICO_BitCount[0] = 8;
  TIFF_PhotoshopImageSourceData.reset();
  DICOM_Tags.reset();
  EXIF_Bitmap.reset();
  InputICCProfile.reset();
  OutputICCProfile.reset();
  DefaultICCProfile.reset();
  ResetEXIF();
  SetTIFF_Orientation(1);
  ReadAttachedSize();
  // Must follow ResetEXIF, which zeroes the EXIF resolution that this call fills again from the
  // default. With a bitmap attached it is skipped: the dpi keeps the defaults set above and the
  // EXIF resolution stays 0.
  if (!fAttachedBitmap) UpdateDpi(dpiResetToDefault);
}

void TIOParams::ResetEXIF() {
  EXIF_Tags.clear();
  EXIF_MakerNote.clear();
  EXIF_InteropIndex.clear();
  EXIF_InteropVersion.clear();
  EXIF_Bitmap.reset();
  EXIF_HasEXIFData = false;
  EXIF_ImageDescription.clear();
  EXIF_Make.clear();
  EXIF_Model.clear();
  EXIF_DateTime.clear();
  EXIF_DateTimeOriginal.clear();
  // The field is shared with TIFF_Orientation, whose reset value is 1 (top
  // left): 0 is no orientation at all, and a reader that finds none leaves it.
  fOrientation = 1;
  // Zero marks the value as not given, so the next UpdateDpi fills it from the dpi even for a side
  // passed as -1.
  fEXIF_XResolution = 0;
  fEXIF_YResolution = 0;
  EXIF_ResolutionUnit = 0;
  EXIF_ExposureTime = -1;
  EXIF_FNumber = -1;
  EXIF_ISOSpeedRatings = -1;
  EXIF_FocalLength = -1;
  EXIF_LensModel.clear();
  EXIF_GPSLatitude = -1;
  EXIF_GPSLongitude = -1;
}

void TIOParams::ResetInfo(TIEMetaInfoItems ResetItems) {
  const TIEMetaInfoItems items = ResetItems == 0 ? ierAll : ResetItems;
  if (items & ierAnnotations) {
    ImagingAnnot.clear();
    GlideAnnot.clear();
  }
  if (items & ierDicomTags) {
    DICOM_Tags.reset();
    DICOM_RescaleIntercept = 0;
    DICOM_RescaleSlope = 1.0;
    DICOM_WindowCenter = 0;
    DICOM_WindowWidth = 0;
  }
  if (items & ierEXIF) ResetEXIF();
  if (items & ierICC) {
    InputICCProfile.reset();
    PNG_ColorChunks = {};
    // Goes with the profile: left true, it would make IEPrepareForDisplay skip the colour
    // conversion of the next picture.
    DisplayColors = false;
  }
  if (items & ierIPTC) IPTC_Info.clear();
  if (items & ierJPEGMarkers) {
    if (items & ierICC) {
      JPEG_MarkerList.clear();
    } else {
      std::erase_if(JPEG_MarkerList,
                    [](const TIEJPEGMarker& m) { return !IsKeptJPEGMarker(m.Kind); });
    }
  }
  if (items & ierXMP) XMP_Info.clear();
  if (items & ierOtherTextMeta) {
    GIF_Comments.clear();
    PNG_TextKeys.clear();
    PNG_TextValues.clear();
    PNG_Chunks.clear();
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_ImageName.clear();
    PXM_Comments.clear();
  }
  if (items & ierOtherResources) {
    TIFF_PhotoshopImageResources.clear();
    TIFF_PhotoshopImageSourceData.reset();
  }
}

void TIOParams::Assign(const TIOParams& Source) {
  // Without this check, assigning to itself would lose the thumbnail, which is reset at the end.
  if (&Source == this) return;
  static_cast<TIOParamsState&>(*this) = Source;
  auto clone = [](const auto& p) {
    using T = typename std::decay_t<decltype(p)>::element_type;
    // A null source gives null, so an object the target held before is freed and does not linger
    // beside the copied state.
    return p ? std::make_unique<T>(*p) : nullptr;
  };
  TIFF_PhotoshopImageSourceData = clone(Source.TIFF_PhotoshopImageSourceData);
  DICOM_Tags = clone(Source.DICOM_Tags);
  InputICCProfile = clone(Source.InputICCProfile);
  OutputICCProfile = clone(Source.OutputICCProfile);
  DefaultICCProfile = clone(Source.DefaultICCProfile);
  // The embedded thumbnail is a picture of its own and is not duplicated.
  EXIF_Bitmap.reset();
}

// ---------------------------------------------------------------------------
// Row colour conversion with the profiles the parameters hold

namespace {

TIEColorProfiles ProfilesOf(const TIOParams& Params) {
  // These are borrowed pointers; the parameters must outlive their use and keep the same profiles
  // meanwhile.
  return {Params.InputICCProfile.get(), Params.DefaultICCProfile.get(),
          Params.OutputICCProfile.get()};
}

}  // namespace

void IEDefaultConvertColor(void* InputBuffer, TIECMSColorSpace InputFormat, void* OutputBuffer,
                           TIOParams* Params, int32_t ImageWidth, TIECMSColorSpace OutputFormat) {
  const TIEColorProfiles profiles = Params ? ProfilesOf(*Params) : TIEColorProfiles{};
  // Null Params is passed on as a null pointer, not as a set of three null profiles.
  IEConvertColorRow(InputBuffer, InputFormat, OutputBuffer, Params ? &profiles : nullptr,
                    ImageWidth, OutputFormat);
}

bool IEConvertColorIsManaged(TIOParams* Params, TIECMSColorSpace InputFormat,
                             TIECMSColorSpace OutputFormat) {
  const TIEColorProfiles profiles = Params ? ProfilesOf(*Params) : TIEColorProfiles{};
  // Answers for the default conversion only; an installed ConvertColorFunction is not consulted.
  return IEConvertColorRowIsManaged(Params ? &profiles : nullptr, InputFormat, OutputFormat);
}

void IEConvertColor(void* InputBuffer, TIECMSColorSpace InputFormat, void* OutputBuffer,
                    TIOParams* Params, int32_t ImageWidth, TIECMSColorSpace OutputFormat) {
  // Looked up on every call, so a newly installed function takes effect from the next row. It
  // replaces the default entirely and receives Params as given, null included.
  TIEConvertColorFunction f = IEGlobalSettings().ConvertColorFunction;
  (f ? f : IEDefaultConvertColor)(InputBuffer, InputFormat, OutputBuffer, Params, ImageWidth,
                                  OutputFormat);
}
