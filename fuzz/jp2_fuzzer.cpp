// Feeds arbitrary bytes to the JPEG 2000 reader (JP2 files and code streams).
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/jp2/jp2reader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    IELoadJPEG2000(r.Stream, r.Bitmap, r.Params, r.Progress);
  });
  return 0;
}
