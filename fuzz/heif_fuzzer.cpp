// Feeds arbitrary bytes to the HEIF reader: its first and second top-level
// image, in 8 and in 16 bits.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/heif/heifreader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 3, [](TGsFuzzRun& r, int mode) {
    r.Params.SetImageIndex(mode == 2 ? 1 : 0);
    r.Params.NativePixelFormat = mode == 1;
    IELoadHEIF(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
