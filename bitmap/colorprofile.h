#pragma once
// TIEICC: an ICC colour profile attached to an image, and the LittleCMS
// transforms built from it.
#include <cstdint>
#include <memory>
#include <vector>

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

 private:
  explicit TIEColorTransform(void* Handle) : fHandle(Handle) {}
  void* fHandle;  // cmsHTRANSFORM
};

class TIEICC {
 public:
  std::vector<uint8_t> Raw;  // the profile as embedded in the file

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
