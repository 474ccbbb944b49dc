#pragma once
// Decoded pictures compared with the reference PNGs of the third-party
// suites, both as RGBA.
#include <png.h>

#include <cstdint>
#include <cstdlib>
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

// A picture of ie1g, ie8g, ie16g, ie24RGB or ie48RGB and its alpha channel
// (opaque without one) as RGBA; 16-bit samples keep their high byte rounded.
inline TRgbaImage ToRgba(TIEBitmap& B) {
  TRgbaImage out;
  out.Width = B.Width();
  out.Height = B.Height();
  TIEBitmap* alpha = B.HasAlphaChannel() ? B.AlphaChannel() : nullptr;
  auto from16 = [](const uint8_t* p) {
    const unsigned v = p[0] | p[1] << 8;
    return static_cast<uint8_t>((v * 255 + 32767) / 65535);
  };
  for (int y = 0; y < out.Height; ++y) {
    const uint8_t* row = B.GetScanline(y);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    for (int x = 0; x < out.Width; ++x) {
      uint8_t r, g, b;
      switch (B.PixelFormat()) {
        case ie1g:
          r = g = b = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          break;
        case ie8g:
          r = g = b = row[x];
          break;
        case ie16g:
          r = g = b = from16(row + x * 2);
          break;
        case ie48RGB:
          r = from16(row + x * 6);
          g = from16(row + x * 6 + 2);
          b = from16(row + x * 6 + 4);
          break;
        default:
          b = row[x * 3];
          g = row[x * 3 + 1];
          r = row[x * 3 + 2];
          break;
      }
      out.Pixels.insert(out.Pixels.end(), {r, g, b, a ? a[x] : uint8_t{255}});
    }
  }
  return out;
}

// "" when the pictures agree: same size, same alpha, and the same colour
// wherever the reference is not fully transparent (what is under a
// transparent pixel is the decoder's choice), each sample within Tolerance
// levels. Otherwise the first differences.
inline std::string CompareRgba(const TRgbaImage& Got, const TRgbaImage& Ref, int Tolerance = 0) {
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
    auto near = [&](int c) { return std::abs(int{g[c]} - int{r[c]}) <= Tolerance; };
    const bool same = near(3) && (r[3] == 0 || (near(0) && near(1) && near(2)));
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
