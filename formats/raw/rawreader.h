#pragma once
// Camera raw files through LibRaw. As a whole (image 0) a file shows its
// largest embedded preview when that is at least half the sensor's width and
// height (a JPEG preview through the JPEG reader, a bitmap one directly),
// turned as the camera was held; otherwise, and always as file::1, the raw
// data developed with the camera's white balance into 8-bit sRGB.
#include <cstddef>
#include <cstdint>

#include "io/iotypes.h"

// Whether LibRaw takes Data as a camera raw file it can decode; the content
// test's arbiter for TIFF-shaped files and for the formats without a
// signature of their own.
bool IEIsCameraRaw(const uint8_t* Data, size_t Size);

// The load step's reader.
void IELoadRAW(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
