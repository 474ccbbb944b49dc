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
  for (int mode = 0; mode < 2; ++mode) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = mode == 1;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    IELoadJPEG2000(stream, bitmap, params, progress);
    GsFuzzTouch(bitmap);
  }
  return 0;
}
