/*
 * Opens ICC profiles with LittleCMS and turns CMYK pixels into sRGB and back. The named factories
 * all go through one Create, which fixes direction and pixel layout, and a null result travels up
 * through the converter to the caller as "no profile conversion". TIECMYKConverter builds its CMYK
 * to RGB side at once and the reverse side on the first RGBToCMYK call. The process-wide converter
 * sits behind one mutex, together with the bytes that may replace the built-in profile.
 */
#include "bitmap/colorprofile.h"

#include <lcms2.h>

#include <algorithm>
#include <mutex>

#include "bitmap/colorspace.h"

// The built-in CMYK profile, generated from data/icc/FOGRA39L_coated.icc by the build.
extern const unsigned char kIEBuiltinCMYKProfile[];
extern const size_t kIEBuiltinCMYKProfile_Size;

namespace {

struct ProfileCloser {
  void operator()(void* p) const {
    if (p) cmsCloseProfile(p);
  }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

}  // namespace

TIEColorTransform::~TIEColorTransform() {
  if (fHandle) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fHandle));
}

void TIEColorTransform::Apply(const void* In, void* Out, uint32_t Count) const {
  // A count of zero never reaches the library, so an empty row may come with any pointers.
  if (Count) cmsDoTransform(static_cast<cmsHTRANSFORM>(fHandle), In, Out, Count);
}

// CMYKFormat and RGBFormat keep their meaning in both directions; FromCMYK alone decides which is
// the input. Both profiles are closed on return, which LittleCMS allows because a finished
// transform no longer needs them.
std::unique_ptr<TIEColorTransform> TIEColorTransform::Create(const uint8_t* Profile, size_t Size,
                                                             bool FromCMYK, uint32_t CMYKFormat,
                                                             uint32_t RGBFormat) {
  // The library takes a 32-bit length, so a larger size is refused rather than cut down by the
  // cast.
  if (!Profile || Size == 0 || Size > UINT32_MAX) return nullptr;
  ProfilePtr cmyk(cmsOpenProfileFromMem(Profile, static_cast<cmsUInt32Number>(Size)));
  if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return nullptr;
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  cmsHTRANSFORM t =
      FromCMYK
          ? cmsCreateTransform(cmyk.get(), CMYKFormat, srgb.get(), RGBFormat, INTENT_PERCEPTUAL, 0)
          : cmsCreateTransform(srgb.get(), RGBFormat, cmyk.get(), CMYKFormat, INTENT_PERCEPTUAL, 0);
  if (!t) return nullptr;
  return std::unique_ptr<TIEColorTransform>(new TIEColorTransform(t));
}

std::unique_ptr<TIEColorTransform> TIEColorTransform::CMYKToSRGB(const uint8_t* Profile,
                                                                 size_t Size) {
  // ieCMYK stores ink inverted (255 = none), which is LittleCMS's "reversed" CMYK flavour.
  return Create(Profile, Size, true, TYPE_CMYK_8_REV, TYPE_BGR_8);
}

std::unique_ptr<TIEColorTransform> TIEColorTransform::CMYK16ToSRGB16(const uint8_t* Profile,
                                                                     size_t Size) {
  return Create(Profile, Size, true, TYPE_CMYK_16_REV, TYPE_BGR_16);
}

std::unique_ptr<TIEColorTransform> TIEColorTransform::SRGB16ToCMYK16(const uint8_t* Profile,
                                                                     size_t Size) {
  return Create(Profile, Size, false, TYPE_CMYK_16_REV, TYPE_BGR_16);
}

bool TIEICC::IsValid() const {
  if (Raw.empty() || Raw.size() > UINT32_MAX) return false;
  ProfilePtr p(cmsOpenProfileFromMem(Raw.data(), static_cast<cmsUInt32Number>(Raw.size())));
  return p != nullptr;
}

const TIEColorTransform* TIEICC::CMYKToSRGBTransform() const {
  // The whole content of Raw is the key, so editing its bytes in place triggers a rebuild too.
  // That replaces the old transform, so a pointer returned earlier must not be kept across a
  // change of Raw. A failed build is remembered as null and not repeated for the same bytes.
  if (!fCMYKToSRGBTried || fCMYKToSRGBFrom != Raw) {
    fCMYKToSRGB = TIEColorTransform::CMYKToSRGB(Raw.data(), Raw.size());
    fCMYKToSRGBFrom = Raw;
    fCMYKToSRGBTried = true;
  }
  return fCMYKToSRGB.get();
}

// ---------------------------------------------------------------------------
// CMYK conversion through a profile

namespace {

// Pixels per transform call: the 16-bit copies live on the stack.
constexpr size_t kChunk = 256;

// Multiplying by 257 repeats the byte in both halves, so 255 becomes exactly 65535 and 128 becomes
// 32896.
inline uint16_t Widen(uint8_t v) { return static_cast<uint16_t>(v * 257u); }
// Rounds to nearest and undoes Widen exactly: 32896 * 255 + 32767 = 8421247, and divided by 65535
// that gives 128. The largest product still fits in 32 bits.
inline uint8_t Narrow(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

}  // namespace

struct TIECMYKConverter::Reverse {
  std::once_flag Once;
  std::unique_ptr<TIEColorTransform> Transform;  // null: the profile gives none
};

// Defined after Reverse because unique_ptr needs the complete type to delete it.
TIECMYKConverter::~TIECMYKConverter() = default;

std::unique_ptr<TIECMYKConverter> TIECMYKConverter::Create(const uint8_t* Profile, size_t Size) {
  std::unique_ptr<TIECMYKConverter> c(new TIECMYKConverter);
  // The engine's default table for four inputs (17 points a side) is the one
  // the 16-bit transform interpolated too; a finer table would move colours
  // by many levels in the dark inks and cost several times the set-up.
  c->fToRGB = TIEColorTransform::CMYKToSRGB(Profile, Size);
  if (!c->fToRGB) return nullptr;
  // A copy, because RGBToCMYK may need the bytes long after the caller's buffer is gone.
  c->fProfile.assign(Profile, Profile + Size);
  c->fToCMYK = std::make_unique<Reverse>();
  return c;
}

void TIECMYKConverter::CMYKToRGB(const TCMYK* In, TRGB* Out, size_t Count) const {
  // ieCMYK's and TRGB's bytes are the transform's layouts as they stand.
  static_assert(sizeof(TCMYK) == 4 && sizeof(TRGB) == 3);
  while (Count > 0) {
    // Apply counts in 32 bits, so a longer span goes through in several pieces.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(Count, UINT32_MAX));
    fToRGB->Apply(In, Out, n);
    In += n, Out += n, Count -= n;
  }
}

void TIECMYKConverter::RGBToCMYK(const TRGB* In, TCMYK* Out, size_t Count) const {
  // Concurrent first callers wait here until the one build ends. A null result also counts as
  // done, so later calls go straight to the formula.
  std::call_once(fToCMYK->Once, [this] {
    fToCMYK->Transform = TIEColorTransform::SRGB16ToCMYK16(fProfile.data(), fProfile.size());
  });
  const TIEColorTransform* t = fToCMYK->Transform.get();
  if (!t) {
    // A profile that only reads CMYK: the plain formula, as without a profile.
    for (size_t i = 0; i < Count; ++i) Out[i] = IERGB2CMYK(In[i].r, In[i].g, In[i].b);
    return;
  }
  uint16_t in[kChunk * 3], out[kChunk * 4];
  while (Count > 0) {
    const size_t n = std::min(Count, kChunk);
    for (size_t i = 0; i < n; ++i) {
      // Blue goes first, to match the TYPE_BGR_16 layout the transform was built with.
      in[3 * i] = Widen(In[i].b);
      in[3 * i + 1] = Widen(In[i].g);
      in[3 * i + 2] = Widen(In[i].r);
    }
    t->Apply(in, out, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i)
      Out[i] = TCMYK{Narrow(out[4 * i]), Narrow(out[4 * i + 1]), Narrow(out[4 * i + 2]),
                     Narrow(out[4 * i + 3])};
    In += n, Out += n, Count -= n;
  }
}

std::span<const uint8_t> IEBuiltinCMYKProfile() {
  return {kIEBuiltinCMYKProfile, kIEBuiltinCMYKProfile_Size};
}

namespace {

struct BuiltinCMYKState {
  std::mutex Lock;
  bool Tried = false;
  std::shared_ptr<const TIECMYKConverter> Converter;
  bool Overridden = false;
  std::vector<uint8_t> Override;
};

BuiltinCMYKState& BuiltinState() {
  static BuiltinCMYKState state;
  return state;
}

}  // namespace

std::shared_ptr<const TIECMYKConverter> IEBuiltinCMYKConverter() {
  BuiltinCMYKState& s = BuiltinState();
  // Held during the build as well, so simultaneous first callers all receive the same converter.
  std::lock_guard<std::mutex> lock(s.Lock);
  if (!s.Tried) {
    s.Tried = true;
    const std::span<const uint8_t> p =
        s.Overridden ? std::span<const uint8_t>(s.Override) : IEBuiltinCMYKProfile();
    s.Converter = TIECMYKConverter::Create(p.data(), p.size());
  }
  return s.Converter;
}

void IESetBuiltinCMYKProfileForTesting(const std::vector<uint8_t>* Profile) {
  BuiltinCMYKState& s = BuiltinState();
  std::lock_guard<std::mutex> lock(s.Lock);
  // An empty vector is not the same as nullptr: it still overrides, and since Create refuses zero
  // bytes, the converter is then null.
  s.Overridden = Profile != nullptr;
  s.Override = Profile ? *Profile : std::vector<uint8_t>();
  s.Tried = false;
  // Drops only this reference; callers that still hold the old converter can go on using it.
  s.Converter.reset();
}
