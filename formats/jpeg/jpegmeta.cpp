// APP13 layout: Photoshop's image resource blocks ("8BIM", a 16-bit id, a
// Pascal name padded to an even length, a 32-bit size, data padded to even);
// IPTC-IIM 4.2 data sets (0x1C, record, data set, 16-bit length or the
// extended length form). XMP: Adobe's rules for XMP packets in JPEG files.
#include "formats/jpeg/jpegmeta.h"

#include <cstring>
#include <memory>
#include <mutex>

#include <lcms2.h>
#include <string>

#include "bitmap/iebitmap.h"
#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpegreader.h"
#include "formats/tiff/tiffifd.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

uint32_t BE16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
// Each byte is widened before its shift: a byte of 0x80 or more moved up 24 bits would not fit a
// signed int.
uint32_t BE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Collects data sets until the bytes stop looking like one. Damage further on ends the loop but
// keeps the items already read, and Out is left untouched when there are none.
bool ReadIPTCDataSets(const uint8_t* p, size_t n, std::vector<TIEIPTCItem>& Out) {
  std::vector<TIEIPTCItem> items;
  size_t i = 0;
  // Five bytes are the shortest data set: the 0x1C mark, record, data set and a 16-bit length,
  // with no data.
  while (i + 5 <= n && p[i] == 0x1C) {
    TIEIPTCItem item;
    item.Record = p[i + 1];
    item.DataSet = p[i + 2];
    size_t len = BE16(p + i + 3);
    i += 5;
    if (len & 0x8000) {
      // Extended form: the low bits count the length bytes that follow.
      const size_t count = len & 0x7FFF;
      // At most four length bytes are accepted. A length field of 0x8004, for example, means the
      // next four bytes hold the real length.
      if (count > 4 || i + count > n) break;
      len = 0;
      for (size_t k = 0; k < count; ++k) len = len << 8 | p[i + k];
      i += count;
    }
    // Compared with what remains instead of adding to i, so a huge extended length cannot wrap
    // around.
    if (len > n - i) break;
    item.Data.assign(p + i, p + i + len);
    i += len;
    items.push_back(std::move(item));
  }
  if (items.empty()) return false;
  Out = std::move(items);
  return true;
}

}  // namespace

bool IEReadIPTCFromResources(const uint8_t* Data, size_t Size, std::vector<TIEIPTCItem>& Out) {
  size_t i = 0;
  // Twelve bytes are the smallest block: signature 4, id 2, empty padded name 2, size 4.
  while (i + 12 <= Size && std::memcmp(Data + i, "8BIM", 4) == 0) {
    const uint32_t id = BE16(Data + i + 4);
    size_t j = i + 6;
    const size_t nameLen = Data[j];
    // An empty name takes 2 bytes, a name of 3 takes 4, and a name of 4 takes 6.
    j += (nameLen + 2) & ~size_t{1};  // length byte and name, padded to even
    if (j + 4 > Size) break;
    const size_t len = BE32(Data + j);
    j += 4;
    if (len > Size - j) break;
    // The first 0x0404 resource decides the result, even when it yields no data sets.
    if (id == 0x0404) return ReadIPTCDataSets(Data + j, len, Out);
    // The size field leaves out the pad byte, so a resource of 7 bytes advances by 8.
    i = j + len + (len & 1);
  }
  return false;
}

TIEJPEGMetadataResult IEReadJPEGMarkerMetadata(TIOParams& Params, bool WantThumbnail) {
  static const char kPhotoshop[] = "Photoshop 3.0";       // with its zero byte: 14 bytes
  static const char kXMP[] = "http://ns.adobe.com/xap/";  // 24 bytes
  TIEJPEGMetadataResult result;
  bool haveIPTC = false, haveXMP = false;
  for (const TIEJPEGMarker& m : Params.JPEG_MarkerList) {
    const uint8_t* p = m.Data.data();
    const size_t n = m.Data.size();
    // The flag is set only by a successful read, so an APP13 without IPTC data leaves the next one
    // its chance.
    if (m.Kind == 0xED && !haveIPTC && n >= 14 && std::memcmp(p, kPhotoshop, 14) == 0) {
      haveIPTC = IEReadIPTCFromResources(p + 14, n - 14, Params.IPTC_Info);
    } else if (m.Kind == 0xE1) {
      if (!result.FoundEXIF && n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {
        // The EXIF reader marks a block it could read; a damaged one leaves
        // the mark as it was.
        const bool before = Params.EXIF_HasEXIFData;
        // Cleared first, so that the flag afterwards speaks for this block alone.
        Params.EXIF_HasEXIFData = false;
        IEReadEXIFBlock(p, n, Params);
        result.FoundEXIF = Params.EXIF_HasEXIFData;
        if (!result.FoundEXIF) Params.EXIF_HasEXIFData = before;
        if (result.FoundEXIF && WantThumbnail) {
          auto thumb = std::make_unique<TIEBitmap>();
          // Decoded into a bitmap of its own, so a failed thumbnail leaves EXIF_Bitmap as it was.
          if (IEReadEXIFThumbnail(p, n, *thumb)) Params.EXIF_Bitmap = std::move(thumb);
        }
      } else if (!haveXMP && n >= 30 && std::memcmp(p, kXMP, 24) == 0) {
        // The identifier ends at its zero byte; everything after that, to the end of the segment,
        // is the packet.
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(p, 0, n));
        if (zero) {
          Params.XMP_Info.assign(reinterpret_cast<const char*>(zero + 1), p + n - (zero + 1));
          haveXMP = true;
        }
      }
    }
  }
  return result;
}

const std::vector<uint8_t>& IEAdobeRGB1998Profile() {
  static std::once_flag once;
  static std::vector<uint8_t> profile;
  // Runs once even with several threads. If a step fails, the profile stays empty for all later
  // calls, so callers must expect an empty vector.
  std::call_once(once, [] {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    if (!gamma) return;
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves all three channels and is freed once; the profile keeps its own copy.
    cmsFreeToneCurve(gamma);
    if (!p) return;
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only asks for the size; the second writes the bytes.
    if (cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
      profile.resize(size);
      if (!cmsSaveProfileToMem(p, profile.data(), &size)) profile.clear();
    }
    cmsCloseProfile(p);
  });
  return profile;
}

bool IEReadEXIFThumbnail(const uint8_t* Data, size_t Size, TIEBitmap& Out) {
  // Offsets inside the block count from the TIFF header, so the six-byte prefix has to go before
  // anything is located.
  if (Size >= 6 && std::memcmp(Data, "Exif\0\0", 6) == 0) Data += 6, Size -= 6;
  if (Size < 8) return false;
  TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
  TIETIFFHeaderInfo h;
  if (!IEReadTIFFHeader(stream, 0, h)) return false;
  TIETIFFIFDReader ifd1;
  ifd1.Stream = &stream;
  ifd1.LittleEndian = h.LittleEndian;
  ifd1.IsBigTIFF = h.BigTIFF;
  int32_t count = 0;
  if (!ifd1.ReadIFD(1, h.FirstIFD, count)) return false;
  // A missing tag reads as -1, which the range check below rejects.
  const int64_t offset = ifd1.ReadInteger(513, 0, -1), length = ifd1.ReadInteger(514, 0, -1);
  if (offset <= 0 || length <= 0 || offset >= static_cast<int64_t>(Size) ||
      length > static_cast<int64_t>(Size) - offset)
    return false;
  // Local parameters and a local abort flag keep the thumbnail's decoding apart from the state of
  // the main picture.
  TIOParams params;
  params.GetMetaData = false;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEGenericJPEG> codec;
  TIEJPEGReadOptions options;
  options.ScanICC = false;
  options.ReadMetadata = false;
  ReadJPEGImage(Data + offset, static_cast<size_t>(length), nullptr, 0, Out, codec, options,
                progress, params);
  return !aborting && !Out.IsEmpty();
}
