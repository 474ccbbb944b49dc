#pragma once
// Pixel formats, storage choices and pixel records of the pixel buffer.
#include <cstdint>

enum TIEPixelFormat : int32_t {
  ieNull = 0,
  ie1g = 1,      // 1 bit, most significant bit leftmost; 1 white, 0 black
  ie8p = 2,      // 8-bit palette index
  ie8g = 3,      // 8-bit gray
  ie16g = 4,     // 16-bit little-endian gray
  ie24RGB = 5,   // blue, green, red bytes (TRGB)
  ie32f = 6,     // 32-bit float gray, 1.0 white
  ieCMYK = 7,    // c, m, y, k bytes, inverted: 255 means no ink (TCMYK)
  ie48RGB = 8,   // red, green, blue 16-bit words (TRGB48)
  ieCIELab = 9,  // L byte, a and b signed bytes (TCIELab)
  ie32RGB = 10,  // blue, green, red, alpha bytes (TRGBA)
};
constexpr int kPixelFormatCount = 11;

// A set of pixel formats, one bit per format ordinal.
using TIEPixelFormats = uint32_t;
constexpr TIEPixelFormats IEPixelFormatSet(TIEPixelFormat f) { return 1u << f; }

enum TIELocation : int32_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };
enum TIEBitmapOrigin : int32_t { ieboBOTTOMLEFT = 0, ieboTOPLEFT = 1 };
enum TIEMemoryAllocator : int32_t { iemaVCL = 0, iemaSystem = 1, iemaAuto = 2 };
enum TIEAlphaLocation : int32_t { iaAlphaChannel = 0, iaRGBA = 1 };
enum TIEDitherMethod : int32_t { ieOrdered = 0, ieThreshold = 1, ieDithering = 2 };
enum TIEHAlign : int32_t { iehLeft = 0, iehCenter = 1, iehRight = 2 };
enum TIEVAlign : int32_t { ievTop = 0, ievCenter = 1, ievBottom = 2 };

// Data access of file storage: whether a row handed out is read from the file
// first and written back when released.
using TIEDataAccess = uint8_t;
constexpr TIEDataAccess iedRead = 1;
constexpr TIEDataAccess iedWrite = 2;

#pragma pack(push, 1)
struct TRGB {
  uint8_t b, g, r;
  friend constexpr bool operator==(const TRGB&, const TRGB&) = default;
};
struct TRGBA {
  uint8_t b, g, r, a;
  friend constexpr bool operator==(const TRGBA&, const TRGBA&) = default;
};
struct TRGB48 {
  uint16_t r, g, b;
  friend constexpr bool operator==(const TRGB48&, const TRGB48&) = default;
};
struct TCMYK {
  uint8_t c, m, y, k;
  friend constexpr bool operator==(const TCMYK&, const TCMYK&) = default;
};
struct TCIELab {
  uint8_t l;
  int8_t a, b;
  friend constexpr bool operator==(const TCIELab&, const TCIELab&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4 && sizeof(TRGB48) == 6);
static_assert(sizeof(TCMYK) == 4 && sizeof(TCIELab) == 3);

constexpr TRGB CreateRGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// Bits per pixel and channel count of each format.
constexpr int IEBitsPerPixel(TIEPixelFormat f) {
  constexpr int bits[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  return (f >= 0 && f < kPixelFormatCount) ? bits[f] : 0;
}
constexpr int IEChannelCount(TIEPixelFormat f) {
  constexpr int channels[kPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  return (f >= 0 && f < kPixelFormatCount) ? channels[f] : 0;
}

// Identifier of a format as written in the code ("ie24RGB"), for tools and messages.
const char* IEPixelFormatName(TIEPixelFormat f);
