#pragma once
// The readers of Windows icons and cursors: the directory, one entry chosen by
// the image index, bitmap entries with their AND mask or alpha bytes, and
// icon entries stored as PNG (handed to the PNG reader of the loader table).
#include <cstdint>
#include <memory>

#include "io/iotypes.h"

class TIEMask;

// Decodes entry IOParams.ICO_ImageIndex() of the icon file in Stream (or, with
// IOParams.IsResource, the single image without directory) into Bitmap and
// fills IOParams. Transparency comes back in AlphaMask (reused when given;
// empty when the image is opaque) unless IgnoreMask. Mode serves callers off
// the load path and changes nothing here. A file that begins with "BM" is
// read as a bitmap. A bad file sets *Progress.Aborting (and a reason).
void ReadICOImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, uint8_t Mode,
                  bool IgnoreMask, std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress,
                  bool ParamsOnly);

// The same for cursors (entry IOParams.CUR_ImageIndex()), with the hot spot;
// the mask is returned even when every pixel is opaque.
void ReadCURImage(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, bool IgnoreMask,
                  std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress, bool ParamsOnly);

// The load steps' readers for ioICO and ioCUR: the mask becomes the alpha channel.
void IELoadICO(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
void IELoadCUR(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
