// Feeds arbitrary bytes to the WebP reader, as a whole and as its second frame.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/webp/webpreader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int mode) {
    r.Params.SetImageIndex(mode);
    IELoadWebP(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
