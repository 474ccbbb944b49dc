#pragma once
// The benchmarks' photo-like JPEG: smooth light with fine grain and a pattern,
// so that the decoder has real work and the colours cover the gamut; made
// once in the temporary folder under Name and reused.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace gsbench {

struct TPhotoSpec {
  int Width = 6000;
  int Height = 4000;
  bool Progressive = false;
  std::vector<uint8_t> ICCProfile;  // embedded when given
};

inline std::string PhotoJPEG(const std::string& Name, const TPhotoSpec& Spec) {
  const std::string path = (std::filesystem::temp_directory_path() / Name).string();
  if (std::filesystem::exists(path)) return path;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  const int w = Spec.Width, h = Spec.Height;
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (Spec.Progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (!Spec.ICCProfile.empty())
    jpeg_write_icc_profile(&c, Spec.ICCProfile.data(), unsigned(Spec.ICCProfile.size()));
  std::vector<uint8_t> row(size_t(w) * 3);
  uint32_t seed = 1;
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28) - 8;
      row[3 * size_t(x)] = uint8_t(std::clamp(x * 255 / w + n, 0, 255));
      row[3 * size_t(x) + 1] = uint8_t(std::clamp(y * 255 / h + n, 0, 255));
      row[3 * size_t(x) + 2] = uint8_t(std::clamp(((x + y) / 40) % 256 + n, 0, 255));
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return path;
}

}  // namespace gsbench
