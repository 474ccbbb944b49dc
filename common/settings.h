#pragma once
// The process-wide settings object. Each subsystem reads the values it needs from
// here; the defaults below are the ones every component assumes.
#include <cstdint>
#include <string>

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

  // Quantisation to a palette.
  int ColorReductionAlgorithm = -1;  // -1 auto, 0 neural network, 1 histogram boxes
  int ColorReductionQuality = -1;

  // Image parameters: defaults that a reset of the parameters takes.
  int32_t DefaultDPIX = 300;
  int32_t DefaultDPIY = 300;
  int32_t DefaultJPEGQuality = 80;
  int32_t DefaultJPEGDCTMethod = 0;  // TIOJPEGDCTMethod: ioJPEG_ISLOW
  int32_t DefaultJPEGScale = 0;      // TIOJPEGScale: ioJPEG_FULLSIZE
  bool EnableAdjustOrientation = false;
  bool DefaultPSDLoadLayers = false;
  int32_t DefaultDICOMRange = 0;  // TIEDicomRange: iedrAdjust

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
};

// The one settings object of the process.
TIEGlobalSettings& IEGlobalSettings();
