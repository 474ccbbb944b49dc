#pragma once
// What a viewer does to a freshly decoded picture before it shows it: turn it
// upright and bring its colours to the display's.
//
// IEPrepareForDisplay is a plain function of the picture, the parameters its
// reader filled and the display profile, so it runs wherever the decode ran:
// on the window's thread or on a loading thread, between the reader and the
// moment the window swaps the picture in. Readers keep the stored pixels
// (their default); only a caller that asks gets them turned and converted.
//
// What readers record for it, and what a new reader must do:
// - Orientation: the parameters' EXIF_Orientation (the same field as
//   TIFF_Orientation), 1 to 8 as in EXIF. JPEG, TIFF, PNG (eXIf) and PSD (its
//   EXIF resource) fill it from the file. A reader whose container has
//   already turned the picture (HEIF's irot and imir, a JPEG XL or WebP
//   decoder that orients for itself) sets it to 1, so that the picture is
//   never turned twice. A reader that turns the picture at its caller's
//   request (EnableAdjustOrientation) sets it to 1 afterwards as well.
// - Colour: the file's embedded ICC profile goes into the parameters'
//   InputICCProfile (RGB, gray or CMYK), with Applied set when the reader
//   already converted the pixels through it. PNG's other colour chunks go
//   into PNG_ColorChunks and are used in the order PNG Third Edition gives:
//   cICP, then iCCP, then sRGB, then gAMA with cHRM. A picture that says
//   nothing is taken as sRGB.
// Afterwards EXIF_Orientation is 1 (as after a reader that turned the
// picture) and the parameters' DisplayColors is set; calling it again
// changes nothing. A CMYK picture comes out as ie24RGB.
#include <cstdint>
#include <span>
#include <vector>

class TIEBitmap;
class TIOParams;

struct TIEDisplaySteps {
  bool Orient = true;       // apply the stored orientation
  bool ColorManage = true;  // convert to the display profile
};

// DisplayProfile: the display's ICC profile; empty means sRGB.
void IEPrepareForDisplay(TIEBitmap& Picture, TIOParams& Params,
                         std::span<const uint8_t> DisplayProfile, TIEDisplaySteps Steps = {});

// The colours Params describe, as an ICC profile in the order above: empty
// for sRGB or when nothing usable is said.
std::vector<uint8_t> IEPictureColorProfile(const TIOParams& Params);
