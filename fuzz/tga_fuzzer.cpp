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
  for (int mode = 0; mode < 2; ++mode) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> mask;
    ReadTGAImage(stream, bitmap, params, mode == 1, mask, false, progress);
    GsFuzzTouch(bitmap);
    if (mask && (mode == 1 || mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height()))
      __builtin_trap();
    // Every mask row is read, so that a mask shorter than it claims shows up.
    volatile uint32_t sum = 0;
    if (mask)
      for (int32_t y = 0; y < mask->Height(); ++y)
        for (int32_t x = 0; x < mask->Width(); ++x) sum = sum + mask->GetScanline(y)[x];
  }
  return 0;
}
