// JPEG decoding around the codec. Markers and segment layout: ITU-T T.81
// (annex B); the JFIF density: JFIF 1.02; the Adobe segment and its inverted
// CMYK: Adobe Technical Note 5116; ICC profiles in APP2: ICC.1 annex B.4;
// XMP in APP1: Adobe's XMP storage-in-files rules; IPTC in APP13: the Photoshop
// image resource 0x0404 holding IPTC-IIM data sets.
#include "formats/jpeg/jpegreader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/colorconvert.h"
#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/parallel.h"
#include "common/settings.h"
#include "formats/common/shortread.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "formats/jpeg/jpegbands.h"
#include "formats/jpeg/jpegextended.h"
#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpegeighth.h"
#include "formats/jpeg/jpegmeta.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

constexpr int64_t kStartSearch = 150;
constexpr uint32_t kMarkerLimit = 65535;
constexpr int32_t kMaxScans = 1000;
// Scans may visit every block of the picture this many times over, plus a
// floor that leaves small pictures of many scans alone.
constexpr int64_t kScanPasses = 16;
constexpr int64_t kScanWorkFloor = int64_t{1} << 24;
constexpr const char* kTruncated = "the file is truncated";
// Below this many pixels a picture decodes in less time than the threads of
// a banded decode take to start.
constexpr double kBandsFrom = 1 << 20;

// A forward reader over a stream through a 64 KiB buffer, for the profile scan.
class TScanReader {
 public:
  explicit TScanReader(TIEStream& Stream) : fStream(Stream), fBuffer(65536) {}
  bool Byte(uint8_t& v) {
    if (fPos == fLen && !Fill()) return false;
    v = fBuffer[fPos++];
    return true;
  }
  bool U16BE(uint16_t& v) {
    uint8_t a = 0, b = 0;
    if (!Byte(a) || !Byte(b)) return false;
    v = static_cast<uint16_t>(a << 8 | b);
    return true;
  }
  bool Read(uint8_t* Out, size_t Count) {
    while (Count > 0) {
      if (fPos == fLen && !Fill()) return false;
      const size_t n = std::min(Count, fLen - fPos);
      std::memcpy(Out, fBuffer.data() + fPos, n);
      fPos += n, Out += n, Count -= n;
    }
    return true;
  }
  bool Skip(size_t Count) {
    while (Count > 0) {
      if (fPos == fLen && !Fill()) return false;
      const size_t n = std::min(Count, fLen - fPos);
      fPos += n, Count -= n;
    }
    return true;
  }

 private:
  bool Fill() {
    const int64_t n = fStream.Read(fBuffer.data(), static_cast<int64_t>(fBuffer.size()));
    fPos = 0;
    fLen = n > 0 ? static_cast<size_t>(n) : 0;
    return fLen > 0;
  }
  TIEStream& fStream;
  std::vector<uint8_t> fBuffer;
  size_t fPos = 0, fLen = 0;
};

// Bytes of entropy-coded data from Start (just past SOI) to the end of the
// stream: only what follows each scan header up to the next marker that is
// not a restart. Tables, comments and application segments code no block,
// so padding a file with them must not make it look able to fill a large
// picture. Counting stops at Enough: the data of a real photo reach it in
// their first few kilobytes, and the rest of the file would change nothing.
int64_t EntropyCodedBytes(TIEStream& Stream, int64_t Start, int64_t Enough) {
  if (!Stream.Seek(Start)) return 0;
  TScanReader r(Stream);
  int64_t total = 0;
  uint8_t b = 0;
  bool pending = false;  // b holds a marker code already read
  while (true) {
    if (!pending) {
      // Between segments: find the next marker, skipping fill bytes.
      do {
        if (!r.Byte(b)) return total;
      } while (b != 0xFF);
      do {
        if (!r.Byte(b)) return total;
      } while (b == 0xFF);
    }
    pending = false;
    if (b == 0xD9) return total;
    if (b == 0x00 || b == 0x01 || b == 0xD8 || (b >= 0xD0 && b <= 0xD7)) continue;
    uint16_t len = 0;
    if (!r.U16BE(len) || len < 2 || !r.Skip(len - 2u)) return total;
    if (b != 0xDA) continue;
    while (true) {
      if (!r.Byte(b)) return total;
      if (b != 0xFF) {
        if (++total >= Enough) return total;
        continue;
      }
      do {
        if (!r.Byte(b)) return total;
      } while (b == 0xFF);
      if (b == 0x00) {
        if (++total >= Enough) return total;  // a stuffed 0xFF data byte
      } else if (b < 0xD0 || b > 0xD7) {
        pending = true;
        break;
      }
    }
  }
}

bool IsSkippedSegment(uint8_t m) {
  return m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xE1) ||
         (m >= 0xE3 && m <= 0xFE);
}

// The stream from Start to its end, at most Limit bytes, into Data; the
// stream is left where it was. False (Data empty) where it holds more, or
// cannot be read, or there is no memory for the copy.
bool ReadToEnd(TIEStream& Stream, int64_t Start, int64_t Limit, std::vector<uint8_t>& Data) {
  Data.clear();
  const int64_t bytes = Stream.Size() - Start;
  if (bytes <= 0 || bytes > Limit) return false;
  const int64_t here = Stream.Position();
  bool ok = false;
  try {
    Data.resize(static_cast<size_t>(bytes));
    ok = Stream.Seek(Start) && Stream.Read(Data.data(), bytes) == bytes;
  } catch (const std::exception&) {
    ok = false;
  }
  Stream.Seek(here);
  if (!ok) std::vector<uint8_t>().swap(Data);
  return ok;
}

// The eighth-size picture from the DC scans of the file that starts at Start.
bool ReadEighthFromDC(TIEStream& Stream, int64_t Start, bool YCbCr, bool BGR,
                      TIEJPEGEighth& Out) {
  std::vector<uint8_t> data;
  std::string reason;
  const int64_t maxBlocks = IEGlobalSettings().MaxImageBytes / 2;
  return ReadToEnd(Stream, Start, (int64_t{1} << 31) - 1, data) &&
         IEDecodeJPEGEighth(data.data(), data.size(), YCbCr, BGR, maxBlocks, Out, reason);
}

// The banded decode of the file from Start, read whole for it. A file that
// cannot be read so is left to the usual decode.
TIEJPEGBandsResult ReadInBands(TIEStream& Stream, int64_t Start, double Pixels,
                               const TIEJPEGBandsOutput& Out,
                               const std::function<bool(double)>& KeepGoing) {
  // No JPEG of a real picture holds more than a few bytes a pixel; a stream
  // with much more after it is read as it comes.
  std::vector<uint8_t> file;
  if (!ReadToEnd(Stream, Start, static_cast<int64_t>(Pixels * 4) + (int64_t{1} << 20), file))
    return TIEJPEGBandsResult::NotTaken;
  return IEDecodeJPEGInBands(file, Out, IEParallelThreads(), KeepGoing);
}

// The scale denominator for JPEG_Scale.
int32_t ScaleDenominator(const TIOParams& Params, int32_t W, int32_t H) {
  switch (Params.JPEG_Scale) {
    case ioJPEG_HALF:
      return 2;
    case ioJPEG_QUARTER:
      return 4;
    case ioJPEG_EIGHTH:
      return 8;
    case ioJPEG_AUTOCALC: {
      const int32_t tw = Params.LoadToWidth, th = Params.LoadToHeight;
      if (tw <= 0 || th <= 0 || W <= 0 || H <= 0) return 1;
      const double r = std::min(static_cast<double>(tw) / W, static_cast<double>(th) / H);
      const int64_t fw = std::max<int64_t>(1, std::min<int64_t>(tw, std::llround(W * r)));
      const int64_t fh = std::max<int64_t>(1, std::min<int64_t>(th, std::llround(H * r)));
      for (int32_t d : {8, 4, 2})
        if (W / d >= fw && H / d >= fh) return d;
      return 1;
    }
    default:
      return 1;
  }
}

// How the rows come from the codec and go into the buffer, decided once.
enum class TRowMode {
  Direct,         // the codec writes the buffer's row as it stands
  CMYKNative,     // CMYK into ieCMYK, inverted in place when stored the other way
  CMYKToRGB,      // CMYK through the work row to blue, green, red
  Managed,        // blue, green, red through the work row and the colour engine
  FirstComponent  // an unknown colour space: its first component as gray
};

void InvertBytes(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

struct TReadState {
  TIEStream& Stream;
  TIEStream* TablesStream;
  TIEBitmap& Bitmap;
  std::unique_ptr<TIEGenericJPEG>& Codec;
  const TIEJPEGReadOptions& Options;
  TProgressRec& Progress;
  TIOParams& Params;
  bool& Aborting;
  bool WantThumbnail = false;  // the EXIF thumbnail pass
};

// A codec failure: the reason is libjpeg's, unless the data simply ran out.
void AbortWithCodecError(TReadState& s, const EIEJpegException& e) {
  if (s.Codec && s.Codec->Decomp_InputEnded())
    IEAbortRead(s.Progress, kTruncated);
  else
    IEAbortRead(s.Progress, e.what());
}

int32_t ReadImage(TReadState& s) {
  TIEJPEGReadOptions opt = s.Options;
  TIOParams& params = s.Params;
  TProgressRec& progress = s.Progress;

  if (IEGlobalSettings().ActiveJPEGEngine == ieenNone) {
    IEAbortRead(progress, "JPEG decoding is turned off");
    return 0;
  }

  params.JPEG_WarningTot = 0;
  params.JPEG_WarningCode = 0;
  const int64_t start = FindJPEGStart(s.Stream);
  if (start < 0) {
    IEAbortRead(progress, "not a JPEG file");
    return 0;
  }
  s.Stream.Seek(start);
  if (opt.ScanICC) ReadJPEGICCProfile(s.Stream, params);

  if (!s.Codec) s.Codec = IECreateNativeJPEG();
  TIEGenericJPEG& codec = *s.Codec;
  codec.Decomp_AllocDecompStruct();
  codec.CreateErrorManager(&s.Aborting);
  codec.Decomp_SetErrorManager();
  try {
    codec.Decomp_CreateDecompress();
    // A codec handed back after a failed picture may be in the middle of one.
    codec.Decomp_Abort();
    if (s.TablesStream && s.TablesStream != &s.Stream && !opt.ParamsOnly) {
      codec.Decomp_SetupReadStream(*s.TablesStream, &s.Aborting);
      codec.Decomp_ReadHeader(false);
    }
  } catch (const EIEJpegException& e) {
    IEAbortRead(progress, e.what());
    return 0;
  }
  if (s.Aborting) return 0;
  codec.Decomp_SetupReadStream(s.Stream, &s.Aborting);

  try {
    codec.Decomp_SaveMarkers(0xFE, kMarkerLimit);
    for (int32_t m = 0xE0; m <= 0xEF; ++m) codec.Decomp_SaveMarkers(m, kMarkerLimit);
    codec.Decomp_ReadHeader(true);
  } catch (const EIEJpegException& e) {
    AbortWithCodecError(s, e);
    return 0;
  }
  if (s.Aborting) {
    IEAbortRead(progress, codec.Decomp_InputEnded() ? kTruncated : "not a JPEG file");
    return 0;
  }

  // Resolution from the JFIF density; 1 x 1 (also what a file without JFIF
  // reads as) says nothing, and the EXIF resolution may then stand in.
  int32_t dpiX = -1, dpiY = -1;
  switch (codec.Decomp_GetDensityUnit()) {
    case 0:
    case 1:
      dpiX = codec.Decomp_GetXDensity();
      dpiY = codec.Decomp_GetYDensity();
      break;
    case 2:
      dpiX = static_cast<int32_t>(std::trunc(codec.Decomp_GetXDensity() * 2.54));
      dpiY = static_cast<int32_t>(std::trunc(codec.Decomp_GetYDensity() * 2.54));
      break;
    default:
      break;
  }

  params.JPEG_MarkerList.clear();
  bool firstApp0 = true;
  for (TIEJpegMarkerHandle m = codec.Decomp_GetMarkerList(); m; m = codec.GetMarkerNext(m)) {
    const int32_t id = codec.GetMarkerID(m);
    if (id == 0xE0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    TIEJPEGMarker marker;
    marker.Kind = static_cast<uint8_t>(id);
    const uint8_t* data = codec.GetMarkerData(m);
    marker.Data.assign(data, data + codec.GetMarkerLength(m));
    params.JPEG_MarkerList.push_back(std::move(marker));
  }

  bool applyOrientation = false;
  bool exifDpi = false;
  if (opt.ReadMetadata && params.GetMetaData) {
    const TIEJPEGMetadataResult meta = IEReadJPEGMarkerMetadata(params, s.WantThumbnail);
    if (meta.FoundEXIF) {
      exifDpi = dpiX == 1 && dpiY == 1;
      if (params.JPEG_EnableAdjustOrientation && !opt.ParamsOnly) applyOrientation = true;
    }
  }
  if (exifDpi) {
    // The EXIF reader keeps its resolution per inch already, whatever the unit.
    // A file may claim any resolution; an absurd one is no reason to fail.
    auto whole = [](double v) {
      return !(v > 0) ? 0 : v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
    };
    dpiX = whole(params.EXIF_XResolution());
    dpiY = whole(params.EXIF_YResolution());
  }
  // Values below 2 (no density at all) become the default resolution.
  if (dpiX != -1 || dpiY != -1) params.UpdateDpi(dpiX, dpiY);

  // EXIF's interoperability index "R03" names Adobe RGB (1998) for a file
  // that embeds no profile of its own.
  const TIEEXIFInteroperabilityIndexUsage interop =
      IEGlobalSettings().EXIFInteroperabilityIndexUsage;
  if (params.EXIF_InteropIndex == "R03" && !params.InputICCProfile && interop != ieiiNone) {
    const std::vector<uint8_t>& adobe = IEAdobeRGB1998Profile();
    if (!adobe.empty()) {
      params.InputICCProfile = std::make_unique<TIEICC>();
      params.InputICCProfile->Raw = adobe;
    }
  }

  const bool cms = params.InputICCProfile && !params.InputICCProfile->Raw.empty() &&
                   IEGlobalSettings().EnableCMS;

  params.SetImageCount(1);
  params.BitsPerSample = 8;
  const int32_t jcs = codec.Decomp_GetJpegColorSpace();
  int32_t outSpace = jcs;
  switch (jcs) {
    case iejcsGrayscale:
      params.JPEG_ColorSpace = ioJPEG_GRAYLEV;
      params.SamplesPerPixel = 1;
      // The codec spreads gray over three channels itself when asked.
      outSpace = opt.NativePixelFormat ? iejcsGrayscale : iejcsBGR;
      break;
    case iejcsRGB:
      params.JPEG_ColorSpace = ioJPEG_RGB;
      params.SamplesPerPixel = 3;
      outSpace = iejcsBGR;
      break;
    case iejcsYCbCr:
      params.JPEG_ColorSpace = ioJPEG_YCbCr;
      params.SamplesPerPixel = 3;
      outSpace = opt.RawColor ? iejcsYCbCr : iejcsBGR;
      break;
    case iejcsCMYK:
    case iejcsYCCK:
      params.JPEG_ColorSpace = jcs == iejcsCMYK ? ioJPEG_CMYK : ioJPEG_YCbCrK;
      params.SamplesPerPixel = 4;
      outSpace = iejcsCMYK;
      break;
    default:
      params.SamplesPerPixel = codec.Decomp_GetNumComponents();
      outSpace = iejcsUnknown;
      break;
  }
  codec.Decomp_SetOutColorSpace(outSpace);
  const int32_t dctMethod = params.JPEG_DCTMethod == ioJPEG_IFAST   ? iejdctIFast
                            : params.JPEG_DCTMethod == ioJPEG_FLOAT ? iejdctFloat
                                                                    : iejdctISlow;
  codec.Decomp_SetDCTMethod(dctMethod);
  params.FreeColorMap();
  params.JPEG_Progressive = codec.Decomp_GetProgressiveMode();
  const int32_t imgW = codec.Decomp_GetImageWidth(), imgH = codec.Decomp_GetImageHeight();
  params.OriginalWidth = imgW;
  params.OriginalHeight = imgH;

  const int32_t d = ScaleDenominator(params, imgW, imgH);
  codec.Decomp_SetScale(1, static_cast<uint32_t>(d));
  params.JPEG_Scale_Used = d;

  if (opt.ParamsOnly) {
    params.Width = imgW;
    params.Height = imgH;
    params.JPEG_WarningTot = codec.GetNumWarnings();
    params.JPEG_WarningCode = params.JPEG_WarningTot ? codec.GetErrMsgCode() : 0;
    return 0;
  }

  try {
    codec.Decomp_CalcOutputDimensions();
  } catch (const EIEJpegException& e) {
    AbortWithCodecError(s, e);
    return 0;
  }
  const int32_t outW = codec.Decomp_GetOutputWidth(), outH = codec.Decomp_GetOutputHeight();
  const int32_t comps = codec.Decomp_GetOutputComponents();

  // The pixel format and how each row gets there.
  TIEPixelFormat pf = ie24RGB;
  TRowMode mode = TRowMode::Direct;
  // CMYK is taken as Adobe's writers store it (255 = no ink, as ieCMYK keeps
  // it), with or without their segment: other decoders read files without
  // it the same way, and so the same file looks the same everywhere. The
  // caller may know better.
  const bool invertCMYK = opt.InvertCMYK;
  const TIEColorTransform* cmykProfile = nullptr;
  switch (outSpace) {
    case iejcsGrayscale:
      pf = ie8g;
      break;
    case iejcsBGR:
      if (cms && (jcs == iejcsRGB || jcs == iejcsYCbCr)) mode = TRowMode::Managed;
      break;
    case iejcsCMYK:
      if (opt.NativePixelFormat) {
        pf = ieCMYK;
        mode = TRowMode::CMYKNative;
      } else {
        mode = TRowMode::CMYKToRGB;
        // The file's own CMYK profile, when it has one, says what its inks look like.
        if (params.InputICCProfile) cmykProfile = params.InputICCProfile->CMYKToSRGBTransform();
      }
      break;
    case iejcsUnknown:
      pf = opt.NativePixelFormat ? ie8g : ie24RGB;
      mode = TRowMode::FirstComponent;
      break;
    default:  // YCbCr as stored
      break;
  }

  // The allocation bound, before the codec allocates anything of the
  // picture's size: how much can this much data fill at most? Counting the
  // entropy-coded bytes means a pass over the file, spent only where the
  // bound can matter.
  const double imgPixels = static_cast<double>(imgW) * imgH;
  const int64_t bufferBytes = IEImageBufferBytes(outW, outH, pf);
  // The codec's own buffers: a multi-scan file keeps every coefficient of the
  // whole picture (two bytes each), whatever the output scale.
  const double coefBytes = imgPixels * std::max(comps, 1) * 2;
  const auto& g = IEGlobalSettings();
  const bool multiScan = codec.Decomp_HasMultipleScans();
  double share = 1.0;
  if (bufferBytes > g.PlausibleImageBytes ||
      (multiScan && coefBytes > static_cast<double>(g.PlausibleImageBytes))) {
    // Each coded bit can reach at most the pixels of one block.
    const double pixelsPerByte = 8 * codec.Decomp_PixelsPerBlock();
    const double enough = std::ceil(std::max(imgPixels, 1.0) / pixelsPerByte);
    const int64_t here = s.Stream.Position();
    const int64_t coded = EntropyCodedBytes(
        s.Stream, start + 2, enough < 9e18 ? static_cast<int64_t>(enough) : INT64_MAX);
    s.Stream.Seek(here);
    share = std::min(1.0, static_cast<double>(coded) * pixelsPerByte / std::max(imgPixels, 1.0));
  }
  const int64_t fillable = bufferBytes < 0 ? -1 : static_cast<int64_t>(bufferBytes * share);
  if (!IECheckImageAllocation(outW, outH, pf, fillable) ||
      (multiScan && (coefBytes > static_cast<double>(g.MaxImageBytes) ||
                     (coefBytes > static_cast<double>(g.PlausibleImageBytes) && share < 0.25)))) {
    IEAbortRead(progress, "the picture is larger than this viewer allows");
    return 0;
  }
  codec.Decomp_SetMaxMemory(static_cast<int64_t>(std::min(coefBytes * 1.5, 1e15)) +
                            (int64_t{64} << 20) + static_cast<int64_t>(outW) * comps * 64);
  codec.Decomp_SetMaxScans(kMaxScans);
  // Real progressive files visit each block in a handful of scans.
  codec.Decomp_SetMaxScanWork(kScanPasses * codec.Decomp_TotalBlocks() + kScanWorkFloor);

  // At an eighth of its size a progressive picture is its DC terms alone:
  // read from those scans, it needs neither the library's buffer of every
  // coefficient nor the other scans. A file that path does not cover goes
  // to the library.
  TIEJPEGEighth eighth;
  const bool fromDC = d == 8 && multiScan && codec.Decomp_GetProgressiveMode() &&
                      (mode == TRowMode::Direct || mode == TRowMode::Managed) &&
                      (outSpace == iejcsBGR || outSpace == iejcsGrayscale) &&
                      (jcs == iejcsYCbCr || jcs == iejcsGrayscale || jcs == iejcsRGB) &&
                      ReadEighthFromDC(s.Stream, start, jcs == iejcsYCbCr, outSpace == iejcsBGR,
                                       eighth) &&
                      eighth.Width == outW && eighth.Height == outH &&
                      eighth.Channels == (pf == ie8g ? 1 : 3);
  if (!fromDC) {
    try {
      codec.Decomp_StartDecompress();
    } catch (const EIEJpegException& e) {
      AbortWithCodecError(s, e);
      return 0;
    }
  }
  params.Width = outW;
  params.Height = outH;

  if (!s.Bitmap.Allocate(outW, outH, pf, -1)) {
    IEAbortRead(progress, "not enough memory");
    return 0;
  }
  // A buffer of the same size is reused as it stands, with the profile of the
  // picture it held.
  s.Bitmap.SetColorProfile(nullptr);
  std::vector<uint8_t> work;
  if (mode != TRowMode::Direct && mode != TRowMode::CMYKNative)
    work.resize(static_cast<size_t>(outW) * std::max(comps, 4));
  const int32_t maxRows = opt.MaxRows < 0 ? outH : std::min(opt.MaxRows, outH);
  progress.per1 = 100.0 / std::max(outH, 1);
  int32_t lastPer = -1;
  // The rows as one block (row 0 at either end), which the decoders below
  // may write in any order.
  uint8_t* const first = outH > 0 ? s.Bitmap.GetScanline(0) : nullptr;
  uint8_t* const last = outH > 0 ? s.Bitmap.GetScanline(outH - 1) : nullptr;
  const int64_t rowStep = first > last ? -s.Bitmap.RowLen() : s.Bitmap.RowLen();
  const bool oneBlock = s.Bitmap.Location() == ieMemory && first && last &&
                        last - first == rowStep * (outH - 1);
  // The built-in colour routine keeps its transforms per thread; one the
  // caller installed may not be safe on several.
  const bool builtInColour = IEGlobalSettings().ConvertColorFunction == IEDefaultConvertColor;
  // A large picture of one scan decodes in bands on several threads, a
  // profile to apply through the built-in colour routine in each band. The
  // rows come as the library's own, so only the rows' mode and the whole
  // picture wanted matter.
  const bool bandsMayHelp = opt.InBands && !fromDC && !multiScan && !s.TablesStream &&
                            (mode == TRowMode::Direct || (mode == TRowMode::Managed && builtInColour)) &&
                            maxRows == outH && (outSpace == iejcsBGR || outSpace == iejcsGrayscale) &&
                            (jcs == iejcsYCbCr || jcs == iejcsRGB || jcs == iejcsGrayscale) &&
                            imgPixels >= kBandsFrom && IEParallelThreads() > 1;
  TIEJPEGBandsResult bands = TIEJPEGBandsResult::NotTaken;
  if (bandsMayHelp && oneBlock && outH > 1) {
    TIEJPEGBandsOutput out;
    out.Row0 = first;
    out.RowStep = rowStep;
    out.Width = outW;
    out.Height = outH;
    out.Gray = outSpace == iejcsGrayscale;
    out.ScaleDenominator = static_cast<uint32_t>(d);
    out.DCTMethod = dctMethod;
    out.ColorSpace = jcs;
    const std::function<void(const uint8_t*, uint8_t*)> convert = [&](const uint8_t* From,
                                                                      uint8_t* To) {
      IEConvertColor(const_cast<uint8_t*>(From), iecmsBGR, To, &params, outW, iecmsBGR);
    };
    if (mode == TRowMode::Managed) out.Convert = &convert;
    bands = ReadInBands(s.Stream, start, imgPixels, out, [&](double Done) {
      return IEProgress(progress, static_cast<int32_t>(Done * 100), lastPer);
    });
  }
  const bool inBands = bands != TIEJPEGBandsResult::NotTaken;
  // Rows the decoder fills whole, one after another: their pages are asked
  // for ahead of it, in the order rows come.
  std::optional<TIEPagesAhead> ahead;
  if (!inBands && oneBlock && maxRows == outH)
    ahead.emplace(std::min(first, last), static_cast<size_t>(s.Bitmap.RowLen()) * outH,
                  first > last);

  int32_t rows = bands == TIEJPEGBandsResult::Done ? outH : 0;
  bool managedApplied = false;
  // The profile is spent only where the built-in routine really made a
  // transform of it (a profile the colour engine rejects leaves the rows as
  // they were); a routine installed by the caller may do anything, so the
  // profile stays with the picture then.
  const bool managedTransform = mode == TRowMode::Managed && builtInColour &&
                                IEConvertColorIsManaged(&params, iecmsBGR, iecmsBGR);
  if (bands == TIEJPEGBandsResult::Done) managedApplied = managedTransform;
  try {
    while (!inBands && (fromDC ? rows : codec.Decomp_GetOutputScanline()) < outH &&
           rows < maxRows && !s.Aborting) {
      uint8_t* row = s.Bitmap.GetScanline(rows);
      if (!row) break;
      uint8_t* target =
          (mode == TRowMode::Direct || mode == TRowMode::CMYKNative) ? row : work.data();
      if (fromDC) {
        const size_t n = static_cast<size_t>(outW) * static_cast<size_t>(eighth.Channels);
        std::memcpy(target, eighth.Pixels.data() + n * static_cast<size_t>(rows), n);
      } else if (codec.Decomp_ReadScanlines(&target, 1) != 1) {
        break;
      }
      switch (mode) {
        case TRowMode::Direct:
          break;
        case TRowMode::CMYKNative:
          if (invertCMYK) InvertBytes(row, static_cast<size_t>(outW) * 4);
          break;
        case TRowMode::CMYKToRGB:
          if (invertCMYK) InvertBytes(work.data(), static_cast<size_t>(outW) * 4);
          if (cmykProfile)
            cmykProfile->Apply(work.data(), row, static_cast<uint32_t>(outW));
          else
            IEConvertColor(work.data(), iecmsCMYK, row, &params, outW, iecmsBGR);
          break;
        case TRowMode::Managed:
          IEConvertColor(work.data(), iecmsBGR, row, &params, outW, iecmsBGR);
          managedApplied = managedTransform;
          break;
        case TRowMode::FirstComponent:
          for (int32_t x = 0; x < outW; ++x) {
            const uint8_t v = work[static_cast<size_t>(x) * comps];
            if (pf == ie8g)
              row[x] = v;
            else
              row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
          }
          break;
      }
      ++rows;
      if (!IEProgress(progress, static_cast<int32_t>(rows * progress.per1), lastPer)) break;
    }
  } catch (const EIEJpegException& e) {
    AbortWithCodecError(s, e);
  }
  IEFinishShortRead(
      s.Bitmap, rows, outH, true,
      rows < maxRows && !s.Aborting
          ? (codec.Decomp_InputEnded() ? kTruncated : "the JPEG data is damaged")
          : nullptr,
      progress);

  // A profile the pixels went through is spent; otherwise it travels with the
  // picture for the display to apply.
  const bool profileApplied = cmykProfile != nullptr || managedApplied;
  if (opt.ApplyICC && profileApplied) {
    params.InputICCProfile->Applied = true;
    std::erase_if(params.JPEG_MarkerList, [](const TIEJPEGMarker& m) { return m.Kind == 0xE2; });
    if (interop == ieiiApplyAndReset) {
      params.EXIF_InteropIndex.clear();
      params.EXIF_InteropVersion.clear();
    }
  } else if (params.InputICCProfile) {
    s.Bitmap.SetColorProfile(std::make_unique<TIEICC>(*params.InputICCProfile));
  }

  if (!s.Aborting && !fromDC && !inBands) {
    codec.DisableAbortings();
    try {
      codec.Decomp_FinishDecompress();
    } catch (const EIEJpegException&) {
      // Whatever follows the last scan (data appended after the picture, a
      // damaged end marker) takes nothing from a picture already complete.
    }
    if (codec.Decomp_InputCutShort()) IEAbortRead(progress, kTruncated);
  }

  params.JPEG_WarningTot = codec.GetNumWarnings();
  params.JPEG_WarningCode = params.JPEG_WarningTot ? codec.GetErrMsgCode() : 0;

  if (applyOrientation) {
    ApplyEXIFOrientation(s.Bitmap, params.EXIF_Orientation());
    params.SetEXIF_Orientation(1);
    params.Width = s.Bitmap.Width();
    params.Height = s.Bitmap.Height();
  }
  return rows;
}

// The EXIF thumbnail in place of the picture; without one, a picture of
// thumbnail size decoded at a reduced scale.
int32_t ReadThumbnail(TReadState& s) {
  TIOParams& params = s.Params;
  const int64_t at = s.Stream.Position();
  params.EXIF_Bitmap.reset();
  params.SetJPEG_GetExifThumbnail(false);
  TIEJPEGReadOptions headerOnly = s.Options;
  headerOnly.ParamsOnly = true;
  headerOnly.ReadMetadata = true;
  TReadState pass{s.Stream,   s.TablesStream, s.Bitmap,   s.Codec, headerOnly,
                  s.Progress, params,         s.Aborting, true};
  ReadImage(pass);
  s.Stream.Seek(at);
  params.SetJPEG_GetExifThumbnail(true);
  if (s.Aborting) return 0;
  if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
    s.Bitmap.Assign(params.EXIF_Bitmap.get());
    return s.Bitmap.Height();
  }
  int32_t rows = 0;
  if (params.JPEG_Scale == ioJPEG_FULLSIZE) {
    const int32_t tw = params.LoadToWidth, th = params.LoadToHeight;
    params.LoadToWidth = params.LoadToHeight = 300;
    params.JPEG_Scale = ioJPEG_AUTOCALC;
    params.SetJPEG_GetExifThumbnail(false);
    rows = ReadImage(s);
    params.SetJPEG_GetExifThumbnail(true);
    params.JPEG_Scale = ioJPEG_FULLSIZE;
    params.LoadToWidth = tw;
    params.LoadToHeight = th;
    return rows;
  }
  params.SetJPEG_GetExifThumbnail(false);
  rows = ReadImage(s);
  params.SetJPEG_GetExifThumbnail(true);
  return rows;
}

}  // namespace

int64_t FindJPEGStart(TIEStream& Stream) {
  const int64_t from = Stream.Position();
  uint8_t buf[kStartSearch + 2] = {};
  const int64_t got = Stream.Read(buf, sizeof buf);
  Stream.Seek(from);
  for (int64_t i = 0; i + 3 <= got && i < kStartSearch; ++i)
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) return from + i;
  return -1;
}

void ReadJPEGICCProfile(TIEStream& Stream, TIOParams& Params) {
  const int64_t from = Stream.Position();
  TScanReader r(Stream);
  std::array<std::vector<uint8_t>, 256> chunks;
  std::array<bool, 256> present{};
  int32_t count = 0, found = 0;
  std::vector<uint8_t> seg;
  static const uint8_t kTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  uint8_t b = 0;
  bool scanning = r.Byte(b);
  while (scanning) {
    if (b != 0xFF) {
      scanning = r.Byte(b);
      continue;
    }
    uint8_t m = 0;
    if (!r.Byte(m)) break;
    if (m == 0xFF) {  // fill bytes: the last 0xFF starts the marker
      b = m;
      continue;
    }
    if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8)) {
      scanning = r.Byte(b);
      continue;
    }
    uint16_t len = 0;
    if (m == 0xE2) {
      if (!r.U16BE(len) || len < 2) break;
      seg.resize(len - 2u);
      if (!r.Read(seg.data(), seg.size())) break;
      if (seg.size() >= 14 && std::memcmp(seg.data(), kTag, sizeof kTag) == 0) {
        const uint8_t seq = seg[12];
        if (seq >= 1 && !present[seq]) {
          present[seq] = true;
          chunks[seq].assign(seg.begin() + 14, seg.end());
          ++found;
          count = seg[13];
        }
        if (count > 0 && found >= count) break;
      }
      scanning = r.Byte(b);
    } else if (IsSkippedSegment(m)) {
      if (!r.U16BE(len) || len < 2 || !r.Skip(len - 2u)) break;
      scanning = r.Byte(b);
    } else {
      break;  // a frame header or the end of the image: no profile comes after
    }
  }
  Stream.Seek(from);
  if (found == 0 || count == 0) return;
  // A profile with a chunk missing would be garbage; leave it out.
  std::vector<uint8_t> raw;
  for (int32_t i = 1; i <= count; ++i) {
    if (!present[i]) return;
    raw.insert(raw.end(), chunks[i].begin(), chunks[i].end());
  }
  if (raw.empty()) return;
  Params.InputICCProfile = std::make_unique<TIEICC>();
  Params.InputICCProfile->Raw = std::move(raw);
}

int32_t ReadJPEGImage(TIEStream& Stream, TIEStream* TablesStream, TIEBitmap& Bitmap,
                      std::unique_ptr<TIEGenericJPEG>& Codec, const TIEJPEGReadOptions& Options,
                      TProgressRec& Progress, TIOParams& Params) {
  bool localAbort = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  if (!Progress.Aborting) Progress.Aborting = &localAbort;
  TReadState s{Stream, TablesStream, Bitmap, Codec, Options, Progress, Params, aborting};
  int32_t rows = 0;
  try {
    rows = Params.JPEG_GetExifThumbnail() && !Options.ParamsOnly ? ReadThumbnail(s) : ReadImage(s);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const EIEJpegException& e) {
    AbortWithCodecError(s, e);
  } catch (const std::exception& e) {
    // A stream that fails to read, say: the load fails, the caller goes on.
    IEAbortRead(Progress, e.what());
  }
  if (Codec) Codec->DisableAbortings();
  if (!Options.KeepCodec) Codec.reset();
  if (Progress.Aborting == &localAbort) Progress.Aborting = nullptr;
  return rows;
}

int32_t ReadJPEGImage(const uint8_t* Data, size_t Size, const uint8_t* Tables, size_t TablesSize,
                      TIEBitmap& Bitmap, std::unique_ptr<TIEGenericJPEG>& Codec,
                      const TIEJPEGReadOptions& Options, TProgressRec& Progress,
                      TIOParams& Params) {
  TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
  TIEMemoryStream tables(Tables, static_cast<int64_t>(Tables ? TablesSize : 0));
  return ReadJPEGImage(stream, Tables && TablesSize ? &tables : nullptr, Bitmap, Codec, Options,
                       Progress, Params);
}

void IELoadJPEG(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  // A JPEG embedded in a stream of other data may come after a 12-byte
  // header: "JFIF", a zero byte, three unused bytes and the data's length.
  const int64_t at = Stream.Position();
  uint8_t header[12] = {};
  int64_t end = -1;
  if (Stream.Read(header, 12) == 12 && std::memcmp(header, "JFIF", 5) == 0)
    end = at + 12 + IELoadU32LE(header + 8);
  else
    Stream.Seek(at);

  // Lossless and 12-bit files go to the decoders the library lacks.
  if (!IELoadJPEGBeyondLibrary(Stream, Bitmap, Params, Progress)) {
    std::unique_ptr<TIEGenericJPEG> codec;
    TIEJPEGReadOptions options;
    options.NativePixelFormat = Params.NativePixelFormat;
    ReadJPEGImage(Stream, nullptr, Bitmap, codec, options, Progress, Params);
  }
  if (end >= 0) Stream.Seek(std::min(end, Stream.Size()));
}
