// Feeds arbitrary bytes to the camera raw reader: as a whole (the preview
// when there is one) and developed (file::1).
#include <cstddef>
#include <cstdint>

#include "formats/raw/rawreader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int mode) {
    r.Params.SetImageIndex(mode);
    r.Params.RAW_HalfSize = mode == 1;
    IELoadRAW(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
