#pragma once
// The end of a read that stopped short: the rows the file did not give are
// black rather than leftover memory, and the load fails with its reason,
// unless it was cancelled, which keeps its own flag and no reason.
#include <cstdint>

#include "io/iotypes.h"

class TIEBitmap;

// Rows Done .. Height - 1 in the order the file stores them (from the top, or
// from the bottom when not TopDown) become black; then, when Reason is not
// null, the load fails with it.
void IEFinishShortRead(TIEBitmap& Bitmap, int32_t Done, int32_t Height, bool TopDown,
                       const char* Reason, TProgressRec& Progress);
