/*
 * Blacks out the rows a decoder did not reach, then reports the failure.
 */
#include "formats/common/shortread.h"

#include <cstring>

#include "bitmap/iebitmap.h"

void IEFinishShortRead(TIEBitmap& Bitmap, int32_t Done, int32_t Height, bool TopDown,
                       const char* Reason, TProgressRec& Progress) {
  const size_t rowLen = static_cast<size_t>(Bitmap.RowLen());
  // A negative Done clears every row; with Height 4 and Done 3, a bottom-up file clears scanline
  // 0.
  for (int32_t i = Done < 0 ? 0 : Done; i < Height; ++i)
    if (uint8_t* row = Bitmap.GetScanline(TopDown ? i : Height - 1 - i)) std::memset(row, 0, rowLen);
  if (Reason && !(Progress.Aborting && *Progress.Aborting)) IEAbortRead(Progress, Reason);
}
