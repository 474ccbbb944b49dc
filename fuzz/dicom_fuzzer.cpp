// Feeds arbitrary bytes to the DICOM reader: the element walk, the frame
// lookup, RLE, lossless JPEG and JPEG 2000 frames and the windowing, for the
// first and the second frame.
#include <cstddef>
#include <cstdint>

#include "bitmap/iebitmap.h"
#include "formats/dicom/dicomreader.h"
#include "fuzz/fuzz_support.h"
#include "io/ioparams.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  GsFuzzSetLimits();
  for (int frame = 0; frame < 2; ++frame) {
    TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
    TIEBitmap bitmap;
    TIOParams params;
    params.SetImageIndex(frame);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadDICOMImage(stream, params, bitmap, false, progress);
    GsFuzzTouch(bitmap);
  }
  return 0;
}
