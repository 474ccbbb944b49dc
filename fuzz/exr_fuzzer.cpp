// Feeds arbitrary bytes to the OpenEXR reader: the first part and the second,
// so that multi-part headers are walked too.
#include <cstddef>
#include <cstdint>

#include "formats/exr/exrreader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int mode) {
    r.Params.SetImageIndex(mode);
    IELoadEXR(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
