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
  GsFuzzEachMode(Data, Size, 3, [](TGsFuzzRun& r, int mode) {
    r.Params.NativePixelFormat = mode == 1;
    r.Params.SetImageIndex(mode == 2 ? 3 : 0);
    ComposeGIFFrames(r.Stream, r.Bitmap, r.Params, r.Progress, nullptr);
  });
  TIEMemoryStream raw(Data, static_cast<int64_t>(Size));
  std::vector<uint8_t> out(64 * 64);
  DecodeGIFLZW(raw, 64, 64, Size % 2 == 1, out.data(), true);
  return 0;
}
