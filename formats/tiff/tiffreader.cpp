#include "formats/tiff/tiffreader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/colorconvert.h"
#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/checkedmath.h"
#include "common/parallel.h"
#include "formats/common/imagelimits.h"
#include "formats/tiff/tiffcodecs.h"
#include "formats/tiff/tiffdecompress.h"
#include "formats/tiff/tiffifd.h"
#include "formats/tiff/tiffoldjpeg.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// The colour model the sample loops work in, which can differ from the stored photometric value:
// YCbCr inside JPEG data becomes RGB, and RGB with fewer than three samples becomes Gray.
enum class Kind { Gray, Palette, RGB, CMYK, YCbCr, Lab, Unsupported };

// The tags of the directory being decoded and what follows from them.
struct Context {
  int64_t Width = 0, Height = 0;          // of the picture produced
  int64_t FileWidth = 0, FileHeight = 0;  // of the image in the file
  int64_t SingleTile = -1;                // the one tile asked for, or -1
  int32_t Spp = 1, Bps = 1;
  int64_t RowsPerStrip = 0;
  int64_t TileW = -1, TileH = -1;
  int32_t Photometric = 2, Planar = 1, Orientation = 1, Compression = 1, SampleFormat = 1;
  int32_t Predictor = 1, FillOrder = 1, InkSet = 1;
  std::vector<int64_t> Offsets, Counts;
  bool Tiled = false;
  std::vector<TRGB> ColorMap;
  std::vector<int64_t> Extra;
  int32_t SubH = 2, SubV = 2;
  std::string Software;
  std::vector<uint8_t> JPEGTables;
  TIETIFFOldJPEGHead OldJPEG;  // compression 6
  bool HasOldJPEG = false;
  int64_t T4 = 0, T6 = 0;
  bool LE = true;
  int64_t Base = 0;

  // Derived.
  Kind kind = Kind::Unsupported;
  int32_t Colour = 1;       // colour samples per pixel
  int32_t AlphaIndex = -1;  // sample that feeds the mask, or -1
  // Stays set even when the caller ignores alpha and AlphaIndex is -1. Colours are then left as
  // stored, because General treats a pixel without an alpha sample as opaque.
  bool Associated = false;  // colour premultiplied by that alpha
  bool WhiteIsZero = false;
  bool ICCLab = false;  // a and b stored offset by 128
  bool Float = false;
  bool Signed = false;
  bool Subsampled = false;  // YCbCr in blocks of SubH x SubV luma samples
  bool Molli = false;       // 16-bit gray written 4 bits too low by that program
  TIEPixelFormat Target = ie24RGB;
  bool FloatToRGB = false;  // gray floats decoded as ie32f, shown as ie24RGB
};

// Returns false in every case so that callers can report a reason and leave in one statement.
bool Fail(TProgressRec& Progress, const char* Reason) {
  IEAbortRead(Progress, Reason);
  return false;
}

// Serves the reported parameters only; the decoder is looked up by the raw compression number.
// Code 3 covers two codings, told apart by bit 0 of the T4 options.
TIOTIFFCompression CompressionParam(int32_t c, int64_t t4) {
  switch (c) {
    case 1:
      return ioTIFF_UNCOMPRESSED;
    case 2:
      return ioTIFF_CCITT1D;
    case 3:
      return (t4 & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4:
      return ioTIFF_G4FAX;
    case 5:
      return ioTIFF_LZW;
    case 6:
      return ioTIFF_OLDJPEG;
    case 7:
      return ioTIFF_JPEG;
    case 8:
      return ioTIFF_DEFLATE;
    case 32773:
      return ioTIFF_PACKBITS;
    case 32946:
      return ioTIFF_ZIP;
    default:
      return ioTIFF_UNKNOWN;
  }
}

// Also for reporting only. Value 0 and every value without a case of its own come out as
// ioTIFF_WHITEISZERO; decoding goes by the raw number in the Context.
TIOTIFFPhotometInterpret PhotometricParam(int32_t p) {
  switch (p) {
    case 1:
      return ioTIFF_BLACKISZERO;
    case 2:
      return ioTIFF_RGB;
    case 3:
      return ioTIFF_RGBPALETTE;
    case 4:
      return ioTIFF_TRANSPMASK;
    case 5:
      return ioTIFF_CMYK;
    case 6:
      return ioTIFF_YCBCR;
    case 8:
      return ioTIFF_CIELAB;
    default:
      return ioTIFF_WHITEISZERO;
  }
}

// IPTC records (0x1C, record, data set, 16-bit size, data) as stored in the tag.
void ParseIPTC(const std::vector<uint8_t>& d, std::vector<TIEIPTCItem>& out) {
  size_t i = 0;
  // A record needs its five header bytes before its length can be read. Anything other than the
  // 0x1C marker, such as padding after the last record, ends the list.
  while (i + 5 <= d.size() && d[i] == 0x1C) {
    const size_t len = (static_cast<size_t>(d[i + 3]) << 8) | d[i + 4];
    if (len & 0x8000) break;  // extended sizes are not used by real files
    // A record whose data runs past the tag is dropped whole; the records before it are kept.
    if (i + 5 + len > d.size()) break;
    TIEIPTCItem item;
    item.Record = d[i + 1];
    item.DataSet = d[i + 2];
    item.Data.assign(d.begin() + static_cast<std::ptrdiff_t>(i + 5),
                     d.begin() + static_cast<std::ptrdiff_t>(i + 5 + len));
    out.push_back(std::move(item));
    i += 5 + len;
  }
}

// Saturates instead of wrapping: a BigTIFF value of 4294967296 becomes 2147483647, where a plain
// cast would give 0 and could pass for a valid small number.
int32_t ClampInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Trunc(v) within the 32-bit range; 0 for NaN.
int32_t TruncInt(double v) {
  // NaN is the one value that differs from itself. It has to be caught here, and the rest clamped
  // before the cast, because converting a double outside the int32_t range is undefined.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// Reads the tags of Main into c and the parameters. False (with a reason) for
// a directory that cannot describe a picture.
bool ReadTags(const TIETIFFIFDReader& r, Context& c, TIOParams& p, TProgressRec& Progress,
              bool IgnoreAlpha) {
  c.TileW = r.ReadInteger(322, 0, -1);
  c.TileH = r.ReadInteger(323, 0, -1);
  c.Tiled = r.FindTAG(322) >= 0 && r.FindTAG(323) >= 0;
  c.Width = r.ReadInteger(256, 0, 0);
  c.Height = r.ReadInteger(257, 0, 0);
  c.Spp = ClampInt(r.ReadInteger(277, 0, 1));
  const std::vector<int64_t> bps = r.ReadArrayIntegers(258, 64);
  c.Bps = bps.empty() ? 1 : ClampInt(bps[0]);
  for (int64_t b : bps)
    if (b != bps[0]) return Fail(Progress, "the TIFF samples differ in size");
  c.Compression = ClampInt(r.ReadInteger(259, 0, 1));
  c.Photometric = ClampInt(r.ReadInteger(262, 0, 2));
  c.FillOrder = ClampInt(r.ReadInteger(266, 0, 1));
  if (c.FillOrder != 1 && c.FillOrder != 2) c.FillOrder = 1;
  c.Orientation = ClampInt(r.ReadInteger(274, 0, 1));
  c.Planar = ClampInt(r.ReadInteger(284, 0, 1));
  c.T4 = r.ReadInteger(292, 0, 0);
  c.T6 = r.ReadInteger(293, 0, 0);
  c.Software = r.ReadString(305);
  c.Predictor = ClampInt(r.ReadInteger(317, 0, 1));
  c.SampleFormat = ClampInt(r.ReadInteger(339, 0, 1));
  c.InkSet = ClampInt(r.ReadInteger(332, 0, 1));
  c.Extra = r.ReadArrayIntegers(338, 10);
  c.JPEGTables = r.ReadRawData(347);
  if (c.Compression == 6) c.HasOldJPEG = IETIFFReadOldJPEGHead(r, c.OldJPEG);
  const int32_t ss = r.FindTAG(530);
  c.SubH = ss >= 0 ? ClampInt(r.ReadInteger(530, 0, 2)) : 2;
  c.SubV = ss >= 0 ? ClampInt(r.ReadInteger(530, 1, 2)) : 2;
  if (c.SubH == 0) c.SubH = 2;
  if (c.SubV == 0) c.SubV = 2;
  c.Molli = c.Software == "Look@Molli v1.1";

  c.FileWidth = c.Width, c.FileHeight = c.Height;
  if (p.TIFF_GetTile >= 0 && c.Tiled) {
    c.SingleTile = p.TIFF_GetTile;
    c.Width = c.TileW, c.Height = c.TileH;
  }
  // RowsPerStrip: 0, -1 (all ones) or more than the height mean one strip.
  const int64_t rps = r.ReadInteger(278, 0, c.FileHeight);
  c.RowsPerStrip = (rps <= 0 || rps == 0xFFFFFFFF || rps > c.FileHeight) ? c.FileHeight : rps;

  // One-bit single-sample files that say RGB are fax-like: white is zero.
  if (c.Spp == 1 && c.Bps == 1 && c.Photometric == 2 && c.Compression >= 1 && c.Compression <= 4)
    c.Photometric = 0;

  // Parameters.
  p.BitsPerSample = c.Bps;
  p.SamplesPerPixel = c.Spp;
  p.Width = ClampInt(c.Width);
  p.Height = ClampInt(c.Height);
  p.OriginalWidth = p.Width;
  p.OriginalHeight = p.Height;
  p.TIFF_BigTIFF = r.IsBigTIFF;
  p.TIFF_ByteOrder = r.LittleEndian ? ioLittleEndian : ioBigEndian;
  p.SetTIFF_Orientation(c.Orientation);
  p.TIFF_Compression = CompressionParam(c.Compression, c.T4);
  p.TIFF_PhotometInterpret = PhotometricParam(c.Photometric);
  p.TIFF_PlanarConf = c.Planar;
  p.TIFF_FillOrder = c.FillOrder;
  p.TIFF_NewSubfileType = ClampInt(r.ReadInteger(254, 0, 0));
  p.TIFF_DocumentName = r.ReadString(269);
  p.TIFF_ImageDescription = r.ReadString(270);
  p.TIFF_PageName = r.ReadString(285);
  if (r.FindTAG(297) >= 0) {
    p.TIFF_PageNumber = ClampInt(r.ReadInteger(297, 0, 0));
    p.TIFF_PageCount = ClampInt(r.ReadInteger(297, 1, 0));
  }
  IEReadEXIFFields(r, p);
  p.EXIF_ImageDescription = p.TIFF_ImageDescription;
  p.EXIF_ResolutionUnit = ClampInt(r.ReadInteger(296, 0, 2));
  const double f = p.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
  const double xres = r.ReadURational(282, 0, IEGlobalSettings().DefaultDPIX) * f;
  const double yres = r.ReadURational(283, 0, xres / f) * f;
  p.UpdateDpi(xres, yres);
  p.SetEXIF_XResolution(xres);
  p.SetEXIF_YResolution(yres);
  p.TIFF_XPos = TruncInt(r.ReadURational(286, 0, 0) * f);
  p.TIFF_YPos = TruncInt(r.ReadURational(287, 0, 0) * f);
  p.SetEXIF_Orientation(c.Orientation);
  if (r.FindTAG(34675) >= 0) {
    auto icc = std::make_unique<TIEICC>();
    icc->Raw = r.ReadRawData(34675);
    if (!icc->Raw.empty()) p.InputICCProfile = std::move(icc);
  }
  if (r.FindTAG(32932) >= 0) p.ImagingAnnot.push_back(r.ReadRawData(32932));
  if (r.FindTAG(34377) >= 0) p.TIFF_PhotoshopImageResources = r.ReadRawData(34377);
  if (p.GetMetaData) {
    if (r.FindTAG(33723) >= 0) ParseIPTC(r.ReadRawData(33723), p.IPTC_Info);
    if (r.FindTAG(700) >= 0) {
      const std::vector<uint8_t> x = r.ReadRawData(700);
      p.XMP_Info.assign(x.begin(), std::find(x.begin(), x.end(), 0));
    }
    if (r.FindTAG(37724) >= 0)
      p.TIFF_PhotoshopImageSourceData =
          std::make_unique<std::vector<uint8_t>>(r.ReadRawData(37724));
  }

  // Colour map: 2^bps entries of three 16-bit planes.
  const int32_t cm = r.FindTAG(320);
  if (cm >= 0 && c.Bps >= 1 && c.Bps <= 16) {
    const std::vector<int64_t> v = r.ReadArrayIntegers(320, uint64_t{3} << c.Bps);
    const size_t n = v.size() / 3;
    bool eight = true;
    for (int64_t x : v)
      if (x > 255) eight = false;
    c.ColorMap.resize(n);
    for (size_t i = 0; i < n; ++i) {
      auto ch = [&](size_t plane) {
        const int64_t x = v[plane * n + i];
        return static_cast<uint8_t>(eight ? x : (x >> 8) & 0xFF);
      };
      c.ColorMap[i] = CreateRGB(ch(0), ch(1), ch(2));
    }
    p.InitColorMap(static_cast<int32_t>(n), c.ColorMap.data());
  }

  // What the samples are.
  c.Float = c.SampleFormat == 3;
  c.Signed = c.SampleFormat == 2;
  switch (c.Photometric) {
    case 0:
    case 1:
    case 4:
      c.kind = Kind::Gray;
      c.WhiteIsZero = c.Photometric == 0;
      break;
    case 2:
      c.kind = c.Spp >= 3 ? Kind::RGB : Kind::Gray;
      break;
    case 3:
      c.kind = Kind::Palette;
      break;
    case 5:
      if (c.Spp >= 4 && c.InkSet == 1) {
        c.kind = Kind::CMYK;
      } else if (c.Spp == 1) {
        c.kind = Kind::Gray;  // one ink: more ink is darker
        c.WhiteIsZero = true;
      }
      break;
    case 6:
      c.kind = c.Spp >= 3 ? Kind::YCbCr : Kind::Gray;
      // JPEG data carries its own colour transform and subsampling; the codec
      // undoes both and hands over RGB.
      if ((c.Compression == 6 || c.Compression == 7) && c.kind == Kind::YCbCr) c.kind = Kind::RGB;
      break;
    case 8:
    case 9:
      c.kind = c.Spp >= 3 ? Kind::Lab : Kind::Gray;
      c.ICCLab = c.Photometric == 9;
      break;
    default:
      break;
  }
  switch (c.kind) {
    case Kind::RGB:
    case Kind::YCbCr:
    case Kind::Lab:
      c.Colour = 3;
      break;
    case Kind::CMYK:
      c.Colour = 4;
      break;
    default:
      c.Colour = 1;
      break;
  }
  if (c.Spp > c.Colour) {
    const int64_t extra0 = c.Extra.empty() ? -1 : c.Extra[0];
    // Without ExtraSamples the common layouts (gray + alpha, RGBA) still mean alpha.
    const bool alpha = extra0 == 1 || extra0 == 2 ||
                       (extra0 == -1 && ((c.kind == Kind::RGB && c.Spp == 4) ||
                                         (c.kind == Kind::Gray && c.Spp == 2)));
    if (alpha && !IgnoreAlpha) c.AlphaIndex = c.Colour;
    c.Associated = extra0 == 1;
  }
  c.Subsampled = c.kind == Kind::YCbCr && (c.SubH != 1 || c.SubV != 1);
  return true;
}

// Whether the sample layout is one this reader decodes; a reason when not.
const char* Unsupported(const Context& c) {
  // Runs before any decoding, and RowWriter depends on it: the cases let through here are the ones
  // Raw, N16 and General have code for.
  if (c.kind == Kind::Unsupported) return "this TIFF colour space is not supported";
  if (c.Spp < 1 || c.Spp > 32 || c.Spp < c.Colour) return "the TIFF sample count is not valid";
  // General passes float samples on only for gray and RGB, and Raw knows just the 16, 32 and
  // 64-bit widths.
  if (c.Float) {
    if ((c.Bps != 16 && c.Bps != 32 && c.Bps != 64) ||
        (c.kind != Kind::Gray && c.kind != Kind::RGB))
      return "this TIFF floating-point layout is not supported";
  } else if (c.Bps < 1 || (c.Bps > 16 && c.Bps != 24 && c.Bps != 32 && c.Bps != 64)) {
    return "this TIFF bit depth is not supported";
  }
  if (c.SampleFormat != 1 && c.SampleFormat != 2 && c.SampleFormat != 3 && c.SampleFormat != 4)
    return "this TIFF sample format is not supported";
  // ReadTags loads a map only for depths up to 16 bits. An empty map would leave nothing to look
  // indexes up in.
  if (c.kind == Kind::Palette && (c.Bps > 16 || c.ColorMap.empty()))
    return "the TIFF colour map is missing";
  if (c.kind == Kind::YCbCr) {
    if (c.Bps != 8) return "this TIFF YCbCr layout is not supported";
    // Blocks carry exactly Y, Cb and Cr: no room for extra samples.
    if (c.Subsampled &&
        (c.Planar == 2 || c.Spp != 3 || (c.SubH != 1 && c.SubH != 2 && c.SubH != 4) ||
         (c.SubV != 1 && c.SubV != 2 && c.SubV != 4)))
      return "this TIFF YCbCr subsampling is not supported";
  }
  if (c.kind == Kind::Lab && c.Bps != 8 && c.Bps != 16)
    return "this TIFF Lab layout is not supported";
  return nullptr;
}

// The order of the tests matters: bilevel and floating-point gray keep their own format even when
// the caller did not ask for native formats. ReadTIFFStream turns the floating-point case into RGB
// afterwards, because its value range is known only once all rows are in.
TIEPixelFormat ChooseTarget(const Context& c, bool Native) {
  if (c.kind == Kind::Gray && c.Bps == 1) return ie1g;
  if (c.kind == Kind::Gray && c.Float) return ie32f;
  if (!Native) return ie24RGB;
  switch (c.kind) {
    case Kind::Palette:
      return c.Bps <= 8 ? ie8p : ie24RGB;
    case Kind::Gray:
      // Every integer depth above 8, from 9 up to 64 bits, is scaled to 16 bits by RowWriter::N16.
      return c.Bps <= 8 ? ie8g : ie16g;
    case Kind::CMYK:
      return (c.Bps == 8 || c.Bps == 16) ? ieCMYK : ie24RGB;
    case Kind::RGB:
      return (c.Bps == 16 || c.Float) ? ie48RGB : ie24RGB;
    default:
      return ie24RGB;
  }
}

// ---------------------------------------------------------------------------
// Rows of one chunk, read in place (uncompressed) or decoded whole.

void ReverseBits(uint8_t* p, size_t n) {
  // Built on the first call and kept. Each entry is its index with the bit order mirrored: 0x01
  // becomes 0x80 and 0x16 becomes 0x68.
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      uint8_t v = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) v |= static_cast<uint8_t>(0x80 >> b);
      t[i] = v;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) p[i] = table[p[i]];
}

class ChunkSource {
 public:
  // Whole: uncompressed chunks are read into memory at Open as well, so
  // that their rows, like decoded ones, are read in place (from any thread).
  ChunkSource(TIEStream& s, const Context& c, TIETIFFChunkDecoder decoder, bool whole = false)
      : fStream(s), fCtx(c), fDecoder(decoder), fWhole(whole) {}

  // The chunk stored at Offset (relative) with Count bytes (0: up to the end);
  // RowBytes per decoded row, Rows rows, of which Need bytes per row are used
  // in the Shown rows that are read. False when the decoder reported damage
  // (the rows it produced stay usable).
  bool Open(int64_t Offset, int64_t Count, const TIETIFFChunkInfo& Info, int64_t Need,
            int64_t Shown) {
    const bool loaded = Load(Offset, Count, Info, Need, Shown);
    return Decode() && loaded;
  }

  // Open in two steps: Load reads what the file holds of the chunk (the
  // stream serves one thread at a time), Decode decodes it and may run on
  // any thread. False as for Open.
  bool Load(int64_t Offset, int64_t Count, const TIETIFFChunkInfo& Info, int64_t Need,
            int64_t Shown) {
    fInfo = Info;
    fRowBytes = Info.RowBytes;
    fNeed = Need;
    fDecoded.clear();
    fIn.clear();
    fAvail = 0;
    fCutOff = false;
    int64_t pos;
    // Offset 0 is the file's header, never data: writers put it (with a
    // count of 0) for a chunk they did not write.
    if (Offset <= 0 || !iesize::Add(fCtx.Base, Offset, pos) || pos >= fStream.Size()) {
      fPos = -1;
      return true;
    }
    fPos = pos;
    const int64_t toEnd = fStream.Size() - pos;
    if (!fDecoder) {
      fAvail = toEnd;
      if (!fWhole) return true;
      // Only the rows that are shown, and only what the file holds of them.
      int64_t want;
      if (!iesize::Mul(Shown, Info.RowBytes, want)) want = toEnd;
      want = std::min(want, toEnd);
      fDecoded.resize(static_cast<size_t>(want));
      if (!fStream.Seek(pos)) want = 0;
      const int64_t got = want > 0 ? fStream.Read(fDecoded.data(), want) : 0;
      fDecoded.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
      return true;
    }
    fCutOff = Count > toEnd;
    const int64_t stored = (Count <= 0 || Count > toEnd) ? toEnd : Count;
    fIn.resize(static_cast<size_t>(stored));
    if (!fStream.Seek(pos) || fStream.Read(fIn.data(), stored) != stored) {
      fIn.clear();
      return false;
    }
    return true;
  }
  bool Decode() {
    if (!fDecoder) {
      if (fWhole && fCtx.FillOrder == 2) ReverseBits(fDecoded.data(), fDecoded.size());
      return true;
    }
    if (fIn.empty()) return true;
    // JPEG data is made of bytes, not bits: writers leave it as it is.
    if (fCtx.FillOrder == 2 && fCtx.Compression != 6 && fCtx.Compression != 7)
      ReverseBits(fIn.data(), fIn.size());
    const bool ok = fDecoder(fInfo, fIn.data(), fIn.size(), fDecoded);
    const int64_t cap = fInfo.RowBytes * fInfo.Rows;
    if (static_cast<int64_t>(fDecoded.size()) > cap) fDecoded.resize(static_cast<size_t>(cap));
    return ok;
  }

  // Whether the file ends before the chunk's stored bytes do.
  bool CutOff() const { return fCutOff; }

  // Bytes held in memory for the chunk loaded: stored, decoded or both.
  int64_t HeldBytes() const { return static_cast<int64_t>(fIn.size() + fDecoded.size()); }

  // Row r of the chunk, or nullptr when the file does not hold it.
  uint8_t* Row(int64_t r) {
    if (fPos < 0) return nullptr;
    if (fDecoder || fWhole) {
      const int64_t start = r * fRowBytes;
      if (start + fNeed > static_cast<int64_t>(fDecoded.size())) return nullptr;
      // The decoded chunk stays until the next Open: its rows are read in place.
      return fDecoded.data() + start;
    }
    const int64_t start = r * fRowBytes;
    if (start + fNeed > fAvail) return nullptr;
    fRow.resize(static_cast<size_t>(fNeed));
    if (!fStream.Seek(fPos + start) || fStream.Read(fRow.data(), fNeed) != fNeed) return nullptr;
    if (fCtx.FillOrder == 2) ReverseBits(fRow.data(), fRow.size());
    return fRow.data();
  }

 private:
  TIEStream& fStream;
  const Context& fCtx;
  TIETIFFChunkDecoder fDecoder;
  bool fWhole;
  bool fCutOff = false;
  int64_t fPos = -1, fAvail = 0, fRowBytes = 0, fNeed = 0;
  TIETIFFChunkInfo fInfo;
  std::vector<uint8_t> fIn;  // the stored chunk, between Load and Decode
  std::vector<uint8_t> fDecoded;
  std::vector<uint8_t> fRow;
};

// ---------------------------------------------------------------------------
// One row of samples into the buffer.

inline uint32_t BitsAt(const uint8_t* row, uint64_t bit, int n) {
  uint32_t v = 0;
  // Collects the value from the high bit down, a byte's share at a time. For bit 6 and n = 4 the
  // first pass takes the low two bits of byte 0 and the second the top two bits of byte 1. The
  // file's byte order plays no part in such packed samples.
  while (n > 0) {
    const int off = static_cast<int>(bit & 7);
    const int take = std::min(8 - off, n);
    const uint32_t b = (row[bit >> 3] >> (8 - off - take)) & ((1u << take) - 1);
    v = (v << take) | b;
    n -= take;
    bit += static_cast<uint64_t>(take);
  }
  return v;
}

class RowWriter {
 public:
  RowWriter(const Context& c, TIEBitmap& b, TIEMask* mask, TIOParams& p)
      : c_(c), b_(b), mask_(mask), p_(p) {
    // Largest sample value, the divisor in N16. The 32-bit case is separate because shifting a
    // 32-bit number by 32 is undefined.
    maxv_ = c.Bps >= 32 ? 0xFFFFFFFFu : (1u << c.Bps) - 1;
    switch (c.kind) {
      case Kind::RGB:
        // 16-bit RGB rows are given to the colour routine in file byte order, so the format must
        // say which order that is.
        cms_ = c.Bps == 16 && !c.Float ? (c.LE ? iecmsRGB48 : iecmsRGB48_SE) : iecmsRGB;
        break;
      case Kind::CMYK:
        cms_ = iecmsCMYK;
        break;
      case Kind::Lab:
        cms_ = iecmsCIELab;
        break;
      case Kind::YCbCr:
        cms_ = iecmsYCBCR;
        break;
      default:
        cms_ = iecmsBGR;
        break;  // nothing goes through the colour routine
    }
  }

  // Whether Write may run on several threads at once (for different rows):
  // rows in memory stay where they are, and the built-in colour routine
  // keeps its state per thread; a routine installed by the caller may not.
  bool ThreadSafe() const {
    return b_.Location() == ieMemory &&
           IEGlobalSettings().ConvertColorFunction == IEDefaultConvertColor;
  }

  // The colour format whose rows went through the conversion routine, if any.
  bool UsedColorRoutine(TIECMSColorSpace& f) const {
    // The format is filled in even when no row used the routine; it has a meaning only if the
    // result is true.
    f = cms_;
    return usedRoutine_;
  }

  // Planes: one row per plane (one for chunky data). Writes w pixels at (x0, y).
  void Write(uint8_t* const* planes, int64_t y, int64_t x0, int64_t w) {
    uint8_t* dst = b_.GetScanline(static_cast<int32_t>(y));
    // The mask pointer already includes x0 and is indexed from 0, while dst stays at the start of
    // the row and x0 is added at each use.
    uint8_t* mrow = mask_ ? mask_->GetScanline(static_cast<int32_t>(y)) + x0 : nullptr;
    // A single sample per pixel is the same in both planar layouts. FastPath is given just the
    // first plane, so it must not run on separate planes.
    const bool chunky = c_.Planar != 2 || c_.Spp == 1;
    if (chunky && FastPath(planes[0], dst, mrow, x0, w)) return;
    General(planes, chunky, dst, mrow, x0, w);
  }

 private:
  // Sample s of pixel x as stored; floats of any width come back as the bits
  // of a 32-bit float, integers wider than 32 bits as their high 32 bits.
  uint32_t Raw(uint8_t* const* planes, bool chunky, int64_t x, int s) const {
    const uint8_t* row = chunky ? planes[0] : planes[s];
    const uint64_t index =
        chunky ? static_cast<uint64_t>(x) * c_.Spp + s : static_cast<uint64_t>(x);
    const bool le = c_.LE;
    switch (c_.Bps) {
      case 8:
        return row[index];
      case 16: {
        const uint32_t v = static_cast<uint32_t>(IETIFFLoad(row + 2 * index, 2, le));
        return c_.Float ? HalfToFloatBits(static_cast<uint16_t>(v)) : v;
      }
      case 24:
        return static_cast<uint32_t>(IETIFFLoad(row + 3 * index, 3, le));
      case 32:
        return static_cast<uint32_t>(IETIFFLoad(row + 4 * index, 4, le));
      case 64: {
        const uint64_t v = IETIFFLoad(row + 8 * index, 8, le);
        if (!c_.Float) return static_cast<uint32_t>(v >> 32);
        double d;
        std::memcpy(&d, &v, 8);
        const float f = static_cast<float>(std::clamp(d, -3.0e38, 3.0e38));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
      }
      default:
        return BitsAt(row, index * c_.Bps, c_.Bps);
    }
  }
  // The calling thread's row scratch.
  static std::vector<uint8_t>& Scratch() {
    thread_local std::vector<uint8_t> v;
    return v;
  }
  static uint32_t HalfToFloatBits(uint16_t h) {
    const uint32_t sign = (h & 0x8000u) << 16, exp = (h >> 10) & 0x1F, man = h & 0x3FF;
    if (exp == 0) {
      const float f = std::ldexp(static_cast<float>(man), -24);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      return bits | sign;
    }
    if (exp == 31) return sign | 0x7F800000u | (man << 13);
    return sign | ((exp + 112) << 23) | (man << 13);
  }
  // The sample as 0..65535.
  uint32_t N16(uint32_t v) const {
    if (c_.Float) {
      float f;
      std::memcpy(&f, &v, 4);
      const double d = f == f ? std::clamp(static_cast<double>(f), 0.0, 1.0) : 0.0;
      return static_cast<uint32_t>(d * 65535.0 + 0.5);
    }
    if (c_.Signed) v ^= 1u << (c_.Bps - 1);
    switch (c_.Bps) {
      case 16:
        return v;
      case 8:
        return v * 257;
      case 32:
        return v >> 16;
      default:
        return static_cast<uint32_t>((static_cast<uint64_t>(v) * 65535 + maxv_ / 2) / maxv_);
    }
  }
  static uint8_t FloatTo8(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    const double d = std::pow(std::max(0.0, static_cast<double>(f)), 0.4547069271758437) * 255.0;
    return static_cast<uint8_t>(std::clamp(std::nearbyint(d), 0.0, 255.0));
  }
  static uint16_t FloatTo16(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    const double d = std::pow(std::max(0.0, static_cast<double>(f)), 0.4547069271758437) * 65535.0;
    return static_cast<uint16_t>(std::clamp(d, 0.0, 65535.0));
  }

  bool FastPath(uint8_t* src, uint8_t* dst, uint8_t* mrow, int64_t x0, int64_t w) {
    const int32_t n = static_cast<int32_t>(w);
    if (c_.kind == Kind::Gray && c_.Bps == 1 && c_.Spp == 1 && !c_.Signed &&
        b_.PixelFormat() == ie1g && (x0 & 7) == 0) {
      // Bilevel rows are bytes of eight pixels on both sides: fax pages
      // are too large for a loop over their pixels.
      const uint8_t inv = c_.WhiteIsZero ? 0xFF : 0;
      uint8_t* d = dst + (x0 >> 3);
      const int64_t whole = w >> 3;
      for (int64_t i = 0; i < whole; ++i) d[i] = src[i] ^ inv;
      if (const int64_t rest = w & 7) {
        const uint8_t keep = static_cast<uint8_t>(0xFF >> rest);  // pixels past the row
        d[whole] = static_cast<uint8_t>(((src[whole] ^ inv) & ~keep) | (d[whole] & keep));
      }
      return true;
    }
    if (c_.kind == Kind::RGB && c_.Bps == 8 && !c_.Signed && b_.PixelFormat() == ie24RGB) {
      if (c_.Spp == 3) {
        usedRoutine_ = true;
        IEConvertColor(src, iecmsRGB, dst + x0 * 3, &p_, n, iecmsBGR);
        return true;
      }
      if (c_.Spp == 4 && !c_.Associated) {
        uint8_t* d = dst + x0 * 3;
        for (int32_t i = 0; i < n; ++i, src += 4, d += 3) {
          d[0] = src[2], d[1] = src[1], d[2] = src[0];
          if (mrow) mrow[i] = src[3];
        }
        return true;
      }
    }
    if (c_.kind == Kind::RGB && c_.Bps == 16 && c_.Spp == 3 && !c_.Signed && !c_.Float) {
      if (b_.PixelFormat() == ie24RGB) {
        usedRoutine_ = true;
        IEConvertColor(src, cms_, dst + x0 * 3, &p_, n, iecmsBGR);
        return true;
      }
      if (b_.PixelFormat() == ie48RGB) {
        uint16_t* d = reinterpret_cast<uint16_t*>(dst + x0 * 6);
        if (c_.LE) {
          std::memcpy(d, src, static_cast<size_t>(n) * 6);
        } else {
          for (int32_t i = 0; i < n * 3; ++i)
            d[i] = static_cast<uint16_t>((src[2 * i] << 8) | src[2 * i + 1]);
        }
        return true;
      }
    }
    // 16-bit colour with extra samples (RGBA and the like): the per-sample
    // routine costs several times the copy. Premultiplied colour still needs
    // the division there.
    if (c_.kind == Kind::RGB && c_.Bps == 16 && c_.Spp > 3 && !c_.Signed && !c_.Float &&
        (!c_.Associated || c_.AlphaIndex < 0) &&
        (b_.PixelFormat() == ie24RGB || b_.PixelFormat() == ie48RGB)) {
      const int32_t step = c_.Spp * 2;
      const int32_t a = c_.AlphaIndex;
      if (b_.PixelFormat() == ie24RGB) {
        // The high byte of each sample, as the general path narrows.
        const int hi = c_.LE ? 1 : 0;
        uint8_t* d = dst + x0 * 3;
        for (int32_t i = 0; i < n; ++i, src += step, d += 3) {
          d[0] = src[4 + hi], d[1] = src[2 + hi], d[2] = src[hi];
          if (mrow && a >= 0) mrow[i] = src[2 * a + hi];
        }
      } else {
        uint16_t* d = reinterpret_cast<uint16_t*>(dst + x0 * 6);
        for (int32_t i = 0; i < n; ++i, src += step, d += 3) {
          for (int s = 0; s < 3; ++s)
            d[s] = static_cast<uint16_t>(c_.LE ? src[2 * s] | (src[2 * s + 1] << 8)
                                               : (src[2 * s] << 8) | src[2 * s + 1]);
          if (mrow && a >= 0) mrow[i] = src[2 * a + (c_.LE ? 1 : 0)];
        }
      }
      return true;
    }
    // 8-bit CMYK: the inversion to the buffer's ink-is-low storage, then the
    // whole row through the colour routine at once.
    if (c_.kind == Kind::CMYK && c_.Bps == 8 && c_.Spp >= 4 && !c_.Signed &&
        (b_.PixelFormat() == ie24RGB || b_.PixelFormat() == ieCMYK)) {
      const int32_t step = c_.Spp;
      const int32_t a = c_.AlphaIndex;
      std::vector<uint8_t>& tmp = Scratch();
      uint8_t* out = b_.PixelFormat() == ieCMYK ? dst + x0 * 4 : nullptr;
      if (!out) {
        tmp.resize(static_cast<size_t>(n) * 4);
        out = tmp.data();
      }
      const uint8_t* s = src;
      for (int32_t i = 0; i < n; ++i, s += step, out += 4) {
        out[0] = static_cast<uint8_t>(255 - s[0]);
        out[1] = static_cast<uint8_t>(255 - s[1]);
        out[2] = static_cast<uint8_t>(255 - s[2]);
        out[3] = static_cast<uint8_t>(255 - s[3]);
        if (mrow && a >= 0) mrow[i] = s[a];
      }
      if (b_.PixelFormat() == ie24RGB) {
        usedRoutine_ = true;
        IEConvertColor(tmp.data(), cms_, dst + x0 * 3, &p_, n, iecmsBGR);
      }
      return true;
    }
    if (c_.kind == Kind::Gray && c_.Bps == 8 && c_.Spp == 1 && !c_.Signed) {
      const uint8_t inv = c_.WhiteIsZero ? 0xFF : 0;
      if (b_.PixelFormat() == ie8g) {
        for (int32_t i = 0; i < n; ++i) dst[x0 + i] = src[i] ^ inv;
        return true;
      }
      if (b_.PixelFormat() == ie24RGB) {
        uint8_t* d = dst + x0 * 3;
        for (int32_t i = 0; i < n; ++i, d += 3) d[0] = d[1] = d[2] = src[i] ^ inv;
        return true;
      }
    }
    return false;
  }

  void General(uint8_t* const* planes, bool chunky, uint8_t* dst, uint8_t* mrow, int64_t x0,
               int64_t w) {
    const TIEPixelFormat pf = b_.PixelFormat();
    const bool viaRoutine =
        pf == ie24RGB && (c_.kind == Kind::CMYK || c_.kind == Kind::Lab || c_.kind == Kind::YCbCr);
    const int tb = c_.kind == Kind::CMYK ? 4 : 3;
    std::vector<uint8_t>& tmp = Scratch();
    if (viaRoutine || pf == ieCMYK) tmp.resize(static_cast<size_t>(w) * tb);
    for (int64_t x = 0; x < w; ++x) {
      uint32_t a16 = 65535;
      if (c_.AlphaIndex >= 0) {
        a16 = N16(Raw(planes, chunky, x, c_.AlphaIndex));
        if (mrow) mrow[x] = static_cast<uint8_t>(a16 >> 8);
      }
      auto unpremultiply = [&](uint32_t v) {
        if (!c_.Associated || a16 == 0 || a16 == 65535) return v;
        return std::min<uint32_t>(65535, (v * 65535 + a16 / 2) / a16);
      };
      const int64_t X = x0 + x;
      switch (c_.kind) {
        case Kind::Gray: {
          const uint32_t raw = Raw(planes, chunky, x, 0);
          if (pf == ie32f) {
            float f;
            std::memcpy(&f, &raw, 4);
            std::memcpy(dst + X * 4, &f, 4);
            break;
          }
          uint32_t g = N16(raw);
          if (c_.WhiteIsZero) g = 65535 - g;
          g = unpremultiply(g);
          if (pf == ie1g) {
            const uint8_t m = static_cast<uint8_t>(0x80 >> (X & 7));
            if (g >= 32768)
              dst[X >> 3] |= m;
            else
              dst[X >> 3] &= static_cast<uint8_t>(~m);
          } else if (pf == ie8g) {
            dst[X] = static_cast<uint8_t>(g >> 8);
          } else if (pf == ie16g) {
            const uint16_t v = static_cast<uint16_t>(g);
            std::memcpy(dst + X * 2, &v, 2);
          } else {
            const uint8_t v = c_.Molli && c_.Bps == 16
                                  ? static_cast<uint8_t>(std::min<uint32_t>(255, g >> 4))
                                  : static_cast<uint8_t>(g >> 8);
            dst[X * 3] = dst[X * 3 + 1] = dst[X * 3 + 2] = v;
          }
          break;
        }
        case Kind::Palette: {
          const uint32_t idx = Raw(planes, chunky, x, 0);
          if (pf == ie8p) {
            dst[X] = static_cast<uint8_t>(std::min<uint32_t>(idx, 255));
          } else {
            const TRGB col = idx < c_.ColorMap.size() ? c_.ColorMap[idx] : TRGB{0, 0, 0};
            std::memcpy(dst + X * 3, &col, 3);
          }
          break;
        }
        case Kind::RGB: {
          if (c_.Float) {
            const uint32_t r = Raw(planes, chunky, x, 0), g = Raw(planes, chunky, x, 1),
                           b = Raw(planes, chunky, x, 2);
            if (pf == ie48RGB) {
              const uint16_t v[3] = {FloatTo16(r), FloatTo16(g), FloatTo16(b)};
              std::memcpy(dst + X * 6, v, 6);
            } else {
              dst[X * 3] = FloatTo8(b), dst[X * 3 + 1] = FloatTo8(g), dst[X * 3 + 2] = FloatTo8(r);
            }
            break;
          }
          const uint32_t r = unpremultiply(N16(Raw(planes, chunky, x, 0)));
          const uint32_t g = unpremultiply(N16(Raw(planes, chunky, x, 1)));
          const uint32_t b = unpremultiply(N16(Raw(planes, chunky, x, 2)));
          if (pf == ie48RGB) {
            const uint16_t v[3] = {static_cast<uint16_t>(r), static_cast<uint16_t>(g),
                                   static_cast<uint16_t>(b)};
            std::memcpy(dst + X * 6, v, 6);
          } else {
            dst[X * 3] = static_cast<uint8_t>(b >> 8);
            dst[X * 3 + 1] = static_cast<uint8_t>(g >> 8);
            dst[X * 3 + 2] = static_cast<uint8_t>(r >> 8);
          }
          break;
        }
        case Kind::CMYK:
          for (int s = 0; s < 4; ++s)
            tmp[x * 4 + s] = static_cast<uint8_t>(255 - (N16(Raw(planes, chunky, x, s)) >> 8));
          break;
        case Kind::Lab: {
          uint8_t v[3];
          for (int s = 0; s < 3; ++s) {
            const uint32_t raw = Raw(planes, chunky, x, s);
            // L is unsigned; a and b are signed (or offset by 128 in the ICC form).
            uint8_t byte = static_cast<uint8_t>(c_.Bps == 16 ? raw >> 8 : raw);
            if (s > 0 && c_.ICCLab) byte ^= 0x80;
            v[s] = byte;
          }
          std::memcpy(&tmp[x * 3], v, 3);
          break;
        }
        case Kind::YCbCr:
          for (int s = 0; s < 3; ++s)
            tmp[x * 3 + s] = static_cast<uint8_t>(N16(Raw(planes, chunky, x, s)) >> 8);
          break;
        default:
          break;
      }
    }
    if (viaRoutine) {
      usedRoutine_ = true;
      IEConvertColor(tmp.data(), cms_, dst + x0 * 3, &p_, static_cast<int32_t>(w), iecmsBGR);
    } else if (pf == ieCMYK) {
      std::memcpy(dst + x0 * 4, tmp.data(), static_cast<size_t>(w) * 4);
    }
  }

  const Context& c_;
  TIEBitmap& b_;
  TIEMask* mask_;
  TIOParams& p_;
  uint32_t maxv_;
  TIECMSColorSpace cms_;
  std::atomic<bool> usedRoutine_ = false;
};

// Stretches gray floats over their own range and shows them as 24-bit RGB.
void FloatGrayToRGB(TIEBitmap& b, bool Normalize) {
  const int32_t w = b.Width(), h = b.Height();
  // The limits start out reversed. If no finite value is found, or Normalize is off, hi stays
  // below lo and no stretching takes place.
  float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
  if (Normalize) {
    for (int32_t y = 0; y < h; ++y) {
      const float* row = reinterpret_cast<const float*>(b.GetScanline(y));
      for (int32_t x = 0; x < w; ++x)
        if (std::isfinite(row[x])) lo = std::min(lo, row[x]), hi = std::max(hi, row[x]);
    }
  }
  // A flat picture has hi equal to lo; stretching it would divide by zero, so its values are
  // merely clipped to 0..1.
  const bool stretch = Normalize && hi > lo;
  TIEBitmap rgb;
  // If memory runs out, the bitmap simply stays in its float format.
  if (!rgb.Allocate(w, h, ie24RGB)) return;
  for (int32_t y = 0; y < h; ++y) {
    std::vector<float> row(static_cast<size_t>(w));
    std::memcpy(row.data(), b.GetScanline(y), static_cast<size_t>(w) * 4);
    uint8_t* d = rgb.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      double v = row[x];
      // Infinity and NaN are replaced before the stretch and are then treated like a stored 0.
      // With a range of -1 to 3, a 0 becomes 0.25 and is shown as 63.
      if (!std::isfinite(v)) v = 0;
      if (stretch) v = (v - lo) / (static_cast<double>(hi) - lo);
      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] =
          static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0);
    }
  }
  b.Swap(rgb);
}

// Expands one block row of subsampled YCbCr into SubV rows of (Y, Cb, Cr).
void ExpandYCbCr(const uint8_t* src, int64_t w, int32_t sh, int32_t sv,
                 std::vector<std::vector<uint8_t>>& rows) {
  // Rounded up, since a partly used block at the right edge is still stored in full: 5 pixels with
  // sh = 2 take 3 blocks.
  const int64_t blocks = (w + sh - 1) / sh;
  // A block is its luma samples row by row, then one Cb and one Cr: 2 x 2 subsampling makes 4 + 2
  // = 6 bytes.
  const int32_t unit = sh * sv + 2;
  // The caller must supply at least sv row vectors; each is resized here to three bytes per pixel.
  for (int32_t j = 0; j < sv; ++j) rows[j].assign(static_cast<size_t>(w) * 3, 0);
  for (int64_t bx = 0; bx < blocks; ++bx) {
    const uint8_t* blk = src + bx * unit;
    const uint8_t cb = blk[sh * sv], cr = blk[sh * sv + 1];
    for (int32_t j = 0; j < sv; ++j)
      for (int32_t i = 0; i < sh; ++i) {
        const int64_t x = bx * sh + i;
        // The last block can reach past the picture: with w = 5 and sh = 2 its second column would
        // be pixel 5, which does not exist.
        if (x >= w) break;
        uint8_t* d = rows[j].data() + x * 3;
        d[0] = blk[j * sh + i], d[1] = cb, d[2] = cr;
      }
  }
}

// Bytes of `Pixels` pixels of one chunk row as stored.
bool StoredRowBytes(const Context& c, int64_t Pixels, int32_t SamplesPerChunkPixel, int64_t& Out) {
  // A stored row of subsampled data is a row of blocks and covers SubV picture rows. Five pixels
  // at 2 x 2 need 3 blocks of 6 bytes, 18 in all.
  if (c.Subsampled) {
    int64_t blocks = (Pixels + c.SubH - 1) / c.SubH;
    return iesize::Mul(blocks, int64_t{c.SubH} * c.SubV + 2, Out);
  }
  int64_t bits;
  // Rows start on byte boundaries, so the bits are rounded up: 10 pixels of three 1-bit samples
  // are 30 bits and take 4 bytes.
  return iesize::Mul3(Pixels, SamplesPerChunkPixel, c.Bps, bits) && iesize::Add(bits, 7, bits) &&
         ((Out = bits / 8), true);
}

// The grid of chunks the picture is stored in: strips or tiles, per plane.
struct TChunkGrid {
  int64_t ChunkW = 0, ChunkH = 0;  // pixels of one chunk
  int64_t Across = 0, Down = 0, PerPlane = 0;
  int32_t Planes = 1;
  int32_t SamplesPerChunkPixel = 1;
  int64_t RowBytes = 0;  // stored bytes of one chunk row
};

// False when the chunk size is not valid.
bool ChunkGrid(const Context& c, TChunkGrid& g) {
  g.Planes = (c.Planar == 2 && c.Spp > 1) ? c.Spp : 1;
  g.SamplesPerChunkPixel = g.Planes > 1 ? 1 : c.Spp;
  g.ChunkW = c.Tiled ? c.TileW : c.FileWidth;
  g.ChunkH = c.Tiled ? c.TileH : c.RowsPerStrip;
  if (g.ChunkW <= 0 || g.ChunkH <= 0 || g.ChunkW > (int64_t{1} << 31) ||
      g.ChunkH > (int64_t{1} << 31))
    return false;
  g.Across = (c.FileWidth + g.ChunkW - 1) / g.ChunkW;
  g.Down = (c.FileHeight + g.ChunkH - 1) / g.ChunkH;
  return iesize::Mul(g.Across, g.Down, g.PerPlane) &&
         StoredRowBytes(c, g.ChunkW, g.SamplesPerChunkPixel, g.RowBytes);
}

bool DecodeImage(TIEStream& Stream, Context& c, TProgressRec& Progress, RowWriter& Writer,
                 TIETIFFChunkDecoder Decoder) {
  TChunkGrid grid;
  if (!ChunkGrid(c, grid)) return Fail(Progress, "the TIFF tile size is not valid");
  const int32_t planes = grid.Planes, sppc = grid.SamplesPerChunkPixel;
  const int64_t cw = grid.ChunkW, ch = grid.ChunkH, across = grid.Across;
  const int64_t perPlane = grid.PerPlane, rowBytes = grid.RowBytes;
  if (c.Subsampled && ch % c.SubV != 0 && ch < c.FileHeight)
    return Fail(Progress, "the TIFF strips do not fit the YCbCr subsampling");
  const int64_t blockRows = c.Subsampled ? c.SubV : 1;

  // Which chunks to visit: all of them, or the single tile asked for.
  int64_t first = 0, last = perPlane;  // chunk positions [first, last)
  if (c.SingleTile >= 0) {
    if (c.SingleTile >= perPlane) return Fail(Progress, "the TIFF file has no such tile");
    first = c.SingleTile, last = c.SingleTile + 1;
  }
  const int64_t have = static_cast<int64_t>(c.Offsets.size());
  bool complete = true;
  bool damaged = false;
  // A file with fewer chunks than its size needs is cut short; only the
  // chunks it lists are visited, so a hostile grid size costs nothing.
  const int64_t lastPresent =
      std::min<int64_t>(last, std::max<int64_t>(0, have - (planes - 1) * perPlane));
  if (lastPresent < last) complete = false;

  // A plane of samples the picture never shows (an unspecified extra
  // sample) is not read at all: it may be missing from the file.
  auto used = [&](int32_t p) { return planes == 1 || p < c.Colour || p == c.AlphaIndex; };
  int32_t usedPlanes = 0;
  for (int32_t p = 0; p < planes; ++p) usedPlanes += used(p) ? 1 : 0;
  int32_t lastPer = -1;
  int64_t rowsDone = 0;
  const int64_t totalRows = std::max<int64_t>(
      1, c.Height * (c.Tiled ? std::max<int64_t>(1, std::min(across, last - first)) : 1));

  // Where chunk t goes and how it is decoded; false (with the reason set)
  // when its size is not valid, and Visible false when nothing of it shows.
  struct Job {
    int64_t X0 = 0, Y0 = 0, VisW = 0, VisH = 0, Need = 0, StoredRows = 0, Chunk = 0;
    bool Visible = false;
    TIETIFFChunkInfo Info;
  };
  auto prepare = [&](int64_t t, Job& j) {
    const int64_t gx = t % across, gy = t / across;
    j.Chunk = t;
    // Placement in the produced picture.
    j.X0 = c.SingleTile >= 0 ? 0 : gx * cw;
    j.Y0 = c.SingleTile >= 0 ? 0 : gy * ch;
    j.VisW = std::min(cw, c.Width - j.X0);
    j.VisH = std::min(ch, c.Height - j.Y0);
    j.Visible = j.VisW > 0 && j.VisH > 0;
    if (!j.Visible) return true;
    // Rows the file holds for this chunk (the last strip is shorter).
    // Tiles past the image's bottom edge are decoded only down to it.
    const int64_t chunkRows = std::min(ch, c.FileHeight - gy * ch);
    if (!StoredRowBytes(c, j.VisW, sppc, j.Need))
      return Fail(Progress, "the TIFF tile size is not valid");
    TIETIFFChunkInfo& info = j.Info;
    info.Compression = c.Compression;
    info.Width = cw;
    // Old-style JPEG writes the row count into the frame it builds, which
    // must stay the tile's.
    info.Rows = ((c.Tiled && c.Compression == 6 ? ch : chunkRows) + blockRows - 1) / blockRows;
    info.RowBytes = rowBytes;
    info.BitsPerSample = c.Bps;
    info.SamplesPerPixel = sppc;
    info.Predictor = c.Predictor;
    info.Photometric = c.Photometric;
    info.LittleEndian = c.LE;
    info.T4Options = c.T4;
    info.T6Options = c.T6;
    info.JPEGTables = &c.JPEGTables;
    if (c.HasOldJPEG) info.OldJPEG = &c.OldJPEG;
    int64_t decodedBytes;
    if (Decoder && (!iesize::Mul(info.Rows, rowBytes, decodedBytes) ||
                    decodedBytes > 4 * IEGlobalSettings().MaxImageBytes))
      return Fail(Progress, "the TIFF tile size is not valid");
    j.StoredRows = (j.VisH + blockRows - 1) / blockRows;
    return true;
  };
  // Loads the chunk's planes into Sources (Decode: and decodes them); false
  // when reading or a decoder reported damage.
  auto open = [&](const Job& j, std::vector<ChunkSource>& Sources, bool Decode) {
    bool ok = true;
    for (int32_t p = 0; p < planes; ++p) {
      if (!used(p)) continue;
      const size_t idx = static_cast<size_t>(p * perPlane + j.Chunk);
      const int64_t count = idx < c.Counts.size() ? c.Counts[idx] : 0;
      if (!(Decode ? Sources[p].Open(c.Offsets[idx], count, j.Info, j.Need, j.StoredRows)
                   : Sources[p].Load(c.Offsets[idx], count, j.Info, j.Need, j.StoredRows)))
        ok = false;
    }
    return ok;
  };
  // A chunk that failed: damage, unless the file's end cut it off, when the
  // file is truncated.
  auto failed = [&](const std::vector<ChunkSource>& Sources) {
    for (int32_t p = 0; p < planes; ++p)
      if (used(p) && Sources[p].CutOff()) {
        complete = false;
        return;
      }
    damaged = true;
  };
  auto makeSources = [&](bool Whole) {
    std::vector<ChunkSource> v;
    v.reserve(static_cast<size_t>(planes));
    for (int32_t p = 0; p < planes; ++p) v.emplace_back(Stream, c, Decoder, Whole);
    return v;
  };

  // Several chunks at once, each decoded on a thread of its own and its rows
  // written in bands on all of them: the decoders and the colour conversion
  // are most of the time of a large picture. The chunks in flight together
  // hold at most kBudget bytes of decoded rows (and one chunk, whatever its
  // size, as the plain path does); uncompressed chunks are read whole only
  // within it.
  constexpr int64_t kBudget = int64_t{64} << 20;
  int64_t chunkBytes;
  if (!iesize::Mul3(ch, rowBytes, std::max<int32_t>(1, usedPlanes), chunkBytes))
    chunkBytes = INT64_MAX;
  const int32_t threads = IEParallelThreads();
  const bool parallel = threads > 1 && !c.Subsampled && Writer.ThreadSafe() &&
                        (Decoder || chunkBytes <= kBudget) && lastPresent - first > 0;
  if (parallel) {
    const int64_t inFlight = std::clamp<int64_t>(kBudget / std::max<int64_t>(chunkBytes, 1), 1,
                                                 int64_t{2} * threads);
    std::vector<std::vector<ChunkSource>> sources;
    for (int64_t i = 0; i < inFlight; ++i) sources.push_back(makeSources(true));
    std::vector<Job> jobs;
    std::vector<uint8_t> ok;
    struct Band {
      size_t Job;
      int64_t From, To;
    };
    std::vector<Band> bands;
    // Rows per band: a few hundred thousand samples keep the pool's cost small.
    const int64_t bandRows = std::max<int64_t>(1, (int64_t{1} << 17) / std::max<int64_t>(cw, 1));
    // The pool serves one call at a time, the window's drawing included:
    // each call here hands out at most two pieces per thread, so that a
    // caller waiting for the pool waits for two pieces' time, and a single
    // piece runs on this thread without holding the pool at all.
    const size_t step = static_cast<size_t>(2 * threads);
    auto inSteps = [&](size_t Count, const std::function<void(int32_t)>& Body) {
      if (Count == 1) return Body(0);
      for (size_t from = 0; from < Count; from += step)
        IEParallelFor(static_cast<int32_t>(std::min(step, Count - from)),
                      [&](int32_t i) { Body(static_cast<int32_t>(from) + i); });
    };
    for (int64_t t = first; t < lastPresent;) {
      // The stream's part one chunk after another, until the group holds
      // its share of memory in stored data (a hostile table may point many
      // chunks at the same large extent).
      jobs.clear();
      ok.clear();
      int64_t held = 0;
      while (static_cast<int64_t>(jobs.size()) < inFlight && t < lastPresent && held < kBudget) {
        Job j;
        if (!prepare(t++, j)) return false;
        if (!j.Visible) continue;
        std::vector<ChunkSource>& src = sources[jobs.size()];
        ok.push_back(open(j, src, false) ? 1 : 0);
        for (const ChunkSource& one : src) held += one.HeldBytes();
        jobs.push_back(j);
      }
      inSteps(jobs.size(), [&](int32_t i) {
        for (int32_t p = 0; p < planes; ++p)
          if (used(p) && !sources[i][p].Decode()) ok[i] = 0;
      });
      // The rows each chunk holds, from its top down to the first it lacks.
      bands.clear();
      for (size_t i = 0; i < jobs.size(); ++i) {
        if (!ok[i]) failed(sources[i]);
        int64_t rowsHeld = 0;
        for (; rowsHeld < jobs[i].StoredRows; ++rowsHeld) {
          bool missing = false;
          for (int32_t p = 0; p < planes && !missing; ++p)
            missing = used(p) && !sources[i][p].Row(rowsHeld);
          if (missing) break;
        }
        if (rowsHeld < jobs[i].StoredRows) complete = false;
        for (int64_t r = 0; r < rowsHeld; r += bandRows)
          bands.push_back({i, r, std::min(rowsHeld, r + bandRows)});
        rowsDone += rowsHeld;
      }
      inSteps(bands.size(), [&](int32_t b) {
        const Band& band = bands[b];
        const Job& j = jobs[band.Job];
        std::vector<ChunkSource>& src = sources[band.Job];
        std::vector<uint8_t*> rows(static_cast<size_t>(planes));
        for (int64_t r = band.From; r < band.To; ++r) {
          for (int32_t p = 0; p < planes; ++p) rows[p] = used(p) ? src[p].Row(r) : nullptr;
          Writer.Write(rows.data(), j.Y0 + r, j.X0, j.VisW);
        }
      });
      if (!IEProgress(Progress,
                      static_cast<int32_t>(std::min<int64_t>(100, rowsDone * 100 / totalRows)),
                      lastPer))
        return false;
    }
  } else {
    std::vector<ChunkSource> sources = makeSources(false);
    std::vector<uint8_t*> rows(static_cast<size_t>(planes));
    std::vector<std::vector<uint8_t>> expanded(static_cast<size_t>(c.Subsampled ? c.SubV : 0));
    for (int64_t t = first; t < lastPresent; ++t) {
      Job j;
      if (!prepare(t, j)) return false;
      if (!j.Visible) continue;
      if (!open(j, sources, true)) failed(sources);
      for (int64_t r = 0; r < j.StoredRows; ++r) {
        bool missing = false;
        for (int32_t p = 0; p < planes; ++p)
          if (used(p) && !(rows[p] = sources[p].Row(r))) missing = true;
        if (missing) {
          complete = false;
          break;
        }
        if (c.Subsampled) {
          ExpandYCbCr(rows[0], j.VisW, c.SubH, c.SubV, expanded);
          for (int32_t k = 0; k < c.SubV; ++k) {
            const int64_t y = r * c.SubV + k;
            if (y >= j.VisH) break;
            uint8_t* one = expanded[k].data();
            Writer.Write(&one, j.Y0 + y, j.X0, j.VisW);
          }
          rowsDone += c.SubV;
        } else {
          Writer.Write(rows.data(), j.Y0 + r, j.X0, j.VisW);
          ++rowsDone;
        }
        if (!IEProgress(Progress,
                        static_cast<int32_t>(std::min<int64_t>(100, rowsDone * 100 / totalRows)),
                        lastPer))
          return false;
      }
    }
  }
  if (damaged) return Fail(Progress, "the TIFF image data is damaged");
  if (!complete) return Fail(Progress, "the file is truncated");
  return true;
}

// The most bytes of stored rows the compressed chunks can decode to, or -1
// when their scheme has no bound.
int64_t CompressedFillBound(const Context& c, int64_t StreamSize) {
  TChunkGrid grid;
  if (!ChunkGrid(c, grid)) return -1;
  TIETIFFChunkInfo info;
  info.Compression = c.Compression;
  info.Width = grid.ChunkW;
  info.Rows = grid.ChunkH;
  info.BitsPerSample = c.Bps;
  info.SamplesPerPixel = grid.SamplesPerChunkPixel;
  info.RowBytes = grid.RowBytes;
  int64_t total = 0;
  for (size_t i = 0; i < c.Offsets.size(); ++i) {
    int64_t pos;
    if (c.Offsets[i] <= 0 || !iesize::Add(c.Base, c.Offsets[i], pos) || pos >= StreamSize)
      continue;
    const int64_t held = StreamSize - pos;
    const int64_t count = i < c.Counts.size() && c.Counts[i] > 0 ? std::min(c.Counts[i], held) : held;
    const int64_t most = IETIFFDecodedCap(info, count);
    if (IETIFFMaxDecodedBytes(info, count) < 0) return -1;
    if (!iesize::Add(total, most, total)) return -1;
  }
  return total;
}

// Whether every row the picture needs lies inside the file (uncompressed
// data), so that the buffer need not be cleared first.
bool AllDataPresent(const Context& c, int64_t StreamSize) {
  if (c.Tiled || c.Subsampled) return false;
  TChunkGrid grid;
  if (!ChunkGrid(c, grid)) return false;
  const int32_t planes = grid.Planes;
  const int64_t strips = grid.PerPlane, rowBytes = grid.RowBytes;
  if (static_cast<int64_t>(c.Offsets.size()) < strips * planes) return false;
  for (int32_t p = 0; p < planes; ++p)
    for (int64_t s = 0; s < strips; ++s) {
      const int64_t rowsIn = std::min(c.RowsPerStrip, c.FileHeight - s * c.RowsPerStrip);
      int64_t pos, len;
      if (!iesize::Add(c.Base, c.Offsets[static_cast<size_t>(p * strips + s)], pos) ||
          !iesize::Mul(rowsIn, rowBytes, len) || !iesize::RangeWithin(pos, len, StreamSize))
        return false;
    }
  return true;
}

// Old-style JPEG from an interchange stream: the chunks its picture is read
// in. A whole stream is the picture's one chunk. Otherwise each strip is
// decoded with the stream's head, as its writer coded each afresh, when it
// holds whole rows of coding units; strips that do not are pieces of one
// scan running on through them, and where they lie one after another in the
// file they make one chunk together.
void ArrangeOldJPEGChunks(Context& c) {
  const TIETIFFOldJPEGHead& h = c.OldJPEG;
  if (!c.HasOldJPEG || !h.Interchange) return;
  auto oneChunk = [&](int64_t At, int64_t Bytes) {
    c.Tiled = false;
    c.Planar = 1;
    c.RowsPerStrip = c.FileHeight;
    c.Offsets = {At};
    c.Counts = {Bytes};
  };
  if (h.Whole) {
    oneChunk(h.StreamAt, h.StreamBytes);
    return;
  }
  if (c.Tiled || c.Offsets.size() <= 1 || c.RowsPerStrip % std::max(1, h.MCURows) == 0) return;
  int64_t end = c.Offsets[0];
  for (size_t i = 0; i < c.Offsets.size(); ++i)
    if (i >= c.Counts.size() || c.Counts[i] <= 0 || c.Offsets[i] != end ||
        !iesize::Add(end, c.Counts[i], end))
      return;
  oneChunk(c.Offsets[0], end - c.Offsets[0]);
}

}  // namespace

int32_t ReadTIFFStream(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                       TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask,
                       const TIETIFFReadOptions& Options) {
  AlphaMask.reset();
  Context c;
  c.Base = Options.TranslateBase ? Stream.Position() : 0;
  TIETIFFHeaderInfo header;
  if (!IEReadTIFFHeader(Stream, c.Base, header)) {
    Fail(Progress, "not a TIFF file, or its header is damaged");
    return 0;
  }
  c.LE = header.LittleEndian;
  TIETIFFIFDReader main;
  main.Stream = &Stream;
  main.LittleEndian = header.LittleEndian;
  main.IsBigTIFF = header.BigTIFF;
  main.StreamBase = c.Base;
  int32_t count = 0;
  const int32_t index = std::max(0, IOParams.TIFF_ImageIndex());
  const bool found = main.ReadIFD(index, header.FirstIFD, count);
  IOParams.SetImageCount(count);
  if (!found) {
    Fail(Progress, count > 0 ? "the TIFF file has fewer images than asked for"
                             : "the TIFF file holds no image");
    return count;
  }
  if (IOParams.TIFF_SubIndex >= 0) {
    const int64_t sub = main.ReadInteger(330, static_cast<uint64_t>(IOParams.TIFF_SubIndex), 0);
    if (sub > 0) {
      TIETIFFIFDReader subIFD;
      subIFD.InheritFrom(main);
      int32_t n = 0;
      if (!subIFD.ReadIFD(0, static_cast<uint64_t>(sub), n)) {
        Fail(Progress, "the TIFF sub-image is missing");
        return count;
      }
      main = subIFD;
    }
  }
  if (!ReadTags(main, c, IOParams, Progress, Options.IgnoreAlpha)) return count;
  IOParams.SetImageCount(count);
  if (c.Width <= 0 || c.Height <= 0 || c.Width > INT32_MAX || c.Height > INT32_MAX) {
    Fail(Progress, "the TIFF image has no valid size");
    return count;
  }
  if (Options.ParamsOnly) return count;

  if (const char* why = Unsupported(c)) {
    Fail(Progress, why);
    return count;
  }
  TIETIFFChunkDecoder decoder = nullptr;
  if (c.Compression != 1) {
    decoder = IETIFFFindChunkDecoder(c.Compression);
    if (c.Compression == 6 && !c.HasOldJPEG) decoder = nullptr;
    if (!decoder) {
      const std::string why =
          "TIFF compression " + std::to_string(c.Compression) + " is not supported yet";
      Fail(Progress, why.c_str());
      return count;
    }
  }

  // The size check comes before the chunk tables, whose length follows the
  // size the header claims.
  c.Target = ChooseTarget(c, IOParams.NativePixelFormat);
  c.FloatToRGB = c.Target == ie32f && !IOParams.NativePixelFormat;
  const bool wantAlpha = c.AlphaIndex >= 0;
  // What the file can fill at most: every stored bit becomes a buffer byte
  // of the target layout at the ratio of their pixel sizes.
  int64_t fillable = -1;
  if (!decoder) {
    const int64_t bufBits = IEBitsPerPixel(c.Target) + (wantAlpha ? 8 : 0);
    const int64_t fileBits = int64_t{c.Spp} * c.Bps;
    int64_t f;
    if (iesize::Mul(Stream.Size(), std::max<int64_t>(1, bufBits), f))
      fillable = f / std::max<int64_t>(1, fileBits);
  }
  if (!IECheckImageAllocation(c.Width, c.Height, c.Target, fillable, wantAlpha)) {
    Fail(Progress, "the picture is larger than this viewer allows");
    return count;
  }
  // Chunk tables: tiles, or strips standing in for tiles, or strips.
  const int32_t planes = (c.Planar == 2 && c.Spp > 1) ? c.Spp : 1;
  const bool haveTiles = main.FindTAG(324) >= 0;
  // A whole embedded JPEG stream is old-style JPEG's data by itself.
  const bool haveStrips = main.FindTAG(273) >= 0 || (c.HasOldJPEG && c.OldJPEG.Whole);
  if (c.Tiled && !haveTiles && !haveStrips) {
    Fail(Progress, "the TIFF file has no image data");
    return count;
  }
  if (!c.Tiled && !haveStrips) {
    Fail(Progress, "the TIFF file has no image data");
    return count;
  }
  {
    TChunkGrid grid;
    if (!ChunkGrid(c, grid)) {
      Fail(Progress, "the TIFF tile size is not valid");
      return count;
    }
    int64_t chunks;
    if (!iesize::Mul(grid.PerPlane, planes, chunks)) chunks = INT64_MAX;
    // Real tables spend at least two bytes of the file per entry.
    const uint64_t want = static_cast<uint64_t>(
        std::min<int64_t>({int64_t{UINT32_MAX}, chunks, Stream.Size() / 2 + 1}));
    const uint16_t offTag = (c.Tiled && haveTiles) ? 324 : 273;
    const uint16_t cntTag = (c.Tiled && haveTiles) ? 325 : 279;
    c.Offsets = main.ReadArrayIntegers(offTag, want);
    c.Counts = main.ReadArrayIntegers(cntTag, want);
    // Strips written without RowsPerStrip: the strip count tells their height.
    if (!c.Tiled && main.FindTAG(278) < 0 && c.Offsets.size() > static_cast<size_t>(planes)) {
      const int64_t strips = static_cast<int64_t>(c.Offsets.size()) / planes;
      c.RowsPerStrip = (c.FileHeight + strips - 1) / strips;
    }
  }
  ArrangeOldJPEGChunks(c);
  IOParams.TIFF_StripCount = static_cast<int32_t>(c.Offsets.size());
  if (c.Offsets.empty()) {
    Fail(Progress, "the TIFF file has no image data");
    return count;
  }

  // Compressed chunks fill no more than their scheme's densest coding of
  // the bytes they hold; the sum bounds the picture as the file size does
  // for raw data.
  if (decoder) {
    const int64_t stored = CompressedFillBound(c, Stream.Size());
    const int64_t bufBits = IEBitsPerPixel(c.Target) + (wantAlpha ? 8 : 0);
    const int64_t fileBits = int64_t{c.Spp} * c.Bps;
    int64_t f;
    const int64_t fill = stored < 0 ? -1
                         : iesize::Mul(stored, std::max<int64_t>(1, bufBits), f)
                             ? f / std::max<int64_t>(1, fileBits)
                             : -1;
    if (!IECheckImageAllocation(c.Width, c.Height, c.Target, fill, wantAlpha)) {
      Fail(Progress, "the picture is larger than this viewer allows");
      return count;
    }
  }
  const bool clear = decoder || !AllDataPresent(c, Stream.Size()) || c.Target == ie1g;
  if (!Bitmap.Allocate(static_cast<int32_t>(c.Width), static_cast<int32_t>(c.Height), c.Target,
                       clear ? 0 : -1)) {
    Fail(Progress, "not enough memory");
    return count;
  }
  if (c.Target == ie8p) {
    const size_t n = std::min<size_t>(256, c.ColorMap.size());
    for (size_t i = 0; i < n; ++i) Bitmap.SetPalette(static_cast<int32_t>(i), c.ColorMap[i]);
    Bitmap.SetPaletteUsed(static_cast<int32_t>(std::max<size_t>(1, n)));
  }
  std::unique_ptr<TIEMask> mask;
  if (wantAlpha) {
    mask = std::make_unique<TIEMask>();
    if (!mask->AllocateBits(static_cast<int32_t>(c.Width), static_cast<int32_t>(c.Height), 8, 255,
                            true)) {
      Fail(Progress, "not enough memory");
      return count;
    }
  }
  RowWriter writer(c, Bitmap, mask.get(), IOParams);
  DecodeImage(Stream, c, Progress, writer, decoder);

  if (c.FloatToRGB) FloatGrayToRGB(Bitmap, IOParams.TIFF_Normalize32fImages);
  AlphaMask = std::move(mask);

  // The file's profile goes with the picture unless its pixels already went
  // through it.
  if (TIEICC* icc = IOParams.InputICCProfile.get()) {
    TIECMSColorSpace used;
    if (writer.UsedColorRoutine(used) &&
        IEGlobalSettings().ConvertColorFunction == IEDefaultConvertColor &&
        IEConvertColorIsManaged(&IOParams, used, iecmsBGR)) {
      icc->Applied = true;
    } else {
      Bitmap.SetColorProfile(std::make_unique<TIEICC>(*icc));
    }
  }
  return count;
}

// Loads a picture ready for display: the mask becomes the bitmap's alpha and, if enabled, the
// stored orientation is applied to the pixels.
void IELoadTIFF(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress) {
  std::unique_ptr<TIEMask> mask;
  ReadTIFFStream(Stream, Bitmap, IOParams, Progress, mask);
  // Must come before the turn below: ApplyEXIFOrientation is given only the bitmap, so a separate
  // mask would keep the old orientation.
  if (mask && !Bitmap.IsEmpty()) IECopyMaskToAlpha(*mask, Bitmap);
  if (IOParams.TIFF_EnableAdjustOrientation && !Bitmap.IsEmpty()) {
    const int32_t o = IOParams.TIFF_Orientation();
    // Orientation 1 needs no change and values outside 1 to 8 have no meaning, so both leave the
    // pixels alone.
    if (o >= 2 && o <= 8) {
      ApplyEXIFOrientation(Bitmap, o);
      // Orientations 5 to 8 exchange width and height, so the reported size is taken from the
      // turned bitmap.
      IOParams.Width = Bitmap.Width();
      IOParams.Height = Bitmap.Height();
    }
    // Marks the picture as upright, so that code reading the EXIF value later does not turn it a
    // second time.
    IOParams.SetEXIF_Orientation(1);
  }
}
