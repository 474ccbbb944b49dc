#pragma once
// Decoded pictures compared with the reference PNGs of the third-party
// suites, both as RGBA.
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"

struct TRgbaImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;  // r, g, b, a
  const uint8_t* At(int x, int y) const {
    return &Pixels[(static_cast<size_t>(y) * Width + x) * 4];
  }
};

inline bool ReadReferencePng(const std::filesystem::path& File, TRgbaImage& Out) {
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

// An ie1g or ie24RGB picture and its alpha channel (opaque without one) as RGBA.
inline TRgbaImage ToRgba(TIEBitmap& B) {
  TRgbaImage out;
  out.Width = B.Width();
  out.Height = B.Height();
  TIEBitmap* alpha = B.HasAlphaChannel() ? B.AlphaChannel() : nullptr;
  for (int y = 0; y < out.Height; ++y) {
    const uint8_t* row = B.GetScanline(y);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    for (int x = 0; x < out.Width; ++x) {
      uint8_t r, g, b;
      if (B.PixelFormat() == ie1g) {
        r = g = b = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else {
        b = row[x * 3];
        g = row[x * 3 + 1];
        r = row[x * 3 + 2];
      }
      out.Pixels.insert(out.Pixels.end(), {r, g, b, a ? a[x] : uint8_t{255}});
    }
  }
  return out;
}

// "" when the pictures agree: same size, same alpha, and the same colour
// wherever the reference is not fully transparent (what is under a
// transparent pixel is the decoder's choice). Otherwise the first differences.
inline std::string CompareRgba(const TRgbaImage& Got, const TRgbaImage& Ref) {
  std::ostringstream s;
  if (Got.Width != Ref.Width || Got.Height != Ref.Height) {
    s << "size " << Got.Width << "x" << Got.Height << ", reference " << Ref.Width << "x"
      << Ref.Height;
    return s.str();
  }
  int shown = 0;
  for (size_t i = 0; i + 3 < Ref.Pixels.size() && shown < 5; i += 4) {
    const uint8_t* g = &Got.Pixels[i];
    const uint8_t* r = &Ref.Pixels[i];
    const bool same = g[3] == r[3] && (r[3] == 0 || (g[0] == r[0] && g[1] == r[1] && g[2] == r[2]));
    if (same) continue;
    const size_t p = i / 4;
    s << "at " << p % Ref.Width << "," << p / Ref.Width << ": " << int(g[0]) << " " << int(g[1])
      << " " << int(g[2]) << " " << int(g[3]) << " vs " << int(r[0]) << " " << int(r[1]) << " "
      << int(r[2]) << " " << int(r[3]) << "; ";
    ++shown;
  }
  return s.str();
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
