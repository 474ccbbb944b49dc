// The icon and cursor readers on arbitrary bytes: from the directory, as a
// resource without one, and with palette formats kept.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/iebitmap.h"
#include "formats/ico/icoreader.h"
#include "fuzz/fuzz_support.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GsFuzzSetLimits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzEachMode(Data, Size, 4, [Data, Size](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    r.Params.IsResource = mode == 3;
    // The last byte picks the entry, so that later entries get explored too.
    r.Params.SetImageIndex(Size > 0 ? Data[Size - 1] % 4 : 0);
    std::unique_ptr<TIEMask> mask;
    if (mode == 2)
      ReadCURImage(r.Stream, r.Bitmap, r.Params, false, mask, r.Progress, false);
    else
      ReadICOImage(r.Stream, r.Bitmap, r.Params, 0, false, mask, r.Progress, false);
    GsFuzzCheckMask(mask.get(), r.Bitmap);
  });
  return 0;
}
