// Feeds arbitrary bytes to the Radiance picture reader, at two exposures so
// that the display table's clipping is reached from both ends.
#include <cstddef>
#include <cstdint>

#include "common/settings.h"
#include "formats/hdr/hdrreader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int mode) {
    IEGlobalSettings().LinearExposure = mode == 0 ? 0.0 : 12.0;
    IELoadHDR(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
