// ApplyEXIFOrientation (declared in bitmap/colorconvert.h).
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bitmap/colorconvert.h"
#include "bitmap/iebitmap.h"

namespace {

// Where the pixel (dx, dy) of the turned picture comes from in the W x H source.
struct SourceOf {
  int32_t Orientation, W, H;
  std::pair<int32_t, int32_t> operator()(int32_t dx, int32_t dy) const {
    switch (Orientation) {
      case 2:
        return {W - 1 - dx, dy};
      case 3:
        return {W - 1 - dx, H - 1 - dy};
      case 4:
        return {dx, H - 1 - dy};
      case 5:
        return {dy, dx};  // transpose
      case 6:
        return {dy, H - 1 - dx};  // quarter turn clockwise
      case 7:
        return {W - 1 - dy, H - 1 - dx};  // transverse
      case 8:
        return {W - 1 - dy, dx};  // quarter turn counter-clockwise
      default:
        return {dx, dy};
    }
  }
};

inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int32_t x, bool v) {
  const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = v ? (row[x >> 3] | m) : (row[x >> 3] & ~m);
}

// Copies every pixel of Src into Dst (already of the turned size) through Map.
// Source rows are copied out first, because in file storage only one row of a
// bitmap is mapped at a time and a column walk would touch every row.
void Remap(TIEBitmap& Src, TIEBitmap& Dst, const SourceOf& map, int32_t bpp) {
  const int32_t sw = Src.Width(), sh = Src.Height();
  const int32_t dw = Dst.Width(), dh = Dst.Height();
  const size_t srcRowBytes =
      bpp == 1 ? (static_cast<size_t>(sw) + 7) / 8 : static_cast<size_t>(sw) * (bpp / 8);
  const size_t dstRowBytes =
      bpp == 1 ? (static_cast<size_t>(dw) + 7) / 8 : static_cast<size_t>(dw) * (bpp / 8);
  const bool memory = Src.Location() == ieMemory;
  std::vector<uint8_t> copy;
  std::vector<const uint8_t*> rows(static_cast<size_t>(sh));
  if (memory) {
    for (int32_t y = 0; y < sh; ++y) rows[y] = Src.GetScanline(y);
  } else {
    copy.resize(srcRowBytes * static_cast<size_t>(sh));
    for (int32_t y = 0; y < sh; ++y) {
      std::memcpy(copy.data() + srcRowBytes * y, Src.GetScanline(y), srcRowBytes);
      rows[y] = copy.data() + srcRowBytes * y;
    }
  }
  std::vector<uint8_t> out(dstRowBytes);
  const int32_t n = bpp / 8;
  for (int32_t dy = 0; dy < dh; ++dy) {
    if (bpp == 1) std::fill(out.begin(), out.end(), 0);
    for (int32_t dx = 0; dx < dw; ++dx) {
      const auto [sx, sy] = map(dx, dy);
      if (bpp == 1)
        SetBit(out.data(), dx, GetBit(rows[sy], sx));
      else
        std::memcpy(out.data() + static_cast<size_t>(dx) * n,
                    rows[sy] + static_cast<size_t>(sx) * n, static_cast<size_t>(n));
    }
    std::memcpy(Dst.GetScanline(dy), out.data(), dstRowBytes);
  }
}

// The same for whole-byte pixels of N bytes in memory storage, Orientation
// fixed at compile time: the destination is filled in square tiles, so that a
// quarter turn reads each source row in short runs while they are cached
// rather than one pixel per row across the whole picture.
template <int32_t O, size_t N>
void RemapTiled(TIEBitmap& Src, TIEBitmap& Dst) {
  const SourceOf map{O, Src.Width(), Src.Height()};
  const int32_t dw = Dst.Width(), dh = Dst.Height();
  std::vector<const uint8_t*> rows(static_cast<size_t>(Src.Height()));
  for (int32_t y = 0; y < Src.Height(); ++y) rows[static_cast<size_t>(y)] = Src.GetScanline(y);
  std::vector<uint8_t*> out(static_cast<size_t>(dh));
  for (int32_t y = 0; y < dh; ++y) out[static_cast<size_t>(y)] = Dst.GetScanline(y);
  // Mirrors read their rows in order already: whole rows are their tiles.
  const int32_t tileW = O >= 5 ? 32 : dw, tileH = O >= 5 ? 32 : 1;
  for (int32_t ty = 0; ty < dh; ty += tileH) {
    const int32_t ey = std::min(dh, ty + tileH);
    for (int32_t tx = 0; tx < dw; tx += tileW) {
      const int32_t ex = std::min(dw, tx + tileW);
      for (int32_t dy = ty; dy < ey; ++dy) {
        uint8_t* d = out[static_cast<size_t>(dy)];
        for (int32_t dx = tx; dx < ex; ++dx) {
          const auto [sx, sy] = map(dx, dy);
          std::memcpy(d + static_cast<size_t>(dx) * N,
                      rows[static_cast<size_t>(sy)] + static_cast<size_t>(sx) * N, N);
        }
      }
    }
  }
}

template <size_t N>
bool RemapFast(TIEBitmap& Src, TIEBitmap& Dst, int32_t Orientation) {
  switch (Orientation) {
    case 2: RemapTiled<2, N>(Src, Dst); return true;
    case 3: RemapTiled<3, N>(Src, Dst); return true;
    case 4: RemapTiled<4, N>(Src, Dst); return true;
    case 5: RemapTiled<5, N>(Src, Dst); return true;
    case 6: RemapTiled<6, N>(Src, Dst); return true;
    case 7: RemapTiled<7, N>(Src, Dst); return true;
    case 8: RemapTiled<8, N>(Src, Dst); return true;
    default: return false;
  }
}

bool RemapFast(TIEBitmap& Src, TIEBitmap& Dst, int32_t Orientation, int32_t bpp) {
  if (Src.Location() != ieMemory || Dst.Location() != ieMemory) return false;
  switch (bpp) {
    case 8: return RemapFast<1>(Src, Dst, Orientation);
    case 24: return RemapFast<3>(Src, Dst, Orientation);
    case 32: return RemapFast<4>(Src, Dst, Orientation);
    default: return false;
  }
}

// Turns the pixels of Bitmap (its alpha channel, if any, is handled by the caller).
void TurnPixels(TIEBitmap& Bitmap, int32_t Orientation) {
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  const int32_t bpp = Bitmap.BitCount();
  if (w <= 0 || h <= 0 || (bpp != 1 && bpp % 8 != 0)) return;
  const bool swaps = Orientation >= 5;
  const SourceOf map{Orientation, w, h};
  TIEBitmap turned;
  if (Bitmap.Location() == ieMemory) turned.SetLocation(ieMemory);
  if (!turned.Allocate(swaps ? h : w, swaps ? w : h, Bitmap.PixelFormat())) return;
  if (!RemapFast(Bitmap, turned, Orientation, bpp)) Remap(Bitmap, turned, map, bpp);
  Bitmap.CopyPaletteTo(turned);
  Bitmap.Swap(turned);
}

}  // namespace

void ApplyEXIFOrientation(TIEBitmap& Bitmap, int32_t Orientation) {
  if (Orientation < 2 || Orientation > 8 || Bitmap.IsEmpty()) return;
  std::unique_ptr<TIEBitmap> alpha;
  if (!Bitmap.IsAlpha() && Bitmap.AlphaLocation() == iaAlphaChannel && Bitmap.AlphaChannelOpt())
    alpha = Bitmap.DetachAlphaChannel(false);
  TurnPixels(Bitmap, Orientation);
  if (alpha) {
    TurnPixels(*alpha, Orientation);
    Bitmap.ReplaceAlphaChannel(std::move(alpha));
  }
}
