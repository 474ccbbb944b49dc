/*
 * Converts one row of pixels between colour layouts, by ICC profile when it can and by fixed
 * arithmetic otherwise. A row first looks for a LittleCMS transform that fits the profiles and
 * both layouts. If there is none, nothing has been written yet and the fixed conversions take the
 * row. Transforms made from caller profiles are kept per thread, one at a time, while the
 * profile-less Lab transform is built once and shared by all threads. Global settings switch the
 * profile path and the built-in CMYK converter on or off.
 */
#include "bitmap/colorconvert.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/colorspace.h"

namespace {

// ---------------------------------------------------------------------------
// Colour-managed path

struct TransformCloser {
  void operator()(void* t) const {
    if (t) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
  }
};
using TransformPtr = std::unique_ptr<void, TransformCloser>;

struct ProfileCloser {
  void operator()(void* p) const {
    if (p) cmsCloseProfile(p);
  }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// LittleCMS layout of a row format; 0 when the engine cannot take it.
// Lab enters through a signed-to-offset copy (see ManagedConvert), so it is
// declared here in the engine's offset-binary form.
cmsUInt32Number EngineFormat(TIECMSColorSpace f) {
  switch (f) {
    case iecmsRGB:
      return TYPE_RGB_8;
    case iecmsBGR:
      return TYPE_BGR_8;
    case iecmsCMYK:
      return TYPE_CMYK_8_REV;
    case iecmsCMYK6:
      // Six bytes a pixel: four ink channels and two extra bytes that the engine skips. Without
      // the reversed flavour 0 means no ink, the opposite of iecmsCMYK.
      return COLORSPACE_SH(PT_CMYK) | EXTRA_SH(2) | CHANNELS_SH(4) | BYTES_SH(1);
    case iecmsCIELab:
      return TYPE_Lab_8;
    case iecmsGray8:
      return TYPE_GRAY_8;
    case iecmsGray16:
      return TYPE_GRAY_16;
    case iecmsRGB48:
      return TYPE_RGB_16;
    case iecmsRGB48_SE:
      return TYPE_RGB_16_SE;
    default:
      // YCbCr ends up here, so such rows go to the fixed arithmetic.
      return 0;
  }
}

ProfilePtr OpenProfile(const TIEICC* p) {
  // A null profile stands for sRGB, but a profile object without bytes is a failure. The upper
  // limit is there because the engine takes the length as 32 bits.
  if (!p) return ProfilePtr(cmsCreate_sRGBProfile());
  if (p->Raw.empty() || p->Raw.size() > UINT32_MAX) return nullptr;
  return ProfilePtr(
      cmsOpenProfileFromMem(p->Raw.data(), static_cast<cmsUInt32Number>(p->Raw.size())));
}

// The last transform built on this thread. Readers convert row after row with
// the same profiles, so one entry is enough; opening a profile for every row
// would cost more than the conversion.
struct ManagedCache {
  // The key holds addresses and lengths, not a copy of the profile bytes. Data pointer and size
  // are kept beside the object pointer so that an object whose bytes were replaced by another
  // buffer does not match.
  const TIEICC* In = nullptr;
  const uint8_t* InData = nullptr;
  size_t InSize = 0;
  const TIEICC* Out = nullptr;
  const uint8_t* OutData = nullptr;
  size_t OutSize = 0;
  TIECMSColorSpace InFormat = iecmsRGB;
  TIECMSColorSpace OutFormat = iecmsRGB;
  bool Valid = false;      // the entry describes a tried combination
  TransformPtr Transform;  // null: that combination gives no transform
};

// The returned handle belongs to this thread's cache. It stays usable until the next call on the
// same thread with another combination, so callers must not delete or store it.
cmsHTRANSFORM CachedTransform(const TIEICC* In, const TIEICC* Out, TIECMSColorSpace InFormat,
                              TIECMSColorSpace OutFormat) {
  thread_local ManagedCache c;
  const uint8_t* outData = Out ? Out->Raw.data() : nullptr;
  const size_t outSize = Out ? Out->Raw.size() : 0;
  // A hit may return null: a combination that failed is remembered too, so it is not tried again
  // for each row.
  if (c.Valid && c.In == In && c.InData == In->Raw.data() && c.InSize == In->Raw.size() &&
      c.Out == Out && c.OutData == outData && c.OutSize == outSize && c.InFormat == InFormat &&
      c.OutFormat == OutFormat)
    return static_cast<cmsHTRANSFORM>(c.Transform.get());
  // The old transform goes before the new key is stored. The early returns below then leave a
  // valid entry with a null transform, which records the failure.
  c.Transform.reset();
  c.In = In, c.InData = In->Raw.data(), c.InSize = In->Raw.size();
  c.Out = Out, c.OutData = outData, c.OutSize = outSize;
  c.InFormat = InFormat, c.OutFormat = OutFormat;
  c.Valid = true;
  const cmsUInt32Number inFmt = EngineFormat(InFormat), outFmt = EngineFormat(OutFormat);
  if (!inFmt || !outFmt) return nullptr;
  ProfilePtr pin = OpenProfile(In), pout = OpenProfile(Out);
  if (!pin || !pout) return nullptr;
  // The engine refuses a layout whose colour space is not the profile's, which
  // is how "this profile cannot take these pixels" is found out.
  c.Transform.reset(cmsCreateTransform(pin.get(), inFmt, pout.get(), outFmt, INTENT_PERCEPTUAL, 0));
  // Both profiles are closed on return; a LittleCMS transform does not need them once it is
  // created.
  return static_cast<cmsHTRANSFORM>(c.Transform.get());
}

// Lab pixels without a profile of their own: the engine's D50 Lab space to sRGB.
cmsHTRANSFORM LabToSRGBTransform() {
  static std::once_flag once;
  static TransformPtr t;
  // If creation fails, t stays null for the rest of the run and Lab rows use the fixed formula.
  std::call_once(once, [] {
    ProfilePtr lab(cmsCreateLab4Profile(nullptr)), srgb(cmsCreate_sRGBProfile());
    if (lab && srgb)
      t.reset(
          cmsCreateTransform(lab.get(), TYPE_Lab_8, srgb.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
  });
  return static_cast<cmsHTRANSFORM>(t.get());
}

void RunTransform(cmsHTRANSFORM t, const void* In, TIECMSColorSpace InFormat, void* Out,
                  int32_t Width) {
  if (InFormat != iecmsCIELab) {
    cmsDoTransform(t, In, Out, static_cast<cmsUInt32Number>(Width));
    return;
  }
  // Our a and b are signed bytes; the engine's 8-bit Lab keeps them offset by 128.
  thread_local std::vector<uint8_t> tmp;
  tmp.resize(static_cast<size_t>(Width) * 3);
  const uint8_t* s = static_cast<const uint8_t*>(In);
  for (size_t i = 0; i < tmp.size(); i += 3) {
    tmp[i] = s[i];
    // Flipping the top bit adds 128 to a signed byte: a = -10 is stored as 246 and becomes 118.
    // The copy leaves the caller's row as it was.
    tmp[i + 1] = static_cast<uint8_t>(s[i + 1] ^ 0x80);
    tmp[i + 2] = static_cast<uint8_t>(s[i + 2] ^ 0x80);
  }
  cmsDoTransform(t, tmp.data(), Out, static_cast<cmsUInt32Number>(Width));
}

// The transform the colour-managed path would use, or null for the fixed path.
cmsHTRANSFORM ManagedTransform(const TIEColorProfiles* Profiles, TIECMSColorSpace InFormat,
                               TIECMSColorSpace OutFormat) {
  if (!IEGlobalSettings().EnableCMS || !Profiles) return nullptr;
  TIEICC* input = Profiles->Input;
  TIEICC* def = Profiles->Default;
  // The input profile wins unless it is empty and a default exists. With an empty input and no
  // default, the empty one is chosen and the test below rejects it.
  TIEICC* chosen = (input && (!def || !input->Raw.empty())) ? input : def;
  // No output profile means the screen's sRGB.
  const TIEICC* output = Profiles->Output;
  // An empty output profile has to become null here, because OpenProfile would fail on it instead
  // of using sRGB.
  if (output && output->Raw.empty()) output = nullptr;
  // A chosen profile already marked Applied is skipped, and the default is not tried in its place.
  if (chosen && !chosen->Raw.empty() && !chosen->Applied) {
    if (cmsHTRANSFORM t = CachedTransform(chosen, output, InFormat, OutFormat)) return t;
  }
  // The shared transform writes 8-bit BGR in sRGB, so it serves only this pair without an output
  // profile.
  if (InFormat == iecmsCIELab && OutFormat == iecmsBGR && !output) return LabToSRGBTransform();
  return nullptr;
}

bool ManagedConvert(void* In, TIECMSColorSpace InFormat, void* Out,
                    const TIEColorProfiles* Profiles, int32_t Width, TIECMSColorSpace OutFormat) {
  cmsHTRANSFORM t = ManagedTransform(Profiles, InFormat, OutFormat);
  if (!t) return false;
  RunTransform(t, In, InFormat, Out, Width);
  return true;
}

// ---------------------------------------------------------------------------
// Fixed conversions

inline uint8_t ClampTrunc(double v) {
  v = std::trunc(v);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void CMYKRowToBGR(const uint8_t* s, uint8_t* d, int32_t n) {
  if (IEGlobalSettings().UseCMYKProfile) {
    if (auto conv = IEBuiltinCMYKConverter()) {
      // The casts need TCMYK and TRGB to be packed structs of 4 and 3 bytes in the row's own byte
      // order.
      conv->CMYKToRGB(reinterpret_cast<const TCMYK*>(s), reinterpret_cast<TRGB*>(d),
                      static_cast<size_t>(n));
      return;
    }
  }
  for (int32_t i = 0; i < n; ++i, s += 4, d += 3) {
    // Bytes are stored inverted, 255 meaning no ink, so a plain product darkens: k = 128 and c =
    // 200 give red 25600 / 255 = 100.
    const uint32_t k = s[3];
    d[2] = static_cast<uint8_t>(k * s[0] / 255u);
    d[1] = static_cast<uint8_t>(k * s[1] / 255u);
    d[0] = static_cast<uint8_t>(k * s[2] / 255u);
  }
}

// Handles only pairs with BGR on one side; for others the output row is left untouched.
void FixedConvert(uint8_t* s, TIECMSColorSpace InFormat, uint8_t* d, int32_t n,
                  TIECMSColorSpace OutFormat) {
  if (OutFormat == iecmsBGR) {
    switch (InFormat) {
      case iecmsRGB:
        for (int32_t i = 0; i < n; ++i, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
        return;
      case iecmsBGR:
        std::memcpy(d, s, static_cast<size_t>(n) * 3);
        return;
      case iecmsCMYK:
        CMYKRowToBGR(s, d, n);
        return;
      case iecmsCMYK6: {
        // Direct ink becomes the inverted storage in the caller's row, then
        // the four bytes are packed for the CMYK path.
        thread_local std::vector<uint8_t> packed;
        packed.resize(static_cast<size_t>(n) * 4);
        // The caller's ink bytes are changed for good, so converting the same buffer again would
        // start from inverted values. The two extra bytes are neither read nor changed.
        for (int32_t i = 0; i < n; ++i, s += 6)
          for (int c = 0; c < 4; ++c) packed[4 * i + c] = s[c] = static_cast<uint8_t>(255 - s[c]);
        CMYKRowToBGR(packed.data(), d, n);
        return;
      }
      case iecmsCIELab:
        for (int32_t i = 0; i < n; ++i, s += 3, d += 3) {
          const TRGB c = IELab2RGB(s[0], static_cast<int8_t>(s[1]), static_cast<int8_t>(s[2]));
          d[0] = c.b, d[1] = c.g, d[2] = c.r;
        }
        return;
      case iecmsGray8:
        for (int32_t i = 0; i < n; ++i, d += 3) d[0] = d[1] = d[2] = s[i];
        return;
      case iecmsGray16:
        // The high byte comes second in little-endian samples: 0x1234 is stored as 34 12 and gives
        // 0x12. The swapped 48-bit layout below takes the first byte of each pair instead.
        for (int32_t i = 0; i < n; ++i, d += 3) d[0] = d[1] = d[2] = s[2 * i + 1];
        return;
      case iecmsRGB48:
        for (int32_t i = 0; i < n; ++i, s += 6, d += 3) d[0] = s[5], d[1] = s[3], d[2] = s[1];
        return;
      case iecmsRGB48_SE:
        for (int32_t i = 0; i < n; ++i, s += 6, d += 3) d[0] = s[4], d[1] = s[2], d[2] = s[0];
        return;
      case iecmsYCBCR:
        for (int32_t i = 0; i < n; ++i, s += 3, d += 3) {
          // Chroma is centred on 128. For y = 100, cb = 128, cr = 228, red is 240.2, green 28.586
          // and blue 100, truncated to 240, 28 and 100.
          const double y = s[0], cb = s[1] - 128.0, cr = s[2] - 128.0;
          d[2] = ClampTrunc(y + 1.402 * cr);
          d[1] = ClampTrunc(y - 0.34414 * cb - 0.71414 * cr);
          d[0] = ClampTrunc(y + 1.772 * cb);
        }
        return;
      default:
        return;
    }
  }
  if (InFormat != iecmsBGR) return;
  switch (OutFormat) {
    case iecmsCMYK: {
      if (IEGlobalSettings().UseCMYKProfile) {
        if (auto conv = IEBuiltinCMYKConverter()) {
          conv->RGBToCMYK(reinterpret_cast<const TRGB*>(s), reinterpret_cast<TCMYK*>(d),
                          static_cast<size_t>(n));
          return;
        }
      }
      for (int32_t i = 0; i < n; ++i, s += 3, d += 4) {
        const TCMYK c = IERGB2CMYK(s[2], s[1], s[0]);
        d[0] = c.c, d[1] = c.m, d[2] = c.y, d[3] = c.k;
      }
      return;
    }
    case iecmsCIELab:
      for (int32_t i = 0; i < n; ++i, s += 3, d += 3) {
        // a and b are stored as signed bytes, the form the Lab input case above reads back.
        const TCIELab c = IERGB2Lab(s[2], s[1], s[0]);
        d[0] = c.l, d[1] = static_cast<uint8_t>(c.a), d[2] = static_cast<uint8_t>(c.b);
      }
      return;
    case iecmsGray8:
    case iecmsGray16: {
      // The weights are fetched once for the row, so all its pixels use the same ones.
      const TIEGrayWeights w = IEGrayWeights();
      for (int32_t i = 0; i < n; ++i, s += 3) {
        const int32_t g = IEGray8(s[2], s[1], s[0], w);
        if (OutFormat == iecmsGray8) {
          *d++ = static_cast<uint8_t>(g);
        } else {
          // The grey value fills the high byte and the low byte stays zero: 200 becomes 51200. The
          // memcpy writes host byte order and does not need d to be aligned.
          const uint16_t g16 = static_cast<uint16_t>(g << 8);
          std::memcpy(d, &g16, 2);
          d += 2;
        }
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

int32_t IECMSBytesPerPixel(TIECMSColorSpace Format) {
  // Indexed by the enum value, so entries must keep the enum's order, with iecmsYCBCR last. Values
  // outside that range give 0.
  constexpr int32_t bytes[] = {3, 3, 4, 6, 3, 1, 2, 6, 6, 3};
  return (Format >= 0 && Format <= iecmsYCBCR) ? bytes[Format] : 0;
}

// InputBuffer is not const because the fixed CMYK6 conversion rewrites it. OutputBuffer needs room
// for ImageWidth pixels of the output layout.
void IEConvertColorRow(void* InputBuffer, TIECMSColorSpace InputFormat, void* OutputBuffer,
                       const TIEColorProfiles* Profiles, int32_t ImageWidth,
                       TIECMSColorSpace OutputFormat) {
  if (ImageWidth <= 0 || !InputBuffer || !OutputBuffer) return;
  if (ManagedConvert(InputBuffer, InputFormat, OutputBuffer, Profiles, ImageWidth, OutputFormat))
    return;
  FixedConvert(static_cast<uint8_t*>(InputBuffer), InputFormat, static_cast<uint8_t*>(OutputBuffer),
               ImageWidth, OutputFormat);
}

bool IEConvertColorRowIsManaged(const TIEColorProfiles* Profiles, TIECMSColorSpace InputFormat,
                                TIECMSColorSpace OutputFormat) {
  // Builds the transform if needed and leaves it in this thread's cache, so a conversion that
  // follows with the same arguments finds it ready.
  return ManagedTransform(Profiles, InputFormat, OutputFormat) != nullptr;
}
