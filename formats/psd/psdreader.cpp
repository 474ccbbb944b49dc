// Photoshop document decoding. Layout of the header, the four sections and the
// image resources: Adobe's Photoshop file format documentation (big-endian
// throughout; PSB widens the layer section length and the RLE row counts).
#include "formats/psd/psdreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/common/bytereader.h"
#include "common/checkedmath.h"
#include "formats/common/imagelimits.h"
#include "formats/common/packbits.h"
#include "formats/tiff/tiffifd.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

enum TPSDMode : uint16_t {
  kBitmap = 0,
  kGray = 1,
  kIndexed = 2,
  kRGB = 3,
  kCMYK = 4,
  kMultichannel = 7,
  kDuotone = 8,
  kLab = 9,
};

struct TPSDHeader {
  uint16_t Version = 0;
  uint16_t Channels = 0;
  uint32_t Height = 0;
  uint32_t Width = 0;
  uint16_t Depth = 0;
  uint16_t Mode = 0;
};

// How the stored channels of one mode and depth land in the buffer, decided
// once before any row is decoded.
struct TLayout {
  TIEPixelFormat Format = ieNull;
  int ColorChannels = 0;  // channels that fill the buffer itself
  int Offsets[4] = {};    // sample index of each colour channel within a pixel
  bool LabOffset = false;  // a and b are stored with 128 added
  bool HighByte = false;   // 16-bit samples kept as their high byte
};

inline uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t BE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool ReadU64BE(TIEByteReader& r, uint64_t& v) {
  uint32_t hi, lo;
  if (!r.U32BE(hi) || !r.U32BE(lo)) return false;
  v = (static_cast<uint64_t>(hi) << 32) | lo;
  return true;
}

bool ChooseLayout(const TPSDHeader& h, TLayout& L) {
  const bool d8 = h.Depth == 8, d16 = h.Depth == 16;
  switch (h.Mode) {
    case kBitmap:
      if (h.Depth != 1) return false;
      L.Format = ie1g;
      L.ColorChannels = 1;
      return true;
    case kGray:
    case kMultichannel:
    case kDuotone:
      if (!d8 && !d16 && !(h.Depth == 32 && h.Mode == kGray)) return false;
      L.Format = d8 ? ie8g : ie16g;
      L.ColorChannels = 1;
      return true;
    case kIndexed:
      if (!d8) return false;
      L.Format = ie8p;
      L.ColorChannels = 1;
      return true;
    case kRGB:
      if (!d8 && !d16 && h.Depth != 32) return false;
      L.Format = d8 ? ie24RGB : ie48RGB;
      L.ColorChannels = 3;
      // ie24RGB stores blue, green, red; ie48RGB red, green, blue.
      if (d8) {
        L.Offsets[0] = 2, L.Offsets[1] = 1, L.Offsets[2] = 0;
      } else {
        L.Offsets[0] = 0, L.Offsets[1] = 1, L.Offsets[2] = 2;
      }
      return true;
    case kCMYK:
      if (!d8 && !d16) return false;
      L.Format = ieCMYK;
      L.ColorChannels = 4;
      L.Offsets[0] = 0, L.Offsets[1] = 1, L.Offsets[2] = 2, L.Offsets[3] = 3;
      L.HighByte = d16;
      return true;
    case kLab:
      if (!d8 && !d16) return false;
      L.Format = ieCIELab;
      L.ColorChannels = 3;
      L.Offsets[0] = 0, L.Offsets[1] = 1, L.Offsets[2] = 2;
      L.LabOffset = true;
      L.HighByte = d16;
      return true;
    default:
      return false;
  }
}

// A 32-bit float sample as a 16-bit word: the gamma of 2.19921875 that the
// format's float documents assume for display, then truncation.
inline uint16_t FloatToWord(const uint8_t* p) {
  const uint32_t bits = BE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  if (!(f > 0)) return 0;  // also NaN
  if (f >= 1) return 65535;
  return static_cast<uint16_t>(std::pow(static_cast<double>(f), 0.4547069271758437) * 65535.0);
}

// Stores one decoded row of colour channel Ch into the buffer row Dst.
void StoreColorRow(const TLayout& L, int Depth, int Ch, const uint8_t* Src, uint8_t* Dst,
                   size_t Width, size_t RowBytes) {
  if (L.Format == ie1g) {
    // A set bit is black in the file and white in ie1g.
    for (size_t i = 0; i < RowBytes; ++i) Dst[i] = static_cast<uint8_t>(~Src[i]);
    return;
  }
  if (L.Format == ie8g || L.Format == ie8p) {
    std::memcpy(Dst, Src, Width);
    return;
  }
  if (L.Format == ie16g) {
    uint16_t* d = reinterpret_cast<uint16_t*>(Dst);
    if (Depth == 32) {
      for (size_t x = 0; x < Width; ++x) d[x] = FloatToWord(Src + 4 * x);
    } else {
      for (size_t x = 0; x < Width; ++x) d[x] = BE16(Src + 2 * x);
    }
    return;
  }
  const size_t n = static_cast<size_t>(IEChannelCount(L.Format));
  const size_t off = static_cast<size_t>(L.Offsets[Ch]);
  if (L.Format == ie48RGB) {
    uint16_t* d = reinterpret_cast<uint16_t*>(Dst) + off;
    if (Depth == 32) {
      for (size_t x = 0; x < Width; ++x) d[x * n] = FloatToWord(Src + 4 * x);
    } else {
      for (size_t x = 0; x < Width; ++x) d[x * n] = BE16(Src + 2 * x);
    }
    return;
  }
  // Bytes: ie24RGB, ieCMYK and ieCIELab, 8 or 16 bits stored.
  const uint8_t bias = (L.LabOffset && Ch > 0) ? 128 : 0;
  const size_t step = Depth == 16 ? 2 : 1;
  uint8_t* d = Dst + off;
  for (size_t x = 0; x < Width; ++x) d[x * n] = static_cast<uint8_t>(Src[x * step] - bias);
}

void StoreAlphaRow(int Depth, const uint8_t* Src, uint8_t* Dst, size_t Width) {
  if (Depth == 8) {
    std::memcpy(Dst, Src, Width);
  } else if (Depth == 16) {
    for (size_t x = 0; x < Width; ++x) Dst[x] = Src[2 * x];
  } else {
    for (size_t x = 0; x < Width; ++x) Dst[x] = static_cast<uint8_t>(FloatToWord(Src + 4 * x) >> 8);
  }
}

// Pascal-string name of an image resource, padded to an even total length.
bool SkipResourceName(TIEByteReader& r) {
  uint8_t len;
  if (!r.U8(len)) return false;
  return r.Skip((len + 1) % 2 == 0 ? len : len + 1);
}

void ReadIPTC(const std::vector<uint8_t>& Data, TIOParams& P) {
  size_t i = 0;
  while (i + 5 <= Data.size() && Data[i] == 0x1C) {
    const size_t len = BE16(&Data[i + 3]);
    // An extended-length dataset (high bit set) is not used for captions and
    // keywords; stop rather than guess.
    if (len & 0x8000) break;
    if (i + 5 + len > Data.size()) break;
    TIEIPTCItem item;
    item.Record = Data[i + 1];
    item.DataSet = Data[i + 2];
    item.Data.assign(Data.begin() + static_cast<std::ptrdiff_t>(i + 5),
                     Data.begin() + static_cast<std::ptrdiff_t>(i + 5 + len));
    P.IPTC_Info.push_back(std::move(item));
    i += 5 + len;
  }
}

struct TResources {
  int32_t TransparentIndex = -1;
  // Extra channels the file names as saved selections (alpha channels), from
  // the names (1006, 1045) or identifiers (1053); -1 when none is given.
  int32_t NamedAlphaChannels = -1;
};

// Pascal strings one after another.
int32_t CountPascalStrings(const std::vector<uint8_t>& Data) {
  int32_t n = 0;
  for (size_t i = 0; i < Data.size(); i += 1 + Data[i]) ++n;
  return n;
}

// Unicode strings: a 32-bit count of UTF-16 units, then the units.
int32_t CountUnicodeStrings(const std::vector<uint8_t>& Data) {
  int32_t n = 0;
  size_t i = 0;
  while (i + 4 <= Data.size()) {
    const uint64_t units = BE32(&Data[i]);
    if (units > (Data.size() - i - 4) / 2) break;
    i += 4 + 2 * units;
    ++n;
  }
  return n;
}

// The image resources section. A block that does not start with "8BIM" or
// whose length does not fit in the file ends the walk; the caller goes on
// after the section either way.
void ReadResources(TIEByteReader& r, int64_t End, TIOParams& P, TResources& Res) {
  while (r.Position() + 12 <= End) {
    uint8_t sig[4];
    uint16_t id;
    uint32_t len;
    if (!r.Read(sig, 4) || std::memcmp(sig, "8BIM", 4) != 0) return;
    if (!r.U16BE(id) || !SkipResourceName(r) || !r.U32BE(len)) return;
    if (len < 1 || !iesize::RangeWithin(r.Position(), len, std::min(End, r.Size()))) return;
    const int64_t next = r.Position() + len + (len & 1);
    std::vector<uint8_t> data;
    switch (id) {
      case 1005:  // resolution: 16.16 fixed point, horizontal at 0, vertical at 8
      case 1028:  // IPTC
      case 1039:  // ICC profile
      case 1047:  // transparency index
      case 1057:  // version information
      case 1058:  // EXIF
      case 1060:  // XMP
      case 1006:  // alpha channel names
      case 1045:  // alpha channel names, Unicode
      case 1053:  // alpha channel identifiers
        if (r.ReadUpTo(data, len) != len) return;
        break;
      default:
        break;
    }
    if (id == 1005 && data.size() >= 16) {
      P.SetDpiX(static_cast<int32_t>(BE32(&data[0]) / 65536));
      P.SetDpiY(static_cast<int32_t>(BE32(&data[8]) / 65536));
    } else if (id == 1028) {
      ReadIPTC(data, P);
    } else if (id == 1039) {
      P.InputICCProfile = std::make_unique<TIEICC>();
      P.InputICCProfile->Raw = std::move(data);
    } else if (id == 1047 && data.size() >= 2) {
      Res.TransparentIndex = BE16(&data[0]);
    } else if (id == 1057 && data.size() >= 5) {
      P.PSD_HasMergedImage = data[4] != 0;
    } else if (id == 1058) {
      // The resolution resource stands: EXIF's own resolution does not replace it.
      const int32_t dx = P.DpiX(), dy = P.DpiY();
      IEReadEXIFBlock(data.data(), data.size(), P);
      P.SetDpiX(dx);
      P.SetDpiY(dy);
    } else if (id == 1060) {
      P.XMP_Info.assign(data.begin(), data.end());
    } else if (id == 1006 || id == 1045 || id == 1053) {
      const int32_t n = id == 1006   ? CountPascalStrings(data)
                        : id == 1045 ? CountUnicodeStrings(data)
                                     : static_cast<int32_t>(data.size() / 4);
      Res.NamedAlphaChannels = std::max(Res.NamedAlphaChannels, n);
    }
    if (!r.Seek(next)) return;
  }
}

// Inflates a zlib stream into Out, never beyond Limit bytes.
bool InflatePSD(const std::vector<uint8_t>& In, int64_t Limit, std::vector<uint8_t>& Out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  Out.resize(static_cast<size_t>(Limit));
  z.next_in = const_cast<Bytef*>(In.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(In.size(), UINT32_MAX));
  int64_t done = 0;
  int rc = Z_OK;
  while (rc == Z_OK && done < Limit) {
    const int64_t step = std::min<int64_t>(Limit - done, int64_t{1} << 30);
    z.next_out = Out.data() + done;
    z.avail_out = static_cast<uInt>(step);
    rc = inflate(&z, Z_NO_FLUSH);
    done += step - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  Out.resize(static_cast<size_t>(done));
  return done > 0;
}

// ZIP with prediction: each row holds differences from the sample before,
// 16-bit ones as big-endian words; 32-bit rows hold their samples' bytes in
// four planes (all first bytes, then all second bytes...), differenced as bytes.
void Unpredict(std::vector<uint8_t>& Data, int64_t RowBytes, size_t Width, int Depth) {
  std::vector<uint8_t> tmp(static_cast<size_t>(RowBytes));
  for (size_t at = 0; at + static_cast<size_t>(RowBytes) <= Data.size(); at += static_cast<size_t>(RowBytes)) {
    uint8_t* p = Data.data() + at;
    if (Depth == 8 || Depth == 32) {
      for (int64_t i = 1; i < RowBytes; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - 1]);
      if (Depth == 32) {
        for (size_t x = 0; x < Width; ++x)
          for (size_t b = 0; b < 4; ++b) tmp[4 * x + b] = p[b * Width + x];
        std::memcpy(p, tmp.data(), 4 * Width);
      }
    } else if (Depth == 16) {
      uint16_t prev = 0;
      for (size_t x = 0; x < Width; ++x) {
        const uint16_t v = static_cast<uint16_t>(BE16(p + 2 * x) + prev);
        p[2 * x] = static_cast<uint8_t>(v >> 8), p[2 * x + 1] = static_cast<uint8_t>(v);
        prev = v;
      }
    }
  }
}

// The merged image is stored composed over white; transparent pixels get back
// the colour they have before that, c = (s - (1 - a) * white) / a, so that
// showing them over white gives what the editor shows.
void Unmatte(TIEBitmap& Bitmap, TIEBitmap& Alpha) {
  const TIEPixelFormat pf = Bitmap.PixelFormat();
  const int32_t w = Bitmap.Width();
  const bool words = pf == ie16g || pf == ie48RGB;
  const int n = pf == ie24RGB || pf == ie48RGB ? 3 : pf == ieCMYK ? 4 : 1;
  const double white = words ? 65535 : 255;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    const uint8_t* a = Alpha.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      if (a[x] == 255 || a[x] == 0) continue;
      const double alpha = a[x] / 255.0;
      for (int c = 0; c < n; ++c) {
        const size_t i = static_cast<size_t>(x) * n + c;
        const double s = words ? reinterpret_cast<uint16_t*>(row)[i] : row[i];
        const double v = std::clamp(std::nearbyint((s - (1 - alpha) * white) / alpha), 0.0, white);
        if (words)
          reinterpret_cast<uint16_t*>(row)[i] = static_cast<uint16_t>(v);
        else
          row[i] = static_cast<uint8_t>(v);
      }
    }
  }
}

// Converts a CMYK merged image through the file's own profile; false when the
// profile gives no transform (the caller then converts by formulas).
bool ConvertCMYKWithProfile(TIEBitmap& Bitmap, const TIEICC& Profile) {
  std::unique_ptr<TIECMYKConverter> conv =
      TIECMYKConverter::Create(Profile.Raw.data(), Profile.Raw.size());
  if (!conv) return false;
  TIEBitmap rgb;
  if (!rgb.Allocate(Bitmap.Width(), Bitmap.Height(), ie24RGB)) return false;
  for (int32_t y = 0; y < Bitmap.Height(); ++y)
    conv->CMYKToRGB(reinterpret_cast<const TCMYK*>(Bitmap.GetScanline(y)),
                    reinterpret_cast<TRGB*>(rgb.GetScanline(y)),
                    static_cast<size_t>(Bitmap.Width()));
  std::unique_ptr<TIEBitmap> alpha = Bitmap.DetachAlphaChannel(false);
  Bitmap.Swap(rgb);
  if (alpha) Bitmap.ReplaceAlphaChannel(std::move(alpha));
  return true;
}

void ReadPSDImageImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& P, TProgressRec& Progress,
                      bool ParamsOnly) {
  TIEByteReader r(Stream);
  int32_t lastPer = -1;
  IEProgress(Progress, 0, lastPer);

  TPSDHeader h;
  uint8_t sig[4];
  if (!r.Read(sig, 4) || std::memcmp(sig, "8BPS", 4) != 0)
    return IEAbortRead(Progress, "not a Photoshop document");
  if (!r.U16BE(h.Version) || !r.Skip(6) || !r.U16BE(h.Channels) || !r.U32BE(h.Height) ||
      !r.U32BE(h.Width) || !r.U16BE(h.Depth) || !r.U16BE(h.Mode))
    return IEAbortRead(Progress, "the PSD header is truncated");
  const bool psb = h.Version == 2;
  const bool depthOk = (h.Depth >= 1 && h.Depth <= 16) || h.Depth == 32;
  // 56 channels: as many as the editor itself allows.
  if ((h.Version != 1 && !psb) || h.Channels < 1 || h.Channels > 56 || !depthOk || h.Mode >= 10)
    return IEAbortRead(Progress, "the PSD header is not valid");
  const uint32_t maxSide = psb ? 300000 : 30000;
  if (h.Width < 1 || h.Height < 1 || h.Width > maxSide || h.Height > maxSide)
    return IEAbortRead(Progress, "the PSD picture size is not valid");

  const int32_t w = static_cast<int32_t>(h.Width), ht = static_cast<int32_t>(h.Height);
  P.SetImageCount(1);
  P.Width = P.OriginalWidth = w;
  P.Height = P.OriginalHeight = ht;
  P.BitsPerSample = h.Depth;
  P.SamplesPerPixel = h.Channels;
  P.PSD_LargeDocumentFormat = psb;
  P.PSD_HasMergedImage = true;
  P.SetDpi(96);

  // Colour mode data: a palette only for indexed images (768 bytes, the red
  // plane, then green, then blue).
  uint32_t len;
  if (!r.U32BE(len)) return IEAbortRead(Progress, "the file is truncated");
  std::vector<uint8_t> palette;
  if (len == 768) {
    if (r.ReadUpTo(palette, 768) != 768) return IEAbortRead(Progress, "the file is truncated");
  } else if (!r.Skip(len)) {
    return IEAbortRead(Progress, "the file is truncated");
  }

  TResources res;
  if (!r.U32BE(len)) return IEAbortRead(Progress, "the file is truncated");
  const int64_t resEnd = r.Position() + len;
  if (resEnd > r.Size()) return IEAbortRead(Progress, "the file is truncated");
  ReadResources(r, resEnd, P, res);
  if (!r.Seek(resEnd)) return IEAbortRead(Progress, "the file is truncated");

  // Layer and mask information: the merged image follows it.
  uint64_t layerLen = 0;
  if (psb) {
    if (!ReadU64BE(r, layerLen)) return IEAbortRead(Progress, "the file is truncated");
  } else {
    uint32_t l32;
    if (!r.U32BE(l32)) return IEAbortRead(Progress, "the file is truncated");
    layerLen = l32;
  }
  if (layerLen > static_cast<uint64_t>(r.Remaining()))
    return IEAbortRead(Progress, "the file is truncated");
  const int64_t layerEnd = r.Position() + static_cast<int64_t>(layerLen);
  // A negative layer count says that the first extra channel of the merged
  // image is its transparency.
  bool mergedTransparency = false;
  {
    uint8_t li[10];
    const int infoBytes = psb ? 8 : 4;
    if (layerLen >= static_cast<uint64_t>(infoBytes + 2) && r.Read(li, infoBytes + 2)) {
      const uint64_t infoLen = psb ? (uint64_t{BE32(li)} << 32) | BE32(li + 4) : BE32(li);
      const int16_t count = static_cast<int16_t>(BE16(li + infoBytes));
      mergedTransparency = infoLen >= 2 && count < 0;
    }
  }
  if (!r.Seek(layerEnd)) return IEAbortRead(Progress, "the file is truncated");
  if (ParamsOnly) return;

  TLayout L;
  if (!ChooseLayout(h, L))
    return IEAbortRead(Progress, "this PSD colour mode and depth are not supported");
  if (h.Channels < L.ColorChannels)
    return IEAbortRead(Progress, "the PSD file has too few channels for its colour mode");
  const bool indexedAlpha =
      L.Format == ie8p && res.TransparentIndex >= 0 && res.TransparentIndex < 256;
  // The merged image's transparency is an extra channel the file marks as
  // such (a negative layer count), or one beyond those it names as saved
  // selections; a saved selection is no transparency.
  const int extra = h.Channels - L.ColorChannels;
  const bool alphaStored = L.Format != ie8p && L.Format != ie1g && extra > 0 &&
                           (mergedTransparency || extra > res.NamedAlphaChannels);
  const bool wantAlpha = indexedAlpha || alphaStored;
  const int usedChannels = L.ColorChannels + (alphaStored ? 1 : 0);

  uint16_t compression;
  if (!r.U16BE(compression)) return IEAbortRead(Progress, "the file is truncated");
  if (compression > 3)
    return IEAbortRead(Progress, "this PSD compression is not supported");
  const bool rle = compression == 1;
  const bool zip = compression >= 2, predicted = compression == 3;

  int64_t rowBytes;
  if (!iesize::RowBytes(w, h.Depth, 8, rowBytes)) return IEAbortRead(Progress, "bad size");
  // What the file can fill at most: RLE expands a byte to at most 128.
  int64_t fillable = r.Remaining();
  if (rle && !iesize::Mul(fillable, 128, fillable)) fillable = INT64_MAX;
  if (zip && !iesize::Mul(fillable, 1032, fillable)) fillable = INT64_MAX;
  if (!IECheckImageAllocation(w, ht, L.Format, fillable, wantAlpha))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");

  // RLE: the stored length of every row of every channel comes first.
  std::vector<uint32_t> counts;
  if (rle) {
    const int64_t entries = int64_t{h.Channels} * ht;
    const int64_t entryBytes = psb ? 4 : 2;
    std::vector<uint8_t> raw;
    if (r.ReadUpTo(raw, entries * entryBytes) != entries * entryBytes)
      return IEAbortRead(Progress, "the file is truncated");
    counts.resize(static_cast<size_t>(entries));
    for (size_t i = 0; i < counts.size(); ++i)
      counts[i] = psb ? BE32(&raw[i * 4]) : BE16(&raw[i * 2]);
  }

  if (!Bitmap.Allocate(w, ht, L.Format)) return IEAbortRead(Progress, "not enough memory");
  if (L.Format == ie8p) {
    for (int i = 0; i < 256; ++i)
      Bitmap.SetPalette(i, palette.size() == 768
                               ? CreateRGB(palette[i], palette[256 + i], palette[512 + i])
                               : CreateRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                           static_cast<uint8_t>(i)));
    Bitmap.SetPaletteUsed(256);
  }
  TIEBitmap* alpha = wantAlpha ? Bitmap.AlphaChannel() : nullptr;
  // Rows that the file does not reach stay black (and opaque).
  for (int32_t y = 0; y < ht; ++y) {
    std::memset(Bitmap.GetScanline(y), 0, static_cast<size_t>(Bitmap.RowLen()));
    if (alpha) std::memset(alpha->GetScanline(y), 255, static_cast<size_t>(w));
  }

  std::vector<uint8_t> stored, row(static_cast<size_t>(rowBytes));
  // ZIP: one zlib stream of every channel's rows; inflated only as far as the
  // channels used, then read as raw rows.
  std::vector<uint8_t> inflated;
  std::unique_ptr<TIEMemoryStream> inflatedStream;
  std::unique_ptr<TIEByteReader> inflatedReader;
  TIEByteReader* src = &r;
  if (zip) {
    std::vector<uint8_t> packed;
    r.ReadUpTo(packed, r.Remaining());
    const int64_t need = rowBytes * ht * usedChannels;
    if (!InflatePSD(packed, need, inflated))
      return IEAbortRead(Progress, "the PSD image data is damaged");
    if (predicted) Unpredict(inflated, rowBytes, static_cast<size_t>(w), h.Depth);
    inflatedStream = std::make_unique<TIEMemoryStream>(inflated.data(), static_cast<int64_t>(inflated.size()));
    inflatedReader = std::make_unique<TIEByteReader>(*inflatedStream);
    src = inflatedReader.get();
  }
  Progress.per1 = 100.0 / (double(usedChannels) * ht);
  bool truncated = false;
  for (int ch = 0; ch < usedChannels && !truncated; ++ch) {
    // The whole of a channel's stored data at once: one read instead of one per row.
    int64_t want = rowBytes * ht;
    if (rle) {
      want = 0;
      for (int32_t y = 0; y < ht; ++y) want += counts[static_cast<size_t>(ch) * ht + y];
    }
    const int64_t got = src->ReadUpTo(stored, want);
    truncated = got < want;
    int64_t pos = 0;
    for (int32_t y = 0; y < ht; ++y) {
      if (!IEProgress(Progress, static_cast<int32_t>((double(ch) * ht + y) * Progress.per1),
                      lastPer))
        return;
      const uint8_t* rowData;
      if (rle) {
        const int64_t n = counts[static_cast<size_t>(ch) * ht + y];
        if (pos >= got) break;
        const int64_t avail = std::min(n, got - pos);
        const int64_t out = IEDecodePackBits(stored.data() + pos, avail, row.data(), rowBytes);
        if (out < rowBytes) std::memset(row.data() + out, 0, static_cast<size_t>(rowBytes - out));
        pos += n;
        rowData = row.data();
      } else {
        if (pos + rowBytes > got) break;
        rowData = stored.data() + pos;
        pos += rowBytes;
      }
      if (ch < L.ColorChannels)
        StoreColorRow(L, h.Depth, ch, rowData, Bitmap.GetScanline(y), static_cast<size_t>(w),
                      static_cast<size_t>(rowBytes));
      else
        StoreAlphaRow(h.Depth, rowData, alpha->GetScanline(y), static_cast<size_t>(w));
    }
  }

  if (indexedAlpha) {
    const uint8_t t = static_cast<uint8_t>(res.TransparentIndex);
    for (int32_t y = 0; y < ht; ++y) {
      const uint8_t* s = Bitmap.GetScanline(y);
      uint8_t* a = alpha->GetScanline(y);
      for (int32_t x = 0; x < w; ++x) a[x] = s[x] == t ? 0 : 255;
    }
  }
  if (alpha) alpha->SyncFull();
  if (alphaStored && L.Format != ieCIELab) Unmatte(Bitmap, *alpha);

  if (L.Format != ie1g) {
    if (P.NativePixelFormat) {
      if (P.InputICCProfile) {
        Bitmap.SetColorProfile(std::make_unique<TIEICC>(*P.InputICCProfile));
      }
    } else {
      const bool viaProfile = L.Format == ieCMYK && P.InputICCProfile &&
                              IEGlobalSettings().UseCMYKProfile &&
                              ConvertCMYKWithProfile(Bitmap, *P.InputICCProfile);
      if (!viaProfile) Bitmap.SetPixelFormat(ie24RGB);
    }
  }
  if (truncated) IEAbortRead(Progress, "the file is truncated");
}

}  // namespace

void ReadPSDImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                  TProgressRec& Progress, bool ParamsOnly) {
  try {
    ReadPSDImageImpl(Stream, Bitmap, IOParams, Progress, ParamsOnly);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}

void IELoadPSD(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
               TProgressRec& Progress) {
  ReadPSDImage(Stream, Bitmap, IOParams, Progress, false);
}
