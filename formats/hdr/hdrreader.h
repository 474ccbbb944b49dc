#pragma once
// Radiance pictures (.hdr, .pic, .rgbe, .xyze): RGBE and XYZE pixels, flat,
// run-length and the early run-length scan lines, in every one of the eight
// scan orders the resolution line can name. Shown through the linear-light
// display conversion (formats/common/lineardisplay.h) as ie24RGB.
#include <cstdint>
#include <string>
#include <vector>

#include "io/iotypes.h"

// The file's header as read: the picture's size once the scan order is
// applied, and how its scan lines map onto the picture.
struct TIEHDRHeader {
  bool XYZ = false;         // XYZE pixels rather than RGBE
  double Exposure = 1.0;    // the product of the EXPOSURE lines
  int32_t Width = 0;        // of the picture as shown
  int32_t Height = 0;
  int32_t ScanLines = 0;    // scan lines in the file
  int32_t ScanLength = 0;   // pixels per scan line
  bool ColumnMajor = false; // each scan line is a column (X named first)
  bool FlipX = false;       // columns run right to left
  bool FlipY = false;       // rows run bottom to top
  int64_t DataOffset = 0;   // where the first scan line begins
};

// Parses the header at the start of Data; false with a reason when it is not
// a Radiance header or names no valid size.
bool IEReadHDRHeader(const uint8_t* Data, size_t Size, TIEHDRHeader& Out, std::string& Reason);

// Decodes one scan line of Out.size() / 4 pixels (RGBE bytes) from Data at Pos,
// moving Pos past it: Truncated when the data end first, Damaged when a run
// overflows the line or a length is impossible.
enum class TIEHDRScanResult { Ok, Truncated, Damaged };
TIEHDRScanResult IEDecodeHDRScanLine(const uint8_t* Data, size_t Size, size_t& Pos,
                                     std::vector<uint8_t>& Out);

// The load step's reader.
void IELoadHDR(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
