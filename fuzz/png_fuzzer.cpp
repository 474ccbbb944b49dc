// The PNG reader on arbitrary bytes: as the open command reads a file, with
// native pixel formats, and for the header and metadata alone.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/png/pngreader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GsFuzzSetLimits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzEachMode(Data, Size, 3, [](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    ReadPNGImage(r.Stream, r.Bitmap, r.Params, mode == 2, r.Progress);
  });
  return 0;
}
