/*
 * Converts a copy of the picture to 24-bit RGB in memory, then packs it row by row into a 32-bit
 * QImage.
 */
#include "app/bitmapimage.h"

#include "bitmap/iebitmap.h"

QImage IEBitmapToQImage(TIEBitmap& Picture) {
  if (Picture.Width() <= 0 || Picture.Height() <= 0) return {};
  TIEBitmap rgb;
  rgb.SetLocation(ieMemory);
  rgb.Assign(&Picture);
  rgb.SetPixelFormat(ie24RGB);
  if (rgb.PixelFormat() != ie24RGB) return {};
  // Alpha is read from Picture, not from rgb; without an alpha channel the image is Format_RGB32
  // and each pixel gets 255.
  TIEBitmap* alpha = Picture.HasAlphaChannel() ? Picture.AlphaChannel() : nullptr;
  QImage image(rgb.Width(), rgb.Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int32_t y = 0; y < rgb.Height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto* in = reinterpret_cast<const TRGB*>(rgb.GetScanline(y));
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    for (int32_t x = 0; x < rgb.Width(); ++x)
      out[x] = qRgba(in[x].r, in[x].g, in[x].b, a ? a[x] : 255);
  }
  return image;
}
