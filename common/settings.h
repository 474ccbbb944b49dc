#pragma once
// The process-wide settings object. Each subsystem reads the values it needs from
// here; the defaults below are the ones every component assumes.
#include <cstdint>
#include <string>

class TIOParams;
enum TIECMSColorSpace : int32_t;  // bitmap/colorconvert.h

// The row colour conversion that readers call (io/ioparams.h). The
// input row is not const: some input formats are rewritten in place.
using TIEConvertColorFunction = void (*)(void* InputBuffer, TIECMSColorSpace InputFormat,
                                         void* OutputBuffer, TIOParams* Params,
                                         int32_t ImageWidth, TIECMSColorSpace OutputFormat);
void IEDefaultConvertColor(void* InputBuffer, TIECMSColorSpace InputFormat, void* OutputBuffer,
                           TIOParams* Params, int32_t ImageWidth, TIECMSColorSpace OutputFormat);

// Which engine decodes JPEG files. Auto is the built-in codec, as no external
// imaging plug-in is ever installed beside the program; None refuses JPEG.
enum TIEImagingEngine : int32_t { ieenAuto, ieenNative, ieenDLL, ieenWIC, ieenLegacy, ieenNone };
enum TIEEXIFInteroperabilityIndexUsage : int32_t { ieiiNone, ieiiApplyOnly, ieiiApplyAndReset };

// How a DICOM reader finds the window of a gray picture whose file gives none
// (or, for 8-bit pictures, always with the default).
enum TIEDICOMWindowingStrategy : int32_t {
  iewsUseProvidedPixelRanges,
  iewsCalculateFromBitsStored,
  iewsCalculateFromActualPixels
};

struct TIEGlobalSettings {
  // Pixel buffer storage.
  int64_t DefMinFileSize = -1;  // < 0: total physical memory / 1.1 (32 MiB when unknown)
  bool AutoLocateOnDisk = true;
  bool AutoFragmentBitmap = true;
  std::string TempPath;  // empty: the system's temporary path

  // Gray weights in percent, for conversions and the display colour map.
  int RedToGrayCoef = 21;
  int GreenToGrayCoef = 71;
  int BlueToGrayCoef = 8;

  // Colour management.
  bool UseCMYKProfile = true;
  bool ApplyColorProfileOnRendering = true;
  // Embedded profiles take part in row conversion only while this is on.
  bool EnableCMS = false;
  // Replaceable, so that an application can put its own colour engine in.
  TIEConvertColorFunction ConvertColorFunction = IEDefaultConvertColor;

  // Quantisation to a palette.
  int ColorReductionAlgorithm = -1;  // -1 auto, 0 neural network, 1 histogram boxes
  int ColorReductionQuality = -1;

  TIEImagingEngine ActiveJPEGEngine = ieenAuto;
  // Whether EXIF's "R03" interoperability index gives a file without an
  // embedded profile the Adobe RGB (1998) profile, and whether applying it
  // clears the index.
  TIEEXIFInteroperabilityIndexUsage EXIFInteroperabilityIndexUsage = ieiiApplyAndReset;

  // Image parameters: defaults that a reset of the parameters takes.
  int32_t DefaultDPIX = 300;
  int32_t DefaultDPIY = 300;
  int32_t DefaultJPEGQuality = 80;
  int32_t DefaultJPEGDCTMethod = 0;  // TIOJPEGDCTMethod: ioJPEG_ISLOW
  int32_t DefaultJPEGScale = 0;      // TIOJPEGScale: ioJPEG_FULLSIZE
  bool EnableAdjustOrientation = false;
  bool DefaultPSDLoadLayers = false;
  int32_t DefaultDICOMRange = 0;  // TIEDicomRange: iedrAdjust
  TIEDICOMWindowingStrategy DICOMWindowingStrategy = iewsCalculateFromActualPixels;
  // Go on reading DICOM elements after the pixel data (for tags that follow it).
  bool DICOMReadTagsAfterImage = false;

  // Largest picture a reader may allocate. A reader checks every allocation it
  // derives from a file with IECheckImageAllocation (formats/common/imagelimits.h):
  // never more than MaxImageBytes, and above PlausibleImageBytes only when the
  // file can fill at least a quarter of the buffer. The fuzz targets lower both.
  int64_t MaxImageBytes = int64_t{4} << 30;
  int64_t PlausibleImageBytes = int64_t{64} << 20;

  // Resampling. DefaultResampleFilter holds a TResampleFilter (bitmap/iebitmap.h),
  // rfFastLinear by default: the filter that stands in where a filter cannot
  // serve a pixel format. The kernel resampler splits its horizontal pass over
  // at most ImageProcMaxThreads threads, and only for sources of at least
  // ImageProcThreadsMinSize pixels. DefaultCoresCount is the core count, found
  // once at the first resample that considers threads (-1 until then).
  int32_t DefaultResampleFilter = 9;
  int32_t ImageProcMaxThreads = 4;
  int32_t ImageProcThreadsMinSize = 65536;
  int32_t DefaultCoresCount = -1;

  // Exposure in stops with which linear-light pictures (HDR, EXR) are shown:
  // each stop doubles the values before the sRGB transfer clips them.
  double LinearExposure = 0.0;
};

// The one settings object of the process.
TIEGlobalSettings& IEGlobalSettings();
