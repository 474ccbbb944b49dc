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
  for (int mode = 0; mode < 2; ++mode) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = mode == 1;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadPSDImage(stream, bitmap, params, progress, false);
    GsFuzzTouch(bitmap);
  }
  return 0;
}
