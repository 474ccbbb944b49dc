// JPEG 2000 (ISO/IEC 15444-1) through OpenJPEG. The code stream and the JP2
// boxes are parsed by the library; this file bounds what it may allocate,
// turns its messages into a reason and maps its samples to the pixel buffer.
#include "formats/jp2/jp2reader.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "bitmap/iebitmap.h"
#include "common/checkedmath.h"
#include "common/settings.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "io/ioparams.h"

namespace {

// JPEG 2000 packs a picture into far fewer bytes than JPEG can, but a file
// that claims more than this many samples per byte of code stream cannot be
// a real picture.
constexpr int64_t kMaxSamplesPerByte = 4096;

// Read cursor over the caller's bytes, which it does not own. The three stream callbacks share it
// through User and keep Pos between 0 and Size, so Size - Pos cannot wrap.
struct TMemorySource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
};

OPJ_SIZE_T ReadFn(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* s = static_cast<TMemorySource*>(User);
  // OpenJPEG takes (OPJ_SIZE_T)-1, not 0, as the end of the stream.
  if (s->Pos >= s->Size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(Count, s->Size - s->Pos);
  std::memcpy(Buffer, s->Data + s->Pos, n);
  s->Pos += n;
  return n;
}

// Moves as far as the buffer allows and returns the signed distance really moved: at 90 of 100
// bytes, a skip of 20 returns 10; at 5, a skip of -20 returns -5.
OPJ_OFF_T SkipFn(OPJ_OFF_T Count, void* User) {
  auto* s = static_cast<TMemorySource*>(User);
  if (Count < 0) {
    const size_t back = std::min<size_t>(static_cast<size_t>(-Count), s->Pos);
    s->Pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(Count), s->Size - s->Pos);
  s->Pos += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekFn(OPJ_OFF_T Pos, void* User) {
  auto* s = static_cast<TMemorySource*>(User);
  // Pos equal to Size is accepted; the next ReadFn then reports the end.
  if (Pos < 0 || static_cast<uint64_t>(Pos) > s->Size) return OPJ_FALSE;
  s->Pos = static_cast<size_t>(Pos);
  return OPJ_TRUE;
}

// The library's first error message becomes the reason.
void ErrorFn(const char* Msg, void* User) {
  auto* reason = static_cast<std::string*>(User);
  // Later messages are dropped, so an error that follows from the first cannot replace it.
  if (!reason->empty() || !Msg) return;
  *reason = Msg;
  // The library ends its messages with a newline, which has no place in a one-line reason.
  while (!reason->empty() && (reason->back() == '\n' || reason->back() == ' '))
    reason->pop_back();
}
// Handler for warnings and notes: they are dropped, so only errors reach the reason text.
void QuietFn(const char*, void*) {}

// These deleters let unique_ptr release the library's objects on each early return of
// IEDecodeJPEG2000.
struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// The length is tested first, so a short buffer is not read past its end. False means only that
// there is no JP2 container; the data may still be a bare code stream.
bool IsJP2File(const uint8_t* d, size_t n) {
  static const uint8_t sig[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return n >= 12 && std::memcmp(d, sig, 12) == 0;
}

// The bytes are widened to unsigned before the shift, as a top byte of 0x80 or more would not fit
// a signed int.
inline uint32_t BE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint32_t BE16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// What the code stream's own headers say, read before the library sees it:
// OpenJPEG builds its structures for every tile and component while it reads
// the main header, so a few hundred bytes can claim gigabytes of them.
struct TCodestreamFacts {
  int64_t Tiles = 0;
  int64_t Components = 0;
  int64_t TileBytes = 0;  // bytes of all tile-parts: the coded data, no main-header padding
};

// Finds the code stream (inside the jp2c box of a JP2 file) and reads SIZ and
// the tile-part lengths. False when the stream is not there or its SIZ is bad.
bool ReadCodestreamFacts(const uint8_t* Data, size_t Size, bool Jp2, TCodestreamFacts& F) {
  // From here the code stream is the range [at, end): the whole buffer for a bare stream, the
  // content of the jp2c box for a JP2 file.
  size_t at = 0, end = Size;
  if (Jp2) {
    bool found = false;
    while (at + 8 <= Size) {
      uint64_t len = BE32(Data + at);
      size_t head = 8;
      // A box length of 1 means that a 64-bit length follows the type, which makes the box header
      // 16 bytes; a length of 0 means that the box runs to the end of the file.
      if (len == 1) {
        if (at + 16 > Size) return false;
        len = uint64_t{BE32(Data + at + 8)} << 32 | BE32(Data + at + 12);
        head = 16;
      } else if (len == 0) {
        len = Size - at;
      }
      // A length too small for its own header or past the end is taken as "the rest of the file".
      // So the walk always moves forward, and end never lies before the start of the box's
      // content.
      if (len < head || len > Size - at) len = Size - at;
      if (std::memcmp(Data + at + 4, "jp2c", 4) == 0) {
        end = at + static_cast<size_t>(len);
        at += head;
        found = true;
        break;
      }
      at += static_cast<size_t>(len);
    }
    if (!found) return false;
  }
  // SOC, then SIZ with 38 bytes of fixed fields and 3 a component.
  if (end - at < 4 + 40 || BE16(Data + at) != 0xFF4F || BE16(Data + at + 2) != 0xFF51) return false;
  // Offsets below count from the SIZ marker itself: the segment length is at 2, the picture's
  // extent at 6, the tile size at 22 and the component count at 38.
  const uint8_t* siz = Data + at + 2;
  const uint32_t lsiz = BE16(siz + 2);
  const int64_t xs = BE32(siz + 6), ys = BE32(siz + 10), xo = BE32(siz + 14), yo = BE32(siz + 18);
  const int64_t tw = BE32(siz + 22), th = BE32(siz + 26), txo = BE32(siz + 30), tyo = BE32(siz + 34);
  F.Components = BE16(siz + 38);
  // The tile grid may not start right of or below the picture's origin. With the other tests this
  // keeps both extents below positive and the divisors nonzero.
  if (tw == 0 || th == 0 || xs <= xo || ys <= yo || txo > xo || tyo > yo || F.Components == 0 ||
      lsiz < 38 + 3 * F.Components)
    return false;
  // Tiles are counted rounding up: a picture 1000 by 600 from origin 0 with tiles of 256 gives 4 *
  // 3 = 12.
  F.Tiles = ((xs - txo + tw - 1) / tw) * ((ys - tyo + th - 1) / th);
  // Main header segments up to the first tile-part, then tile-part to tile-part.
  size_t p = at + 4 + lsiz;
  // Stopping early in this walk is no error: TileBytes then holds what was counted so far, which
  // makes the plausibility test in IEDecodeJPEG2000 stricter.
  while (p + 4 <= end) {
    const uint32_t marker = BE16(Data + p);
    if (marker == 0xFFD9) break;
    if (marker == 0xFF90) {
      if (p + 12 > end) break;
      // The tile-part length counts from the first byte of its SOT marker, so adding it to p lands
      // on the next marker. 0 means that the tile-part runs to the end of the code stream.
      uint64_t psot = BE32(Data + p + 6);
      if (psot == 0 || psot > end - p) psot = end - p;
      // 12 bytes of SOT segment and 2 of SOD are the least a tile-part can hold.
      if (psot < 14) break;
      F.TileBytes += static_cast<int64_t>(psot);
      p += static_cast<size_t>(psot);
      continue;
    }
    if ((marker >> 8) != 0xFF) break;
    // A segment's length field counts itself but not the marker, hence the extra 2; p also
    // advances when the field is 0.
    p += 2 + BE16(Data + p + 2);
  }
  return true;
}

// What OpenJPEG keeps per tile and component before it decodes a sample
// (coding and quantisation parameters), rounded up.
constexpr int64_t kBytesPerTileComponent = 1024;

}  // namespace

// Works from cheap tests to costly ones: signature, own header scan, library header, size limits,
// and only then the decoding. Out is filled after the last test, so it is empty whenever this
// returns false. Running out of memory in the vectors throws std::bad_alloc, which IELoadJPEG2000
// catches.
bool IEDecodeJPEG2000(const uint8_t* Data, size_t Size, TIEJ2KImage& Out, std::string& Reason) {
  Out = TIEJ2KImage{};
  std::string libReason;
  // A message from the library wins over the fallback text, being closer to the cause.
  auto fail = [&](const char* Fallback) {
    Reason = libReason.empty() ? Fallback : "JPEG 2000: " + libReason;
    return false;
  };
  const bool jp2 = IsJP2File(Data, Size);
  if (!jp2 && !(Size >= 4 && Data[0] == 0xFF && Data[1] == 0x4F && Data[2] == 0xFF &&
                Data[3] == 0x51))
    return fail("not a JPEG 2000 file");

  TCodestreamFacts facts;
  if (!ReadCodestreamFacts(Data, Size, jp2, facts))
    return fail("the JPEG 2000 header is not valid");
  const TIEGlobalSettings& g = IEGlobalSettings();
  // Every tile has at least one tile-part, whose SOT and SOD markers alone
  // take 14 bytes.
  int64_t perTile = 0;
  // For example, a file of 1000 bytes has room for at most 71 tiles. 1000 tiles of 3 components
  // count as 3,072,000 bytes against the limit.
  if (facts.Tiles > static_cast<int64_t>(Size) / 14 ||
      !iesize::Mul3(facts.Tiles, facts.Components, kBytesPerTileComponent, perTile) ||
      perTile > g.PlausibleImageBytes)
    return fail("the picture is larger than this viewer allows");

  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(
      opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return fail("the JPEG 2000 decoder cannot start");
  // The codec keeps the address of libReason, which is declared before it and so outlives it.
  opj_set_error_handler(codec.get(), ErrorFn, &libReason);
  opj_set_warning_handler(codec.get(), QuietFn, nullptr);
  opj_set_info_handler(codec.get(), QuietFn, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(codec.get(), &params)) return fail("the JPEG 2000 decoder cannot start");

  // Lives on the stack and is declared before the stream that points to it; the null free function
  // below leaves it alone.
  TMemorySource src{Data, Size};
  std::unique_ptr<opj_stream_t, TStreamDeleter> stream(opj_stream_create(64 * 1024, OPJ_TRUE));
  if (!stream) return fail("not enough memory");
  opj_stream_set_user_data(stream.get(), &src, nullptr);
  // The library compares lengths it reads with the bytes left in the stream, and needs the total
  // for that.
  opj_stream_set_user_data_length(stream.get(), Size);
  opj_stream_set_read_function(stream.get(), ReadFn);
  opj_stream_set_skip_function(stream.get(), SkipFn);
  opj_stream_set_seek_function(stream.get(), SeekFn);

  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    // A failed header read may still hand back an image, which no unique_ptr owns yet.
    if (raw) opj_image_destroy(raw);
    return fail("the JPEG 2000 header is not valid");
  }
  std::unique_ptr<opj_image_t, TImageDeleter> image(raw);
  // The corners are unsigned 32-bit values; in 64 bits a right edge left of the left one gives a
  // negative width, not a huge one.
  const int64_t w = int64_t{image->x1} - image->x0, h = int64_t{image->y1} - image->y0;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || image->numcomps < 1)
    return fail("the JPEG 2000 picture size is not valid");
  // At most four components are kept, but the loop below counts them all, since the library
  // decodes the others too.
  const uint32_t ncomp = std::min<uint32_t>(image->numcomps, 4);
  // What the library allocates: a 32-bit sample per component sample, and
  // what the picture will take once converted.
  int64_t samples = 0;
  for (uint32_t c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (comp.dx == 0 || comp.dy == 0 || comp.prec < 1 || comp.prec > 31)
      return fail("the JPEG 2000 components are not valid");
    // Subsampled sizes round up: a width of 101 with dx 2 gives 51 samples.
    const int64_t cw = (w + comp.dx - 1) / comp.dx, ch = (h + comp.dy - 1) / comp.dy;
    samples += cw * ch;
  }
  const int64_t decodedBytes = samples * 4 + w * h * ncomp * 4;
  // Above MaxImageBytes nothing passes. Between the two limits the coded data must justify the
  // size: 3,000,000 samples need at least 3,000,000 / 4096 = 732 bytes of tile-parts.
  if (decodedBytes > g.MaxImageBytes ||
      (decodedBytes > g.PlausibleImageBytes && samples / kMaxSamplesPerByte > facts.TileBytes))
    return fail("the picture is larger than this viewer allows");

  opj_codec_set_threads(codec.get(), std::max(1u, std::thread::hardware_concurrency()));
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return fail("the JPEG 2000 data is damaged");

  for (uint32_t c = 0; c < ncomp; ++c)
    if (!image->comps[c].data) return fail("the JPEG 2000 data is damaged");
  Out.Width = static_cast<int32_t>(w);
  Out.Height = static_cast<int32_t>(h);
  Out.Precision = static_cast<int32_t>(image->comps[0].prec);
  Out.Signed = image->comps[0].sgnd != 0;
  Out.YCC = ncomp >= 3 && image->color_space == OPJ_CLRSPC_SYCC;
  Out.Components.resize(ncomp);
  for (uint32_t c = 0; c < ncomp; ++c)
    Out.Precisions.push_back(static_cast<int32_t>(image->comps[c].prec));
  // Brings each kept component to the full w by h by repeating samples, so the caller can index
  // all planes with the same offset.
  for (uint32_t c = 0; c < ncomp; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    std::vector<int32_t>& plane = Out.Components[c];
    plane.resize(static_cast<size_t>(w * h));
    const size_t cw = comp.w;
    for (int64_t y = 0; y < h; ++y) {
      // With dy 2, rows 0 and 1 read source row 0, rows 2 and 3 read row 1; the clamp repeats the
      // last row when the component has too few.
      const int64_t sy = std::min<int64_t>(y / comp.dy, int64_t{comp.h} - 1);
      const int32_t* srow = comp.data + static_cast<size_t>(sy) * cw;
      int32_t* drow = plane.data() + static_cast<size_t>(y * w);
      // The straight copy needs a source row at least w samples long; a shorter one takes the
      // clamped loop.
      if (comp.dx == 1 && cw >= static_cast<size_t>(w)) {
        std::memcpy(drow, srow, static_cast<size_t>(w) * 4);
      } else {
        for (int64_t x = 0; x < w; ++x)
          drow[x] = srow[std::min<int64_t>(x / comp.dx, static_cast<int64_t>(cw) - 1)];
      }
    }
  }
  return true;
}

namespace {

// A sample as an unsigned value of Prec bits, then widened or narrowed to Bits.
inline uint32_t Unsigned(int32_t v, int32_t Prec, bool Signed) {
  // Signed samples are shifted up by half the range: at 8 bits, -128 becomes 0 and 127 becomes
  // 255. The clamp catches values that lossy decoding pushed outside the range.
  const int64_t max = (int64_t{1} << Prec) - 1;
  int64_t u = Signed ? int64_t{v} + (int64_t{1} << (Prec - 1)) : v;
  return static_cast<uint32_t>(std::clamp<int64_t>(u, 0, max));
}
// Deep samples lose their low bits (12 bits: 4095 >> 4 = 255); shallow ones are scaled so that
// full stays full (4 bits: 7 * 255 / 15 = 119, and 15 gives 255).
inline uint8_t To8(uint32_t u, int32_t Prec) {
  return static_cast<uint8_t>(Prec >= 8 ? u >> (Prec - 8) : u * 255 / ((1u << Prec) - 1));
}
// The same scheme for 16 bits: at 12 bits, 2048 becomes 2048 * 65535 / 4095 = 32775 and 4095
// becomes 65535.
inline uint16_t To16(uint32_t u, int32_t Prec) {
  return static_cast<uint16_t>(Prec >= 16 ? u >> (Prec - 16)
                                          : uint64_t{u} * 65535 / ((uint64_t{1} << Prec) - 1));
}

// JPEG 2000 part 1, annex G: the irreversible colour transform's inverse.
inline void YCCToRGB(double y, double cb, double cr, double max, double rgb[3]) {
  // Expects cb and cr centred on 0 and y from 0 to max. At 8 bits, y 200 with cr 100 gives 340.2
  // for red, cut to 255.
  rgb[0] = std::clamp(y + 1.402 * cr, 0.0, max);
  rgb[1] = std::clamp(y - 0.344136 * cb - 0.714136 * cr, 0.0, max);
  rgb[2] = std::clamp(y + 1.772 * cb, 0.0, max);
}

}  // namespace

void IELoadJPEG2000(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    TIEJ2KImage img;
    std::string reason;
    if (!IEDecodeJPEG2000(data.data(), data.size(), img, reason))
      return IEAbortRead(Progress, reason.c_str());
    // Frees the file's bytes before the bitmap is allocated, which lowers the peak memory use.
    data = {};
    const int32_t w = img.Width, h = img.Height, prec = img.Precision;
    // One component is grey, two are grey with alpha, three are colour and four are colour with
    // alpha.
    const size_t n = img.Components.size();
    const bool color = n >= 3;
    const bool wide = prec > 8;
    const TIEPixelFormat pf = color ? (wide ? ie48RGB : ie24RGB) : (wide ? ie16g : ie8g);
    const bool alpha = n == 4 || n == 2;
    if (!IECheckImageAllocation(w, h, pf, -1, alpha))
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");
    if (!Bitmap.Allocate(w, h, pf)) return IEAbortRead(Progress, "not enough memory");
    TIEBitmap* a = alpha ? Bitmap.AlphaChannel() : nullptr;
    // At 8 bits max is 255 and half is 128, the chroma value that stands for no colour.
    const double max = static_cast<double>((int64_t{1} << prec) - 1);
    const double half = static_cast<double>(int64_t{1} << (prec - 1));
    int32_t lastPer = -1;
    for (int32_t y = 0; y < h; ++y) {
      // A false result ends the load here, before IOParams is filled.
      if (!IEProgress(Progress, static_cast<int32_t>(int64_t{y} * 100 / h), lastPer)) return;
      const size_t o = static_cast<size_t>(y) * static_cast<size_t>(w);
      uint8_t* row = Bitmap.GetScanline(y);
      for (int32_t x = 0; x < w; ++x) {
        uint32_t v[3];
        if (color) {
          if (img.YCC) {
            double rgb[3];
            const double yy = Unsigned(img.Components[0][o + x], prec, img.Signed);
            const double cb = Unsigned(img.Components[1][o + x], prec, img.Signed) - half;
            const double cr = Unsigned(img.Components[2][o + x], prec, img.Signed) - half;
            YCCToRGB(yy, cb, cr, max, rgb);
            // The values are already clamped, so adding 0.5 rounds without passing max: 255.5 is
            // cut to 255.
            for (int c = 0; c < 3; ++c) v[c] = static_cast<uint32_t>(rgb[c] + 0.5);
          } else {
            for (int c = 0; c < 3; ++c) v[c] = Unsigned(img.Components[c][o + x], prec, img.Signed);
          }
          if (wide) {
            TRGB48& p = reinterpret_cast<TRGB48*>(row)[x];
            p.r = To16(v[0], prec), p.g = To16(v[1], prec), p.b = To16(v[2], prec);
          } else {
            TRGB& p = reinterpret_cast<TRGB*>(row)[x];
            p.r = To8(v[0], prec), p.g = To8(v[1], prec), p.b = To8(v[2], prec);
          }
        } else {
          const uint32_t g = Unsigned(img.Components[0][o + x], prec, img.Signed);
          if (wide)
            reinterpret_cast<uint16_t*>(row)[x] = To16(g, prec);
          else
            row[x] = To8(g, prec);
        }
        if (a) {
          // Alpha is the last component and is scaled by its own precision, so 8-bit alpha beside
          // 12-bit colour keeps its full range.
          const int32_t ap = img.Precisions[n - 1];
          a->GetScanline(y)[x] = To8(Unsigned(img.Components[n - 1][o + x], ap, img.Signed), ap);
        }
      }
    }
    if (a) a->SyncFull();
    IOParams.Width = IOParams.OriginalWidth = w;
    IOParams.Height = IOParams.OriginalHeight = h;
    // Records the file's own precision, even when the bitmap is reduced to 8 bits below.
    IOParams.BitsPerSample = prec;
    IOParams.SamplesPerPixel = static_cast<int32_t>(n);
    IOParams.SetImageCount(1);
    if (!IOParams.NativePixelFormat && wide) Bitmap.SetPixelFormat(color ? ie24RGB : ie8g);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}
