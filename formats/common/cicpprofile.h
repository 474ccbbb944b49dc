#pragma once
// Colour described by code points (ITU-T H.273: colour primaries and
// transfer characteristics, as HEIF's nclx box, AVIF and JPEG XL give them)
// turned into an ICC profile, so that the colour management of shown pictures
// treats such files like those that embed a profile.
#include <cstdint>
#include <vector>

// The chromaticities of the primaries and white point (CIE 1931 x, y).
struct TIECicpPrimaries {
  double RedX, RedY, GreenX, GreenY, BlueX, BlueY, WhiteX, WhiteY;
};

// An RGB profile for Primaries and the H.273 transfer characteristic Transfer.
// Empty when nothing needs saying (sRGB: BT.709 primaries with the sRGB
// curve), when the transfer has no ICC form here (PQ, HLG and the
// unspecified code 2 without known primaries), or when the primaries describe
// no colour space.
std::vector<uint8_t> IEProfileFromCicp(const TIECicpPrimaries& Primaries, int Transfer);
