// The GIF reader on arbitrary bytes: the first frame as the open command loads
// it, a later frame composed over the ones before it, with palette formats
// kept, and the LZW decoder alone in the raw mode that TIFF strips use.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/gif/giflzw.h"
#include "formats/gif/gifreader.h"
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
    params.SetImageIndex(mode == 2 ? 3 : 0);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ComposeGIFFrames(stream, bitmap, params, progress, nullptr);
    GsFuzzTouch(bitmap);
  }
  TIEMemoryStream raw(Data, static_cast<int64_t>(Size));
  std::vector<uint8_t> out(64 * 64);
  DecodeGIFLZW(raw, 64, 64, Size % 2 == 1, out.data(), true);
  return 0;
}
