// Caller-owned storage: a TBitmap or a block of memory the bitmap wraps
// without owning it.
#include "bitmap/iebitmap.h"

#include <new>

#include "bitmap/colorprofile.h"
#include "bitmap/pixelstorage.h"
#include "bitmap/tbitmap.h"

using namespace iebitmap_detail;

// Makes a caller's TBitmap or memory block the pixels of this bitmap, and hands out the TBitmap
// behind it. Both wrapping methods drop the old storage first, then take the geometry from the
// TBitmap or from the arguments. fEncapsulatedFromTBitmap records whose object it is: when set,
// ReleaseStorage unlinks or empties the TBitmap instead of deleting it.
void TIEBitmap::EncapsulateTBitmap(TBitmap* Obj, bool DoFreeImage) {
  if (!Obj) return;
  if (Obj == fBitmap && fLocation == ieTBitmap) {
    fEncapsulatedFromTBitmap = true;
    UpdateFromTBitmap();
    return;
  }
  if (DoFreeImage)
    FreeImage(true);
  else
    ReleaseStorage(false);
  fBitmap = Obj;
  fEncapsulatedFromTBitmap = true;
  fLocation = ieTBitmap;
  fOrigin = ieboBOTTOMLEFT;
  fWidth = fHeight = 0;
  fPixelFormat = ieNull;
  UpdateFromTBitmap();
  fFullReallocate = false;
  Changed();
}

void TIEBitmap::EncapsulateMemory(void* Mem, int32_t BmpWidth, int32_t BmpHeight,
                                  TIEPixelFormat BmpPixelFormat, bool DoFreeImage,
                                  TIEBitmapOrigin Origin) {
  if (DoFreeImage)
    FreeImage(true);
  else
    ReleaseStorage(false);
  fLocation = ieMemory;
  if (!Mem || BmpWidth <= 0 || BmpHeight <= 0 || BmpPixelFormat == ieNull) {
    fWidth = fHeight = 0;
    fPixelFormat = ieNull;
    DeriveGeometry();
    Changed();
    return;
  }
  fEncapsulatedFromMemory = true;
  fOrigin = Origin;
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fPixelFormat = BmpPixelFormat;
  DeriveGeometry();
  // Needs the row length that DeriveGeometry has just computed from width, format and alignment.
  fStorage = TIEBlockStorage::Wrap(static_cast<uint8_t*>(Mem), fRowLen, fHeight);
  fMemory = static_cast<uint8_t*>(Mem);
  // The block carries no colour table, so the palette starts with black entries.
  if (fPixelFormat == ie8p)
    fRGBPalette.resize(256, TRGB{0, 0, 0});
  else
    fRGBPalette.clear();
  fFullReallocate = false;
  Changed();
}

TBitmap* TIEBitmap::VclBitmap() {
  SetLocation(ieTBitmap);
  // SetLocation goes back to the old location when a TBitmap cannot be allocated.
  if (fLocation != ieTBitmap) return nullptr;
  if (!fBitmap) {
    fBitmap = new (std::nothrow) TBitmap;
    if (!fBitmap) return nullptr;
    fEncapsulatedFromTBitmap = false;
    fHasBitmapGeneration = false;
  }
  UpdateFromTBitmap();
  return fBitmap;
}
