// The JPEG reader on arbitrary bytes: as the open command reads a file, with
// native pixel formats and orientation, scaled (an eighth: a progressive
// file from its DC scans alone), header only, and the banded decode of a
// baseline file cut into bands whatever its size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/jpeg/jpegbands.h"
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
  GsFuzzEachMode(Data, Size, 6, [Data, Size](TGsFuzzRun& r, int mode) {
    if (mode == 5) {
      // The size the header claims, within what a fuzz run may hold.
      std::unique_ptr<TIEGenericJPEG> codec;
      TIEJPEGReadOptions options;
      options.ParamsOnly = true;
      ReadJPEGImage(r.Stream, nullptr, r.Bitmap, codec, options, r.Progress, r.Params);
      const int64_t w = r.Params.Width, h = r.Params.Height;
      if (r.Aborting || w <= 0 || h <= 0 || w * h > (int64_t{1} << 22)) return;
      const bool gray = r.Params.SamplesPerPixel == 1;
      std::vector<uint8_t> pixels(static_cast<size_t>(w * h * (gray ? 1 : 3)));
      std::vector<uint8_t> file(Data, Data + Size);
      TIEJPEGBandsOutput out;
      out.Row0 = pixels.data();
      out.RowStep = w * (gray ? 1 : 3);
      out.Width = static_cast<int32_t>(w);
      out.Height = static_cast<int32_t>(h);
      out.Gray = gray;
      out.ColorSpace = gray ? iejcsGrayscale : iejcsYCbCr;
      IEDecodeJPEGInBands(file, out, 3, [](double) { return true; });
      return;
    }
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
