// The JPEG reader on arbitrary bytes: as the open command reads a file, with
// native pixel formats and orientation, scaled (an eighth: a progressive
// file from its DC scans alone), and header only.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/iebitmap.h"
#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpegreader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GsFuzzSetLimits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzEachMode(Data, Size, 5, [](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    r.Params.JPEG_EnableAdjustOrientation = mode == 1;
    if (mode == 2) r.Params.JPEG_Scale = ioJPEG_QUARTER;
    if (mode == 4) r.Params.JPEG_Scale = ioJPEG_EIGHTH;
    if (mode == 3) {
      std::unique_ptr<TIEGenericJPEG> codec;
      TIEJPEGReadOptions options;
      options.ParamsOnly = true;
      ReadJPEGImage(r.Stream, nullptr, r.Bitmap, codec, options, r.Progress, r.Params);
    } else {
      IELoadJPEG(r.Stream, r.Bitmap, r.Params, r.Progress);
    }
    if (r.Aborting && r.Reason.empty()) __builtin_trap();  // every failure says why
  });
  return 0;
}
