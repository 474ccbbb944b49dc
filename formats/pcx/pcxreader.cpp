// PCX and DCX decoding. Header layout, plane order, the run-length code and
// the trailing VGA palette: ZSoft's "PCX Technical Reference Manual"
// (revision 5); the DCX page table: its multi-page extension.
#include "formats/pcx/pcxreader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/shortread.h"
#include "formats/common/bytereader.h"
#include "common/checkedmath.h"
#include "formats/common/chunksource.h"
#include "formats/common/imagelimits.h"
#include "io/ioparams.h"

namespace {

constexpr uint8_t kManufacturer = 10;
constexpr int64_t kHeaderBytes = 128;
constexpr int64_t kVgaPaletteBytes = 768;
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kDcxMaxPages = 1024;

// How the planes of a line make up its pixels; decided once per image.
enum class TLayout {
  Mono,      // 1 plane, 1 bit: the line is already an ie1g row
  Packed,    // 1 plane, 2 or 4 bits: indices into the header palette
  Indexed8,  // 1 plane, 8 bits: indices into the trailing palette
  Planar,    // 2 to 4 planes of 1 bit: plane p gives bit p of the index
  Rgb,       // 3 planes of 8 bits, red, green, blue (a fourth plane is skipped)
};

struct TRowContext {
  TLayout Layout = TLayout::Mono;
  int32_t Width = 0;
  int32_t Bits = 1;  // per pixel per plane
  int32_t Planes = 1;
  size_t BytesPerLine = 0;  // per plane
  TRGB Palette[256] = {};   // blue, green, red
};

void ConvertRow(const TRowContext& c, const uint8_t* line, uint8_t* dst) {
  const int32_t w = c.Width;
  switch (c.Layout) {
    case TLayout::Mono:
      std::memcpy(dst, line, (static_cast<size_t>(w) + 7) / 8);
      break;
    case TLayout::Packed: {
      const int bits = c.Bits, perByte = 8 / bits, mask = (1 << bits) - 1;
      for (int32_t x = 0; x < w; ++x) {
        const int shift = 8 - bits * (x % perByte + 1);
        std::memcpy(dst + x * 3, &c.Palette[(line[x / perByte] >> shift) & mask], 3);
      }
      break;
    }
    case TLayout::Indexed8:
      for (int32_t x = 0; x < w; ++x) std::memcpy(dst + x * 3, &c.Palette[line[x]], 3);
      break;
    case TLayout::Planar:
      for (int32_t x = 0; x < w; ++x) {
        const size_t at = static_cast<size_t>(x) >> 3;
        const int shift = 7 - (x & 7);
        int index = 0;
        for (int p = 0; p < c.Planes; ++p)
          index |= ((line[p * c.BytesPerLine + at] >> shift) & 1) << p;
        std::memcpy(dst + x * 3, &c.Palette[index], 3);
      }
      break;
    case TLayout::Rgb: {
      const uint8_t* red = line;
      const uint8_t* green = line + c.BytesPerLine;
      const uint8_t* blue = line + 2 * c.BytesPerLine;
      for (int32_t x = 0; x < w; ++x, dst += 3) {
        dst[0] = blue[x];
        dst[1] = green[x];
        dst[2] = red[x];
      }
      break;
    }
  }
}

// A run that does not fit in the line it starts in goes on into the next one.
struct TRunCarry {
  uint32_t Left = 0;
  uint8_t Value = 0;
};

// Fills Out[0, Count) from the run-length data; returns the bytes produced,
// fewer than Count only where the data ends.
size_t DecodeRleLine(TIEChunkSource& src, uint8_t* out, size_t Count, TRunCarry& carry) {
  size_t o = 0;
  if (carry.Left) {
    const size_t k = std::min<size_t>(carry.Left, Count);
    std::memset(out, carry.Value, k);
    o = k;
    carry.Left -= static_cast<uint32_t>(k);
  }
  while (o < Count) {
    // Two bytes at hand: a run code and its value are never split.
    const size_t avail = src.Ensure(2);
    if (avail == 0) break;
    const uint8_t* p = src.Data();
    if (avail == 1) {  // the last byte of the data
      src.Consume(1);
      if (p[0] < 0xC0) out[o++] = p[0];
      break;
    }
    size_t i = 0;
    // Literals and runs of one alternate at random in photographic data:
    // taking both without a branch keeps the loop off the misprediction path,
    // and only longer runs or a line's end take the slow way.
    while (o < Count && i + 1 < avail) {
      // Masks rather than conditions: the compiler turns those into branches.
      const uint32_t b = p[i];
      const uint32_t isRun = (b + 0x40u) >> 8;  // 1 for 0xC0 and above
      const uint32_t runMask = 0u - isRun;
      const uint8_t v = static_cast<uint8_t>(b ^ ((b ^ p[i + 1]) & runMask));
      const size_t run = ((b & 0x3Fu) & runMask) | (1u & ~runMask);
      i += 1 + isRun;
      out[o] = v;
      if (run > 1 || o + run > Count) [[unlikely]] {
        const size_t k = std::min<size_t>(run, Count - o);
        std::memset(out + o, v, k);
        if (run > k) {
          carry.Left = static_cast<uint32_t>(run - k);
          carry.Value = v;
        }
        o += k;
        continue;
      }
      o += run;
    }
    src.Consume(i);
  }
  return o;
}

void ReadPCXImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                 TProgressRec& Progress, int64_t DataSize) {
  TIEByteReader r(Stream);
  const int64_t start = r.Position();
  const int64_t present = r.Size() - start;
  if (DataSize <= 0 || DataSize > present) DataSize = present;

  uint8_t h[kHeaderBytes];
  if (DataSize < kHeaderBytes || !r.Read(h, kHeaderBytes))
    return IEAbortRead(Progress, "the PCX header is truncated");
  if (h[0] != kManufacturer) return IEAbortRead(Progress, "not a PCX file");
  const int32_t bits = h[3];
  const int32_t planes = h[65];
  const uint8_t encoding = h[2];
  if (bits > 8) return IEAbortRead(Progress, "the PCX bit depth is not valid");
  if (encoding > 1) return IEAbortRead(Progress, "the PCX encoding is not valid");

  const int32_t width = int32_t{IELoadU16LE(h + 8)} - IELoadU16LE(h + 4) + 1;
  const int32_t height = int32_t{IELoadU16LE(h + 10)} - IELoadU16LE(h + 6) + 1;
  const uint16_t hres = IELoadU16LE(h + 12), vres = IELoadU16LE(h + 14);
  const size_t bytesPerLine = IELoadU16LE(h + 66);
  IOParams.SetImageCount(1);
  // Some writers store the picture size in the resolution fields.
  if (hres == width || vres == height)
    IOParams.UpdateDpi(0, 0);
  else
    IOParams.UpdateDpi(hres, vres);

  TRowContext ctx;
  ctx.Width = width;
  ctx.Bits = bits;
  ctx.Planes = planes;
  ctx.BytesPerLine = bytesPerLine;
  // The header's 16 colours, stored red, green, blue.
  TRGB headerPalette[16];
  for (int i = 0; i < 16; ++i)
    headerPalette[i] = TRGB{h[16 + i * 3 + 2], h[16 + i * 3 + 1], h[16 + i * 3]};

  // The 256-colour palette fills the last 768 bytes; the marker byte before
  // it is not checked, as writers do not all store it.
  const bool vga = planes == 1 && bits > 4;
  bool paletteMissing = false;
  int64_t dataBytes = DataSize - kHeaderBytes;
  if (vga) {
    uint8_t pal[kVgaPaletteBytes];
    if (DataSize >= kHeaderBytes + kVgaPaletteBytes &&
        r.Seek(start + DataSize - kVgaPaletteBytes) && r.Read(pal, kVgaPaletteBytes)) {
      for (int i = 0; i < 256; ++i)
        ctx.Palette[i] = TRGB{pal[i * 3 + 2], pal[i * 3 + 1], pal[i * 3]};
      dataBytes -= kVgaPaletteBytes;
    } else {
      // The file ends before its palette: show the indices as grey levels.
      paletteMissing = true;
      for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        ctx.Palette[i] = TRGB{v, v, v};
      }
    }
    if (!r.Seek(start + kHeaderBytes)) return IEAbortRead(Progress, "the file is truncated");
  } else {
    std::copy_n(headerPalette, 16, ctx.Palette);
  }

  if (bits == 1 && planes > 1) {
    IOParams.BitsPerSample = planes;
    IOParams.SamplesPerPixel = 1;
  } else {
    IOParams.BitsPerSample = bits;
    IOParams.SamplesPerPixel = planes;
  }
  IOParams.Width = IOParams.OriginalWidth = width;
  IOParams.Height = IOParams.OriginalHeight = height;
  IOParams.PCX_Version = h[1];
  IOParams.PCX_Compression = encoding ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
  IOParams.FreeColorMap();
  if (vga)
    IOParams.InitColorMap(256, ctx.Palette);
  else if (bits == 1 && planes > 1 && planes <= 4)
    IOParams.InitColorMap(1 << planes, headerPalette);
  else if (bits < 8 && bits > 0)
    IOParams.InitColorMap(1 << std::min(bits, 4), headerPalette);

  // The layouts that can be shown; anything else would be a blank picture
  // reported as a success.
  if (planes == 1 && bits == 1)
    ctx.Layout = TLayout::Mono;
  else if (planes == 1 && (bits == 2 || bits == 4))
    ctx.Layout = TLayout::Packed;
  else if (planes == 1 && bits == 8)
    ctx.Layout = TLayout::Indexed8;
  else if (bits == 1 && planes >= 2 && planes <= 4)
    ctx.Layout = TLayout::Planar;
  else if (bits == 8 && (planes == 3 || planes == 4))
    ctx.Layout = TLayout::Rgb;
  else
    return IEAbortRead(Progress, "this PCX bit depth and plane count are not supported");
  if (width <= 0 || height <= 0)
    return IEAbortRead(Progress, "the PCX header gives an empty picture");
  // Each plane line must hold the row's pixels.
  int64_t needed = 0;
  if (!iesize::RowBytes(width, bits, 8, needed) || static_cast<int64_t>(bytesPerLine) < needed)
    return IEAbortRead(Progress, "the PCX header is damaged");
  if (ParamsOnly) return;

  // The allocation bound: a two-byte run gives at most 63 bytes.
  const TIEPixelFormat pf = ctx.Layout == TLayout::Mono ? ie1g : ie24RGB;
  const size_t lineBytes = bytesPerLine * static_cast<size_t>(planes);
  const int64_t available =
      std::clamp<int64_t>(r.Size() - r.Position(), 0, std::max<int64_t>(dataBytes, 0));
  const double stored = static_cast<double>(lineBytes) * height;
  const double fill = static_cast<double>(available) * (encoding ? 32 : 1) / stored;
  if (!IECheckImageShare(width, height, pf, fill))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");
  if (!Bitmap.Allocate(width, height, pf, -1)) return IEAbortRead(Progress, "not enough memory");
  Progress.per1 = 100.0 / height;

  TIEChunkSource src(r, dataBytes);
  std::vector<uint8_t> line(lineBytes);
  TRunCarry carry;
  int32_t lastPer = -1;
  int32_t done = 0;
  bool truncated = false;
  while (done < height) {
    if (!IEProgress(Progress, static_cast<int32_t>(done * Progress.per1), lastPer)) break;
    const size_t got = encoding ? DecodeRleLine(src, line.data(), lineBytes, carry)
                                : src.Read(line.data(), lineBytes);
    if (got < lineBytes) {
      truncated = true;
      if (got == 0) break;
      // The row the data ends in keeps what it has.
      std::memset(line.data() + got, 0, lineBytes - got);
    }
    ConvertRow(ctx, line.data(), Bitmap.GetScanline(done));
    ++done;
    if (truncated) break;
  }
  IEFinishShortRead(Bitmap, done, height, true,
                    truncated || paletteMissing ? "the file is truncated" : nullptr, Progress);
}

void ReadDCXImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                 TProgressRec& Progress) {
  TIEByteReader r(Stream);
  const int64_t start = r.Position();
  const int64_t size = r.Size() - start;
  uint32_t magic = 0;
  if (!r.U32LE(magic) || magic != kDcxMagic) return IEAbortRead(Progress, "not a DCX file");
  std::vector<int64_t> pages;
  uint32_t offset = 0;
  // A table cut short by the end of the file keeps the pages it lists.
  while (static_cast<int>(pages.size()) < kDcxMaxPages && r.U32LE(offset) && offset != 0) {
    if (offset >= size) return IEAbortRead(Progress, "the DCX page table is damaged");
    pages.push_back(offset);
  }
  if (pages.empty()) return IEAbortRead(Progress, "the DCX file has no pages");
  const int32_t count = static_cast<int32_t>(pages.size());
  const int32_t index = std::clamp(IOParams.ImageIndex(), 0, count - 1);
  IOParams.SetImageIndex(index);
  const int64_t at = pages[index];
  int64_t end = size;
  for (const int64_t p : pages)
    if (p > at) end = std::min(end, p);
  if (!r.Seek(start + at)) return IEAbortRead(Progress, "the DCX page table is damaged");
  ReadPCXImpl(Stream, Bitmap, IOParams, ParamsOnly, Progress, end - at);
  IOParams.SetImageCount(count);
}

}  // namespace

void ReadPCXImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                  TProgressRec& Progress, int64_t DataSize) {
  try {
    ReadPCXImpl(Stream, Bitmap, IOParams, ParamsOnly, Progress, DataSize);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}

void ReadDCXImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                  TProgressRec& Progress) {
  try {
    ReadDCXImpl(Stream, Bitmap, IOParams, ParamsOnly, Progress);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}

void IELoadPCX(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  ReadPCXImage(Stream, Bitmap, Params, false, Progress, Stream.Size() - Stream.Position());
}

void IELoadDCX(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  ReadDCXImage(Stream, Bitmap, Params, false, Progress);
}
