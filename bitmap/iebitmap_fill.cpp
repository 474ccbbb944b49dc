// Filling with a value: the value rules of every format, whole image or a
// rectangle.
#include "bitmap/iebitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bitmap/colorprofile.h"
#include "bitmap/colorspace.h"
#include "bitmap/convert.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/rowlease.h"

using namespace iebitmap_detail;

namespace {

// Trunc of a fill value into 32 bits, saturating instead of overflowing.
int32_t TruncToInt32(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast, since converting an out-of-range double is undefined:
  // 1e12 gives 2147483647.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The bytes of one pixel of Value in format f (formats of 8 bits and more),
// by the fill rules; returns the pixel size.
int PixelBytesForValue(TIEPixelFormat f, double Value, uint8_t* out) {
  const int32_t v = TruncToInt32(Value);
  switch (f) {
    case ie8p:
    case ie8g:
      // Only the low eight bits count, so 300 is stored as 44.
      out[0] = static_cast<uint8_t>(v);
      return 1;
    case ie16g:
      // Low byte first: 0x1234 is stored as 34 12, the order GetPixels_ie16g reads.
      out[0] = static_cast<uint8_t>(v);
      out[1] = static_cast<uint8_t>(v >> 8);
      return 2;
    case ie32f: {
      // Takes Value itself rather than the truncated v, so that fractions survive.
      const float fv = static_cast<float>(Value);
      std::memcpy(out, &fv, 4);
      return 4;
    }
    default:
      break;
  }
  // The remaining formats read the value as a colour, so one value paints the corresponding colour
  // in each of them.
  const TColor c = ColorToRGB(v);
  const uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (f) {
    case ie24RGB:
      out[0] = b, out[1] = g, out[2] = r;
      return 3;
    case ie32RGB:
      out[0] = b, out[1] = g, out[2] = r;
      // The fourth byte comes from the top eight bits of the value: 0x40FFFFFF gives 0x40.
      out[3] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 24);
      return 4;
    case ieCMYK: {
      const TCMYK k = IEConvertRGBToCMYK(CreateRGB(r, g, b));
      std::memcpy(out, &k, 4);
      return 4;
    }
    case ieCIELab: {
      const TCIELab l = IERGB2Lab(r, g, b);
      std::memcpy(out, &l, 3);
      return 3;
    }
    case ie48RGB: {
      // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 0x80 becomes
      // 0x8080.
      const TRGB48 w{uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)};
      std::memcpy(out, &w, 6);
      return 6;
    }
    default:
      // Reached by ie1g, which has no whole-byte pixel; DoFill and FillRect handle that format
      // separately.
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling

void TIEBitmap::DoFill(double Value) {
  if (IsEmpty()) return;
  const int32_t v = TruncToInt32(Value);
  const size_t rowLen = static_cast<size_t>(fRowLen);
  switch (fPixelFormat) {
    case ie1g:
    case ie8p:
    case ie8g: {
      // In ie1g any nonzero value sets all bits. The 8-bit formats use the low byte, so one memset
      // per row is enough, padding included.
      const int byte = fPixelFormat == ie1g ? (v != 0 ? 255 : 0) : (v & 0xFF);
      for (int32_t y = 0; y < fHeight; ++y)
        std::memset(TIERowLease(*this, y, iedWrite).Data(), byte, rowLen);
      // The whole image has been replaced, so the flag can be decided from the value alone.
      fFull = fPixelFormat == ie1g ? v != 0 : v == 255;
      break;
    }
    default: {
      // Eight bytes are enough for the largest pixel, the six bytes of ie48RGB.
      uint8_t px[8];
      const int n = PixelBytesForValue(fPixelFormat, Value, px);
      auto build = [&](uint8_t* row) {
        for (int32_t x = 0; x < fWidth; ++x) std::memcpy(row + int64_t{x} * n, px, n);
        // Clears the row padding, because the rows are leased for writing only and every byte has
        // to be supplied.
        std::memset(row + int64_t{fWidth} * n, 0, rowLen - static_cast<size_t>(fWidth) * n);
      };
      // One row is built and copied; its lease keeps it mapped while the
      // others are, in file storage too.
      const TIERowLease first(*this, 0, iedWrite);
      build(first.Data());
      for (int32_t y = 1; y < fHeight; ++y)
        std::memcpy(TIERowLease(*this, y, iedWrite).Data(), first.Data(), rowLen);
      if (fPixelFormat == ie16g)
        fFull = v == 65535;
      else if (fPixelFormat == ie24RGB)
        fFull = ColorToRGB(v) == clWhite;
      else if (fPixelFormat == ie32f)
        fFull = Value == 1.0;
      else
        fFull = false;
      break;
    }
  }
}

// DoFill itself stays silent, so that DoAllocate can use it before the image is complete.
void TIEBitmap::Fill(double Value) {
  DoFill(Value);
  Changed();
}

// Both corners are included and may come in any order: (5, 5, 2, 2) fills the 4 by 4 pixels from 2
// to 5.
void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, GetWidth() - 1);
  y2 = std::min(y2, GetHeight() - 1);
  // A rectangle outside the image ends up with its corners crossed after the clipping and returns
  // without calling Changed.
  if (x1 > x2 || y1 > y2 || IsEmpty()) return;
  const int32_t v = TruncToInt32(Value);
  if (fPixelFormat == ie1g) {
    for (int32_t y = y1; y <= y2; ++y) {
      const TIERowLease lease(*this, y, iedRead | iedWrite);
      uint8_t* row = lease.Data();
      for (int32_t x = x1; x <= x2; ++x) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        if (v != 0)
          row[x >> 3] |= mask;
        else
          row[x >> 3] &= static_cast<uint8_t>(~mask);
      }
    }
    // Setting bits in a rectangle cannot prove that the whole image is full, so the flag is only
    // ever cleared here.
    if (v == 0) fFull = false;
  } else {
    uint8_t px[8];
    const int n = PixelBytesForValue(fPixelFormat, Value, px);
    for (int32_t y = y1; y <= y2; ++y) {
      const TIERowLease lease(*this, y, iedRead | iedWrite);
      uint8_t* row = lease.Data();
      for (int32_t x = x1; x <= x2; ++x) std::memcpy(row + int64_t{x} * n, px, n);
    }
    if ((fPixelFormat == ie8g || fPixelFormat == ie8p) && (v & 0xFF) != 255) fFull = false;
  }
  Changed();
}
