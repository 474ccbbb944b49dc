#pragma once
// The JPEG reader: JFIF, EXIF and Adobe files, baseline and progressive,
// grayscale, YCbCr, RGB, CMYK and YCCK, into the pixel buffer, with the
// image parameters (size, resolution, colour space, saved markers, metadata,
// the embedded colour profile). The TIFF and DICOM readers reuse ReadJPEGImage
// for their JPEG-compressed data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/iotypes.h"

class TIEGenericJPEG;

// What the caller wants from ReadJPEGImage beyond the picture itself.
struct TIEJPEGReadOptions {
  // Codec to reuse, and handed back when KeepCodec (otherwise destroyed).
  bool KeepCodec = false;
  bool NativePixelFormat = false;  // ie8g for gray and ieCMYK for CMYK rather than ie24RGB
  int32_t MaxRows = -1;            // rows to decode; -1 for all
  bool ScanICC = true;             // look for an embedded colour profile first
  bool ApplyICC = true;
  bool InvertCMYK = false;  // the caller knows the CMYK samples are stored the other way round
  bool ReadMetadata = true;
  bool RawColor = false;  // YCbCr rows as stored (Y, Cb, Cr), not converted to RGB
  bool ParamsOnly = false;
  // A baseline picture of a megapixel and more decodes in bands on several
  // threads where the file allows; false: on the calling thread alone.
  bool InBands = true;
};

// Decodes the JPEG data at Stream's position (up to 149 bytes of leading
// garbage are skipped) into Bitmap and fills Params. TablesStream, when given
// and not Stream itself, holds a tables-only datastream read first (TIFF's
// JPEGTables). Returns the number of rows written. A bad file sets
// *Progress.Aborting with a reason; a file that ends early keeps the rows
// decoded and fails as truncated. The codec reads ahead: afterwards Stream's
// position lies somewhere past the image data.
int32_t ReadJPEGImage(TIEStream& Stream, TIEStream* TablesStream, TIEBitmap& Bitmap,
                      std::unique_ptr<TIEGenericJPEG>& Codec, const TIEJPEGReadOptions& Options,
                      TProgressRec& Progress, TIOParams& Params);
// The same over a block of memory, as TIFF strips and DICOM fragments come.
int32_t ReadJPEGImage(const uint8_t* Data, size_t Size, const uint8_t* Tables, size_t TablesSize,
                      TIEBitmap& Bitmap, std::unique_ptr<TIEGenericJPEG>& Codec,
                      const TIEJPEGReadOptions& Options, TProgressRec& Progress, TIOParams& Params);

// The position of the first 0xFF 0xD8 0xFF within 150 positions of Stream's
// position, or -1. The position is left unchanged.
int64_t FindJPEGStart(TIEStream& Stream);

// Assembles the colour profile carried in APP2 "ICC_PROFILE" segments into
// Params.InputICCProfile (left alone when there is none or a chunk is
// missing). The position is left unchanged.
void ReadJPEGICCProfile(TIEStream& Stream, TIOParams& Params);

// The load step's reader, as the loader table calls it: an optional 12-byte
// "JFIF" stream header, the picture, resolution, and the stream left after the
// JPEG data when that header gave its length.
void IELoadJPEG(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress);
