#include "formats/jpeg/jpeg12.h"
#include "common/codecmodule.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/dcmjpeg/djutils.h>
#include <dcmtk/oflog/oflog.h>

#include <mutex>
#include <new>

IE_MODULE_ENTRY bool IEModuleDecodeJPEG12(const uint8_t* Data, size_t Size, int64_t MaxSamples, bool ForceYCbCr,
                    TIEJPEG12Image& Out, std::string& Reason) {
  TIEJPEGFrameHeader fh;
  if (!IEFindJPEGFrameHeader(Data, Size, fh) || fh.Lossless() || fh.Arithmetic()) {
    Reason = "the data is not a Huffman-coded DCT JPEG";
    return false;
  }
  // The 12-bit build reads 12-bit streams only.
  if (fh.Precision != 12 || fh.Width < 1 || fh.Height < 1 ||
      (fh.Components != 1 && fh.Components != 3)) {
    Reason = "this JPEG sample layout is not supported";
    return false;
  }
  // The frame header sets the buffer, and the decoder is told its size, so
  // a stream that lies about its size fails instead of writing past it.
  const int64_t samples = int64_t{fh.Width} * fh.Height * fh.Components;
  if (samples > MaxSamples || samples * 2 > UINT32_MAX) {
    Reason = "the picture is larger than this viewer allows";
    return false;
  }
  try {
    Out.Samples.assign(static_cast<size_t>(samples), 0);
  } catch (const std::bad_alloc&) {
    Reason = "not enough memory";
    return false;
  }
  // The toolkit logs warnings about damaged data to the terminal; a reader
  // reports through its result and nothing else.
  static std::once_flag quiet;
  std::call_once(quiet, [] { OFLog::configure(OFLogger::OFF_LOG_LEVEL); });
  const DJCodecParameter cp(ECC_lossyYCbCr, ForceYCbCr ? EDC_photometricInterpretation : EDC_guess,
                            EUC_never, EPC_colorByPixel);
  DJDecompressIJG12Bit dec(cp, ForceYCbCr);
  OFCondition c = dec.init();
  if (c.good())
    c = dec.decode(const_cast<Uint8*>(Data), static_cast<Uint32>(Size),
                   reinterpret_cast<Uint8*>(Out.Samples.data()), static_cast<Uint32>(samples * 2),
                   OFFalse);
  if (c.bad()) {
    Reason = std::string("the 12-bit JPEG data is damaged (") + c.text() + ")";
    return false;
  }
  Out.Width = fh.Width;
  Out.Height = fh.Height;
  Out.Components = fh.Components;
  Out.Precision = fh.Precision;
  Out.RGB = fh.Components == 3 && dec.getDecompressedColorModel() != EPI_YBR_Full;
  return true;
}
