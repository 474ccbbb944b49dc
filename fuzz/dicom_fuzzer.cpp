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
  GsFuzzEachMode(Data, Size, 2, [](TGsFuzzRun& r, int frame) {
    r.Params.SetImageIndex(frame);
    ReadDICOMImage(r.Stream, r.Params, r.Bitmap, false, r.Progress);
  });
  return 0;
}
