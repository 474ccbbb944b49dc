// TGA decoding. Header, colour map, pixel packing, run-length packets, the
// footer and the extension area: Truevision's TGA file format, version 2.0.
#include "formats/tga/tgareader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/shortread.h"
#include "formats/common/bytereader.h"
#include "common/checkedmath.h"
#include "formats/common/chunksource.h"
#include "formats/common/imagelimits.h"
#include "io/iemask.h"
#include "io/ioparams.h"

namespace {

// Decodes a TGA picture row by row. ReadTGAImpl first visits the end of the stream for the
// optional extension area, returns to the header, builds a working palette and settles on one
// TKind. Each row then comes from DecodeRleRow or a plain read, is flipped by MirrorRow if needed,
// and goes through ConvertRow into the bitmap and the alpha mask. TRowContext carries the palette
// and the alpha findings from row to row, TPacket the unfinished run. The two functions at the end
// add the out-of-memory handling and the copy of the mask into the bitmap.
constexpr int64_t kHeaderBytes = 18;
constexpr int64_t kFooterBytes = 26;
constexpr int64_t kExtensionBytes = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";

// How a stored pixel becomes a picture pixel; decided once per image.
enum class TKind {
  Bits,       // 1 bit: the row is already an ie1g row
  Index8,     // palette index (colour-mapped, or grey through the grey ramp)
  Index16,    // 16-bit index into a colour map of more than 256 entries
  Rgb555,     // 15 or 16 bits, x-5-5-5
  GrayAlpha,  // 16-bit grey: grey byte, then alpha byte
  Bgr,        // 24 bits
  Bgra,       // 32 bits
};

// Palette and PaletteAlpha have equal length: 65536 entries for Index16, otherwise 256. Whatever
// index a pixel holds is therefore in range, and ConvertRow looks it up without a check. The two
// flags start true and are cleared by the first alpha value that contradicts them.
struct TRowContext {
  TKind Kind = TKind::Bgr;
  int32_t Width = 0;
  std::vector<TRGB> Palette;
  std::vector<uint8_t> PaletteAlpha;
  bool AllAlphaZero = true;
  bool AllAlphaOpaque = true;
};

// Writes blue, green, red from the low bits up; the top bit is ignored. Five bits are shifted, not
// stretched, so full intensity is 248: 0x7C00 gives 0, 0, 248.
inline void Put555(uint8_t* d, uint32_t v) {
  d[0] = static_cast<uint8_t>((v & 31) << 3);
  d[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
  d[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
}

// Converts one row of stored pixels from s into d. A null alpha means that no mask is wanted, and
// the two alpha flags then stay untouched.
void ConvertRow(TRowContext& c, const uint8_t* s, uint8_t* d, uint8_t* alpha) {
  const int32_t w = c.Width;
  auto noteAlpha = [&c](uint8_t a) {
    c.AllAlphaZero &= a == 0;
    c.AllAlphaOpaque &= a == 255;
  };
  switch (c.Kind) {
    case TKind::Bits:
      // Eight pixels to a byte, rounded up: 10 pixels take 2 bytes.
      std::memcpy(d, s, (static_cast<size_t>(w) + 7) / 8);
      break;
    case TKind::Index8:
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(d + x * 3, &c.Palette[s[x]], 3);
        if (alpha) noteAlpha(alpha[x] = c.PaletteAlpha[s[x]]);
      }
      break;
    case TKind::Index16:
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t i = IELoadU16LE(s + x * 2);
        std::memcpy(d + x * 3, &c.Palette[i], 3);
        if (alpha) noteAlpha(alpha[x] = c.PaletteAlpha[i]);
      }
      break;
    case TKind::Rgb555:
      for (int32_t x = 0; x < w; ++x) Put555(d + x * 3, IELoadU16LE(s + x * 2));
      break;
    case TKind::GrayAlpha:
      for (int32_t x = 0; x < w; ++x) {
        d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = s[x * 2];
        if (alpha) noteAlpha(alpha[x] = s[x * 2 + 1]);
      }
      break;
    case TKind::Bgr:
      // Reached for mirrored rows; the others are read straight into the bitmap.
      std::memcpy(d, s, static_cast<size_t>(w) * 3);
      break;
    case TKind::Bgra:
      for (int32_t x = 0; x < w; ++x, d += 3, s += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (alpha) noteAlpha(alpha[x] = s[3]);
      }
      break;
  }
}

// Reverses the order of the Width pixels of Bytes bytes each in Row.
void MirrorRow(uint8_t* row, int32_t Width, int Bytes) {
  // Swaps inwards from both ends, in place; the middle pixel of an odd width stays put.
  for (int32_t a = 0, b = Width - 1; a < b; ++a, --b)
    for (int i = 0; i < Bytes; ++i) std::swap(row[a * Bytes + i], row[b * Bytes + i]);
}

// A run-length packet may end in a later row than it starts in.
struct TPacket {
  // Pixels the current packet still owes; at zero the next byte is a packet head.
  uint32_t Left = 0;
  bool Repeat = false;
  // Room for the widest stored pixel, 32 bits.
  uint8_t Value[4] = {};
};

// Decodes Width pixels of Bytes bytes into Out; returns the pixels produced,
// fewer than Width only where the data ends.
int32_t DecodeRleRow(TIEChunkSource& src, uint8_t* out, int32_t Width, int Bytes, TPacket& pk) {
  int32_t x = 0;
  while (x < Width) {
    if (pk.Left == 0) {
      if (src.Ensure(1) == 0) return x;
      const uint8_t head = *src.Data();
      src.Consume(1);
      // The low seven bits hold the count less one and the top bit marks a repeat: 0x83 repeats
      // one pixel 4 times, 0x03 announces 4 literal pixels.
      pk.Left = (head & 0x7Fu) + 1;
      pk.Repeat = (head & 0x80) != 0;
      if (pk.Repeat &&
          src.Read(pk.Value, static_cast<size_t>(Bytes)) < static_cast<size_t>(Bytes)) {
        // The data ended inside the pixel to repeat, so the packet is dropped and yields nothing.
        pk.Left = 0;
        return x;
      }
    }
    // Takes no more than the row still needs. At x 7 of a width of 10, a packet of 5 gives 3
    // pixels now and leaves 2 in pk for the next row.
    const int32_t k = static_cast<int32_t>(std::min<uint32_t>(pk.Left, Width - x));
    uint8_t* d = out + static_cast<size_t>(x) * Bytes;
    if (pk.Repeat) {
      if (Bytes == 1) {
        std::memset(d, pk.Value[0], static_cast<size_t>(k));
      } else {
        // Doubling copies: a pixel at a time costs more than the rest of the decode.
        const size_t total = static_cast<size_t>(k) * Bytes;
        std::memcpy(d, pk.Value, static_cast<size_t>(Bytes));
        // Each pass copies what is already written, so source and target never overlap. Five
        // 3-byte pixels grow as 3, 6, 12, 15 bytes.
        for (size_t done = Bytes; done < total;) {
          const size_t n = std::min(done, total - done);
          std::memcpy(d + done, d, n);
          done += n;
        }
      }
    } else {
      const size_t want = static_cast<size_t>(k) * Bytes;
      const size_t got = src.Read(d, want);
      if (got < want) {
        pk.Left = 0;
        // Counts whole pixels: 7 bytes of 24-bit data make 2, and the odd byte is dropped.
        return x + static_cast<int32_t>(got / Bytes);
      }
    }
    x += k;
    pk.Left -= static_cast<uint32_t>(k);
  }
  return x;
}

// Text up to the first zero byte, or the full n bytes when there is none.
std::string FieldText(const uint8_t* p, size_t n) {
  const size_t len = static_cast<size_t>(std::find(p, p + n, 0) - p);
  return std::string(reinterpret_cast<const char*>(p), len);
}

// The version 2 footer and extension area; files without them keep the
// defaults.
void ReadExtensionArea(TIEByteReader& r, int64_t start, TIOParams& p) {
  // Sizes and offsets count from the picture's start, which need not be the start of the stream.
  const int64_t size = r.Size() - start;
  uint8_t f[kFooterBytes];
  if (size < kHeaderBytes + kFooterBytes || !r.Seek(r.Size() - kFooterBytes) ||
      !r.Read(f, kFooterBytes))
    return;
  // The constant has 17 characters, so a match also requires the field's 18th byte to be zero.
  if (FieldText(f + 8, 18) != kSignature) return;
  const uint32_t at = IELoadU32LE(f);
  uint8_t e[kExtensionBytes];
  // An offset of zero means there is no extension area. The range test keeps the full 495 bytes
  // inside the picture's data before anything is sought or read.
  if (at == 0 || !iesize::RangeWithin(at, kExtensionBytes, size) || !r.Seek(start + at) ||
      !r.Read(e, kExtensionBytes))
    return;
  p.TGA_Author = FieldText(e + 2, 41);
  p.TGA_ImageName = FieldText(e + 379, 41);
  const unsigned month = IELoadU16LE(e + 367), day = IELoadU16LE(e + 369),
                 year = IELoadU16LE(e + 371), hour = IELoadU16LE(e + 373),
                 minute = IELoadU16LE(e + 375), second = IELoadU16LE(e + 377);
  // A zero month, day or year counts as no date. A day such as 30 February passes here and is
  // refused by ymd.ok() below.
  if (month && day && year && year < 2500 && month < 13 && day < 32 && hour < 24 && minute < 60 &&
      second < 60) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                             std::chrono::day{day}};
    const sys_seconds t = sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second};
    // The clock's finer unit spans a few centuries around 1970 only.
    const int64_t reach = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
    const int64_t at = t.time_since_epoch().count();
    // With a nanosecond clock the reach ends in 2262, so a year of 2400 passes the first test but
    // is dropped here rather than overflowing.
    if (ymd.ok() && at > -reach && at < reach) p.TGA_Date = t;
  }
  // Stored red first, while TRGB takes blue first, hence the descending offsets.
  p.TGA_Background = TRGB{e[473], e[472], e[471]};
  const uint16_t an = IELoadU16LE(e + 474), ad = IELoadU16LE(e + 476);
  // Both halves of the fraction must be nonzero; otherwise the default set by the caller stays.
  // The gamma below works alike: 22 over 10 gives 2.2.
  if (an && ad) p.TGA_AspectRatio = static_cast<double>(an) / ad;
  const uint16_t gn = IELoadU16LE(e + 478), gd = IELoadU16LE(e + 480);
  if (gn && gd) p.TGA_Gamma = static_cast<double>(gn) / gd;
}

void ReadTGAImpl(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool IgnoreAlpha,
                 std::unique_ptr<TIEMask>& AlphaMask, bool ParamsOnly, TProgressRec& Progress) {
  TIEByteReader r(Stream);
  const int64_t start = r.Position();

  // Defaults come first, because ReadExtensionArea overwrites just the fields it finds valid.
  IOParams.TGA_Author.clear();
  IOParams.TGA_ImageName.clear();
  IOParams.TGA_Date = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  IOParams.TGA_Background = TRGB{0, 0, 0};
  IOParams.TGA_AspectRatio = 1.0;
  IOParams.TGA_Gamma = 2.2;
  ReadExtensionArea(r, start, IOParams);

  uint8_t h[kHeaderBytes];
  // ReadExtensionArea may have left the reader near the end of the stream, so the position is
  // restored before the header is read.
  if (!r.Seek(start) || !r.Read(h, kHeaderBytes))
    return IEAbortRead(Progress, "the TGA header is truncated");
  const uint8_t idLength = h[0], mapType = h[1], type = h[2];
  const uint16_t mapFirst = IELoadU16LE(h + 3), mapLength = IELoadU16LE(h + 5);
  const uint8_t mapBits = h[7];
  const int32_t width = IELoadU16LE(h + 12), height = IELoadU16LE(h + 14);
  const int depth = h[16];
  const uint8_t descriptor = h[17];
  IOParams.TGA_XPos = IELoadU16LE(h + 8);
  IOParams.TGA_YPos = IELoadU16LE(h + 10);
  // The low three bits give the kind (1 colour-mapped, 2 true colour, 3 grey) and bit 3 marks
  // run-length coding: type 10 is 2 with runs. The mask test leaves 1 to 3 and 9 to 11.
  const int baseType = type & 7;
  if (baseType < 1 || baseType > 3 || (type & ~0x0B) != 0)
    return IEAbortRead(Progress, "this TGA image type is not supported");
  if (depth != 1 && depth != 4 && depth != 8 && depth != 15 && depth != 16 && depth != 24 &&
      depth != 32)
    return IEAbortRead(Progress, "the TGA bit depth is not valid");
  const bool rle = type >= 9;

  std::vector<uint8_t> id(idLength);
  if (!r.Read(id.data(), idLength)) return IEAbortRead(Progress, "the file is truncated");
  IOParams.TGA_Descriptor.assign(id.begin(), id.end());

  // The working palette: a 3-3-2 colour cube under whatever the file defines.
  const bool hasMap = mapType == 1;
  const bool index16 = hasMap && baseType == 1 && (depth == 15 || depth == 16);
  TRowContext ctx;
  ctx.Width = width;
  // A 16-bit index can name any of 65536 entries, even if the file's map defines fewer; the
  // undefined ones beyond the first 256 stay black.
  ctx.Palette.resize(index16 ? 65536 : 256, TRGB{0, 0, 0});
  ctx.PaletteAlpha.assign(ctx.Palette.size(), 255);
  // The low two bits of the index give blue, the next three green and the top three red: 0 becomes
  // (60, 28, 28) and 255 becomes (252, 252, 252).
  for (int i = 0; i < 256; ++i)
    ctx.Palette[i] = TRGB{static_cast<uint8_t>((i & 3) * 64 + 60),
                          static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28),
                          static_cast<uint8_t>((i >> 5) * 32 + 28)};
  bool paletteAlpha = false;
  IOParams.FreeColorMap();
  if (hasMap) {
    // Rounded up to whole bytes, so a 15-bit entry takes 2.
    const int entryBytes = (mapBits + 7) / 8;
    std::vector<uint8_t> map(static_cast<size_t>(mapLength) * entryBytes);
    if (!r.Read(map.data(), static_cast<int64_t>(map.size())))
      return IEAbortRead(Progress, "the file is truncated");
    // Entries of another size are skipped, so that the pixels after them
    // still line up.
    if (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32) {
      for (int i = 0; i < mapLength; ++i) {
        // The map may start part way into the palette: a first index of 16 and a length of 4 fill
        // entries 16 to 19. Entries past the palette's end are dropped.
        const size_t at = size_t{mapFirst} + i;
        if (at >= ctx.Palette.size()) break;
        const uint8_t* e = map.data() + static_cast<size_t>(i) * entryBytes;
        if (entryBytes == 2) {
          uint8_t c[3];
          Put555(c, IELoadU16LE(e));
          ctx.Palette[at] = TRGB{c[0], c[1], c[2]};
        } else {
          ctx.Palette[at] = TRGB{e[0], e[1], e[2]};
          if (entryBytes == 4) ctx.PaletteAlpha[at] = e[3];
        }
      }
      paletteAlpha = mapBits == 32;
      // The reported colour map holds the file's own entries that fitted, without the colour cube
      // around them.
      std::vector<TRGB> colors;
      for (int i = 0; i < mapLength && size_t{mapFirst} + i < ctx.Palette.size(); ++i)
        colors.push_back(ctx.Palette[mapFirst + i]);
      IOParams.InitColorMap(static_cast<int32_t>(colors.size()),
                            colors.empty() ? nullptr : colors.data());
    }
    IOParams.TGA_GrayLevel = false;
  } else if (depth == 8) {
    // Without a map, 8-bit pixels are grey levels; this ramp lets them take the same Index8 path
    // as palette indices.
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      ctx.Palette[i] = TRGB{v, v, v};
    }
    IOParams.TGA_GrayLevel = true;
  } else {
    IOParams.TGA_GrayLevel = false;
  }
  if (depth == 1) {
    ctx.Palette[0] = TRGB{0, 0, 0};
    ctx.Palette[1] = TRGB{255, 255, 255};
  }
  IOParams.TGA_Compressed = rle;

  IOParams.Width = IOParams.OriginalWidth = width;
  IOParams.Height = IOParams.OriginalHeight = height;
  IOParams.UpdateDpi(0, 0);
  IOParams.SetImageCount(1);
  switch (depth) {
    case 1:
      IOParams.BitsPerSample = 1;
      IOParams.SamplesPerPixel = 1;
      break;
    case 8:
      IOParams.BitsPerSample = 8;
      IOParams.SamplesPerPixel = 1;
      break;
    case 15:
    case 16:
      IOParams.BitsPerSample = 5;
      IOParams.SamplesPerPixel = 3;
      break;
    case 24:
      IOParams.BitsPerSample = 8;
      IOParams.SamplesPerPixel = 3;
      break;
    case 32:
      IOParams.BitsPerSample = 8;
      IOParams.SamplesPerPixel = 4;
      break;
    default:
      break;
  }

  // What the stored pixels are.
  switch (depth) {
    case 1:
      ctx.Kind = TKind::Bits;
      break;
    case 8:
      ctx.Kind = TKind::Index8;
      break;
    case 15:
    case 16:
      // The order matters: a 16-bit index needs both a map and the colour-mapped type, then grey
      // is split off, and what remains is read as 5-5-5.
      ctx.Kind = index16 ? TKind::Index16 : baseType == 3 ? TKind::GrayAlpha : TKind::Rgb555;
      break;
    case 24:
      ctx.Kind = TKind::Bgr;
      break;
    case 32:
      ctx.Kind = TKind::Bgra;
      break;
    default:
      break;
  }
  // The depth switch above took 16 bits for 5-5-5, so the reported format is corrected here.
  if (ctx.Kind == TKind::GrayAlpha) {
    IOParams.BitsPerSample = 8;
    IOParams.SamplesPerPixel = 2;
  }
  if (depth == 4) return IEAbortRead(Progress, "4-bit TGA images are not supported");
  if (depth == 1 && rle)
    return IEAbortRead(Progress, "run-length encoded 1-bit TGA images are not supported");
  if (width == 0 || height == 0)
    return IEAbortRead(Progress, "the TGA header gives an empty picture");
  // Returns after the refusals above, so a caller that wants parameters alone also learns that a
  // picture cannot be decoded.
  if (ParamsOnly) return;

  const bool wantAlpha =
      !IgnoreAlpha && (ctx.Kind == TKind::Bgra || ctx.Kind == TKind::GrayAlpha ||
                       (paletteAlpha && (ctx.Kind == TKind::Index8 || ctx.Kind == TKind::Index16)));
  const int bytes = depth == 1 ? 1 : (depth + 7) / 8;
  const size_t rowBytes =
      depth == 1 ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * bytes;

  // The allocation bound: a packet of 1 + bytes gives at most 128 pixels.
  const TIEPixelFormat pf = depth == 1 ? ie1g : ie24RGB;
  const int64_t available = std::max<int64_t>(0, r.Size() - r.Position());
  const double stored = static_cast<double>(rowBytes) * height;
  // The share of the picture that the remaining bytes could fill at best. 1000 bytes of runs reach
  // 128,000 pixels, which is 0.128 of a 1000 x 1000 picture.
  const double fill = rle ? static_cast<double>(available) * 128 / (static_cast<double>(width) * height)
                          : static_cast<double>(available) / stored;
  if (!IECheckImageShare(width, height, pf, fill, wantAlpha))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");
  if (!Bitmap.Allocate(width, height, pf, -1)) return IEAbortRead(Progress, "not enough memory");
  TIEMask* mask = nullptr;
  if (wantAlpha) {
    if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
    if (!AlphaMask->AllocateBits(width, height, 8, 255, true)) {
      // Dropped so that the caller does not receive a mask that was never set up.
      AlphaMask.reset();
      return IEAbortRead(Progress, "not enough memory");
    }
    mask = AlphaMask.get();
  }
  Progress.per1 = 100.0 / height;

  const bool topDown = (descriptor & 0x20) != 0;
  // MirrorRow moves whole bytes, so 1-bit rows are left out.
  const bool mirror = (descriptor & 0x10) != 0 && depth >= 8;
  // Stored 24-bit rows are already picture rows.
  const bool direct = ctx.Kind == TKind::Bgr && !mirror;
  TIEChunkSource src(r, available);
  std::vector<uint8_t> row(rowBytes);
  TPacket packet;
  int32_t lastPer = -1;
  int32_t done = 0;
  bool truncated = false;
  while (done < height) {
    if (!IEProgress(Progress, static_cast<int32_t>(done * Progress.per1), lastPer)) break;
    // Bottom-up files store the lowest row first: with a height of 5, the first row decoded lands
    // on row 4.
    const int32_t y = topDown ? done : height - 1 - done;
    uint8_t* dst = Bitmap.GetScanline(y);
    uint8_t* in = direct ? dst : row.data();
    size_t got;
    if (rle)
      got = static_cast<size_t>(DecodeRleRow(src, in, width, bytes, packet)) * bytes;
    else
      got = src.Read(in, rowBytes);
    if (got < rowBytes) {
      truncated = true;
      // A row without a single byte is not counted in done.
      if (got == 0) break;
      // The row the data ends in keeps what it has.
      std::memset(in + got, 0, rowBytes - got);
    }
    // Mirrored before conversion, on the stored pixels, so colour and alpha turn together.
    if (mirror) MirrorRow(in, width, bytes);
    if (!direct) ConvertRow(ctx, in, dst, mask ? mask->GetScanline(y) : nullptr);
    ++done;
    if (truncated) break;
  }
  // An alpha channel that is all transparent says nothing (writers leave the
  // attribute bits at zero); one that is all opaque changes nothing.
  if (mask && (ctx.AllAlphaZero || ctx.AllAlphaOpaque)) AlphaMask.reset();
  IEFinishShortRead(Bitmap, done, height, topDown, truncated ? "the file is truncated" : nullptr,
                    Progress);
}

}  // namespace

void ReadTGAImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool IgnoreAlpha,
                  std::unique_ptr<TIEMask>& AlphaMask, bool ParamsOnly, TProgressRec& Progress) {
  try {
    ReadTGAImpl(Stream, Bitmap, IOParams, IgnoreAlpha, AlphaMask, ParamsOnly, Progress);
  } catch (const std::bad_alloc&) {
    // The exception may arrive after the mask was allocated, and an aborted read must not return
    // one.
    AlphaMask.reset();
    IEAbortRead(Progress, "not enough memory");
  }
}

void IELoadTGA(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  std::unique_ptr<TIEMask> mask;
  ReadTGAImage(Stream, Bitmap, Params, false, mask, false, Progress);
  // No mask remains when the picture has no alpha or when its alpha was found to say nothing.
  if (mask) IECopyMaskToAlpha(*mask, Bitmap);
}
