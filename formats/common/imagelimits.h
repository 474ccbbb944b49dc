#pragma once
// The allocation bound every reader applies before it allocates a picture from
// what a file's header claims.
//
// Rule: the buffer (pixels, plus an alpha plane when asked) must fit in
// IEGlobalSettings().MaxImageBytes; and when it is larger than
// IEGlobalSettings().PlausibleImageBytes, the file must be able to fill at
// least a quarter of it: FillableBytes, the reader's estimate of how many
// buffer bytes the file's data could produce at most, times 4 must reach the
// buffer size. A reader that cannot estimate passes -1 and only the hard limit
// applies. Truncated files below the plausible size still load and show the
// rows they hold.
#include <cstdint>

#include "bitmap/pixelformat.h"

// Bytes of a Width x Height buffer in PixelFormat (rows padded to 32 bits),
// plus Width x Height when WithAlpha; -1 for bad sizes or overflow.
int64_t IEImageBufferBytes(int64_t Width, int64_t Height, TIEPixelFormat PixelFormat,
                           bool WithAlpha = false);

// IECheckImageAllocation with the fillable bytes given as the share of the
// picture (clamped to 0 .. 1) that the file's data can reach at most: the
// form every reader's estimate takes.
bool IECheckImageShare(int64_t Width, int64_t Height, TIEPixelFormat PixelFormat, double Share,
                       bool WithAlpha = false);

// True when the reader may allocate the buffer (see the rule above).
bool IECheckImageAllocation(int64_t Width, int64_t Height, TIEPixelFormat PixelFormat,
                            int64_t FillableBytes, bool WithAlpha = false);
