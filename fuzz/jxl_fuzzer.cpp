// Feeds arbitrary bytes to the JPEG XL reader, as a whole, as its second frame and in 16 bits.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/jxl/jxlreader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 3, [](TGsFuzzRun& r, int mode) {
    r.Params.SetImageIndex(mode == 1 ? 1 : 0);
    r.Params.NativePixelFormat = mode == 2;
    IELoadJXL(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
