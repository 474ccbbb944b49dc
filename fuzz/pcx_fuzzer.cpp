// The PCX reader on arbitrary bytes, as a lone file and as a DCX file whose
// page index ranges beyond its pages; bytes that begin with the DCX magic are
// read as such.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/pcx/pcxreader.h"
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
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    if (mode == 0) {
      ReadPCXImage(stream, bitmap, params, false, progress, static_cast<int64_t>(Size));
    } else {
      params.SetImageIndex(mode == 1 ? 0 : 5);
      ReadDCXImage(stream, bitmap, params, false, progress);
      if (!aborting && (params.ImageIndex() < 0 || params.ImageIndex() >= params.ImageCount()))
        __builtin_trap();
    }
    GsFuzzTouch(bitmap);
  }
  return 0;
}
