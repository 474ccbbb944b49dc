// Feeds arbitrary bytes to the Photoshop document reader, as the native pixel
// format and converted to RGB.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/psd/psdreader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    ReadPSDImage(r.Stream, r.Bitmap, r.Params, r.Progress, false);
  });
  return 0;
}
