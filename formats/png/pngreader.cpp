// PNG decoding over libpng 1.6. libpng reports errors by longjmp; every call
// that can raise one runs in a Guarded* function below, which holds the
// setjmp frame and has only trivially destructible locals, so a jump never
// skips a destructor. The C++ side (buffers, the bitmap, the parameters) lives
// in the callers, which see a false result instead of a jump.
#include "formats/png/pngreader.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "common/checkedmath.h"
#include "formats/common/imagelimits.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// Worst-case inflate ratio of deflate data (258-byte matches in 2-bit codes):
// no stream produces more than this many bytes per compressed byte.
constexpr int64_t kMaxInflateRatio = 1032;
// Bound on what libpng may allocate for one ancillary chunk (text, profiles).
constexpr png_alloc_size_t kChunkMallocMax = 16u << 20;
constexpr png_uint_32 kChunkCacheMax = 128;
// Bytes libpng asks the stream for at a time within IDAT chunks. A read that
// falls short loses what it delivered, so a truncated file loses at most this
// much of its compressed data.
constexpr size_t kIdatReadSize = 32 * 1024;

// What the callbacks share with the reader. Plain data: it outlives every
// jump and needs no destructor.
struct TPngIO {
  TIEStream* Stream = nullptr;
  bool Truncated = false;   // the stream ended inside a read
  bool ReadFailed = false;  // the stream threw
  bool Errored = false;
  char Message[192] = {};
  // Largest block libpng may allocate: a chunk's declared length is not
  // checked against the file, so until the header has passed the allocation
  // bound only metadata-sized blocks are granted, then row-sized ones.
  png_alloc_size_t MallocLimit = 0;
};

png_voidp OnPngMalloc(png_structp png, png_alloc_size_t size) {
  const auto* io = static_cast<const TPngIO*>(png_get_mem_ptr(png));
  if (io && size > io->MallocLimit) return nullptr;
  return std::malloc(size);
}

void OnPngFree(png_structp, png_voidp p) { std::free(p); }

[[noreturn]] void OnPngError(png_structp png, png_const_charp msg) {
  auto* io = static_cast<TPngIO*>(png_get_error_ptr(png));
  if (io) {
    io->Errored = true;
    std::snprintf(io->Message, sizeof io->Message, "%s", msg ? msg : "");
  }
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  int64_t got = -1;
  try {
    got = io->Stream->Read(data, static_cast<int64_t>(length));
  } catch (...) {
    io->ReadFailed = true;
  }
  if (got != static_cast<int64_t>(length)) {
    if (!io->ReadFailed) io->Truncated = true;
    png_error(png, "the file is truncated");
  }
}

// --- the setjmp frames --------------------------------------------------------
// Each returns false when libpng raised an error inside.

bool GuardedReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// The transformations the reader asks of libpng.
struct TPngTransforms {
  bool Swap16 = false;
  bool PaletteToRGB = false;
  bool GrayTo8 = false;
  bool Strip16 = false;
  bool Packing = false;
  bool GrayToRGB = false;
  bool BGR = false;
  bool TRNSToAlpha = false;
};

bool GuardedSetUp(png_structp png, png_infop info, const TPngTransforms& t, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (t.Swap16) png_set_swap(png);
  if (t.PaletteToRGB) png_set_palette_to_rgb(png);
  if (t.GrayTo8) png_set_expand_gray_1_2_4_to_8(png);
  if (t.Strip16) png_set_strip_16(png);
  if (t.Packing) png_set_packing(png);
  if (t.GrayToRGB) png_set_gray_to_rgb(png);
  if (t.BGR) png_set_bgr(png);
  if (t.TRNSToAlpha) png_set_tRNS_to_alpha(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool GuardedReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool GuardedReadEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, info);
  return true;
}

// Owns libpng's structures; destroying them never raises an error.
class TIENativePngR {
 public:
  explicit TIENativePngR(TPngIO& io) {
    io.MallocLimit = kChunkMallocMax + 4096;
    fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning, &io,
                                    OnPngMalloc, OnPngFree);
    if (!fPng) return;
    fInfo = png_create_info_struct(fPng);
    if (!fInfo) return;
    png_set_read_fn(fPng, &io, OnPngRead);
    const TIEGlobalSettings& g = IEGlobalSettings();
    const png_uint_32 maxSide = static_cast<png_uint_32>(
        std::min<int64_t>(PNG_UINT_31_MAX, std::max<int64_t>(1, g.MaxImageBytes)));
    png_set_user_limits(fPng, maxSide, maxSide);
    png_set_chunk_malloc_max(fPng, kChunkMallocMax);
    png_set_compression_buffer_size(fPng, kIdatReadSize);
    // Every IDAT byte is already covered by its chunk's CRC; zlib's own
    // checksum over the inflated data would cost a twentieth of the decode
    // to find nothing more.
    png_set_option(fPng, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    // Damage in an ancillary chunk loses that chunk, not the picture.
    png_set_benign_errors(fPng, 1);
    // The metadata pass reads these itself, within one budget for the whole
    // file; libpng need not inflate or keep them.
    static const png_byte kIgnored[] = {'i', 'C', 'C', 'P', 0, 'e', 'X', 'I', 'f', 0,
                                        's', 'P', 'L', 'T', 0, 'h', 'I', 'S', 'T', 0,
                                        't', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0,
                                        'i', 'T', 'X', 't', 0};
    png_set_keep_unknown_chunks(fPng, PNG_HANDLE_CHUNK_NEVER, kIgnored, 7);
    // And whatever ancillary chunks it still keeps stay few.
    png_set_chunk_cache_max(fPng, kChunkCacheMax);
  }
  ~TIENativePngR() {
    if (fPng) png_destroy_read_struct(&fPng, fInfo ? &fInfo : nullptr, nullptr);
  }
  TIENativePngR(const TIENativePngR&) = delete;
  TIENativePngR& operator=(const TIENativePngR&) = delete;

  bool Created() const { return fPng && fInfo; }
  png_structp Png() const { return fPng; }
  png_infop Info() const { return fInfo; }

 private:
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
};

// --- row writers ----------------------------------------------------------------

// Palette indices to blue-green-red bytes through Table (blue in the low
// byte); four pixels at a time become one 8-byte and one 4-byte store.
void IndexRowTo24(const uint8_t* s, uint8_t* d, int32_t w, const uint32_t* table) {
  int32_t x = 0;
  for (; x + 4 <= w; x += 4, d += 12) {
    const uint64_t p0 = table[s[x]], p1 = table[s[x + 1]], p2 = table[s[x + 2]],
                   p3 = table[s[x + 3]];
    const uint64_t low = p0 | p1 << 24 | p2 << 48;
    const uint32_t high = static_cast<uint32_t>(p2 >> 16 | p3 << 8);
    std::memcpy(d, &low, 8);
    std::memcpy(d + 8, &high, 4);
  }
  for (; x < w; ++x, d += 3) {
    const uint32_t p = table[s[x]];
    d[0] = static_cast<uint8_t>(p);
    d[1] = static_cast<uint8_t>(p >> 8);
    d[2] = static_cast<uint8_t>(p >> 16);
  }
}

void IndexRowToAlpha(const uint8_t* s, uint8_t* a, int32_t w, const uint8_t* table) {
  for (int32_t x = 0; x < w; ++x) a[x] = table[s[x]];
}

// Blue-green-red-alpha pixels to the buffer row and its alpha row.
void SplitBGRA(const uint8_t* s, uint8_t* d, uint8_t* a, int32_t w) {
  for (int32_t x = 0; x < w; ++x, s += 4, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    a[x] = s[3];
  }
}

// The inverse, for interlaced images: libpng adds each pass's pixels to the
// row it is given, so the row must hold the earlier passes.
void MergeBGRA(const uint8_t* d, const uint8_t* a, uint8_t* s, int32_t w) {
  for (int32_t x = 0; x < w; ++x, s += 4, d += 3) {
    s[0] = d[0];
    s[1] = d[1];
    s[2] = d[2];
    s[3] = a[x];
  }
}

enum class TRowPath {
  Direct,         // libpng writes the buffer row
  Split4,         // four channels through a work row into the buffer and its alpha
  PaletteExpand,  // indices through a work row, expanded here
};

// 0 .. 255 from a sample of BitDepth bits.
uint8_t ScaleTo8(uint32_t v, int BitDepth) {
  if (BitDepth >= 16) return static_cast<uint8_t>(v >> 8);
  if (BitDepth == 8) return static_cast<uint8_t>(v);
  const uint32_t max = (1u << BitDepth) - 1;
  return static_cast<uint8_t>(std::min<uint32_t>(v, max) * 255 / max);
}

void FillParams(png_structp png, png_infop info, TIOParams& Params) {
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int bd = png_get_bit_depth(png, info), ct = png_get_color_type(png, info);
  Params.SetImageCount(1);
  Params.Width = Params.OriginalWidth = static_cast<int32_t>(w);
  Params.Height = Params.OriginalHeight = static_cast<int32_t>(h);
  Params.BitsPerSample = ct == PNG_COLOR_TYPE_PALETTE ? 8 : bd;
  switch (ct) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      Params.SamplesPerPixel = 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      Params.SamplesPerPixel = 2;
      break;
    case PNG_COLOR_TYPE_RGB:
      Params.SamplesPerPixel = 3;
      break;
    default:
      Params.SamplesPerPixel = 4;
      break;
  }
  // Pixels per metre only mean a resolution with the metre unit; the other
  // unit gives an aspect ratio alone.
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  // Without them the EXIF block's resolution, if it has one, stands.
  const bool exifDpi =
      std::find(Params.EXIF_Tags.begin(), Params.EXIF_Tags.end(), 0x011A) != Params.EXIF_Tags.end();
  if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER)
    Params.UpdateDpi(xppm * 2.54 / 100, yppm * 2.54 / 100);
  else if (!exifDpi)
    Params.UpdateDpi(0, 0);

  png_colorp palette = nullptr;
  int numPalette = 0;
  if (ct == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &numPalette) &&
      numPalette > 0) {
    std::vector<TRGB> map(static_cast<size_t>(numPalette));
    for (int i = 0; i < numPalette; ++i)
      map[i] = TRGB{palette[i].blue, palette[i].green, palette[i].red};
    Params.InitColorMap(numPalette, map.data());
  } else {
    Params.FreeColorMap();
  }
  Params.PNG_Interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

  png_color_16p bkgd = nullptr;
  if (png_get_bKGD(png, info, &bkgd) && bkgd) {
    // libpng fills red, green and blue from the palette entry for palette
    // images and from the gray level for gray ones; other depths are scaled.
    const int depth = ct == PNG_COLOR_TYPE_PALETTE ? 8 : bd;
    Params.PNG_Background =
        TRGB{ScaleTo8(bkgd->blue, depth), ScaleTo8(bkgd->green, depth), ScaleTo8(bkgd->red, depth)};
    if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) {
      const uint8_t g = ScaleTo8(bkgd->gray, depth);
      Params.PNG_Background = TRGB{g, g, g};
    }
  }
}

// Derives the alpha channel of formats whose transparency libpng does not
// expand (1-bit gray, native gray and palette) from the decoded pixels.
void AlphaFromTRNS(png_structp png, png_infop info, TIEBitmap& Bitmap) {
  png_bytep trans = nullptr;
  int numTrans = 0;
  png_color_16p transColor = nullptr;
  if (!png_get_tRNS(png, info, &trans, &numTrans, &transColor)) return;
  TIEBitmap* alpha = Bitmap.AlphaChannel();
  if (!alpha) return;
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  const int ct = png_get_color_type(png, info);
  const TIEPixelFormat pf = Bitmap.PixelFormat();
  uint8_t table[256];
  std::memset(table, 255, sizeof table);
  if (ct == PNG_COLOR_TYPE_PALETTE && trans)
    std::memcpy(table, trans, static_cast<size_t>(std::clamp(numTrans, 0, 256)));
  const uint32_t key = transColor ? transColor->gray : 0x10000;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Bitmap.GetScanline(y);
    uint8_t* a = alpha->GetScanline(y);
    if (pf == ie8p) {
      IndexRowToAlpha(s, a, w, table);
    } else if (pf == ie1g) {
      for (int32_t x = 0; x < w; ++x)
        a[x] = ((s[x >> 3] >> (7 - (x & 7))) & 1) == (key & 1) ? 0 : 255;
    } else if (pf == ie8g) {
      for (int32_t x = 0; x < w; ++x) a[x] = s[x] == key ? 0 : 255;
    } else if (pf == ie16g) {
      for (int32_t x = 0; x < w; ++x)
        a[x] = static_cast<uint32_t>(s[2 * x] | s[2 * x + 1] << 8) == key ? 0 : 255;
    }
  }
  alpha->SyncFull();
}

// The reason for a libpng failure.
void AbortWithPngError(const TPngIO& io, TProgressRec& Progress) {
  if (io.Truncated) return IEAbortRead(Progress, "the file is truncated");
  if (io.ReadFailed) return IEAbortRead(Progress, "the file could not be read");
  if (std::strcmp(io.Message, "Not a PNG file") == 0)
    return IEAbortRead(Progress, "not a PNG file");
  const std::string reason = std::string("the PNG file is damaged (") + io.Message + ")";
  IEAbortRead(Progress, reason.c_str());
}

// Estimate, for the allocation bound, of the buffer bytes the rest of the
// stream could produce at most.
int64_t FillableBytes(TIEStream& Stream, int rawBitsPerPixel, TIEPixelFormat pf, bool alpha) {
  const double remaining =
      static_cast<double>(std::max<int64_t>(0, Stream.Size() - Stream.Position()));
  const double rawPixels = remaining * kMaxInflateRatio * 8 / std::max(1, rawBitsPerPixel);
  const double bytesPerPixel = IEBitsPerPixel(pf) / 8.0 + (alpha ? 1 : 0);
  const double v = rawPixels * bytesPerPixel;
  return v >= 9e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
}

// What ReadPNGImage does once libpng's structures exist; false with the abort
// flag set on failure.
void ReadWithDecoder(TIENativePngR& dec, TPngIO& io, TIEStream& Stream, TIEBitmap& Bitmap,
                     TIOParams& Params, bool ParamsOnly, TProgressRec& Progress) {
  png_structp png = dec.Png();
  png_infop info = dec.Info();
  if (!GuardedReadInfo(png, info)) return AbortWithPngError(io, Progress);

  const int32_t w = static_cast<int32_t>(png_get_image_width(png, info));
  const int32_t h = static_cast<int32_t>(png_get_image_height(png, info));
  const int bd = png_get_bit_depth(png, info);
  const int ct = png_get_color_type(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const bool hasTRNS = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  FillParams(png, info, Params);
  if (ParamsOnly) return;

  const bool native = Params.NativePixelFormat && (bd == 8 || bd == 16) &&
                      (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_PALETTE);
  TPngTransforms t;
  TIEPixelFormat pf = ie24RGB;
  TRowPath path = TRowPath::Direct;
  bool derivedAlpha = false;  // alpha from tRNS once the pixels are in
  if (bd == 1 && ct == PNG_COLOR_TYPE_GRAY) {
    pf = ie1g;
    derivedAlpha = hasTRNS;
  } else if (native) {
    t.Swap16 = bd == 16;
    pf = ct == PNG_COLOR_TYPE_PALETTE ? ie8p : bd == 16 ? ie16g : ie8g;
    derivedAlpha = hasTRNS;
  } else if (ct == PNG_COLOR_TYPE_PALETTE && !interlaced) {
    // Expanded here from the indices, in the pass that stores the row.
    t.Packing = bd < 8;
    path = TRowPath::PaletteExpand;
  } else {
    t.PaletteToRGB = ct == PNG_COLOR_TYPE_PALETTE;
    t.GrayTo8 = ct == PNG_COLOR_TYPE_GRAY && bd < 8;
    t.Strip16 = bd == 16;
    t.GrayToRGB = ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA;
    t.BGR = true;
    t.TRNSToAlpha = hasTRNS;
  }
  const bool wantAlpha =
      derivedAlpha || (path == TRowPath::PaletteExpand && hasTRNS) ||
      (path == TRowPath::Direct && pf == ie24RGB && (hasTRNS || (ct & PNG_COLOR_MASK_ALPHA)));

  const int rawBits = bd * png_get_channels(png, info);
  if (!IECheckImageAllocation(w, h, pf, FillableBytes(Stream, rawBits, pf, wantAlpha), wantAlpha))
    return IEAbortRead(Progress, "the picture is larger than this viewer allows");

  // Row buffers of the widest pixels libpng can produce (8 bytes), with room.
  io.MallocLimit =
      std::max<png_alloc_size_t>(io.MallocLimit, static_cast<png_alloc_size_t>(w) * 8 + 4096);
  int passes = 1;
  if (!GuardedSetUp(png, info, t, &passes)) return AbortWithPngError(io, Progress);
  const int channels = png_get_channels(png, info);
  if (path == TRowPath::Direct && pf == ie24RGB && channels == 4) path = TRowPath::Split4;
  // libpng writes whole rows of its own size: they must fit where they go.
  const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
  const int64_t room = path == TRowPath::Direct   ? IEImageBufferBytes(w, 1, pf)
                       : path == TRowPath::Split4 ? int64_t{4} * w
                                                  : int64_t{w};
  if (rowBytes > room)
    return IEAbortRead(Progress, "the PNG file is damaged (unexpected row size)");

  // Interlaced pictures start black, so that what a damaged file leaves out is
  // black; progressive rows are stored on top.
  if (!Bitmap.Allocate(w, h, pf, interlaced ? 0 : -1))
    return IEAbortRead(Progress, "not enough memory");
  TIEBitmap* alpha = nullptr;
  if (wantAlpha && !derivedAlpha) {
    alpha = Bitmap.AlphaChannel();
    if (!alpha) return IEAbortRead(Progress, "not enough memory");
  }
  if (pf == ie8p) {
    png_colorp palette = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &palette, &n);
    for (int i = 0; i < 256; ++i)
      Bitmap.SetPalette(
          i, i < n ? TRGB{palette[i].blue, palette[i].green, palette[i].red} : TRGB{0, 0, 0});
    Bitmap.SetPaletteUsed(256);
  }

  std::vector<uint8_t> work;
  uint32_t palette24[256];
  uint8_t paletteAlpha[256];
  if (path == TRowPath::Split4) work.resize(static_cast<size_t>(w) * 4);
  if (path == TRowPath::PaletteExpand) {
    work.resize(static_cast<size_t>(w) + 8);
    png_colorp palette = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &palette, &n);
    for (int i = 0; i < 256; ++i)
      palette24[i] = i < n ? palette[i].blue | palette[i].green << 8 | palette[i].red << 16 : 0;
    std::memset(paletteAlpha, 255, sizeof paletteAlpha);
    png_bytep trans = nullptr;
    int numTrans = 0;
    if (png_get_tRNS(png, info, &trans, &numTrans, nullptr) && trans)
      std::memcpy(paletteAlpha, trans, static_cast<size_t>(std::clamp(numTrans, 0, 256)));
  }

  const double step = 100.0 / (static_cast<double>(h) * passes);
  int32_t lastPer = -1;
  int64_t count = 0;
  bool complete = true;
  int32_t failedRow = -1;
  for (int pass = 0; pass < passes && complete; ++pass) {
    // Rows and columns this pass leaves alone need no copy through the work row.
    const bool passHasColumns = !interlaced || PNG_PASS_COLS(w, pass) > 0;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = Bitmap.GetScanline(y);
      bool ok;
      if (path == TRowPath::Direct) {
        ok = GuardedReadRow(png, row);
      } else if (path == TRowPath::Split4) {
        uint8_t* a = alpha->GetScanline(y);
        const bool touched = passHasColumns && (!interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass));
        if (interlaced && touched) MergeBGRA(row, a, work.data(), w);
        ok = GuardedReadRow(png, work.data());
        if (ok && touched) SplitBGRA(work.data(), row, a, w);
      } else {
        ok = GuardedReadRow(png, work.data());
        if (ok) {
          IndexRowTo24(work.data(), row, w, palette24);
          if (alpha) IndexRowToAlpha(work.data(), alpha->GetScanline(y), w, paletteAlpha);
        }
      }
      if (!ok) {
        complete = false;
        failedRow = y;
        break;
      }
      ++count;
      if (!IEProgress(Progress, static_cast<int32_t>(count * step), lastPer)) {
        complete = false;
        break;
      }
    }
  }

  if (!complete && failedRow >= 0) {
    if (!interlaced) {
      // The rows the file did not deliver are black (and opaque).
      const int64_t rowLen = Bitmap.RowLen();
      for (int32_t y = failedRow; y < h; ++y) std::memset(Bitmap.GetScanline(y), 0, rowLen);
    }
    if (derivedAlpha) AlphaFromTRNS(png, info, Bitmap);
    if (alpha) alpha->SyncFull();
    return AbortWithPngError(io, Progress);
  }
  if (!complete) return;  // cancelled through the progress record

  // What follows the image data cannot spoil the picture: damage there is ignored.
  GuardedReadEnd(png, info);
  if (derivedAlpha) AlphaFromTRNS(png, info, Bitmap);
  if (alpha) alpha->SyncFull();
}

}  // namespace

void ReadPNGImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, bool ParamsOnly,
                  TProgressRec& Progress) {
  try {
    // A file that is not a PNG says so, however short it is.
    uint8_t sig[8];
    const int64_t start = Stream.Position();
    const int64_t got = Stream.Read(sig, 8);
    Stream.Seek(start);
    if (got > 0 && png_sig_cmp(sig, 0, static_cast<size_t>(got)) != 0)
      return IEAbortRead(Progress, "not a PNG file");
    ReadPNGChunks(Stream, Params);
    TPngIO io;
    io.Stream = &Stream;
    TIENativePngR dec(io);
    if (!dec.Created()) return IEAbortRead(Progress, "not enough memory");
    ReadWithDecoder(dec, io, Stream, Bitmap, Params, ParamsOnly, Progress);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const EIEFileError&) {
    IEAbortRead(Progress, "the file could not be read");
  }
}

void IELoadPNG(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  ReadPNGImage(Stream, Bitmap, Params, false, Progress);
}
