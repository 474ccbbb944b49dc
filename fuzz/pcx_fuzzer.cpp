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
  GsFuzzEachMode(Data, Size, 3, [Size](TGsFuzzRun& r, int mode) {
    if (mode == 0) {
      ReadPCXImage(r.Stream, r.Bitmap, r.Params, false, r.Progress, static_cast<int64_t>(Size));
      return;
    }
    r.Params.SetImageIndex(mode == 1 ? 0 : 5);
    ReadDCXImage(r.Stream, r.Bitmap, r.Params, false, r.Progress);
    if (!r.Aborting &&
        (r.Params.ImageIndex() < 0 || r.Params.ImageIndex() >= r.Params.ImageCount()))
      __builtin_trap();
  });
  return 0;
}
