#pragma once
// TIEICC: an ICC colour profile attached to an image, and the LittleCMS
// transforms built from it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bitmap/pixelformat.h"

// An 8-bit colour transform. Immutable once built, so one transform may be
// shared by several owners and used from several threads.
class TIEColorTransform {
 public:
  ~TIEColorTransform();
  TIEColorTransform(const TIEColorTransform&) = delete;
  TIEColorTransform& operator=(const TIEColorTransform&) = delete;

  // Transforms Count pixels from In to Out (the layouts the transform was built for).
  void Apply(const void* In, void* Out, uint32_t Count) const;

  // From a CMYK profile (pixels in ieCMYK's inverted storage, 255 = no ink) to
  // sRGB pixels of three bytes blue, green, red. Null when the profile cannot
  // be opened, is not a CMYK profile or gives no transform.
  static std::unique_ptr<TIEColorTransform> CMYKToSRGB(const uint8_t* Profile, size_t Size);

  // The 16-bit transforms between a CMYK profile and sRGB: CMYK as four words
  // in ieCMYK's inverted sense (65535 = no ink), RGB as three words blue,
  // green, red. Null as for CMYKToSRGB.
  static std::unique_ptr<TIEColorTransform> CMYK16ToSRGB16(const uint8_t* Profile, size_t Size);
  static std::unique_ptr<TIEColorTransform> SRGB16ToCMYK16(const uint8_t* Profile, size_t Size);

 private:
  explicit TIEColorTransform(void* Handle) : fHandle(Handle) {}
  static std::unique_ptr<TIEColorTransform> Create(const uint8_t* Profile, size_t Size,
                                                   bool FromCMYK, uint32_t CMYKFormat,
                                                   uint32_t RGBFormat);
  void* fHandle;  // cmsHTRANSFORM
};

class TIEICC {
 public:
  std::vector<uint8_t> Raw;  // the profile as embedded in the file
  // True once a reader has converted the pixels through this profile, so that
  // nothing applies it a second time.
  bool Applied = false;

  // True when Raw opens as an ICC profile.
  bool IsValid() const;

  // The transform of this profile's CMYK pixels to sRGB, or null when there is
  // none (see TIEColorTransform::CMYKToSRGB). Built on first use and kept
  // while Raw stays the same. Not synchronised, like the bitmap that owns it.
  const TIEColorTransform* CMYKToSRGBTransform() const;

 private:
  mutable std::shared_ptr<const TIEColorTransform> fCMYKToSRGB;
  mutable std::vector<uint8_t> fCMYKToSRGBFrom;  // the Raw that fCMYKToSRGB was tried for
  mutable bool fCMYKToSRGBTried = false;
};

// Conversion of 8-bit pixels between ieCMYK and sRGB through one CMYK profile.
// CMYK to RGB runs one 8-bit transform over the whole span: the engine
// widens the bytes itself and interpolates its precalculated table in 16
// bits, so the result is the one a 16-bit transform rounded back gives, at a
// fraction of the copies. RGB to CMYK (rare: saving and pixel access) goes
// through 16 bits and is built on its first use. Immutable once built, so it
// may be shared and used from several threads.
class TIECMYKConverter {
 public:
  ~TIECMYKConverter();
  // Null when Profile is not a CMYK profile that gives a transform to sRGB.
  static std::unique_ptr<TIECMYKConverter> Create(const uint8_t* Profile, size_t Size);

  void CMYKToRGB(const TCMYK* In, TRGB* Out, size_t Count) const;
  void RGBToCMYK(const TRGB* In, TCMYK* Out, size_t Count) const;

 private:
  TIECMYKConverter() = default;
  std::vector<uint8_t> fProfile;  // for the transform built on first use
  std::unique_ptr<TIEColorTransform> fToRGB;
  struct Reverse;
  std::unique_ptr<Reverse> fToCMYK;
};

// The built-in CMYK profile (offset printing on coated paper, FOGRA39
// characterisation), compiled into the library; data/icc/README.md tells its
// origin and licence.
std::span<const uint8_t> IEBuiltinCMYKProfile();

// The converter between the built-in CMYK profile and sRGB. Built on the first
// call and kept for the life of the process; when the profile cannot be used
// the answer is null from then on, and callers use the plain formulas.
// Thread-safe.
std::shared_ptr<const TIECMYKConverter> IEBuiltinCMYKConverter();

// Test seam: the bytes IEBuiltinCMYKConverter builds from instead of the
// built-in profile (nullptr: the built-in profile again). Drops the converter
// built so far; the next call builds anew.
void IESetBuiltinCMYKProfileForTesting(const std::vector<uint8_t>* Profile);
