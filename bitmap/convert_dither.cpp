// Conversion to ie1g: the 8-bit gray value of each source pixel (the one the
// conversion matrix names: gray8 of a colour, the high byte of 16-bit gray,
// Trunc(v * 255) of a float) against an ordered matrix, an image-wide
// threshold, or with Floyd-Steinberg error diffusion.
#include <cstring>
#include <vector>

#include "bitmap/convert_internal.h"
#include "bitmap/rowlease.h"

namespace ieconvert {
namespace {

// The ordered-dither thresholds, indexed [x mod 8][y mod 8] (x the column):
// a pixel is white when its gray value shr 2 exceeds the entry.
constexpr uint8_t kOrdered[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The gray row of a source row.
void GrayRow(TIERowConverter toGray, const TIEConvertContext& c, const uint8_t* src,
             uint8_t* gray) {
  if (toGray)
    toGray(c, src, gray);
  else
    std::memcpy(gray, src, c.Width);  // ie8g is its own gray row
}

inline void SetBit(uint8_t* row, int32_t x) {
  row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// Gray 8 of the image's average colour: the mean over rows of each row's mean
// red, green and blue, all in integers.
int32_t AverageThreshold(TIEBitmap& s, TIEPixelFormat from, TIERowConverter toGray,
                         const TIEConvertContext& c, std::vector<uint8_t>& gray) {
  const int32_t w = static_cast<int32_t>(c.Width), h = s.Height();
  int64_t mr = 0, mg = 0, mb = 0;
  for (int32_t y = 0; y < h; ++y) {
    const TIERowLease srcRow(s, y, iedRead);
    const uint8_t* src = srcRow.Data();
    int64_t r = 0, g = 0, b = 0;
    if (from == ie24RGB) {
      for (int32_t x = 0; x < w; ++x) b += src[3 * x], g += src[3 * x + 1], r += src[3 * x + 2];
    } else if (from == ie8p) {
      for (int32_t x = 0; x < w; ++x) {
        const TRGB p = c.Palette[src[x]];
        r += p.r, g += p.g, b += p.b;
      }
    } else {
      GrayRow(toGray, c, src, gray.data());
      for (int32_t x = 0; x < w; ++x) r += gray[x];
      g = b = r;
    }
    mr += r / w, mg += g / w, mb += b / w;
  }
  return IEGray8(static_cast<int32_t>(mr / h), static_cast<int32_t>(mg / h),
                 static_cast<int32_t>(mb / h), c.Gray);
}

}  // namespace

bool DithersDirectly(TIEPixelFormat From, TIEDitherMethod Method) {
  switch (From) {
    case ie8p:
    case ie8g:
    case ie16g:
    case ie24RGB:
    case ie32f:
      return true;
    case ie48RGB:
      return Method != ieThreshold;
    default:
      return false;
  }
}

void DitherToBits(TIEBitmap& s, TIEBitmap& t, TIEDitherMethod Method, const TIEConvertContext& c) {
  const TIEPixelFormat from = s.PixelFormat();
  const TIERowConverter toGray = from == ie8g ? nullptr : RowConverter(from, ie8g, c);
  const int32_t w = static_cast<int32_t>(c.Width), h = s.Height();
  const size_t rowLen = static_cast<size_t>(t.RowLen());
  std::vector<uint8_t> gray(static_cast<size_t>(w));

  int32_t threshold = 0;
  if (Method == ieThreshold) threshold = AverageThreshold(s, from, toGray, c, gray);

  // Error diffusion keeps the error carried into this row and the next one,
  // with a cell of margin on each side so no column needs a test.
  std::vector<int32_t> errThis, errNext;
  if (Method == ieDithering) {
    errThis.assign(static_cast<size_t>(w) + 2, 0);
    errNext.assign(static_cast<size_t>(w) + 2, 0);
  }

  for (int32_t y = 0; y < h; ++y) {
    GrayRow(toGray, c, TIERowLease(s, y, iedRead).Data(), gray.data());
    const TIERowLease dstRow(t, y, iedWrite);
    uint8_t* dst = dstRow.Data();
    std::memset(dst, 0, rowLen);
    switch (Method) {
      case ieOrdered:
        for (int32_t x = 0; x < w; ++x)
          if ((gray[x] >> 2) > kOrdered[x & 7][y & 7]) SetBit(dst, x);
        break;
      case ieThreshold:
        for (int32_t x = 0; x < w; ++x)
          if (gray[x] >= threshold) SetBit(dst, x);
        break;
      case ieDithering:
        // Floyd-Steinberg: each pixel's rounding error goes 7/16 to the right,
        // 3/16, 5/16 and 1/16 to the row below (left, centre, right); the
        // shares are split in integers so that no error is lost.
        for (int32_t x = 0; x < w; ++x) {
          const int32_t v = gray[x] + errThis[x + 1];
          const int32_t out = v >= 128 ? 255 : 0;
          if (out) SetBit(dst, x);
          const int32_t e = v - out;
          const int32_t e7 = e * 7 / 16, e3 = e * 3 / 16, e5 = e * 5 / 16;
          errThis[x + 2] += e7;
          errNext[x] += e3;
          errNext[x + 1] += e5;
          errNext[x + 2] += e - e7 - e3 - e5;
        }
        errThis.swap(errNext);
        std::fill(errNext.begin(), errNext.end(), 0);
        break;
    }
  }
}

}  // namespace ieconvert
