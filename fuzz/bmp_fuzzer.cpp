// The BMP reader on arbitrary bytes: as the open command reads a file, with
// palette formats kept, and headerless as the icon reader calls it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/iebitmap.h"
#include "formats/bmp/bmpreader.h"
#include "fuzz/fuzz_support.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GsFuzzSetLimits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzEachMode(Data, Size, 3, [](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    std::unique_ptr<TIEMask> mask;
    ReadBMPImage(r.Stream, r.Bitmap, 0, false, mask, mode == 2, false, r.Progress, r.Params);
    GsFuzzCheckMask(mask.get(), r.Bitmap);
  });
  return 0;
}
