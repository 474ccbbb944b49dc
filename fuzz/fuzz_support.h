#pragma once
// Shared pieces of the fuzz targets.
#include <cstddef>
#include <cstdint>

class TIEBitmap;

// Lowers the allocation bound so that a run explores headers instead of
// spending its time filling large pictures.
void GsFuzzSetLimits();

// Reads every row of a decoded picture (and its alpha channel), so that a
// buffer whose geometry disagrees with its storage shows up under the sanitizers.
uint32_t GsFuzzTouch(TIEBitmap& Bitmap);
