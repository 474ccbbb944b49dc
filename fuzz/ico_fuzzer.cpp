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
  for (int mode = 0; mode < 4; ++mode) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = mode == 1;
    params.IsResource = mode == 3;
    // The last byte picks the entry, so that later entries get explored too.
    params.SetImageIndex(Size > 0 ? Data[Size - 1] % 4 : 0);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> mask;
    if (mode == 2)
      ReadCURImage(stream, bitmap, params, false, mask, progress, false);
    else
      ReadICOImage(stream, bitmap, params, 0, false, mask, progress, false);
    GsFuzzTouch(bitmap);
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height()))
      __builtin_trap();
  }
  return 0;
}
