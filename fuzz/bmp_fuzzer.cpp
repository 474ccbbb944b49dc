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
  for (int mode = 0; mode < 3; ++mode) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = mode == 1;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> mask;
    ReadBMPImage(stream, bitmap, 0, false, mask, mode == 2, false, progress, params);
    GsFuzzTouch(bitmap);
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height()))
      __builtin_trap();
  }
  return 0;
}
