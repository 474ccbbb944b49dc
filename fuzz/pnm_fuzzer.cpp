// The anymap and WBMP readers on arbitrary bytes, with 16-bit samples both
// reduced and kept, and the content test that shares the anymap header tokens.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/pnm/pnmreader.h"
#include "formats/pnm/wbmpreader.h"
#include "fuzz/fuzz_support.h"
#include "load/identify.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GsFuzzSetLimits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzEachMode(Data, Size, 3, [](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    if (mode == 2)
      ReadWBMPImage(r.Stream, r.Bitmap, r.Params, false, r.Progress);
    else
      ReadPXMImage(r.Stream, r.Bitmap, r.Params, false, r.Progress);
  });
  TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
  IEIdentifyStreamFormat(stream);
  if (stream.Position() != 0) __builtin_trap();
  return 0;
}
