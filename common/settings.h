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
};

// The one settings object of the process.
TIEGlobalSettings& IEGlobalSettings();
