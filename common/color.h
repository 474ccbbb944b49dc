#pragma once
// Colour values as the components pass them around: 0x00BBGGRR for plain colours,
// the high byte 0xFF for a system colour (its index in the low byte), and clNone
// (0x1FFFFFFF) for "no colour".
#include <cstdint>

using TColor = int32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBtnFace = clSystemColor | 15;

constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

// Resolves a system colour to its RGB value (see SetSystemButtonFaceColor); plain
// colours come back unchanged.
TColor ColorToRGB(TColor c);
