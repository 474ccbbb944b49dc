// Feeds arbitrary bytes to the QOI reader.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/qoi/qoireader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

// Decodes each input once under the lowered allocation bound, which is set here because this
// target has no LLVMFuzzerInitialize.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  // One pass, so the mode goes unnamed; GsFuzzTouch then reads the rows even after an aborted
  // load.
  GsFuzzEachMode(Data, Size, 1, [](TGsFuzzRun& r, int) {
    IELoadQOI(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
