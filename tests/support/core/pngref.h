#pragma once
// Reference pictures of the third-party suites are PNG files; the tests read
// them through libpng as 8-bit RGBA.
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "bitmap/iebitmap.h"

struct TRgbaReference {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;  // r, g, b, a
  const uint8_t* At(int x, int y) const {
    return &Pixels[(static_cast<size_t>(y) * Width + x) * 4];
  }
};

inline bool ReadPngReference(const std::filesystem::path& File, TRgbaReference& Out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, File.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  Out.Width = static_cast<int>(image.width);
  Out.Height = static_cast<int>(image.height);
  Out.Pixels.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, Out.Pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Red, green and blue of pixel (x, y) of an ie1g or ie24RGB picture.
inline void PictureRgb(TIEBitmap& Bitmap, int x, int y, uint8_t Rgb[3]) {
  if (Bitmap.PixelFormat() == ie1g) {
    Rgb[0] = Rgb[1] = Rgb[2] = (Bitmap.GetScanline(y)[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    return;
  }
  const uint8_t* p = Bitmap.GetScanline(y) + x * 3;
  Rgb[0] = p[2];
  Rgb[1] = p[1];
  Rgb[2] = p[0];
}
