// The frame header scan is the core's; the 12-bit decoder is in the decoder
// module "jpeg12" with the toolkit's IJG build, loaded on the first such file.
#include "formats/jpeg/jpeg12.h"
#include "common/codecmodule.h"

bool IEFindJPEGFrameHeader(const uint8_t* Data, size_t Size, TIEJPEGFrameHeader& Out) {
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 4 <= Size) {
    if (Data[i] != 0xFF) return false;
    const uint8_t m = Data[i + 1];
    if (m == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    const size_t len = (size_t{Data[i + 2]} << 8) | Data[i + 3];
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (len < 8 || i + 2 + len > Size) return false;
      const uint8_t* p = Data + i + 4;
      Out.Marker = m;
      Out.Precision = p[0];
      Out.Height = (p[1] << 8) | p[2];
      Out.Width = (p[3] << 8) | p[4];
      Out.Components = p[5];
      return true;
    }
    if (m == 0xD9 || m == 0xDA || len < 2) return false;
    i += 2 + len;
  }
  return false;
}

bool IEDecodeJPEG12(const uint8_t* Data, size_t Size, int64_t MaxSamples, bool ForceYCbCr,
                    TIEJPEG12Image& Out, std::string& Reason) {
  using F = bool(const uint8_t*, size_t, int64_t, bool, TIEJPEG12Image&, std::string&);
  static const TIEModuleEntry<F> entry("jpeg12", "IEModuleDecodeJPEG12");
  return IECallModuleOrFail(entry, Reason, Data, Size, MaxSamples, ForceYCbCr, Out);
}
