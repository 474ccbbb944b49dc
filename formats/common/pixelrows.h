#pragma once
// Pieces shared by the readers over decoding libraries, which hand back
// interleaved rows in their own channel order: where the pixel buffer's rows
// lie, and the conversions of such rows into the buffer and its alpha channel.
#include <cstdint>

class TIEBitmap;

// True when every row of Bitmap lies in one block at a fixed stride (memory
// storage in one piece), so that a library may write the whole picture
// straight into it. Lowest is the row at the lowest address; BottomUp says
// that this is the bottom row, as memory storage usually keeps them.
bool IEContiguousRows(TIEBitmap& Bitmap, uint8_t*& Lowest, int64_t& Stride, bool& BottomUp);

// Blue-green-red-alpha or red-green-blue-alpha bytes into blue-green-red bytes
// and, unless Alpha is null, the alpha row.
void IESplitBGRA(const uint8_t* Src, uint8_t* Bgr, uint8_t* Alpha, int32_t Width);
void IESplitRGBA(const uint8_t* Src, uint8_t* Bgr, uint8_t* Alpha, int32_t Width);
// Red-green-blue bytes into blue-green-red bytes.
void IESwapRGB(const uint8_t* Src, uint8_t* Bgr, int32_t Width);
// Gray-alpha bytes into gray and, unless Alpha is null, the alpha row.
void IESplitGA(const uint8_t* Src, uint8_t* Gray, uint8_t* Alpha, int32_t Width);
// Samples of Channels 16-bit values (gray, gray-alpha, RGB or RGBA) into the
// 16-bit row (ie16g or ie48RGB, red first) and alpha reduced to 8 bits.
void IESplit16(const uint16_t* Src, int Channels, uint16_t* Dst, uint8_t* Alpha, int32_t Width);
// The same into 8-bit rows (ie8g, or ie24RGB in blue-green-red order), rounded.
void IESplit16To8(const uint16_t* Src, int Channels, uint8_t* Dst, uint8_t* Alpha, int32_t Width);
