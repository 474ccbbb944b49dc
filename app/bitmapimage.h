#pragma once
// A picture of any pixel format as a QImage of 32-bit pixels, alpha included.
#include <QImage>

class TIEBitmap;

// Null when the picture is empty or cannot be converted.
QImage IEBitmapToQImage(TIEBitmap& Picture);
