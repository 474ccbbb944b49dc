// The TIFF reader on arbitrary bytes, as the open command reads a file, with
// palette formats kept, with one tile or a SubIFD asked for, turned by its
// orientation; and the same bytes as an EXIF block.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/iebitmap.h"
#include "formats/tiff/tiffifd.h"
#include "formats/tiff/tiffreader.h"
#include "fuzz/fuzz_support.h"
#include "io/iemask.h"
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
    params.NativePixelFormat = mode == 1 || mode == 3;
    if (mode == 2) {
      params.TIFF_GetTile = 1;
      params.TIFF_SubIndex = 0;
      params.SetTIFF_ImageIndex(1);
    }
    params.TIFF_EnableAdjustOrientation = mode == 3;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    IELoadTIFF(stream, bitmap, params, progress);
    GsFuzzTouch(bitmap);
    if (TIEBitmap* a = bitmap.AlphaChannelOpt())
      if (a->Width() != bitmap.Width() || a->Height() != bitmap.Height()) __builtin_trap();
  }
  TIOParams exif;
  const int32_t o = IEReadEXIFBlock(Data, Size, exif);
  if (o < 0 || o > 8) __builtin_trap();
  return 0;
}
