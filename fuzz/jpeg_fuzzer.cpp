// The JPEG reader on arbitrary bytes: as the open command reads a file, with
// native pixel formats and orientation, scaled, and header only.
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
  for (int mode = 0; mode < 4; ++mode) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = mode == 1;
    params.JPEG_EnableAdjustOrientation = mode == 1;
    if (mode == 2) params.JPEG_Scale = ioJPEG_QUARTER;
    bool aborting = false;
    std::string reason;
    TProgressRec progress;
    progress.Aborting = &aborting;
    progress.Reason = &reason;
    if (mode == 3) {
      std::unique_ptr<TIEGenericJPEG> codec;
      TIEJPEGReadOptions options;
      options.ParamsOnly = true;
      ReadJPEGImage(stream, nullptr, bitmap, codec, options, progress, params);
    } else {
      IELoadJPEG(stream, bitmap, params, progress);
    }
    GsFuzzTouch(bitmap);
    if (aborting && reason.empty()) __builtin_trap();  // every failure says why
  }
  return 0;
}
