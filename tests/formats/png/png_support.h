/*
 * Turns picture descriptions into PNG bytes and runs the reader on them. A PngPicture goes through
 * WritePng, extra chunks built by Chunk can be spliced in with InsertAfterIHDR, and Decode or
 * DecodeStream passes the result to ReadPNGImage. What comes back is a Decoded, whose bitmap
 * Rgba16 reads in one common form whatever its pixel format. The helpers share no global state, so
 * each decode starts from a new bitmap and new parameters.
 */
#pragma once
// Shared by the PNG tests: decoding into a fresh bitmap, reading any decoded
// pixel back as RGBA, and writing small PNG files (with libpng, plus raw
// chunks assembled here for what libpng will not write).
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/png/pngreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace pngtest {

using Bytes = std::vector<uint8_t>;

// The outcome of one decode, with the bitmap and parameters owned by it. They exist even when the
// decode aborts, so a test can look at a partial picture.
struct Decoded {
  bool Aborted = false;
  std::string Reason;
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
};

// Reads from the stream's current position. The reader reports failure through the pointers in
// progress, which refer to members of the heap-allocated result and so stay valid when it is
// returned.
inline std::unique_ptr<Decoded> DecodeStream(TIEStream& stream, bool native = false,
                                             bool paramsOnly = false) {
  auto d = std::make_unique<Decoded>();
  // Must be set before the read, since it is an input among otherwise output parameters.
  d->Params->NativePixelFormat = native;
  TProgressRec progress;
  progress.Aborting = &d->Aborted;
  progress.Reason = &d->Reason;
  ReadPNGImage(stream, *d->Bitmap, *d->Params, paramsOnly, progress);
  return d;
}

inline std::unique_ptr<Decoded> Decode(const Bytes& file, bool native = false,
                                       bool paramsOnly = false) {
  TIEMemoryStream stream(file);
  return DecodeStream(stream, native, paramsOnly);
}

// Pixel (x, y) as r, g, b, a in 16 bits per channel (8-bit values scaled by 257).
inline std::array<uint16_t, 4> Rgba16(TIEBitmap& b, int x, int y) {
  const uint8_t* row = b.GetScanline(y);
  std::array<uint16_t, 4> v{};
  switch (b.PixelFormat()) {
    case ie1g: {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
      const uint16_t g = (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFF : 0;
      v = {g, g, g, 0};
      break;
    }
    case ie8g:
      v = {static_cast<uint16_t>(row[x] * 257), static_cast<uint16_t>(row[x] * 257),
           static_cast<uint16_t>(row[x] * 257), 0};
      break;
    case ie16g: {
      // The low byte comes first in the bitmap, the reverse of the order in a PNG file.
      const uint16_t g = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
      v = {g, g, g, 0};
      break;
    }
    case ie8p: {
      // The row holds indices, so the colour is looked up and then scaled as in the 8-bit formats.
      const TRGB c = b.GetPalette(row[x]);
      v = {static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
           static_cast<uint16_t>(c.b * 257), 0};
      break;
    }
    case ie24RGB:
      // The bytes in a row are blue, green, red, so red is at offset 2.
      v = {static_cast<uint16_t>(row[3 * x + 2] * 257), static_cast<uint16_t>(row[3 * x + 1] * 257),
           static_cast<uint16_t>(row[3 * x] * 257), 0};
      break;
    default:
      break;
  }
  // Alpha lives in a separate 8-bit bitmap; without one the pixel counts as opaque. This replaces
  // the 0 put into the fourth place above.
  TIEBitmap* a = b.AlphaChannelOpt();
  v[3] = a ? static_cast<uint16_t>(a->GetScanline(y)[x] * 257) : 0xFFFF;
  return v;
}

// --- writing --------------------------------------------------------------------

struct PngPicture {
  // Height must match the number of entries in Rows: WritePng declares the former and writes the
  // latter without comparing them.
  int Width = 4, Height = 3;
  int ColorType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  bool Interlaced = false;
  // Rows as libpng takes them (big-endian 16-bit samples, packed low depths).
  std::vector<Bytes> Rows;
  std::vector<png_color> Palette;
  Bytes Trans;  // palette tRNS entries
  // These two pointers are not owned; what they point at must stay alive until the picture has
  // been written.
  const png_color_16* TransColor = nullptr;
  const png_color_16* Background = nullptr;
};

// libpng calls this with each piece of output; the target vector is the pointer given to
// png_set_write_fn.
inline void WriteToVector(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Returns an empty vector if libpng reports an error, which arrives as a jump to the setjmp below.
inline Bytes WritePng(const PngPicture& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, nullptr);
  png_set_IHDR(png, info, s.Width, s.Height, s.BitDepth, s.ColorType,
               s.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.Palette.empty())
    png_set_PLTE(png, info, s.Palette.data(), static_cast<int>(s.Palette.size()));
  // Palette transparency comes from Trans, a key for gray or RGB from TransColor. Like the other
  // settings it has to precede png_write_info, which writes these chunks.
  if (!s.Trans.empty() || s.TransColor)
    png_set_tRNS(png, info, s.Trans.empty() ? nullptr : s.Trans.data(),
                 static_cast<int>(s.Trans.size()), s.TransColor);
  if (s.Background) png_set_bKGD(png, info, s.Background);
  png_write_info(png, info);
  // Gives 7 for an interlaced picture and 1 otherwise; the full set of rows is passed once per
  // pass.
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (const Bytes& r : s.Rows) png_write_row(png, r.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline void PutU32BE(Bytes& b, uint32_t v) {
  // Highest byte first: 2835 becomes 0, 0, 0x0B, 0x13.
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length counts the data only, while the CRC covers type and data. The type must have four
// characters, the number the CRC takes from it.
inline Bytes Chunk(const std::string& type, const Bytes& data) {
  Bytes c;
  PutU32BE(c, static_cast<uint32_t>(data.size()));
  c.insert(c.end(), type.begin(), type.end());
  c.insert(c.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  PutU32BE(c, static_cast<uint32_t>(crc));
  return c;
}

// File with Extra inserted right after IHDR (8-byte signature + 25-byte IHDR).
inline Bytes InsertAfterIHDR(const Bytes& file, const Bytes& extra) {
  // Needs at least 33 bytes of input. Repeated calls put the newest chunk in front of those added
  // earlier.
  Bytes out(file.begin(), file.begin() + 33);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), file.begin() + 33, file.end());
  return out;
}

inline Bytes Compress(const Bytes& data) {
  // n is first the capacity, sized for the worst case, and after compress the real length, to
  // which the vector is cut.
  uLongf n = compressBound(data.size());
  Bytes out(n);
  compress(out.data(), &n, data.data(), data.size());
  out.resize(n);
  return out;
}

// A literal passed here ends at its first zero byte; Lit is for data with zeros inside.
inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A literal's bytes, zeros included.
template <size_t N>
Bytes Lit(const char (&s)[N]) {
  // N counts the terminating zero, which is dropped: Lit("icc\0\0") gives five bytes, the two
  // written zeros included.
  return Bytes(s, s + N - 1);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace pngtest
