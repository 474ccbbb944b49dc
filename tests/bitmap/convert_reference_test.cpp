// The conversion matrix against a slow, obvious reference over random seeded
// cases: every pair of formats, in place and by copy, in memory, file and
// TBitmap storage, with random sizes, pixels, palettes, gray weights, levels,
// dither methods and alpha channels. The reference works pixel by pixel from
// the rules as written, with its own copy of which pairs go through ie24RGB.
#include <cmath>
#include <random>

#include "tests/bitmap/convert_support.h"

namespace {

using namespace converttest;

// Which pairs have a rule of their own ('o'), go through ie24RGB ('v') or are
// one format ('-'); '*' is ie48RGB to ie1g, direct except for the threshold.
// Rows are sources, columns targets, both in format order from ieNull.
const char* const kMatrix[kPixelFormatCount] = {
    "...........",  // ieNull
    ".-ooooovovo",  // ie1g
    ".o-oooovovo",  // ie8p
    ".oo-ooovovo",  // ie8g
    ".ooo-oovovo",  // ie16g
    ".oooo-ooooo",  // ie24RGB
    ".ooooo-vovo",  // ie32f
    ".vvvvov-vvo",  // ieCMYK
    ".*voooov-vo",  // ie48RGB
    ".vvvvovvv-o",  // ieCIELab
    ".vvvvovvvv-",  // ie32RGB
};

// The dither method matters for one pair alone. An ie48RGB to ie1g conversion goes through ie24RGB
// under ieThreshold and is direct under the other methods. Both subscripts are raw enum values, so
// the rows and columns of kMatrix must stay in enum order.
bool GoesThroughRGB(TIEPixelFormat from, TIEPixelFormat to, TIEDitherMethod m) {
  const char rule = kMatrix[from][to];
  return rule == 'v' || (rule == '*' && m == ieThreshold);
}

// Indexed as [x % 8][y % 8], so the outer index is the image column, not the row. The cells hold 0
// to 63 once each. A gray is shifted down to 0..63 and must be strictly greater than its cell, so
// the cell holding 63, at x = 7 and y = 0, stays black even for gray 255.
const int kOrdered[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// An image as the reference sees it: pixel bytes per row, no padding.
struct Image {
  TIEPixelFormat format = ieNull;
  int32_t w = 0, h = 0;
  // Bytes are kept in the bitmap's own storage order, so Build can copy a row as it is and Matches
  // can compare byte by byte. The palette has 256 entries whatever the format, and entries that
  // nobody sets stay black.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<TRGB> palette = std::vector<TRGB>(256, TRGB{0, 0, 0});
};

struct Settings {
  // These weights are percentages and add up to 100, which keeps a gray pixel at its own value.
  // The random cases replace them with sums anywhere from 0 to 300.
  int wr = 21, wg = 71, wb = 8;
  // Equal values, as in this default, mean that no levels are applied.
  double black = 0, white = 0;  // the target's levels
  TIEDitherMethod dither = ieThreshold;
};

// The sum is truncated, not rounded: (10, 20, 30) with the default weights gives 1870 / 100 = 18.
// The clamp is needed because random weights may exceed 100 in total; three weights of 100 would
// turn white into 765.
int Gray8(const Settings& s, int r, int g, int b) {
  const int64_t v = (int64_t{s.wr} * r + int64_t{s.wg} * g + int64_t{s.wb} * b) / 100;
  return static_cast<int>(std::clamp<int64_t>(v, 0, 255));
}
// Takes 16-bit channels. The weights add up to 1000, so white stays 65535. As an example, (2570,
// 5140, 7710) gives 4787910 / 1000 = 4787.
int Gray16(int64_t r, int64_t g, int64_t b) { return int((212 * r + 713 * g + 75 * b) / 1000); }
double Luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
// Limits the value before the cast, because converting a NaN or an out-of-range double to int is
// undefined. NaN needs its own test since it fails both comparisons. Inside the range the fraction
// is dropped: 0.5 with scale 255 is 127.5 and gives 127.
int TruncScaled(float v, int scale) {
  const double s = double(v) * scale;
  if (std::isnan(s) || s <= 0) return 0;
  return s >= scale ? scale : int(s);
}
// The two limits work out to B and W themselves. With B = 50 and W = 150, 50 gives 0, 150 gives
// 255, and 100 gives floor(0.5 * 255 + 0.5) = 128. When B is above W, which the random cases can
// produce, the ramp is never reached: values up to B give 0 and larger ones 255.
int Levels(double v, double B, double W) {
  const double d = W - B, m = (W + B) / 2;
  if (v <= m - d / 2) return 0;
  if (v > m + d / 2) return 255;
  return int(std::clamp(std::floor(((v - m) / d + 0.5) * 255 + 0.5), 0.0, 255.0));
}

// Readers of one source pixel.
bool Bit(const Image& i, int x, int y) { return (i.rows[y][x / 8] >> (7 - x % 8)) & 1; }
// Here k counts bytes within a pixel of the given size.
int U8(const Image& i, int x, int y, int k, int size) { return i.rows[y][x * size + k]; }
// Here k counts 16-bit channels while size is still in bytes, so the green of an ie48RGB pixel is
// k = 1 with size 6. The low byte comes first: 0x34, 0x12 reads as 0x1234.
int U16(const Image& i, int x, int y, int k, int size) {
  return i.rows[y][x * size + 2 * k] | (i.rows[y][x * size + 2 * k + 1] << 8);
}
// Copies the bytes out because a byte vector may not be read through a float pointer without
// breaking the aliasing rules.
float F32(const Image& i, int x, int y) {
  float f;
  std::memcpy(&f, &i.rows[y][4 * x], 4);
  return f;
}

struct RGB {
  int r, g, b;
};

// The ie24RGB column of the matrix, levels aside.
RGB AsRGB(const Image& i, int x, int y) {
  switch (i.format) {
    case ie1g: {
      const int v = Bit(i, x, y) ? 255 : 0;
      return {v, v, v};
    }
    case ie8p: {
      // The pixel byte is an index, so the palette has to travel with the image through each step
      // of Reference.
      const TRGB p = i.palette[U8(i, x, y, 0, 1)];
      return {p.r, p.g, p.b};
    }
    case ie8g: {
      const int v = U8(i, x, y, 0, 1);
      return {v, v, v};
    }
    case ie16g: {
      const int v = U16(i, x, y, 0, 2) >> 8;
      return {v, v, v};
    }
    case ie24RGB:
      // Bytes are stored blue, green, red, hence the descending offsets. The ie48RGB case below
      // reads its words in red, green, blue order instead.
      return {U8(i, x, y, 2, 3), U8(i, x, y, 1, 3), U8(i, x, y, 0, 3)};
    case ie32f: {
      const int v = TruncScaled(F32(i, x, y), 255);
      return {v, v, v};
    }
    case ieCMYK: {
      const int c = U8(i, x, y, 0, 4), m = U8(i, x, y, 1, 4), ye = U8(i, x, y, 2, 4),
                k = U8(i, x, y, 3, 4);
      // The stored components act as amounts of light, with k as a common brightness. For {200,
      // 100, 50, 128} this gives 128 * 200 / 255 = 100, then 50 and 25.
      return {k * c / 255, k * m / 255, k * ye / 255};
    }
    case ie48RGB:
      return {U16(i, x, y, 0, 6) >> 8, U16(i, x, y, 1, 6) >> 8, U16(i, x, y, 2, 6) >> 8};
    case ieCIELab: {
      // The colour formula is the library's own function, so for this format the test checks how
      // pixels are read and written rather than the formula. The second and third bytes are
      // signed: 236 is read as -20.
      const TRGB c = IELab2RGB(uint8_t(U8(i, x, y, 0, 3)), int8_t(U8(i, x, y, 1, 3)),
                               int8_t(U8(i, x, y, 2, 3)));
      return {c.r, c.g, c.b};
    }
    case ie32RGB:
      return {U8(i, x, y, 2, 4), U8(i, x, y, 1, 4), U8(i, x, y, 0, 4)};
    default:
      return {0, 0, 0};
  }
}

// The 8-bit value the dither to ie1g compares.
int DitherGray(const Image& i, const Settings& s, int x, int y) {
  // Gray sources are compared by their own value, without the weights. Weighing them would shift
  // the gray whenever the weights do not add up to 100: gray 100 with weights 50, 50, 50 would
  // become 150. Reference also takes the index of gray sources converted to ie8p from here.
  switch (i.format) {
    case ie8g:
      return U8(i, x, y, 0, 1);
    case ie16g:
      return U16(i, x, y, 0, 2) >> 8;
    case ie32f:
      return TruncScaled(F32(i, x, y), 255);
    default: {
      const RGB c = AsRGB(i, x, y);
      return Gray8(s, c.r, c.g, c.b);
    }
  }
}

void Put(std::vector<uint8_t>& row, const std::vector<uint8_t>& bytes) {
  row.insert(row.end(), bytes.begin(), bytes.end());
}
std::vector<uint8_t> F(double v) { return FloatBytes(static_cast<float>(v)); }

// One pixel of a pair with its own rule, for every target but ie1g and ie8p.
std::vector<uint8_t> OwnRule(const Image& i, TIEPixelFormat to, const Settings& s, int x, int y) {
  const TIEPixelFormat from = i.format;
  // This is the 8-bit view of the pixel. Cases that need more precision, such as ie16g to ie32f,
  // read the source again instead of widening this value.
  const RGB c = AsRGB(i, x, y);
  switch (to) {
    case ie24RGB:
      // Levels touch only these two gray sources, and only on the way to ie24RGB. An ie16g pixel
      // is passed in full, because its black and white values are in 16-bit units.
      if ((from == ie8g || from == ie16g) && s.black != s.white) {
        const int v =
            Levels(from == ie8g ? U8(i, x, y, 0, 1) : U16(i, x, y, 0, 2), s.black, s.white);
        return {uint8_t(v), uint8_t(v), uint8_t(v)};
      }
      return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
    case ie32RGB:
      return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r), 255};
    case ie8g:
      if (from == ie24RGB || from == ie8p || from == ie48RGB)
        return {uint8_t(Gray8(s, c.r, c.g, c.b))};
      return {uint8_t(c.r)};  // the gray sources: their value as a byte
    case ie16g: {
      int v = 0;
      switch (from) {
        case ie1g:
          v = Bit(i, x, y) ? 65535 : 0;
          break;
        case ie8g:
          // Multiplying by 257 repeats the byte in both halves, so 255 reaches 65535 exactly and
          // 100 becomes 25700.
          v = U8(i, x, y, 0, 1) * 257;
          break;
        case ie32f:
          v = TruncScaled(F32(i, x, y), 65535);
          break;
        case ie48RGB:
          v = Gray16(U16(i, x, y, 0, 6), U16(i, x, y, 1, 6), U16(i, x, y, 2, 6));
          break;
        default:
          v = Gray16(c.r * 257, c.g * 257, c.b * 257);
          break;
      }
      return Word(uint16_t(v));
    }
    case ie32f:
      switch (from) {
        case ie1g:
          return F(Bit(i, x, y) ? 1.0 : 0.0);
        case ie8g:
          return F(U8(i, x, y, 0, 1) / 255.0);
        case ie16g:
          return F(U16(i, x, y, 0, 2) / 65535.0);
        case ie48RGB:
          // Dividing by 256 rather than 257 means that full white comes out slightly above 1:
          // 65535 / 256 / 255 is about 1.004. The expected bytes depend on this.
          return F(Luma(U16(i, x, y, 0, 6) / 256.0, U16(i, x, y, 1, 6) / 256.0,
                        U16(i, x, y, 2, 6) / 256.0) /
                   255.0);
        default:
          return F(Luma(c.r, c.g, c.b) / 255.0);
      }
    case ie48RGB:
      switch (from) {
        case ie16g: {
          const uint16_t v = uint16_t(U16(i, x, y, 0, 2));
          return Words(v, v, v);
        }
        case ie32f: {
          const uint16_t v = uint16_t(TruncScaled(F32(i, x, y), 65535));
          return Words(v, v, v);
        }
        default:
          return Words(uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257));
      }
    case ieCMYK: {
      // The largest channel becomes k and the others are scaled against it, so (10, 20, 30) gives
      // {85, 170, 255, 30}. Black has to return early, as k would otherwise be a zero divisor.
      const int k = std::max({c.r, c.g, c.b});
      if (k == 0) return {255, 255, 255, 0};
      return {uint8_t(c.r * 255 / k), uint8_t(c.g * 255 / k), uint8_t(c.b * 255 / k), uint8_t(k)};
    }
    case ieCIELab: {
      const TCIELab l = IERGB2Lab(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
      return {l.l, uint8_t(l.a), uint8_t(l.b)};
    }
    default:
      return {};
  }
}

// The expected image of converting i to `to`; ViaRGB tells whether the source
// itself had to become ie24RGB first.
Image Reference(const Image& i, TIEPixelFormat to, const Settings& s, bool& ViaRGB) {
  // Recursion stops after one level: the ie24RGB column and the ie24RGB row of kMatrix contain no
  // 'v', so neither inner call comes back into this branch.
  if (GoesThroughRGB(i.format, to, s.dither)) {
    ViaRGB = true;
    bool unused = false;
    Settings plain = s;
    // The first step must not see the levels, because it has ie24RGB as its target and would apply
    // them. An ie8g pixel of 50 with levels 50 to 150, bound for ieCMYK, has to pass through as
    // (50, 50, 50), not as black.
    plain.black = plain.white = 0;
    return Reference(Reference(i, ie24RGB, plain, unused), to, s, unused);
  }
  Image o;
  o.format = to;
  o.w = i.w;
  o.h = i.h;
  o.rows.assign(i.h, {});
  // Rows are taken over whole, including any unused bits after the last ie1g pixel, which Matches
  // compares as well.
  if (i.format == to) {
    o.rows = i.rows;
    o.palette = i.palette;
    return o;
  }
  if (to == ie1g) {
    for (auto& r : o.rows) r.assign((i.w + 7) / 8, 0);
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Rows start out zeroed, so
    // pixels that are not set stay black.
    auto set = [&](int x, int y) { o.rows[y][x / 8] |= uint8_t(0x80 >> (x % 8)); };
    if (s.dither == ieOrdered) {
      for (int y = 0; y < i.h; ++y)
        for (int x = 0; x < i.w; ++x)
          if ((DitherGray(i, s, x, y) >> 2) > kOrdered[x % 8][y % 8]) set(x, y);
    } else if (s.dither == ieThreshold) {
      // The average is taken in two truncating steps, first along each row and then over the rows,
      // and this can differ from one division over the image. Rows (0, 1) and (1, 2) average 0 and
      // 1, which gives 0, while 4 / 4 would give 1.
      int64_t mr = 0, mg = 0, mb = 0;
      for (int y = 0; y < i.h; ++y) {
        int64_t r = 0, g = 0, b = 0;
        for (int x = 0; x < i.w; ++x) {
          RGB c = AsRGB(i, x, y);
          // Gray sources contribute their plain value to all three channels; colours are averaged
          // channel by channel. The weights come in only once, when the threshold itself is
          // computed.
          if (i.format != ie24RGB && i.format != ie8p) c.r = c.g = c.b = DitherGray(i, s, x, y);
          r += c.r, g += c.g, b += c.b;
        }
        mr += r / i.w, mg += g / i.w, mb += b / i.w;
      }
      const int t = Gray8(s, int(mr / i.h), int(mg / i.h), int(mb / i.h));
      for (int y = 0; y < i.h; ++y)
        for (int x = 0; x < i.w; ++x)
          if (DitherGray(i, s, x, y) >= t) set(x, y);
    } else {
      // One spare row and a spare column on each side take the error pushed past the image edge,
      // so the inner loop needs no edge tests. The error for pixel x is stored at x + 1.
      std::vector<std::vector<int>> err(i.h + 1, std::vector<int>(i.w + 2, 0));
      for (int y = 0; y < i.h; ++y)
        for (int x = 0; x < i.w; ++x) {
          const int v = DitherGray(i, s, x, y) + err[y][x + 1];
          const int out = v >= 128 ? 255 : 0;
          if (out) set(x, y);
          // Each share is truncated toward zero, and the last neighbour takes whatever is left, so
          // the four always add up to e. Gray 128 turns white with e = -127, which splits into
          // -55, -23, -39 and -10.
          const int e = v - out, e7 = e * 7 / 16, e3 = e * 3 / 16, e5 = e * 5 / 16;
          err[y][x + 2] += e7;
          err[y + 1][x] += e3;
          err[y + 1][x + 1] += e5;
          err[y + 1][x + 2] += e - e7 - e3 - e5;
        }
    }
    return o;
  }
  if (to == ie8p) {
    if (i.format == ie24RGB) {
      // One coloured pixel switches the whole image from the gray ramp to a palette built from its
      // colours.
      bool gray = true;
      for (int y = 0; y < i.h; ++y)
        for (int x = 0; x < i.w; ++x) {
          const RGB c = AsRGB(i, x, y);
          gray = gray && c.r == c.g && c.g == c.b;
        }
      std::vector<TRGB> seen;
      for (int y = 0; y < i.h; ++y)
        for (int x = 0; x < i.w; ++x) {
          const RGB c = AsRGB(i, x, y);
          const TRGB t = CreateRGB(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
          // Gray images use the value itself as index. Otherwise colours are numbered by first
          // appearance, which fits in a byte because the test keeps these images within 256
          // pixels.
          size_t k = 0;
          if (gray) {
            k = size_t(c.r);
          } else {
            while (k < seen.size() && seen[k] != t) ++k;
            if (k == seen.size()) seen.push_back(t);
          }
          o.rows[y].push_back(uint8_t(k));
        }
      if (gray)
        for (int k = 0; k < 256; ++k) o.palette[k] = CreateRGB(uint8_t(k), uint8_t(k), uint8_t(k));
      else
        std::copy(seen.begin(), seen.end(), o.palette.begin());
      return o;
    }
    for (int y = 0; y < i.h; ++y)
      for (int x = 0; x < i.w; ++x) {
        const int v = i.format == ie1g ? (Bit(i, x, y) ? 1 : 0) : DitherGray(i, s, x, y);
        o.rows[y].push_back(uint8_t(v));
      }
    if (i.format == ie1g)
      o.palette[1] = CreateRGB(255, 255, 255);
    else
      for (int k = 0; k < 256; ++k) o.palette[k] = CreateRGB(uint8_t(k), uint8_t(k), uint8_t(k));
    return o;
  }
  for (int y = 0; y < i.h; ++y)
    for (int x = 0; x < i.w; ++x) Put(o.rows[y], OwnRule(i, to, s, x, y));
  return o;
}

// --- random cases ----------------------------------------------------------------

Image RandomImage(std::mt19937& rng, TIEPixelFormat f, int w, int h) {
  Image i;
  i.format = f;
  i.w = w;
  i.h = h;
  const int64_t bytes = IEBitmapRowLen(w, IEBitsPerPixel(f), 8);
  std::uniform_int_distribution<int> byte(0, 255);
  // Some images keep few distinct values, so that flat areas and repeats occur.
  const bool few = rng() % 3 == 0;
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(bytes));
    // The mask leaves bits 7, 6, 1 and 0, hence 16 possible byte values.
    for (auto& b : row) b = uint8_t(few ? (byte(rng) & 0xC3) : byte(rng));
    if (f == ie32f)
      for (int x = 0; x < w; ++x) {
        // One pixel in twenty is not a number, and 1, 0 and 1e9 are equally frequent. The
        // remaining values stray a quarter beyond 0..1 on both sides, so the limiting in
        // TruncScaled is exercised.
        const int kind = int(rng() % 20);
        const float v = kind == 0   ? std::nanf("")
                        : kind == 1 ? 1.0f
                        : kind == 2 ? 0.0f
                        : kind == 3 ? 1e9f
                                    : std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
        std::memcpy(&row[4 * x], &v, 4);
      }
    i.rows.push_back(std::move(row));
  }
  if (f == ie8p)
    for (auto& p : i.palette)
      p = CreateRGB(uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)));
  return i;
}

// Lists the formats for which the test asks for TBitmap storage; the others are drawn from memory
// and file.
bool TBitmapHolds(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB || f == ie32RGB;
}

bool Build(TIEBitmap& b, const Image& i, TIELocation loc) {
  // Storage has to be chosen before Allocate, which is what creates the pixels.
  PlaceIn(b, loc);
  if (!b.Allocate(i.w, i.h, i.format)) return false;
  for (int y = 0; y < i.h; ++y) std::memcpy(b.GetScanline(y), i.rows[y].data(), i.rows[y].size());
  if (i.format == ie8p)
    for (int k = 0; k < 256; ++k) b.SetPalette(k, i.palette[k]);
  return true;
}

bool IsGrayRamp(const std::vector<TRGB>& p) {
  for (int k = 0; k < 256; ++k)
    if (p[k] != CreateRGB(uint8_t(k), uint8_t(k), uint8_t(k))) return false;
  return true;
}

::testing::AssertionResult Matches(TIEBitmap& b, const Image& want) {
  // A TBitmap whose colour table is the gray ramp reads as ie8g.
  const bool rampAsGray = b.Location() == ieTBitmap && want.format == ie8p &&
                          b.PixelFormat() == ie8g && IsGrayRamp(want.palette);
  if ((b.PixelFormat() != want.format && !rampAsGray) || b.Width() != want.w ||
      b.Height() != want.h)
    return ::testing::AssertionFailure()
           << "got " << IEPixelFormatName(b.PixelFormat()) << " " << b.Width() << "x" << b.Height();
  for (int y = 0; y < want.h; ++y) {
    const std::vector<uint8_t> got = RowBytes(b, y);
    for (size_t k = 0; k < got.size(); ++k)
      if (got[k] != want.rows[y][k])
        return ::testing::AssertionFailure() << "row " << y << " byte " << k << ": " << int(got[k])
                                             << ", want " << int(want.rows[y][k]);
  }
  // When the colour table was read back as ie8g there is no palette comparison, because rampAsGray
  // has already established that the expected palette is the ramp.
  if (want.format == ie8p && !rampAsGray)
    for (int k = 0; k < 256; ++k)
      if (b.GetPalette(k) != want.palette[k])
        return ::testing::AssertionFailure() << "palette entry " << k;
  return ::testing::AssertionSuccess();
}

class ConvertReferenceTest : public BitmapTest {
 protected:
  void SetUp() override {
    BitmapTest::SetUp();
    IEGlobalSettings().UseCMYKProfile = false;  // the reference knows the plain formulas
  }
};

TEST_F(ConvertReferenceTest, RandomCasesOfEveryPair) {
  // A row that is too short would make the lookup in GoesThroughRGB read past the string.
  for (const char* row : kMatrix) ASSERT_EQ(std::strlen(row), size_t(kPixelFormatCount)) << row;
  // The seed is fixed so that a failing case can be repeated. The draws form one sequence: adding
  // or removing a call to rng changes the cases that follow it.
  std::mt19937 rng(20240611);
  int cases = 0;
  for (int round = 0; round < 16; ++round)
    for (int from = ie1g; from < kPixelFormatCount; ++from)
      for (int to = ie1g; to < kPixelFormatCount; ++to) {
        const auto f = TIEPixelFormat(from), t = TIEPixelFormat(to);
        // Colour images into ie8p stay within 256 pixels, so that their colours
        // keep their own entries (the quantisers are tested on their own).
        const int w = 1 + int(rng() % (t == ie8p ? 16 : 41));
        const int h = 1 + int(rng() % (t == ie8p ? 16 : 9));
        const Image src = RandomImage(rng, f, w, h);
        Settings s;
        if (rng() % 3 == 0)
          s.wr = int(rng() % 101), s.wg = int(rng() % 101), s.wb = int(rng() % 101);
        if (rng() % 3 == 0) {
          // Levels are in units of the source. The two draws are independent, so black may well
          // lie above white.
          const double range = f == ie16g ? 65535 : 255;
          s.black = std::floor(std::uniform_real_distribution<double>(0, range)(rng));
          s.white = std::floor(std::uniform_real_distribution<double>(0, range)(rng));
        }
        s.dither = TIEDitherMethod(rng() % 3);
        const bool inPlace = rng() % 2 == 0;
        const bool alpha = rng() % 4 == 0;
        auto location = [&](TIEPixelFormat a, TIEPixelFormat b) {
          // ieTBitmap is offered only if both formats fit it. In place, the same bitmap holds the
          // source and then the target format, which is why sloc is drawn for the pair in that
          // case.
          const int n = TBitmapHolds(a) && TBitmapHolds(b) ? 3 : 2;
          return TIELocation(rng() % n);
        };
        const TIELocation sloc = inPlace ? location(f, t) : location(f, f);
        const TIELocation tloc = location(t, t);
        SCOPED_TRACE(std::string(IEPixelFormatName(f)) + " to " + IEPixelFormatName(t) + " " +
                     std::to_string(w) + "x" + std::to_string(h) +
                     (inPlace ? " in place " : " by copy ") + StorageName(sloc) + "/" +
                     StorageName(tloc) + " dither " + std::to_string(s.dither) + " levels " +
                     std::to_string(s.black) + "," + std::to_string(s.white));

        // The conversion reads these global settings, while the reference gets the same weights
        // through s.
        IEGlobalSettings().RedToGrayCoef = s.wr;
        IEGlobalSettings().GreenToGrayCoef = s.wg;
        IEGlobalSettings().BlueToGrayCoef = s.wb;
        bool via = false;
        const Image want = Reference(src, t, s, via);

        TIEBitmap b;
        ASSERT_TRUE(Build(b, src, sloc));
        if (alpha)
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 31 + y));
        TIEBitmap target;
        TIEBitmap* out = &b;
        if (inPlace) {
          // In place, the dither method and the levels belong to the bitmap being converted. By
          // copy they are set on the target, and the source is given none.
          b.SetDefaultDitherMethod(s.dither);
          b.SetBlackValue(s.black);
          b.SetWhiteValue(s.white);
          b.SetPixelFormat(t);
        } else {
          PlaceIn(target, tloc);
          ASSERT_TRUE(target.Allocate(w, h, t));
          target.SetDefaultDitherMethod(s.dither);
          target.SetBlackValue(s.black);
          target.SetWhiteValue(s.white);
          target.CopyAndConvertFormat(&b);
          out = &target;
          // Copying is not read-only for the source: a pair that goes through ie24RGB leaves the
          // source in that format.
          EXPECT_EQ(b.PixelFormat(), via ? ie24RGB : f);
        }
        ASSERT_TRUE(Matches(*out, want));
        const bool levels = (f == ie8g || f == ie16g) && t == ie24RGB && s.black != s.white;
        // Levels go back to 0 once applied. In the other cases the value that was set must survive
        // the conversion.
        EXPECT_EQ(out->BlackValue(), levels ? 0 : s.black);
        if (alpha) {
          ASSERT_NE(out->AlphaChannelOpt(), nullptr);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(out->AlphaChannelOpt()->GetPixels_ie8(x, y), uint8_t(x * 31 + y));
        }
        ++cases;
      }
  // Ten source formats times ten targets per round; ieNull is left out.
  EXPECT_EQ(cases, 16 * 100);
}

}  // namespace
