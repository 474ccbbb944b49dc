// BMP decoding. Layout of the headers, colour tables, bit fields and the RLE4
// and RLE8 command streams: Microsoft's BITMAPFILEHEADER, BITMAPCOREHEADER,
// BITMAPINFOHEADER, BITMAPV4HEADER and BITMAPV5HEADER documentation.
#include "formats/bmp/bmpreader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/shortread.h"
#include "formats/common/bytereader.h"
#include "common/checkedmath.h"
#include "formats/common/imagelimits.h"
#include "io/iemask.h"
#include "io/ioparams.h"

namespace {

constexpr uint16_t kBM = 0x4D42;
// Bytes of stored rows read at once when rows are converted.
constexpr int64_t kRowChunkBytes = 256 * 1024;

struct TBmpInfo {
  uint32_t HeaderSize = 0;
  int32_t Width = 0;
  int64_t Height = 0;  // absolute value
  bool TopDown = false;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t ImageSize = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ColorsUsed = 0;
  uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool Os2Core = false;
  bool Has4Masks = false;  // 56, 108 and 124-byte headers
  bool Has3Masks = false;  // 52-byte header
  bool NoAlpha = false;    // 40-byte layout with bit fields: three masks, no alpha
};

// Number of consecutive set bits from the lowest set bit; 0 for an empty mask.
int MaskWidth(uint32_t m) {
  if (m == 0) return 0;
  m >>= __builtin_ctz(m);
  return m == 0xFFFFFFFFu ? 32 : __builtin_ctz(~m);
}

// v shifted right by s (left when s is negative); 0 when the shift leaves 32 bits.
uint32_t ShiftRight(uint32_t v, int s) {
  if (s >= 32 || s <= -32) return 0;
  return s >= 0 ? v >> s : v << -s;
}

// Everything the row converters need, decided before the row loop.
struct TRowContext {
  // A size_t, as is every index into a row: a row's bytes can pass 2^31.
  size_t Width = 0;
  const TRGB* Palette = nullptr;  // 256 entries, black past the file's colour table
  // The same entries as the blue, green and red bytes of little-endian words.
  uint32_t Palette32[256] = {};
  // 16-bit fields: mask and right shift of each channel (red, green, blue).
  uint32_t Mask16[3] = {0, 0, 0};
  int Shift16[3] = {0, 0, 0};
  // 32-bit fields (blue, green, red, alpha order of storage).
  uint32_t Mask32[4] = {0, 0, 0, 0};
  int Shift32[4] = {0, 0, 0, 0};
  uint32_t Div32[4] = {1, 1, 1, 1};
  uint32_t Mul32[4] = {1, 1, 1, 1};
  // Alpha statistics of the rows decoded so far.
  bool AllAlphaZero = true;
  bool AllAlphaOpaque = true;
};

using TRowFn = void (*)(TRowContext& c, const uint8_t* src, uint8_t* dst, uint8_t* alpha);

void Row1Copy(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  std::memcpy(d, s, (c.Width + 7) / 8);
}
void Row1Invert(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  const size_t n = (c.Width + 7) / 8;
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(~s[i]);
}
// Palette pixels to 24 bits: Index(x) gives each pixel's colour index. Four
// pixels at a time become one 8-byte and one 4-byte store.
template <typename TIndex>
inline void PaletteRowTo24(const TRowContext& c, uint8_t* d, TIndex Index) {
  const uint32_t* pal = c.Palette32;
  size_t x = 0;
  for (; x + 4 <= c.Width; x += 4, d += 12) {
    const uint64_t p0 = pal[Index(x)], p1 = pal[Index(x + 1)], p2 = pal[Index(x + 2)],
                   p3 = pal[Index(x + 3)];
    const uint64_t low = p0 | p1 << 24 | p2 << 48;
    const uint32_t high = static_cast<uint32_t>(p2 >> 16 | p3 << 8);
    std::memcpy(d, &low, 8);
    std::memcpy(d + 8, &high, 4);
  }
  for (; x < c.Width; ++x, d += 3) std::memcpy(d, &pal[Index(x)], 3);
}

void Row1To24(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  PaletteRowTo24(c, d, [s](size_t x) { return (s[x >> 3] >> (7 - (x & 7))) & 1; });
}
void Row4To8(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  for (size_t x = 0; x < c.Width; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
}
void Row4To24(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  PaletteRowTo24(c, d, [s](size_t x) { return (s[x >> 1] >> ((~x & 1) * 4)) & 0x0F; });
}
void Row8To8(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) { std::memcpy(d, s, c.Width); }
void Row8To24(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  PaletteRowTo24(c, d, [s](size_t x) { return s[x]; });
}
void Row16Gray16(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  std::memcpy(d, s, c.Width * 2);
}
void Row16Gray24(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  for (size_t x = 0; x < c.Width; ++x) d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = s[x * 2 + 1];
}
void Row16To24(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  for (size_t x = 0; x < c.Width; ++x) {
    const uint32_t p = IELoadU16LE(s + x * 2);
    d[x * 3 + 2] = static_cast<uint8_t>(ShiftRight(p & c.Mask16[0], c.Shift16[0]));
    d[x * 3 + 1] = static_cast<uint8_t>(ShiftRight(p & c.Mask16[1], c.Shift16[1]));
    d[x * 3 + 0] = static_cast<uint8_t>(ShiftRight(p & c.Mask16[2], c.Shift16[2]));
  }
}
void Row24Copy(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  std::memcpy(d, s, c.Width * 3);
}

inline uint8_t Field32(const TRowContext& c, uint32_t p, int i) {
  if (c.Mask32[i] == 0) return 0;
  const uint64_t v =
      static_cast<uint64_t>((p & c.Mask32[i]) >> c.Shift32[i]) / c.Div32[i] * c.Mul32[i];
  return static_cast<uint8_t>(std::min<uint64_t>(v, 255));
}
void Row32To32(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t*) {
  for (size_t x = 0; x < c.Width; ++x) {
    const uint32_t p = IELoadU32LE(s + x * 4);
    for (int i = 0; i < 4; ++i) d[x * 4 + i] = Field32(c, p, i);
  }
}
void Row32To24(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t* alpha) {
  for (size_t x = 0; x < c.Width; ++x) {
    const uint32_t p = IELoadU32LE(s + x * 4);
    for (int i = 0; i < 3; ++i) d[x * 3 + i] = Field32(c, p, i);
    if (alpha) {
      const uint8_t a = Field32(c, p, 3);
      alpha[x] = a;
      c.AllAlphaZero &= a == 0;
      c.AllAlphaOpaque &= a == 255;
    }
  }
}

// RLE4 and RLE8: two-byte commands over the stored rows (Row 0 the first
// stored row). Reads stay inside Data; writes stay inside the picture.
template <bool kRle4, bool kNative>
bool DecodeRLE(const std::vector<uint8_t>& Data, TIEBitmap& Bitmap, const TRGB* Palette,
               bool TopDown, TProgressRec& Progress) {
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  const double per1 = 100.0 / h;
  int32_t lastPer = -1;
  const size_t len = Data.size();
  const uint8_t* d = Data.data();
  int64_t x = 0;
  int64_t y = 0;
  uint8_t* row = Bitmap.GetScanline(TopDown ? 0 : h - 1);
  auto put = [&](uint8_t index) {
    // Pixels past the row's end are dropped, in RLE8 as in RLE4: encoders
    // that pad a row to a multiple of four pixels write the padding as part of
    // the last run, and it must not colour the last column.
    const int64_t col = x++;
    if (col >= w) return;
    if constexpr (kNative)
      row[col] = index;
    else
      std::memcpy(row + col * 3, &Palette[index], 3);
  };
  auto moveTo = [&](int64_t newY) {
    y = newY;
    if (y < h) row = Bitmap.GetScanline(static_cast<int32_t>(TopDown ? y : h - 1 - y));
  };
  size_t pos = 0;
  while (pos + 2 <= len) {
    const uint8_t n = d[pos], c = d[pos + 1];
    pos += 2;
    if (n > 0) {
      for (int k = 0; k < n; ++k) {
        if constexpr (kRle4)
          put((k & 1) ? (c & 0x0F) : (c >> 4));
        else
          put(c);
      }
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      moveTo(y + 1);
      if (y >= h) return true;
      if (!IEProgress(Progress, static_cast<int32_t>(y * per1), lastPer)) return true;
    } else if (c == 1) {  // end of bitmap
      return true;
    } else if (c == 2) {  // delta
      if (pos + 2 > len) return false;
      x += d[pos];
      const int64_t dy = d[pos + 1];
      pos += 2;
      if (dy) moveTo(y + dy);
      if (y >= h) return true;
    } else {  // absolute run of c pixels
      const size_t bytes = kRle4 ? (c + 1u) / 2 : c;
      for (int k = 0; k < c; ++k) {
        const size_t at = pos + (kRle4 ? k / 2 : k);
        if (at >= len) return false;
        if constexpr (kRle4)
          put((k & 1) ? (d[at] & 0x0F) : (d[at] >> 4));
        else
          put(d[at]);
      }
      pos += bytes + (bytes & 1);
    }
  }
  // The data ran out before the end-of-bitmap code: complete only when it had
  // reached the end of the last row anyway.
  return y >= h || (y == h - 1 && x >= w);
}

bool ReadInfoHeader(TIEByteReader& r, TBmpInfo& info, TIOParams& params) {
  uint32_t size;
  if (!r.U32LE(size)) return false;
  info.HeaderSize = size;
  r.Seek(r.Position() - 4);
  uint8_t h[124] = {};
  if (size == 12) {
    if (!r.Read(h, 12)) return false;
    info.Os2Core = true;
    info.Width = IELoadU16LE(h + 4);
    info.Height = IELoadU16LE(h + 6);
    info.BitCount = IELoadU16LE(h + 10);
    params.BMP_Version = ioBMP_BMOS2V1;
    return true;
  }
  switch (size) {
    case 40:
    case 56:
    case 64:
    case 108:
    case 124:
      if (!r.Read(h, size)) return false;
      break;
    default:
      if (!r.Read(h, std::min<uint32_t>(size, 64))) return false;
      if (size > 64 && !r.Skip(size - 64)) return false;
      break;
  }
  switch (size) {
    case 40:
      params.BMP_Version = ioBMP_BM3;
      break;
    case 56:
      params.BMP_Version = ioBMP_V3;
      break;
    case 64:
      params.BMP_Version = ioBMP_BMOS2V2;
      break;
    case 108:
      params.BMP_Version = ioBMP_V4;
      break;
    case 124:
      params.BMP_Version = ioBMP_V5;
      break;
    default:
      params.BMP_Version = ioBMP_BM;
      break;
  }
  info.Width = IELoadI32LE(h + 4);
  const int32_t height = IELoadI32LE(h + 8);
  info.TopDown = height < 0;
  info.Height = std::abs(static_cast<int64_t>(height));
  info.BitCount = IELoadU16LE(h + 14);
  info.Compression = IELoadU32LE(h + 16);
  info.ImageSize = IELoadU32LE(h + 20);
  info.XPelsPerMeter = IELoadI32LE(h + 24);
  info.YPelsPerMeter = IELoadI32LE(h + 28);
  info.ColorsUsed = IELoadU32LE(h + 32);
  info.Has4Masks = size == 56 || size == 108 || size == 124;
  if (info.Has4Masks)
    for (int i = 0; i < 4; ++i) info.Masks[i] = IELoadU32LE(h + 40 + 4 * i);
  // The 52-byte layout ends with the red, green and blue masks; it has no alpha mask.
  info.Has3Masks = size == 52;
  if (info.Has3Masks)
    for (int i = 0; i < 3; ++i) info.Masks[i] = IELoadU32LE(h + 40 + 4 * i);
  return true;
}

// Resolution in pixels per metre to dots per inch; below 2 means "use the default".
double PpmToDpi(int32_t ppm) {
  const double dpi = std::nearbyint(ppm * 0.0254);
  return dpi < 2 ? 0 : dpi;
}

void SetSampleLayout(TIOParams& p, int bitCount) {
  switch (bitCount) {
    case 1:
      p.BitsPerSample = 1;
      p.SamplesPerPixel = 1;
      break;
    case 4:
      p.BitsPerSample = 4;
      p.SamplesPerPixel = 1;
      break;
    case 8:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 1;
      break;
    case 16:
      p.BitsPerSample = 5;
      p.SamplesPerPixel = 3;
      break;
    case 24:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 3;
      break;
    case 32:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 4;
      break;
    default:
      break;
  }
}

void ReadBMPImageImpl(TIEStream& Stream, TIEBitmap& Bitmap, int64_t DataSize, bool IgnoreAlpha,
                      std::unique_ptr<TIEMask>& AlphaMask, bool Headerless, bool ParamsOnly,
                      TProgressRec& Progress, TIOParams& IOParams) {
  TIEByteReader r(Stream);
  const int64_t start = r.Position();

  // File header.
  uint32_t fileSize = 0, dataOffset = 0;
  if (IOParams.IsResource || Headerless) {
    fileSize = static_cast<uint32_t>(std::clamp<int64_t>(r.Remaining(), 0, UINT32_MAX));
  } else {
    uint8_t fh[14];
    if (!r.Read(fh, 14)) return IEAbortRead(Progress, "the BMP file header is truncated");
    if (IELoadU16LE(fh) != kBM) return IEAbortRead(Progress, "not a BMP file");
    fileSize = IELoadU32LE(fh + 2);
    dataOffset = IELoadU32LE(fh + 10);
  }
  if (DataSize < 1 && fileSize != 0) DataSize = fileSize;

  // Information header, masks, colour table.
  uint32_t headerSize;
  const int64_t headerPos = r.Position();
  if (!r.U32LE(headerSize)) return IEAbortRead(Progress, "the BMP header is truncated");
  if (headerSize > r.Size()) return IEAbortRead(Progress, "the BMP header is damaged");
  r.Seek(headerPos);
  IOParams.FreeColorMap();
  TBmpInfo info;
  if (!ReadInfoHeader(r, info, IOParams))
    return IEAbortRead(Progress, "the BMP header is truncated");
  if (info.Width < 0) return IEAbortRead(Progress, "the BMP header gives a negative width");
  if (info.Height > std::numeric_limits<int32_t>::max())
    return IEAbortRead(Progress, "the BMP header is damaged");
  const int bitCount = info.BitCount;

  if (info.Compression == 3 && !info.Has4Masks && !info.Os2Core &&
      (bitCount == 16 || bitCount == 32)) {
    if (!info.Has3Masks)
      for (int i = 0; i < 3; ++i)
        if (!r.U32LE(info.Masks[i])) return IEAbortRead(Progress, "the BMP header is truncated");
    if (bitCount == 32) {
      info.Masks[3] = 0;
      info.NoAlpha = true;
    }
  }
  if (info.Compression != 3) {
    if (bitCount == 16) {
      info.Masks[0] = 0x7C00;
      info.Masks[1] = 0x03E0;
      info.Masks[2] = 0x001F;
      info.Masks[3] = 0;
    } else if (bitCount == 32) {
      info.Masks[0] = 0x00FF0000;
      info.Masks[1] = 0x0000FF00;
      info.Masks[2] = 0x000000FF;
      info.Masks[3] = 0xFF000000;
    }
  }

  // The colour table; a table cut short by the end of the file keeps what it has.
  std::array<TRGB, 256> palette{};
  if (bitCount <= 8) {
    const int64_t entries = int64_t{1} << bitCount;
    std::vector<TRGB> map;
    if (info.Os2Core) {
      for (int64_t i = 0; i < entries; ++i) {
        uint8_t e[3];
        if (!r.Read(e, 3)) break;
        map.push_back(TRGB{e[0], e[1], e[2]});
      }
    } else {
      int64_t count = info.ColorsUsed > 256 ? 0 : info.ColorsUsed;
      if (count == 0) count = entries;
      for (int64_t i = 0; i < count; ++i) {
        uint8_t e[4];
        if (!r.Read(e, 4)) break;
        map.push_back(TRGB{e[0], e[1], e[2]});
      }
    }
    IOParams.InitColorMap(static_cast<int32_t>(map.size()), map.empty() ? nullptr : map.data());
    std::copy_n(map.begin(), std::min<size_t>(map.size(), 256), palette.begin());
  }

  IOParams.Width = IOParams.OriginalWidth = info.Width;
  IOParams.Height = IOParams.OriginalHeight = static_cast<int32_t>(info.Height);
  IOParams.UpdateDpi(PpmToDpi(info.XPelsPerMeter), PpmToDpi(info.YPelsPerMeter));

  if (bitCount > 32) return IEAbortRead(Progress, "the BMP bit depth is not valid");
  IOParams.SetImageCount(1);
  if (info.Compression == 0 || info.Compression == 3)
    IOParams.BMP_Compression = ioBMP_UNCOMPRESSED;
  else if (info.Compression == 1 || info.Compression == 2)
    IOParams.BMP_Compression = ioBMP_RLE;

  // Pixel data.
  bool haveData = true;
  if (dataOffset != 0 && r.Position() != start + dataOffset) haveData = r.Seek(start + dataOffset);
  const int64_t dataPos = haveData ? r.Position() : r.Size();
  const int64_t rleLength = DataSize > 0 ? DataSize - (dataPos - start) : info.ImageSize;

  SetSampleLayout(IOParams, bitCount);
  if (ParamsOnly || info.Width == 0 || info.Height == 0) return;

  // What this bit depth and compression can decode: anything else would give a
  // blank picture reported as a success.
  const uint32_t comp = info.Compression;
  const bool rle8 = bitCount == 8 && comp == 1;
  const bool rle4 = bitCount == 4 && comp == 2;
  switch (bitCount) {
    case 1:
      if (comp != 0) return IEAbortRead(Progress, "this BMP compression is not supported");
      break;
    case 4:
    case 8:
      if (comp != 0 && !rle4 && !rle8)
        return IEAbortRead(Progress, "this BMP compression is not supported");
      break;
    case 16:
    case 24:
    case 32:
      break;
    default:
      return IEAbortRead(Progress, "this BMP bit depth is not supported");
  }

  const bool native = IOParams.NativePixelFormat;
  const int32_t mapCount = IOParams.ColorMapCount();
  const TRGB white{255, 255, 255}, black{0, 0, 0};
  TRowContext ctx;
  ctx.Width = static_cast<size_t>(info.Width);
  ctx.Palette = palette.data();
  for (int i = 0; i < 256; ++i)
    ctx.Palette32[i] = palette[i].b | uint32_t{palette[i].g} << 8 | uint32_t{palette[i].r} << 16;
  TRowFn rowFn = nullptr;
  TIEPixelFormat pf = ie24RGB;
  bool wantAlpha = false;
  switch (bitCount) {
    case 1: {
      pf = ie1g;
      rowFn = Row1Copy;
      if (mapCount == 2) {
        const TRGB c0 = palette[0], c1 = palette[1];
        if (c0 == white && c1 == black) {
          rowFn = Row1Invert;
        } else if (!(c0 == black && c1 == white) && !native) {
          pf = ie24RGB;
          rowFn = Row1To24;
        }
      }
      break;
    }
    case 4:
      pf = native ? ie8p : ie24RGB;
      rowFn = native ? Row4To8 : Row4To24;
      break;
    case 8:
      pf = native ? ie8p : ie24RGB;
      rowFn = native ? Row8To8 : Row8To24;
      break;
    case 16: {
      const int wr = MaskWidth(info.Masks[0]), wg = MaskWidth(info.Masks[1]),
                wb = MaskWidth(info.Masks[2]);
      if (wr == 32 || wg == 32 || wb == 32) {
        pf = (native && wr == 32 && wg == 32 && wb == 32) ? ie16g : ie24RGB;
        rowFn = pf == ie16g ? Row16Gray16 : Row16Gray24;
      } else {
        rowFn = Row16To24;
        for (int i = 0; i < 3; ++i) ctx.Mask16[i] = info.Masks[i];
        ctx.Shift16[0] = wr + wg + wb - 8;
        ctx.Shift16[1] = wg + wb - 8;
        ctx.Shift16[2] = wb - 8;  // blue moves left by 8 - wB
      }
      break;
    }
    case 24:
      rowFn = Row24Copy;
      break;
    case 32: {
      // Storage order blue, green, red, alpha.
      const uint32_t masks[4] = {info.Masks[2], info.Masks[1], info.Masks[0], info.Masks[3]};
      for (int i = 0; i < 4; ++i) {
        const uint32_t m = masks[i];
        const int w = MaskWidth(m);
        ctx.Mask32[i] = m;
        ctx.Shift32[i] = m ? __builtin_ctz(m) : 0;
        ctx.Div32[i] = uint32_t{1} << std::max(0, w - 8);
        ctx.Mul32[i] = uint32_t{1} << std::max(0, 8 - w);
      }
      if (native && !info.NoAlpha) {
        pf = ie32RGB;
        rowFn = Row32To32;
      } else {
        rowFn = Row32To24;
        wantAlpha = !IgnoreAlpha && !info.NoAlpha;
      }
      break;
    }
  }

  // The allocation bound: how much of the picture can this file fill at most?
  const int32_t w = info.Width, h = static_cast<int32_t>(info.Height);
  const int64_t available = std::max<int64_t>(0, r.Size() - dataPos);
  double fill = 1;  // the share of the picture the data can reach
  int64_t storedRow = 0;
  if (!iesize::RowBytes(w, bitCount, 32, storedRow))
    return IEAbortRead(Progress, "the picture is too large");
  if (rle4 || rle8) {
    const double data = static_cast<double>(std::clamp<int64_t>(rleLength, 0, available));
    fill = data * 128 / (static_cast<double>(w) * h);  // a 2-byte run gives 255 pixels at most
  } else {
    fill = static_cast<double>(available) / (static_cast<double>(storedRow) * h);
  }
  if (!IECheckImageShare(w, h, pf, fill, wantAlpha))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");

  const bool rle = rle4 || rle8;
  // RLE leaves gaps (deltas, short lines): start from index 0 / black.
  if (!Bitmap.Allocate(w, h, pf, rle ? 0 : -1)) return IEAbortRead(Progress, "not enough memory");
  if (pf == ie8p) {
    // All 256 entries: indices past the file's table are black, not a
    // previous picture's colours.
    for (int32_t i = 0; i < 256; ++i) Bitmap.SetPalette(i, palette[i]);
    Bitmap.SetPaletteUsed(bitCount == 4 ? 16 : 256);
  }
  Progress.per1 = 100.0 / h;

  if (rle) {
    std::vector<uint8_t> data;
    if (haveData && rleLength > 0) r.ReadUpTo(data, rleLength);
    const bool complete =
        rle4
            ? (native
                   ? DecodeRLE<true, true>(data, Bitmap, palette.data(), info.TopDown, Progress)
                   : DecodeRLE<true, false>(data, Bitmap, palette.data(), info.TopDown, Progress))
            : (native
                   ? DecodeRLE<false, true>(data, Bitmap, palette.data(), info.TopDown, Progress)
                   : DecodeRLE<false, false>(data, Bitmap, palette.data(), info.TopDown, Progress));
    if (!complete) IEAbortRead(Progress, "the file is truncated");
    return;
  }

  TIEMask* mask = nullptr;
  if (wantAlpha) {
    if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
    if (!AlphaMask->AllocateBits(w, h, 8, 255, true)) {
      AlphaMask.reset();
      return IEAbortRead(Progress, "not enough memory");
    }
    mask = AlphaMask.get();
  }

  // Stored rows arrive many at a time: a read call per row would cost more
  // than converting a narrow row.
  const int64_t chunkRows =
      std::clamp<int64_t>(kRowChunkBytes / std::max<int64_t>(storedRow, 1), 1, h);
  std::vector<uint8_t> chunk(static_cast<size_t>(chunkRows * storedRow));
  int32_t lastPer = -1;
  int32_t done = 0;
  bool more = haveData;
  bool cutShort = !haveData;
  while (more && done < h) {
    const int64_t want = std::min<int64_t>(chunkRows, h - done) * storedRow;
    const int64_t got = r.ReadUpTo(chunk.data(), want);
    cutShort = got < want;
    if (got <= 0) break;
    // A row cut off by the end of the file keeps its pixels; the rest is black.
    if (got < want) std::memset(chunk.data() + got, 0, static_cast<size_t>(want - got));
    more = got == want;
    // The rows the read reached, the last one perhaps only in part.
    const int64_t rows = (got + storedRow - 1) / storedRow;
    int64_t i = 0;
    for (; i < rows; ++i) {
      if (!IEProgress(Progress, static_cast<int32_t>(done * Progress.per1), lastPer)) break;
      const int32_t y = info.TopDown ? done : h - 1 - done;
      rowFn(ctx, chunk.data() + i * storedRow, Bitmap.GetScanline(y),
            mask ? mask->GetScanline(y) : nullptr);
      ++done;
    }
    if (i < rows) break;
  }
  if (mask && (ctx.AllAlphaZero || ctx.AllAlphaOpaque)) AlphaMask.reset();
  // The rows read stay, but a file that ends early is damaged, and the caller
  // must be able to tell the user so.
  IEFinishShortRead(Bitmap, done, h, info.TopDown,
                    cutShort || done < h ? "the file is truncated" : nullptr, Progress);
}

}  // namespace

void ReadBMPImage(TIEStream& Stream, TIEBitmap& Bitmap, int32_t DataSize, bool IgnoreAlpha,
                  std::unique_ptr<TIEMask>& AlphaMask, bool Headerless, bool ParamsOnly,
                  TProgressRec& Progress, TIOParams& IOParams) {
  try {
    ReadBMPImageImpl(Stream, Bitmap, DataSize, IgnoreAlpha, AlphaMask, Headerless, ParamsOnly,
                     Progress, IOParams);
  } catch (const std::bad_alloc&) {
    AlphaMask.reset();
    IEAbortRead(Progress, "not enough memory");
  }
}
