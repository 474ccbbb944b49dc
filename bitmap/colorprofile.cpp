#include "bitmap/colorprofile.h"

#include <lcms2.h>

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
  if (Count) cmsDoTransform(static_cast<cmsHTRANSFORM>(fHandle), In, Out, Count);
}

std::unique_ptr<TIEColorTransform> TIEColorTransform::CMYKToSRGB(const uint8_t* Profile,
                                                                 size_t Size) {
  if (!Profile || Size == 0 || Size > UINT32_MAX) return nullptr;
  ProfilePtr in(cmsOpenProfileFromMem(Profile, static_cast<cmsUInt32Number>(Size)));
  if (!in || cmsGetColorSpace(in.get()) != cmsSigCmykData) return nullptr;
  ProfilePtr out(cmsCreate_sRGBProfile());
  if (!out) return nullptr;
  // ieCMYK stores ink inverted (255 = none), which is LittleCMS's "reversed" CMYK flavour.
  cmsHTRANSFORM t =
      cmsCreateTransform(in.get(), TYPE_CMYK_8_REV, out.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  if (!t) return nullptr;
  return std::unique_ptr<TIEColorTransform>(new TIEColorTransform(t));
}

bool TIEICC::IsValid() const {
  if (Raw.empty() || Raw.size() > UINT32_MAX) return false;
  ProfilePtr p(cmsOpenProfileFromMem(Raw.data(), static_cast<cmsUInt32Number>(Raw.size())));
  return p != nullptr;
}

const TIEColorTransform* TIEICC::CMYKToSRGBTransform() const {
  if (!fCMYKToSRGBTried || fCMYKToSRGBFrom != Raw) {
    fCMYKToSRGB = TIEColorTransform::CMYKToSRGB(Raw.data(), Raw.size());
    fCMYKToSRGBFrom = Raw;
    fCMYKToSRGBTried = true;
  }
  return fCMYKToSRGB.get();
}
