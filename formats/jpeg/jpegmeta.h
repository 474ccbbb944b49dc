#pragma once
// Metadata carried in a JPEG file's application segments, read from the
// markers the reader saved (TIOParams::JPEG_MarkerList).
#include <cstddef>
#include <cstdint>
#include <vector>

class TIEBitmap;
class TIOParams;
struct TIEIPTCItem;

struct TIEJPEGMetadataResult {
  bool FoundEXIF = false;
};

// Fills IPTC_Info from the first APP13 that holds IPTC data, the EXIF fields
// from the first APP1 with a readable EXIF block, and XMP_Info from the first
// XMP packet. With WantThumbnail, EXIF_Bitmap receives the block's JPEG
// thumbnail when it has one.
TIEJPEGMetadataResult IEReadJPEGMarkerMetadata(TIOParams& Params, bool WantThumbnail = false);

// Decodes the JPEG thumbnail of an EXIF block (its second directory's
// JPEGInterchangeFormat data) into Out. False when there is none or it does
// not decode.
bool IEReadEXIFThumbnail(const uint8_t* Data, size_t Size, TIEBitmap& Out);

// The IPTC data sets of a Photoshop "8BIM" resource block (APP13 contents
// after "Photoshop 3.0\0"), from its IPTC resource (0x0404). False when there
// is none.
bool IEReadIPTCFromResources(const uint8_t* Data, size_t Size, std::vector<TIEIPTCItem>& Out);

// An Adobe RGB (1998) compatible profile (its primaries, D65 white and a
// 563/256 gamma), built once.
const std::vector<uint8_t>& IEAdobeRGB1998Profile();
