// Icon and cursor decoding. Directory layout (ICONDIR, ICONDIRENTRY), the
// doubled height of the bitmap header and the AND mask: Microsoft's "Icons"
// article (MSDN, 1995) and the ICONDIR documentation; the colour rows are
// an ordinary device-independent bitmap, decoded by the BMP reader.
#include "formats/ico/icoreader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/bmp/bmpreader.h"
#include "formats/common/bytereader.h"
#include "formats/png/pngreader.h"
#include "common/checkedmath.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

constexpr uint16_t kBM = 0x4D42;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kInfoHeaderBytes = 40;

struct TEntry {
  uint8_t Width = 0, Height = 0, Colors = 0, Reserved = 0;
  uint16_t Word4 = 0;  // icons: planes; cursors: hot spot x
  uint16_t Word6 = 0;  // icons: bit count; cursors: hot spot y
  uint32_t Size = 0, Offset = 0;
};

TEntry ParseEntry(const uint8_t* e) {
  TEntry t;
  t.Width = e[0];
  t.Height = e[1];
  t.Colors = e[2];
  t.Reserved = e[3];
  t.Word4 = IELoadU16LE(e + 4);
  t.Word6 = IELoadU16LE(e + 6);
  t.Size = IELoadU32LE(e + 8);
  t.Offset = IELoadU32LE(e + 12);
  return t;
}

// The smallest b with 2^b >= Colors; 0 for no colours.
int BitsForColors(int64_t Colors) {
  int b = 0;
  while (Colors > 0 && (int64_t{1} << b) < Colors) ++b;
  return b;
}

bool Aborted(const TProgressRec& p) { return p.Aborting && *p.Aborting; }

// How one bitmap entry is decoded, decided by the caller from the directory.
struct TEntryDecode {
  int32_t Width = 0, Height = 0;
  int BitCount = 0;
  bool Native = false;  // palette buffers for 4 and 8 bits
  bool IgnoreMask = false;
  bool KeepOpaqueMask = false;  // cursors return the mask even when it is all 255
  TRGB Background{255, 255, 255};
};

// The AND mask's verdict for pixel x of a stored mask row.
inline bool MaskBit(const uint8_t* Row, int32_t x) { return (Row[x >> 3] >> (7 - (x & 7))) & 1; }

// Decodes the bitmap entry whose information header is at Stream's position.
// The entry's header is copied with the chosen size and bit count written into
// it, so that the BMP reader decodes exactly the colour rows; the AND rows that
// follow them are applied here.
void DecodeBitmapEntry(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                       const TEntryDecode& d, std::unique_ptr<TIEMask>& AlphaMask,
                       TProgressRec& Progress, bool ParamsOnly) {
  TIEByteReader r(Stream);
  const int64_t dataPos = r.Position();
  uint32_t headerSize = 0;
  if (!r.U32LE(headerSize)) return IEAbortRead(Progress, "the icon's bitmap header is truncated");
  if (headerSize < kInfoHeaderBytes || headerSize > r.Remaining() + 4)
    return IEAbortRead(Progress, "the icon's bitmap header is damaged");
  if (d.Width <= 0 || d.Height <= 0) return IEAbortRead(Progress, "the icon gives no valid size");
  r.Seek(dataPos);
  std::vector<uint8_t> head(headerSize);
  if (!r.Read(head.data(), headerSize))
    return IEAbortRead(Progress, "the icon's bitmap header is truncated");
  const uint32_t compression = IELoadU32LE(head.data() + 16);
  const int bpp = d.BitCount;

  // Where the parts of the entry lie, as the BMP reader will find them.
  int64_t fieldMasks = (compression == 3 && headerSize == 40 && (bpp == 16 || bpp == 32)) ? 12 : 0;
  int64_t palette = bpp <= 8 ? int64_t{4} << bpp : 0;
  int64_t colorRow = 0, maskRow = 0, colorBytes = 0, maskBytes = 0, andPos = 0, needed = 0;
  if (!iesize::RowBytes(d.Width, bpp, 32, colorRow) || !iesize::RowBytes(d.Width, 1, 32, maskRow) ||
      !iesize::Mul(colorRow, d.Height, colorBytes) || !iesize::Mul(maskRow, d.Height, maskBytes) ||
      !iesize::Add(headerSize + fieldMasks + palette, colorBytes, andPos) ||
      !iesize::Add(andPos, maskBytes, needed))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");

  // Never more than the file holds, whatever the header claims.
  std::vector<uint8_t> data(head);
  std::vector<uint8_t> rest;
  r.ReadUpTo(rest, needed - headerSize);
  data.insert(data.end(), rest.begin(), rest.end());
  rest = {};
  auto put32 = [&data](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(4, static_cast<uint32_t>(d.Width));
  put32(8, static_cast<uint32_t>(d.Height));
  data[14] = static_cast<uint8_t>(bpp);
  data[15] = static_cast<uint8_t>(bpp >> 8);
  // Icon colour tables always hold 2^bitcount entries, whatever the header says.
  if (bpp <= 8) put32(32, 0);

  std::unique_ptr<TIEMask> alpha32;
  {
    TIEMemoryStream mem(data.data(), static_cast<int64_t>(data.size()));
    const bool savedNative = IOParams.NativePixelFormat;
    IOParams.NativePixelFormat = d.Native && bpp <= 8;
    ReadBMPImage(mem, Bitmap, static_cast<int32_t>(std::min<int64_t>(data.size(), INT32_MAX)),
                 d.IgnoreMask || bpp != 32, alpha32, true, ParamsOnly, Progress, IOParams);
    IOParams.NativePixelFormat = savedNative;
  }
  if (ParamsOnly || Aborted(Progress) || Bitmap.IsEmpty()) return;
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  if (w != d.Width || h != d.Height) return;

  const bool uncompressed = compression == 0 || compression == 3;
  const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(data.size()) - andPos);
  int32_t maskRows =
      uncompressed ? static_cast<int32_t>(std::min<int64_t>(available / maskRow, h)) : 0;
  bool useAnd = true;
  if (bpp >= 16) {
    // Deep entries carry their own colours; an AND mask cut short is no mask.
    if (maskRows < h) useAnd = false;
    if (bpp == 32 && alpha32) {
      useAnd = false;
    } else if (bpp == 32 && useAnd) {
      // Alpha bytes that are all 0 mean the entry predates alpha: the AND
      // mask tells transparency. Any other alpha is the picture's own.
      const int64_t colorPos = headerSize + fieldMasks;
      bool allZero = colorPos + colorBytes <= static_cast<int64_t>(data.size());
      for (int32_t y = 0; y < h && allZero; ++y) {
        const uint8_t* p = data.data() + colorPos + y * colorRow;
        for (int32_t x = 0; x < w; ++x)
          if (p[x * 4 + 3] != 0) {
            allZero = false;
            break;
          }
      }
      useAnd = allZero;
    }
  }

  TIEMask* mask = nullptr;
  if (!d.IgnoreMask) {
    if (alpha32) {
      AlphaMask = std::move(alpha32);
    } else {
      if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
      if (!AlphaMask->AllocateBits(w, h, 8, 255, true)) {
        AlphaMask.reset();
        return IEAbortRead(Progress, "not enough memory");
      }
    }
    mask = AlphaMask.get();
  }

  if (useAnd) {
    const TIEPixelFormat pf = Bitmap.PixelFormat();
    // The colour bits of a 1-bit entry: the BMP reader stores them inverted
    // when the colour table is white, black.
    bool inverted = false;
    if (pf == ie1g && IOParams.ColorMapCount() >= 2) {
      const TRGB* m = IOParams.ColorMap();
      inverted = m[0] == TRGB{255, 255, 255} && m[1] == TRGB{0, 0, 0};
    }
    const bool whiteBackground = d.Background == TRGB{255, 255, 255};
    const bool paintBackground = bpp <= 8 && pf == ie24RGB;
    for (int32_t k = 0; k < maskRows; ++k) {
      const int32_t y = h - 1 - k;
      const uint8_t* andRow = data.data() + andPos + k * maskRow;
      uint8_t* row = Bitmap.GetScanline(y);
      uint8_t* m = mask ? mask->GetScanline(y) : nullptr;
      for (int32_t x = 0; x < w; ++x) {
        if (!MaskBit(andRow, x)) continue;
        if (m) m[x] = 0;
        if (bpp > 8) continue;
        if (pf == ie1g) {
          // A transparent pixel with colour bit 1 inverts the screen: on a
          // white background it shows black.
          const bool index = MaskBit(row, x) != inverted;
          const bool white = whiteBackground ? !index : index;
          const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
          row[x >> 3] = white ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        } else if (paintBackground) {
          std::memcpy(row + x * 3, &d.Background, 3);
        }
      }
    }
  }
  if (mask && !d.KeepOpaqueMask && mask->SyncFull()) AlphaMask.reset();
  // Palette entries without their AND rows: the file ends inside the entry.
  if (bpp <= 8 && uncompressed && maskRows < h) IEAbortRead(Progress, "the file is truncated");
}

// The width and height a PNG stream's header gives; false without one.
bool PngSize(const std::vector<uint8_t>& Png, int32_t& W, int32_t& H) {
  if (Png.size() < 24 || std::memcmp(Png.data() + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&Png](size_t at) {
    return static_cast<uint32_t>(Png[at]) << 24 | static_cast<uint32_t>(Png[at + 1]) << 16 |
           static_cast<uint32_t>(Png[at + 2]) << 8 | Png[at + 3];
  };
  const uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
  W = static_cast<int32_t>(w);
  H = static_cast<int32_t>(h);
  return true;
}

// An icon entry stored as PNG: the PNG reader decodes it from a stream over
// the entry's bytes alone, with its own alpha.
void DecodePngEntry(TIEStream& Stream, int64_t DataPos, const TEntry& e, TIEBitmap& Bitmap,
                    TIOParams& IOParams, TProgressRec& Progress, bool ParamsOnly) {
  TIEByteReader r(Stream);
  r.Seek(DataPos);
  const int64_t length = e.Size >= 8 ? e.Size : r.Remaining();
  std::vector<uint8_t> png;
  r.ReadUpTo(png, length);
  int32_t w = 0, h = 0;
  const bool sized = PngSize(png, w, h);
  // The directory says how large its pictures are (0 for 256); writers round
  // it, but a PNG far off that size is not this icon's picture, and a few
  // bytes of it may claim a huge one.
  auto near = [](int64_t stored, int64_t listed) {
    if (listed == 0) listed = 256;
    return stored <= 2 * listed && listed <= 2 * stored;
  };
  if (sized && (!near(w, e.Width) || !near(h, e.Height)))
    return IEAbortRead(Progress, "the icon's PNG picture does not match the size its directory gives");
  if (ParamsOnly) {
    if (sized) {
      IOParams.Width = IOParams.OriginalWidth = w;
      IOParams.Height = IOParams.OriginalHeight = h;
    }
    return;
  }
  TIEMemoryStream mem(std::move(png));
  // The index chose the icon's entry; inside the PNG there is only one picture.
  const int32_t index = IOParams.ImageIndex();
  IOParams.SetImageIndex(0);
  IELoadPNG(mem, Bitmap, IOParams, Progress);
  IOParams.SetImageIndex(index);
}

void ReadICOImageImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool IgnoreMask,
                      std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress,
                      bool ParamsOnly) {
  TIEByteReader r(Stream);
  const int64_t start = r.Position();
  TEntry entry;
  int32_t count = 1;
  if (!IOParams.IsResource) {
    uint8_t hdr[6];
    if (!r.Read(hdr, 6)) return IEAbortRead(Progress, "the icon header is truncated");
    if (IELoadU16LE(hdr) == kBM) {
      r.Seek(start);
      const int64_t size = std::min<int64_t>(Stream.Size(), INT32_MAX);
      return ReadBMPImage(Stream, Bitmap, static_cast<int32_t>(size), IgnoreMask, AlphaMask, false,
                          ParamsOnly, Progress, IOParams);
    }
    count = IELoadU16LE(hdr + 4);
    const int32_t index = IOParams.ICO_ImageIndex();
    if (index < 0 || index >= count)
      return IEAbortRead(Progress, "the icon has no image at this index");
    IOParams.SetImageCount(count);
    IOParams.ICO_Sizes.fill({});
    IOParams.ICO_BitCount.fill(0);
    for (int32_t i = 0; i < std::min(count, 32); ++i) {
      uint8_t raw[16];
      if (!r.Read(raw, 16)) return IEAbortRead(Progress, "the icon directory is truncated");
      const TEntry e = ParseEntry(raw);
      if (e.Reserved != 0 && e.Width != e.Height)
        return IEAbortRead(Progress, "the icon directory is damaged");
      IOParams.ICO_Sizes[i] = {e.Width ? e.Width : 256, e.Height ? e.Height : 256};
      const int fromColors = BitsForColors(e.Colors);
      IOParams.ICO_BitCount[i] = e.Word6 ? e.Word6 : (fromColors ? fromColors : 24);
    }
    uint8_t raw[16];
    if (!r.Seek(start + 6 + int64_t{16} * index) || !r.Read(raw, 16))
      return IEAbortRead(Progress, "the icon directory is truncated");
    entry = ParseEntry(raw);
    if (start + int64_t{entry.Offset} + kInfoHeaderBytes >= r.Size())
      return IEAbortRead(Progress, "the icon's image lies outside the file");
    r.Seek(start + entry.Offset);
  }

  const int64_t dataPos = r.Position();
  uint8_t head[kInfoHeaderBytes];
  if (!r.Read(head, kInfoHeaderBytes))
    return IEAbortRead(Progress, "the icon's bitmap header is truncated");
  if (std::memcmp(head, kPngSignature, 8) == 0) {
    DecodePngEntry(Stream, dataPos, entry, Bitmap, IOParams, Progress, ParamsOnly);
    IOParams.SetImageCount(count);
    IOParams.ICO_Format = ieifPNG;
    return;
  }
  IOParams.ICO_Format = ieifICO;
  const int32_t hw = IELoadI32LE(head + 4), hh = IELoadI32LE(head + 8);
  const int headerBits = IELoadU16LE(head + 14);
  if (IOParams.IsResource) {
    IOParams.SetImageIndex(0);
    IOParams.ICO_Sizes[0] = {hw, hh / 2};
    entry.Width = static_cast<uint8_t>(hw);
    entry.Height = static_cast<uint8_t>(hh / 2);
  }

  int bitCount = headerBits ? headerBits : entry.Word6;
  if (bitCount == 0) bitCount = BitsForColors(entry.Colors);
  if (bitCount == 0) return IEAbortRead(Progress, "the icon's bit depth is unknown");

  const int32_t ew = entry.Width, eh = entry.Height;
  TEntryDecode d;
  if ((ew != hw && hw > 255) || (eh != hh && hh > 255) || ew == 0 || eh == 0 ||
      (ew != hw && hw < 2048 && hh < 2048)) {
    d.Width = hw;
    d.Height = hh / 2;
  } else {
    d.Width = ew;
    d.Height = eh;
  }
  d.BitCount = bitCount;
  d.Native = IOParams.NativePixelFormat;
  d.IgnoreMask = IgnoreMask;
  d.Background = IOParams.ICO_Background;
  r.Seek(dataPos);
  DecodeBitmapEntry(Stream, Bitmap, IOParams, d, AlphaMask, Progress, ParamsOnly);
  IOParams.SetImageCount(count);
  IOParams.BitsPerSample = bitCount <= 8 ? bitCount : 8;
  IOParams.SamplesPerPixel = bitCount <= 8 ? 1 : (bitCount == 32 ? 4 : 3);
}

void ReadCURImageImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool IgnoreMask,
                      std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress,
                      bool ParamsOnly) {
  TIEByteReader r(Stream);
  const int64_t start = r.Position();
  TEntry entry;
  int32_t count = 1;
  bool fromEntry = false;
  if (IOParams.IsResource) {
    uint16_t x, y;
    if (!r.U16LE(x) || !r.U16LE(y)) return IEAbortRead(Progress, "the cursor header is truncated");
    IOParams.CUR_XHotSpot = x;
    IOParams.CUR_YHotSpot = y;
  } else {
    uint8_t hdr[6];
    if (!r.Read(hdr, 6)) return IEAbortRead(Progress, "the cursor header is truncated");
    count = IELoadU16LE(hdr + 4);
    const int32_t index = IOParams.CUR_ImageIndex();
    if (index < 0 || index >= count)
      return IEAbortRead(Progress, "the cursor has no image at this index");
    IOParams.SetImageCount(count);
    uint8_t raw[16];
    if (!r.Seek(start + 6 + int64_t{16} * index) || !r.Read(raw, 16))
      return IEAbortRead(Progress, "the cursor directory is truncated");
    entry = ParseEntry(raw);
    IOParams.CUR_XHotSpot = entry.Word4;
    IOParams.CUR_YHotSpot = entry.Word6;
    if (!r.Seek(start + entry.Offset))
      return IEAbortRead(Progress, "the cursor's image lies outside the file");
    fromEntry = true;
  }

  const int64_t dataPos = r.Position();
  uint8_t head[kInfoHeaderBytes];
  if (!r.Read(head, kInfoHeaderBytes))
    return IEAbortRead(Progress, "the cursor's bitmap header is truncated");
  const int32_t hw = IELoadI32LE(head + 4), hh = IELoadI32LE(head + 8);
  const int headerBits = IELoadU16LE(head + 14);
  const int64_t colors = entry.Colors == 255 ? 256 : entry.Colors;
  const int bitCount = headerBits ? headerBits : BitsForColors(colors);
  if (bitCount == 0) return IEAbortRead(Progress, "the cursor's bit depth is unknown");

  TEntryDecode d;
  if (fromEntry) {
    d.Width = entry.Width ? entry.Width : 256;
    d.Height = entry.Height ? entry.Height : 256;
  } else {
    d.Width = hw;
    d.Height = hh / 2;
  }
  d.BitCount = bitCount;
  d.IgnoreMask = IgnoreMask;
  d.KeepOpaqueMask = true;
  d.Background = IOParams.CUR_Background;
  r.Seek(dataPos);
  DecodeBitmapEntry(Stream, Bitmap, IOParams, d, AlphaMask, Progress, ParamsOnly);
  IOParams.SetImageCount(count);
  IOParams.BitsPerSample = bitCount;
  IOParams.SamplesPerPixel = 1;
}

}  // namespace

void ReadICOImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, uint8_t /*Mode*/,
                  bool IgnoreMask, std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress,
                  bool ParamsOnly) {
  try {
    ReadICOImageImpl(Stream, Bitmap, IOParams, IgnoreMask, AlphaMask, Progress, ParamsOnly);
  } catch (const std::bad_alloc&) {
    AlphaMask.reset();
    IEAbortRead(Progress, "not enough memory");
  }
}

void ReadCURImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool IgnoreMask,
                  std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress, bool ParamsOnly) {
  try {
    ReadCURImageImpl(Stream, Bitmap, IOParams, IgnoreMask, AlphaMask, Progress, ParamsOnly);
  } catch (const std::bad_alloc&) {
    AlphaMask.reset();
    IEAbortRead(Progress, "not enough memory");
  }
}

void IELoadICO(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  std::unique_ptr<TIEMask> mask;
  ReadICOImage(Stream, Bitmap, Params, 0, false, mask, Progress, false);
  if (mask) IECopyMaskToAlpha(*mask, Bitmap);
}

void IELoadCUR(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  std::unique_ptr<TIEMask> mask;
  ReadCURImage(Stream, Bitmap, Params, false, mask, Progress, false);
  if (mask) IECopyMaskToAlpha(*mask, Bitmap);
}
