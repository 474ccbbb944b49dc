#pragma once
// Test fixtures for the JPEG reader: pictures encoded in memory by the
// library's own compressor, and independent decodes of them by the library's
// decompressor, so that the reader's rows can be compared pixel for pixel.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <functional>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace jpegtest {

struct Segment {
  int Marker;  // 0xE0 ... 0xEF, 0xFE
  std::vector<uint8_t> Data;
};

struct EncodeSpec {
  int Width = 32;
  int Height = 24;
  // JCS_GRAYSCALE, JCS_RGB (stored as RGB, no transform), JCS_YCbCr, JCS_CMYK, JCS_YCCK.
  J_COLOR_SPACE Stored = JCS_YCbCr;
  bool Progressive = false;
  int RestartRows = 0;
  int Quality = 85;
  bool OptimizeCoding = false;  // Huffman tables made for the picture
  bool JFIF = true;   // with the colour spaces that allow it
  bool Adobe = true;  // CMYK and YCCK: the Adobe segment
  int DensityUnit = 0, XDensity = 1, YDensity = 1;
  int HSamp = 2, VSamp = 2;       // of the first component of colour files
  std::vector<Segment> Segments;  // written after the library's own
  int UnknownComponents = 0;      // above 0: that many components of no known colour space
  std::vector<uint8_t> SolidSamples;  // when given: every pixel these samples, as stored
  // When given: the input sample of component c at (x, y), in place of Sample.
  std::function<uint8_t(int x, int y, int c)> Samples;
};

// Input samples: a smooth gradient with some texture, per component.
inline uint8_t Sample(int x, int y, int c) {
  return static_cast<uint8_t>((x * 7 + y * 3 + c * 61 + ((x ^ y) & 15) * (c + 1)) & 255);
}

struct ErrorJump {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};
inline void JumpOut(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->Jump, 1); }
inline void Quiet(j_common_ptr, int) {}

inline std::vector<uint8_t> Encode(const EncodeSpec& s) {
  jpeg_compress_struct c{};
  ErrorJump err{};
  c.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = JumpOut;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = static_cast<JDIMENSION>(s.Width);
  c.image_height = static_cast<JDIMENSION>(s.Height);
  const bool four = s.Stored == JCS_CMYK || s.Stored == JCS_YCCK;
  c.input_components = s.Stored == JCS_GRAYSCALE ? 1 : four ? 4 : 3;
  c.in_color_space = s.Stored == JCS_GRAYSCALE ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
  if (s.UnknownComponents > 0) {
    c.input_components = s.UnknownComponents;
    c.in_color_space = JCS_UNKNOWN;
  }
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, s.UnknownComponents > 0 ? JCS_UNKNOWN : s.Stored);
  jpeg_set_quality(&c, s.Quality, TRUE);
  if (c.num_components > 1 && s.UnknownComponents == 0) {
    c.comp_info[0].h_samp_factor = s.HSamp;
    c.comp_info[0].v_samp_factor = s.VSamp;
  }
  if (s.Progressive) jpeg_simple_progression(&c);
  c.optimize_coding = s.OptimizeCoding;
  c.restart_in_rows = s.RestartRows;
  c.write_JFIF_header = s.JFIF && (s.Stored == JCS_GRAYSCALE || s.Stored == JCS_YCbCr);
  c.write_Adobe_marker = (four && s.Adobe) || s.Stored == JCS_RGB;
  c.density_unit = static_cast<UINT8>(s.DensityUnit);
  c.X_density = static_cast<UINT16>(s.XDensity);
  c.Y_density = static_cast<UINT16>(s.YDensity);
  jpeg_start_compress(&c, TRUE);
  for (const Segment& m : s.Segments)
    jpeg_write_marker(&c, m.Marker, m.Data.data(), static_cast<unsigned>(m.Data.size()));
  std::vector<uint8_t> row(static_cast<size_t>(s.Width) * c.input_components);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < s.Width; ++x)
      for (int k = 0; k < c.input_components; ++k)
        row[static_cast<size_t>(x) * c.input_components + k] =
            s.Samples                ? s.Samples(x, y, k)
            : s.SolidSamples.empty() ? Sample(x, y, k)
                                     : s.SolidSamples[k % s.SolidSamples.size()];
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> data(out, out + outSize);
  std::free(out);
  return data;
}

struct Decoded {
  int Width = 0, Height = 0, Components = 0;
  std::vector<uint8_t> Pixels;  // rows of Width * Components bytes
  bool Ok = false;
};

// The library's own decode: Out is the output colour space (JCS_EXT_BGR for
// the buffer's layout), Scale the denominator.
inline Decoded Decode(const std::vector<uint8_t>& Data, J_COLOR_SPACE Out,
                      J_DCT_METHOD Method = JDCT_ISLOW, unsigned Scale = 1) {
  Decoded d;
  jpeg_decompress_struct c{};
  ErrorJump err{};
  c.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = JumpOut;
  err.Pub.emit_message = Quiet;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&c);
    d.Ok = false;
    return d;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, Data.data(), static_cast<unsigned long>(Data.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = Out;
  c.dct_method = Method;
  c.scale_num = 1;
  c.scale_denom = Scale;
  jpeg_start_decompress(&c);
  d.Width = static_cast<int>(c.output_width);
  d.Height = static_cast<int>(c.output_height);
  d.Components = c.output_components;
  d.Pixels.resize(static_cast<size_t>(d.Width) * d.Height * d.Components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW p = d.Pixels.data() + static_cast<size_t>(c.output_scanline) * d.Width * d.Components;
    jpeg_read_scanlines(&c, &p, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  d.Ok = true;
  return d;
}

// An APP2 "ICC_PROFILE" segment carrying chunk Seq of Count.
inline Segment IccChunk(const std::vector<uint8_t>& Payload, int Seq, int Count) {
  Segment s{0xE2, {}};
  const char tag[] = "ICC_PROFILE";
  s.Data.assign(tag, tag + 12);
  s.Data.push_back(static_cast<uint8_t>(Seq));
  s.Data.push_back(static_cast<uint8_t>(Count));
  s.Data.insert(s.Data.end(), Payload.begin(), Payload.end());
  return s;
}

// A little-endian EXIF APP1 segment with the given (tag, type, count, value)
// entries in its first directory; rationals point to data after the directory.
struct ExifEntry {
  uint16_t Tag;
  uint16_t Type;   // 3 SHORT, 5 RATIONAL
  uint32_t Value;  // SHORT value, or the numerator of a rational over 1
};
inline Segment ExifSegment(const std::vector<ExifEntry>& Entries) {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&b](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint32_t ifdEnd = 8 + 2 + 12 * static_cast<uint32_t>(Entries.size()) + 4;
  uint32_t extra = ifdEnd;
  put16(static_cast<uint32_t>(Entries.size()));
  for (const ExifEntry& e : Entries) {
    put16(e.Tag);
    put16(e.Type);
    put32(1);
    if (e.Type == 5) {
      put32(extra);
      extra += 8;
    } else {
      put16(e.Value);
      put16(0);
    }
  }
  put32(0);
  for (const ExifEntry& e : Entries)
    if (e.Type == 5) {
      put32(e.Value);
      put32(1);
    }
  return Segment{0xE1, b};
}

}  // namespace jpegtest
