// Feeds arbitrary bytes to the SVG reader, and draws a region of the result
// at a zoom as the window does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/svg/svgreader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 2, [Data, Size](TGsFuzzRun& r, int mode) {
    if (mode == 0) return IELoadSVG(r.Stream, r.Bitmap, r.Params, r.Progress);
    std::string reason;
    IERenderSVG(Data, Size, "", 7.5, 13, 9, 64, 48, r.Bitmap, reason);
  });
  return 0;
}
