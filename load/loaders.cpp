#include "load/loaders.h"

#include "formats/bmp/bmpreader.h"
#include "formats/dicom/dicomreader.h"
#include "formats/exr/exrreader.h"
#include "formats/gif/gifreader.h"
#include "formats/heif/heifreader.h"
#include "formats/hdr/hdrreader.h"
#include "formats/ico/icoreader.h"
#include "formats/jp2/jp2reader.h"
#include "formats/jxl/jxlreader.h"
#include "formats/jpeg/jpegreader.h"
#include "formats/pcx/pcxreader.h"
#include "formats/png/pngreader.h"
#include "formats/pnm/pnmreader.h"
#include "formats/pnm/wbmpreader.h"
#include "formats/psd/psdreader.h"
#include "formats/raw/rawreader.h"
#include "formats/svg/svgreader.h"
#include "formats/qoi/qoireader.h"
#include "formats/tga/tgareader.h"
#include "formats/tiff/tiffreader.h"
#include "formats/webp/webpreader.h"
#include "io/iemask.h"
#include "io/ioparams.h"

namespace {

constexpr const char* kNoReader = "no reader for this file type";

// The transparency mask of a 32-bit file becomes the picture's alpha channel.
void LoadBMP(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  std::unique_ptr<TIEMask> mask;
  // Says whether this file had transparency, not an earlier one.
  Params.BMP_HandleTransparency = false;
  ReadBMPImage(Stream, Bitmap, 0, false, mask, false, false, Progress, Params);
  if (mask && IECopyMaskToAlpha(*mask, Bitmap)) Params.BMP_HandleTransparency = true;
}

// One row per file type that the input component reads itself or knows it
// cannot read. Metafiles, PDF, raw pixel data, layer files, the platform
// imaging component, archives and video have no decoder on this system.
const TIELoader kLoaders[] = {
    {ioBMP, LoadBMP, nullptr},
    {ioTIFF, IELoadTIFF, nullptr},
    {ioGIF, IELoadGIF, nullptr},
    {ioJPEG, IELoadJPEG, nullptr},
    {ioPCX, IELoadPCX, nullptr},
    {ioDCX, IELoadDCX, nullptr},
    {ioICO, IELoadICO, nullptr},
    {ioCUR, IELoadCUR, nullptr},
    {ioPNG, IELoadPNG, nullptr},
    {ioTGA, IELoadTGA, nullptr},
    {ioPXM, IELoadPXM, nullptr},
    {ioWBMP, IELoadWBMP, nullptr},
    {ioPSD, IELoadPSD, nullptr},
    {ioDICOM, IELoadDICOM, nullptr},
    {ioQOI, IELoadQOI, nullptr},
    {ioJXL, IELoadJXL, nullptr},
    {ioIEV, nullptr, "Vector objects are unavailable", true},
    {ioALL, nullptr, "Vector objects are unavailable", true},
    {ioWMF, nullptr, kNoReader},
    {ioEMF, nullptr, kNoReader},
    {ioJP2, IELoadJPEG2000, nullptr},
    {ioJ2K, IELoadJPEG2000, nullptr},
    {ioPDF, nullptr, kNoReader},
    {8196, nullptr, kNoReader},
    {9222, nullptr, kNoReader},
    {ioRAW, IELoadRAW, nullptr},
    {ioBMPRAW, nullptr, kNoReader},
    {ioIEN, nullptr, kNoReader},
    {ioHDP, nullptr, kNoReader},
    {ioDDS, nullptr, kNoReader},
    {ioHEIF, IELoadHEIF, nullptr},
    {ioWIC, nullptr, kNoReader},
    {ioSVG, IELoadSVG, nullptr},
    {ioWEBP, IELoadWebP, nullptr},
    {ioZIP, nullptr, kNoReader},
    {ioAVI, nullptr, kNoReader},
    {ioHDR, IELoadHDR, nullptr},
    {ioEXR, IELoadEXR, nullptr},
};

}  // namespace

const TIELoader* IEFindLoader(TIOFileType Type) {
  for (const TIELoader& l : kLoaders)
    if (l.FileType == Type) return &l;
  return nullptr;
}
