// Pixel format conversion: CopyAndConvertFormat and the per-pixel and
// whole-image colour operations that share its rules.
#include "bitmap/convert.h"

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap/convert_internal.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/rowlease.h"

using namespace iebitmap_detail;
using namespace ieconvert;

namespace {

// Float pixels out of range or not numbers must give values, not traps, even
// when a caller has enabled floating-point exceptions.
class FloatTrapsOff {
 public:
  // feholdexcept saves the whole floating-point environment, clears the exception flags and
  // switches to non-stop mode.
  FloatTrapsOff() { feholdexcept(&fSaved); }
  // Restores the caller's trap settings and flags together, so exceptions raised in between leave
  // no trace.
  ~FloatTrapsOff() { fesetenv(&fSaved); }
  FloatTrapsOff(const FloatTrapsOff&) = delete;
  FloatTrapsOff& operator=(const FloatTrapsOff&) = delete;

 private:
  fenv_t fSaved;
};

// Whether the pair converts without first turning the source into ie24RGB.
bool HasOwnRule(TIEPixelFormat from, TIEPixelFormat to, TIEDitherMethod method) {
  // The tests follow the branches of ConvertPixelsFrom: a pair accepted here must have a branch
  // there. The context is still empty at this point, which is enough to ask whether a row routine
  // exists.
  if (from == to) return true;
  if (to == ie1g) return DithersDirectly(from, method);
  if (to == ie8p && from == ie24RGB) return true;
  return RowConverter(from, to, TIEConvertContext{}) != nullptr;
}

// The setting is read on every call, so switching it takes effect with the next operation. Null
// tells the caller to use the plain formulas.
std::shared_ptr<const TIECMYKConverter> CMYKProfileInForce() {
  if (!IEGlobalSettings().UseCMYKProfile) return nullptr;
  return IEBuiltinCMYKConverter();
}

}  // namespace

// Each call looks up the converter, which takes a lock. Loops over many pixels do better to fetch
// it once into a TIEConvertContext, as ConvertToGray does.
TCMYK IEConvertRGBToCMYK(TRGB Color) {
  if (const auto conv = CMYKProfileInForce()) {
    TCMYK out;
    conv->RGBToCMYK(&Color, &out, 1);
    return out;
  }
  return IERGB2CMYK(Color.r, Color.g, Color.b);
}

TRGB IEConvertCMYKToRGB(TCMYK Color) {
  if (const auto conv = CMYKProfileInForce()) {
    TRGB out;
    conv->CMYKToRGB(&Color, &out, 1);
    return out;
  }
  return IECMYK2RGB(Color);
}

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
  if (!Source || Source == this) return;
  // Bitmaps of different size are left as they are, without a notification; nothing is resized
  // here.
  if (Source->Width() != GetWidth() || Source->Height() != GetHeight()) return;
  ConvertPixelsFrom(*Source);
  Changed();
}

// CopyAndConvertFormat without the change notification, so that the PixelFormat
// setter notifies once.
void TIEBitmap::ConvertPixelsFrom(TIEBitmap& Source) {
  TIEPixelFormat from = Source.PixelFormat();
  const TIEPixelFormat to = GetPixelFormat();
  if (from == ieNull || to == ieNull || IsEmpty()) return;
  FloatTrapsOff traps;

  // Only an ie32RGB copy can keep alpha in the fourth byte; elsewhere it goes
  // to the channel first, which the copy below carries over.
  const bool rgba = Source.AlphaLocation() == iaRGBA;
  // This changes Source itself, and it has to come before any format change, while the fourth byte
  // still holds the alpha.
  if (rgba && to != ie32RGB) Source.SetAlphaLocation(iaAlphaChannel);

  // The detour converts Source in place, so the caller's source stays ie24RGB afterwards. If it
  // did not arrive in that format and at this size, the destination pixels are left untouched.
  if (!HasOwnRule(from, to, fDefaultDitherMethod)) {
    Source.SetPixelFormat(ie24RGB);
    if (Source.PixelFormat() != ie24RGB || Source.Width() != fWidth || Source.Height() != fHeight)
      return;
    from = ie24RGB;
  }

  TIEConvertContext c;
  c.Width = static_cast<size_t>(fWidth);
  // Prepared after the detour, so that the context describes the source in the format the rows are
  // really read in.
  PrepareContext(c, Source, *this);
  const size_t rowLen = static_cast<size_t>(fRowLen);
  if (from == to) {
    // The two bitmaps may pad their rows differently, so only the shorter length is copied and the
    // rest of the destination row is cleared.
    const size_t bytes = static_cast<size_t>(std::min(fRowLen, Source.RowLen()));
    for (int32_t y = 0; y < fHeight; ++y) {
      const TIERowLease src(Source, y, iedRead), dst(*this, y, iedWrite);
      std::memcpy(dst.Data(), src.Data(), bytes);
      std::memset(dst.Data() + bytes, 0, rowLen - bytes);
    }
    if (to == ie8p) CopyPaletteFrom(Source);
    // The fourth bytes came over with the rows, so only the location needs setting. It also stops
    // the channel copy further down.
    if (to == ie32RGB && rgba) fAlphaLocation = iaRGBA;
  } else if (to == ie1g) {
    DitherToBits(Source, *this, fDefaultDitherMethod, c);
  } else if (to == ie8p && from == ie24RGB) {
    // This pair needs a palette chosen from the whole picture, so it cannot go through a row
    // routine.
    fRGBPalette = QuantizeToPalette(Source, *this, fPaletteUsed);
  } else {
    const TIERowConverter convert = RowConverter(from, to, c);
    // Row length at byte alignment, that is, the pixel data without padding: 15 bytes for 5 pixels
    // of 24 bits. The bytes after it are zeroed in each row.
    const size_t pixelBytes = static_cast<size_t>(IEBitmapRowLen(fWidth, fBitCount, 8));
    for (int32_t y = 0; y < fHeight; ++y) {
      const TIERowLease src(Source, y, iedRead), dst(*this, y, iedWrite);
      convert(c, src.Data(), dst.Data());
      std::memset(dst.Data() + pixelBytes, 0, rowLen - pixelBytes);
    }
    if (to == ie8p) fRGBPalette = PaletteOf(from);
  }
  // The levels are in the pixels now.
  if (c.Levels) fBlackValue = fWhiteValue = 0;
  // A bitmap that is itself an alpha channel gets none of its own, and alpha already held in the
  // fourth byte is not stored twice.
  if (TIEBitmap* sa = Source.AlphaChannelOpt(); sa && !fIsAlpha && fAlphaLocation != iaRGBA) {
    auto a = NewAlphaChannel(0, 0, false);
    // The copy is finished before it replaces the old channel.
    a->AssignInternal(sa, false);
    fAlphaChannel = std::move(a);
  }
  PushPaletteToTBitmap();
  fFull = false;
}

TRGB TIEBitmap::GetPixels(int32_t x, int32_t y) {
  auto gray = [](uint8_t v) { return TRGB{v, v, v}; };
  switch (GetPixelFormat()) {
    case ie1g:
      return gray(GetPixels_ie1g(x, y) ? 255 : 0);
    case ie8p:
      return GetPalette(GetPixels_ie8(x, y));
    case ie8g:
      return gray(GetPixels_ie8(x, y));
    case ie16g:
      // The high byte undoes the multiplication by 257 in SetPixels: 200 is stored as 51400, and
      // 51400 >> 8 is 200 again.
      return gray(static_cast<uint8_t>(GetPixels_ie16g(x, y) >> 8));
    case ie24RGB:
      return GetPixels_ie24RGB(x, y);
    case ie32f: {
      FloatTrapsOff traps;
      return gray(static_cast<uint8_t>(ScaleFloat(GetPixels_ie32f(x, y), 255)));
    }
    case ieCMYK:
      return IEConvertCMYKToRGB(GetPixels_ieCMYK(x, y));
    case ie48RGB: {
      const TRGB48 v = GetPixels_ie48RGB(x, y);
      return CreateRGB(static_cast<uint8_t>(v.r >> 8), static_cast<uint8_t>(v.g >> 8),
                       static_cast<uint8_t>(v.b >> 8));
    }
    case ieCIELab:
      return IELab2RGB(GetPixels_ieCIELab(x, y));
    case ie32RGB: {
      const TRGBA v = GetPixels_ie32RGB(x, y);
      return TRGB{v.b, v.g, v.r};
    }
    default:
      return TRGB{0, 0, 0};
  }
}

void TIEBitmap::SetPixels(int32_t x, int32_t y, TRGB Value) {
  const TIEGrayWeights w = IEGrayWeights();
  switch (GetPixelFormat()) {
    case ie1g:
      // With weights 21, 71 and 8, pure red has gray 53 and becomes black, while pure green has
      // gray 181 and becomes white.
      SetPixels_ie1g(x, y, IEGray8(Value.r, Value.g, Value.b, w) >= 128);
      break;
    case ie8p: {
      // The nearest of the meaningful palette entries.
      const int32_t n = std::min(fPaletteUsed, PaletteLength());
      // The start value exceeds the largest possible squared distance, 3 * 255 * 255 = 195075, so
      // the first entry is always taken. Among equals the lowest index wins, an exact match ends
      // the search, and an empty palette gives index 0.
      int32_t best = 0, bestD = 1 << 30;
      for (int32_t i = 0; i < n && bestD > 0; ++i) {
        const TRGB p = fRGBPalette[i];
        const int32_t dr = p.r - Value.r, dg = p.g - Value.g, db = p.b - Value.b;
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestD) bestD = d, best = i;
      }
      SetPixels_ie8(x, y, static_cast<uint8_t>(best));
      break;
    }
    case ie8g:
      SetPixels_ie8(x, y, static_cast<uint8_t>(IEGray8(Value.r, Value.g, Value.b, w)));
      break;
    case ie16g:
      SetPixels_ie16g(x, y, IEGray16(Value.r * 257u, Value.g * 257u, Value.b * 257u));
      break;
    case ie24RGB:
      SetPixels_ie24RGB(x, y, Value);
      break;
    case ie32f:
      // Floats hold 0 to 1 for black to white. The luma weights are fixed here and do not follow
      // the gray settings.
      SetPixels_ie32f(x, y, static_cast<float>(IELuma(Value.r, Value.g, Value.b) / 255.0));
      break;
    case ieCMYK:
      SetPixels_ieCMYK(x, y, IEConvertRGBToCMYK(Value));
      break;
    case ie48RGB:
      SetPixels_ie48RGB(
          x, y,
          TRGB48{static_cast<uint16_t>(Value.r * 257), static_cast<uint16_t>(Value.g * 257),
                 static_cast<uint16_t>(Value.b * 257)});
      break;
    case ieCIELab:
      SetPixels_ieCIELab(x, y, IERGB2Lab(Value));
      break;
    case ie32RGB: {
      // The fourth byte may be the alpha: it stays.
      TRGBA* p = GetPPixels_ie32RGB(x, y);
      p->b = Value.b, p->g = Value.g, p->r = Value.r;
      break;
    }
    default:
      break;
  }
}

bool TIEBitmap::IsGrayScale(int32_t Tolerance) {
  if (IsEmpty()) return true;
  // Blue is the pivot: red and green are each compared with it, so they may differ from each other
  // by twice Tolerance. With Tolerance 10, red 120, blue 110 and green 100 pass.
  auto near = [Tolerance](int32_t r, int32_t g, int32_t b) {
    return std::abs(r - b) <= Tolerance && std::abs(b - g) <= Tolerance;
  };
  const TIEPixelFormat pf = GetPixelFormat();
  if (pf == ie8p) {
    // Entries beyond the used count have no say, but a used entry counts even if no pixel refers
    // to it.
    const int32_t n = std::min(fPaletteUsed, PaletteLength());
    for (int32_t i = 0; i < n; ++i)
      if (!near(fRGBPalette[i].r, fRGBPalette[i].g, fRGBPalette[i].b)) return false;
    return true;
  }
  if (pf != ie24RGB && pf != ie32RGB && pf != ie48RGB) return true;
  bool gray = true;
  for (int32_t y = 0; y < fHeight && gray; ++y) {
    const TIERowLease lease(*this, y, iedRead);
    const uint8_t* row = lease.Data();
    if (pf == ie48RGB) {
      // The channel values themselves, in their own 16-bit units: comparing
      // high bytes would call (0, 255, 0) gray at tolerance 0.
      for (int32_t x = 0; x < fWidth && gray; ++x) {
        TRGB48 v;
        std::memcpy(&v, row + 6 * int64_t{x}, 6);
        gray = near(v.r, v.g, v.b);
      }
    } else {
      // Both layouts start with blue, green, red; the fourth byte of ie32RGB is not compared.
      const int32_t step = pf == ie24RGB ? 3 : 4;
      for (int32_t x = 0; x < fWidth && gray; ++x) {
        const uint8_t* p = row + int64_t{x} * step;
        gray = near(p[2], p[1], p[0]);
      }
    }
  }
  return gray;
}

// Replaces every colour by its gray, keeping the pixel format: gray8 for
// 8-bit colours and palettes, gray16 for ie48RGB, no chroma for ieCIELab, and
// for ieCMYK the gray of the pixel's RGB converted back. Gray formats stay as
// they are.
void TIEBitmap::ConvertToGray() {
  const TIEPixelFormat pf = GetPixelFormat();
  if (IsEmpty()) return;
  const TIEGrayWeights w = IEGrayWeights();
  if (pf == ie8p) {
    // Only the palette changes. The pixel indexes stay valid because no entry moves, even when
    // several become the same gray.
    for (TRGB& p : fRGBPalette) {
      const uint8_t g = static_cast<uint8_t>(IEGray8(p.r, p.g, p.b, w));
      p = TRGB{g, g, g};
    }
    PushPaletteToTBitmap();
    Changed();
    return;
  }
  if (pf != ie24RGB && pf != ie32RGB && pf != ie48RGB && pf != ieCMYK && pf != ieCIELab) return;

  TIEConvertContext c;
  c.Width = static_cast<size_t>(fWidth);
  c.Gray = w;
  // Taken once for the whole image, so a change of the setting midway cannot mix two conversions.
  c.CMYK = CMYKProfileInForce();
  std::vector<uint8_t> rgb;
  if (pf == ieCMYK) rgb.resize(static_cast<size_t>(fWidth) * 3);
  for (int32_t y = 0; y < fHeight; ++y) {
    const TIERowLease lease(*this, y, iedRead | iedWrite);
    uint8_t* row = lease.Data();
    switch (pf) {
      case ie24RGB:
      case ie32RGB: {
        const int32_t step = pf == ie24RGB ? 3 : 4;
        for (int32_t x = 0; x < fWidth; ++x) {
          uint8_t* p = row + int64_t{x} * step;
          // The three arguments are read before the first store, so overwriting the pixel in place
          // does not disturb its gray. The fourth byte of ie32RGB is left alone.
          p[0] = p[1] = p[2] = static_cast<uint8_t>(IEGray8(p[2], p[1], p[0], w));
        }
        break;
      }
      case ie48RGB:
        for (int32_t x = 0; x < fWidth; ++x) {
          TRGB48 v;
          std::memcpy(&v, row + 6 * int64_t{x}, 6);
          // IEGray16 uses fixed weights, so the weights read above have no effect on this format.
          v.r = v.g = v.b = IEGray16(v.r, v.g, v.b);
          std::memcpy(row + 6 * int64_t{x}, &v, 6);
        }
        break;
      case ieCIELab:
        // Lightness stays; a and b at zero put the colour on the neutral axis.
        for (int32_t x = 0; x < fWidth; ++x) row[3 * int64_t{x} + 1] = row[3 * int64_t{x} + 2] = 0;
        break;
      case ieCMYK:
        // Both directions use the same context, and so the same profile or the same plain
        // formulas. With the plain formulas a gray of 100 comes back as c, m and y 255 (no ink)
        // and k 100; a profile may spread it over all four inks.
        RowConverter(ieCMYK, ie24RGB, c)(c, row, rgb.data());
        for (int32_t x = 0; x < fWidth; ++x) {
          uint8_t* p = rgb.data() + 3 * x;
          p[0] = p[1] = p[2] = static_cast<uint8_t>(IEGray8(p[2], p[1], p[0], w));
        }
        RowConverter(ie24RGB, ieCMYK, c)(c, rgb.data(), row);
        break;
      default:
        break;
    }
  }
  Changed();
}
