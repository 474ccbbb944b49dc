// The TGA reader on arbitrary bytes, with and without its alpha mask.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/iebitmap.h"
#include "formats/tga/tgareader.h"
#include "fuzz/fuzz_support.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GsFuzzSetLimits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int mode) {
    std::unique_ptr<TIEMask> mask;
    ReadTGAImage(r.Stream, r.Bitmap, r.Params, mode == 1, mask, false, r.Progress);
    // With transparency ignored there is no mask at all.
    if (mask && mode == 1) __builtin_trap();
    GsFuzzCheckMask(mask.get(), r.Bitmap);
  });
  return 0;
}
