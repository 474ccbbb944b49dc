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
  for (int mode = 0; mode < 3; ++mode) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = mode == 1;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadPNGImage(stream, bitmap, params, mode == 2, progress);
    GsFuzzTouch(bitmap);
    TIEBitmap* alpha = bitmap.AlphaChannelOpt();
    if (alpha && (alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height()))
      __builtin_trap();
  }
  return 0;
}
