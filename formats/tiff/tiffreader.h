#pragma once
// The TIFF and BigTIFF reader: finds the wanted directory of the chain (or a
// SubIFD of it), reads its tags into the image parameters, and decodes its
// strips or tiles, chunky or planar, into the pixel buffer with an alpha
// mask and the embedded colour profile. Compressed chunks go through the
// decoders of formats/tiff/tiffcodecs.h; a scheme without one fails the load
// with a reason that names it.
#include <cstdint>
#include <memory>

#include "io/iotypes.h"

class TIEMask;

struct TIETIFFReadOptions {
  bool ParamsOnly = false;    // fill the parameters, decode nothing
  bool IgnoreAlpha = false;   // no mask even when the file has alpha
  bool TranslateBase = true;  // offsets relative to the stream's position (else to 0)
};

// Decodes the directory IOParams.TIFF_ImageIndex() of Stream (at its header)
// into Bitmap and fills IOParams, ImageCount included. Alpha comes back in
// AlphaMask (empty when the picture has none). A bad file sets
// *Progress.Aborting with a reason; rows decoded before the damage stay.
// Returns the number of directories in the main chain.
int32_t ReadTIFFStream(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                       TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask,
                       const TIETIFFReadOptions& Options = {});

// The load step's reader: the mask becomes the alpha channel, and the picture
// is turned when TIFF_EnableAdjustOrientation asks for it.
void IELoadTIFF(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
