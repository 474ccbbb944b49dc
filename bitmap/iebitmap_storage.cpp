// Storage of the pixels: allocation with its fallbacks, release, moving an
// image between bitmaps, and the changes of location, size and alignment that
// rebuild it.
#include "bitmap/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "bitmap/colorprofile.h"
#include "bitmap/filebuffer.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/iememory.h"
#include "bitmap/pixelstorage.h"
#include "bitmap/rowlease.h"
#include "bitmap/tbitmap.h"
#include "common/exception.h"
#include "common/platform.h"
#include "common/settings.h"
#include "common/checkedmath.h"

using namespace iebitmap_detail;

namespace {

// Row alignment has to be a positive multiple of 8: 32 passes, 0 and 12 do not.
bool ValidAlignment(int32_t a) { return a > 0 && a % 8 == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Storage

void TIEBitmap::ReleaseStorage(bool KeepEncapsulatedTBitmap) {
  fStorage.reset();
  // fMemory points at the base of the storage just reset, so it must go with it or it would
  // dangle.
  fMemory = nullptr;
  fEncapsulatedFromMemory = false;
  // The row order describes the storage just released.
  fOrigin = ieboBOTTOMLEFT;

  // A TBitmap of our own is deleted. A caller's one is never deleted here: it is either emptied
  // and kept linked, or unlinked with its contents untouched.
  if (fBitmap) {
    if (!fEncapsulatedFromTBitmap) {
      delete fBitmap;
      fBitmap = nullptr;
    } else if (KeepEncapsulatedTBitmap) {
      fBitmap->Clear();
    } else {
      fBitmap = nullptr;
      fEncapsulatedFromTBitmap = false;
    }
  }
  fHasBitmapGeneration = false;
}

int32_t TIEBitmap::FragmentsCount() const { return fStorage ? fStorage->FragmentCount() : 0; }
int32_t TIEBitmap::RowsPerFragment() const { return fStorage ? fStorage->RowsPerFragment() : 0; }

// Empties the bitmap but keeps its preferences and the link to a caller's TBitmap. With FreeAlpha
// false the alpha channel survives.
void TIEBitmap::FreeImage(bool FreeAlpha) {
  ReleaseStorage(true);
  fRGBPalette.clear();
  if (FreeAlpha) fAlphaChannel.reset();
  fWidth = fHeight = fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fPixelFormat = ieNull;
  fFull = false;
  fColorProfile.reset();
  // Turns off the shortcut in DoAllocate, so the next request obtains storage anew.
  fFullReallocate = true;
  // An encapsulated TBitmap stays linked but empty; the bitmap reads as ieNull
  // until that TBitmap changes again.
  if (fBitmap) {
    // The generation is read after ReleaseStorage has cleared the TBitmap, so that the clearing
    // itself does not pass for a later change.
    fBitmapGeneration = fBitmap->Generation();
    fHasBitmapGeneration = true;
  }
}

void TIEBitmap::Clear() {
  FreeImage(true);
  Changed();
}

bool TIEBitmap::AllocateTBitmapStorage() {
  if (!TBitmapHolds(fPixelFormat)) return false;
  // The format really changes here: a caller that asked for ie16g finds ie8g afterwards. The
  // geometry is derived again because the size check below needs the row length of the narrower
  // format.
  if (fPixelFormat == ie16g) {
    fPixelFormat = ie8g;
    DeriveGeometry();
  }
  int64_t size;
  if (!iesize::Mul(fRowLen, fHeight, size)) return false;
  const int64_t memory = platform::TotalPhysicalMemory();
  // An unknown total (0) does not forbid anything.
  if (memory > 0 && memory < size) return false;
  if (!fBitmap) {
    fBitmap = new (std::nothrow) TBitmap;
    if (!fBitmap) return false;
    fEncapsulatedFromTBitmap = false;
  }
  if (!fBitmap->Allocate(fWidth, fHeight, TBitmapDepth(fPixelFormat), fBitAlignment)) return false;
  SetTBitmapTable(*fBitmap, fPixelFormat, fRGBPalette);
  return RebuildScanlineCache();
}

// Obtains storage for the size, format and location already set in the fields. Both location and
// format may come out different from what was asked, so callers have to read them back. On failure
// the fields stay as they are, and the caller either frees the image or restores the old one.
bool TIEBitmap::AllocateImage() {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ieNull) return false;
  // Resizing keeps entries that are already there, which lets callers put the old palette in place
  // before they allocate.
  if (fPixelFormat == ie8p)
    fRGBPalette.resize(256, TRGB{0, 0, 0});
  else
    fRGBPalette.clear();
  DeriveGeometry();
  if (fLocation == ieTBitmap) {
    if (!AllocateTBitmapStorage()) return false;
    fFull = false;
    return true;
  }
  int64_t size;
  if (!iesize::Mul(fRowLen, fHeight, size)) return false;
  // Size decides between memory and file, whichever of the two was asked for. With fMinFileSize at
  // 1000000, 1000 rows of 1000 bytes stay in memory and one more row sends the image to a file.
  if (fLocation == ieFile && size <= fMinFileSize) fLocation = ieMemory;
  if (fLocation == ieMemory && size > fMinFileSize) fLocation = ieFile;

  // The old storage goes before the new one is requested, so both are not held at once. Pixels
  // still needed must have been moved out beforehand.
  fStorage.reset();
  fMemory = nullptr;
  bool fileTried = false;
  if (fLocation == ieFile) {
    fileTried = true;
    fStorage = TIEFileStorage::Allocate(fRowLen, fHeight);
    if (!fStorage) fLocation = ieMemory;
  }
  // Memory beyond the machine's physical memory would be granted by overcommit
  // and then cost the process when the pixels are written: disk is the place.
  const int64_t memory = platform::TotalPhysicalMemory();
  // A total of 0 or less means the amount is unknown and counts as fitting.
  const bool fitsInMemory = memory <= 0 || size <= memory;
  if (!fStorage && fitsInMemory) {
    auto block = TIEBlockStorage::Allocate(fRowLen, fHeight, fMemoryAllocator);
    if (block) {
      fMemory = block->Base();
      fStorage = std::move(block);
    }
  }
  // Reached when no single block could be had. The location remains ieMemory, but fMemory stays
  // null, so code that needs one contiguous block must not go by the location alone.
  if (!fStorage && fitsInMemory && IEGlobalSettings().AutoFragmentBitmap)
    fStorage = TIEFragmentStorage::Allocate(fRowLen, fHeight);
  // Disk as the last resort, skipped when a file has already been tried and refused above.
  if (!fStorage && IEGlobalSettings().AutoLocateOnDisk && !fileTried) {
    fStorage = TIEFileStorage::Allocate(fRowLen, fHeight);
    if (fStorage) fLocation = ieFile;
  }
  if (fStorage) fFull = false;
  return fStorage != nullptr;
}

// Does the work of Allocate without reporting a change. A FillValue of -1 leaves the new pixels
// unfilled. A width or height of 0 counts as failure and leaves the bitmap empty.
bool TIEBitmap::DoAllocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                           double FillValue, int32_t Alpha) {
  // An identical request without fill or alpha keeps the storage and also the pixels in it.
  if (!fFullReallocate && ImageWidth == GetWidth() && ImageHeight == GetHeight() &&
      ImagePixelFormat == GetPixelFormat() && FillValue == -1 && Alpha == 255)
    return true;
  if (fLocation == ieTBitmap && fBitmap) {
    // The TBitmap object is kept (a caller's one must be): only what describes
    // the old pixels goes.
    fAlphaChannel.reset();
    fRGBPalette.clear();
    fColorProfile.reset();
    fOrigin = ieboBOTTOMLEFT;
  } else {
    FreeImage(true);
  }
  // Set only now, because FreeImage above zeroes these fields.
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  if (ImageWidth < 0 || ImageHeight < 0 || !AllocateImage()) {
    FreeImage(true);
    return false;
  }
  fFullReallocate = false;
  // No colour means white pixels (1.0 in ie32f) under an alpha of 0. An Alpha below 255 is applied
  // afterwards and replaces that 0.
  if (FillValue == kIENoColorFill) {
    DoFill(fPixelFormat == ie32f ? 1.0 : static_cast<double>(clWhite));
    if (!fIsAlpha) AlphaChannel()->DoFill(0);
  } else if (FillValue != -1) {
    DoFill(FillValue);
  }
  if (Alpha < 255 && !fIsAlpha) AlphaChannel()->DoFill(Alpha);
  return true;
}

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                         double FillValue, int32_t Alpha) {
  const bool ok = DoAllocate(ImageWidth, ImageHeight, ImagePixelFormat, FillValue, Alpha);
  // Reported on failure too, since the previous image is gone by then.
  Changed();
  return ok;
}

// ---------------------------------------------------------------------------
// Moving images between bitmaps

void TIEBitmap::SwapImage(TIEBitmap& o) {
  using std::swap;
  // Only handles and descriptions change hands; no pixel is copied. Settings such as fMinFileSize
  // and the OnChanged handler stay with their object. A new field that describes the pixels has to
  // be added to this list.
  swap(fStorage, o.fStorage);
  swap(fRGBPalette, o.fRGBPalette);
  swap(fPaletteUsed, o.fPaletteUsed);
  swap(fAlphaChannel, o.fAlphaChannel);
  swap(fMemory, o.fMemory);
  swap(fBitmap, o.fBitmap);
  swap(fBitmapGeneration, o.fBitmapGeneration);
  swap(fHasBitmapGeneration, o.fHasBitmapGeneration);
  swap(fOrigin, o.fOrigin);
  swap(fWidth, o.fWidth);
  swap(fHeight, o.fHeight);
  swap(fBitCount, o.fBitCount);
  swap(fChannelCount, o.fChannelCount);
  swap(fRowLen, o.fRowLen);
  swap(fPixelFormat, o.fPixelFormat);
  swap(fLocation, o.fLocation);
  swap(fFull, o.fFull);
  swap(fEncapsulatedFromTBitmap, o.fEncapsulatedFromTBitmap);
  swap(fEncapsulatedFromMemory, o.fEncapsulatedFromMemory);
  swap(fColorProfile, o.fColorProfile);
  swap(fBitAlignment, o.fBitAlignment);
  swap(fMemoryAllocator, o.fMemoryAllocator);
  swap(fFullReallocate, o.fFullReallocate);
  swap(fAlphaLocation, o.fAlphaLocation);
}

// Target receives the image; this bitmap is left empty but keeps its storage
// preferences (location, alignment, allocator), which its next allocation uses.
void TIEBitmap::MoveImageTo(TIEBitmap& Target) {
  // Unlinks a caller's TBitmap from Target first. FreeImage alone would clear it and keep it
  // linked, and the swap would then hand it to this bitmap.
  Target.ReleaseStorage(false);
  Target.FreeImage(true);
  SwapImage(Target);
  fOrigin = ieboBOTTOMLEFT;
  fAlphaLocation = iaAlphaChannel;
  fFull = false;
  // The swap gave this bitmap the preferences of Target, so its own are copied back from there.
  fLocation = Target.fLocation;
  fBitAlignment = Target.fBitAlignment;
  fMemoryAllocator = Target.fMemoryAllocator;
  fFullReallocate = true;
}

void TIEBitmap::SwitchTo(TIEBitmap& Target) {
  if (&Target == this) return;
  MoveImageTo(Target);
  Target.OnChanged = OnChanged;
}

void TIEBitmap::Swap(TIEBitmap& Target) {
  if (&Target == this) return;
  SwapImage(Target);
  // Both exchanges are complete before either side is notified, so a handler sees final states.
  Changed();
  Target.Changed();
}

// ---------------------------------------------------------------------------
// Location, size and alignment changes

bool TIEBitmap::MoveBlockToTBitmap() {
  // Only one block of our own, in a format the TBitmap holds as it stands
  // (16-bit gray would have to be narrowed, which is a conversion anyway).
  auto* block = dynamic_cast<TIEBlockStorage*>(fStorage.get());
  // Returning false here leaves everything untouched, and SetLocation goes on to copy the pixels.
  // The bottom-left order is required because the address of the top row is worked out from it
  // below.
  if (!block || fEncapsulatedFromMemory || fOrigin != ieboBOTTOMLEFT || fHeight <= 0 ||
      !TBitmapHolds(fPixelFormat) || fPixelFormat == ie16g)
    return false;
  int64_t size;
  if (!iesize::Mul(fRowLen, fHeight, size)) return false;
  const int64_t memory = platform::TotalPhysicalMemory();
  if (memory > 0 && memory < size) return false;
  auto* bitmap = fBitmap ? fBitmap : new (std::nothrow) TBitmap;
  if (!bitmap) return false;
  // Rows lie bottom first, so the top row is the last in memory. With 3 rows of 8 bytes it starts
  // at base + 16, and the stride of -8 leads back down to the base.
  uint8_t* const top = block->Base() + (int64_t{fHeight} - 1) * fRowLen;
  void* const owned = block->ReleaseBlock();
  if (!owned || !bitmap->Adopt(owned, top, fWidth, fHeight, TBitmapDepth(fPixelFormat),
                               fBitAlignment, -fRowLen)) {
    // Nothing was taken: the storage frees its block as before.
    block->ReturnBlock(owned);
    if (bitmap != fBitmap) delete bitmap;
    return false;
  }
  // The TBitmap owns the block by now; this drops only the storage object that used to hold it.
  fStorage.reset();
  fMemory = nullptr;
  if (!fBitmap) {
    fBitmap = bitmap;
    fEncapsulatedFromTBitmap = false;
  }
  fLocation = ieTBitmap;
  SetTBitmapTable(*fBitmap, fPixelFormat, fRGBPalette);
  if (!RebuildScanlineCache()) {
    FreeImage(true);
    // Still true: the block has already been given away, so SetLocation has nothing left to copy.
    return true;
  }
  fFullReallocate = true;
  return true;
}

void TIEBitmap::SetLocation(TIELocation Value) {
  if (Value == fLocation) return;
  fFullReallocate = true;
  if (IsEmpty() || fPixelFormat == ieNull) {
    ReleaseStorage(false);
    fLocation = Value;
    DeriveGeometry();
    return;
  }
  // The usual way a decoded picture reaches the view's platform bitmap: it is
  // as large as pictures get, so it must not be copied on the way.
  if (Value == ieTBitmap && fLocation == ieMemory && MoveBlockToTBitmap()) return;
  TIEBitmap old;
  MoveImageTo(old);
  fLocation = Value;
  fWidth = old.fWidth;
  fHeight = old.fHeight;
  fPixelFormat = old.fPixelFormat;
  fRGBPalette = old.fRGBPalette;
  const bool ok = AllocateImage();
  // For example, a small image sent from memory to ieFile is put back to ieMemory by the size rule
  // in AllocateImage. The old storage is then taken back whole instead of being copied onto its
  // like.
  if (!ok || fLocation == old.fLocation) {
    // A fallback back to where the pixels already are, or no storage at all:
    // the pixels stay as they were.
    ReleaseStorage(false);
    old.MoveImageTo(*this);
    fLocation = old.fLocation;
    fFullReallocate = true;
    return;
  }
  // An ie16g image going to a TBitmap has become ie8g in AllocateImage, so the copy keeps the high
  // byte: 0x1234 turns into 0x12.
  CopyRectPixels(old, 0, 0, *this, 0, 0, fWidth, fHeight);
  fPaletteUsed = old.fPaletteUsed;
  PushPaletteToTBitmap();
  // MoveImageTo took everything that belongs to the image, so what AllocateImage does not rebuild
  // is brought back piece by piece.
  fAlphaChannel = std::move(old.fAlphaChannel);
  fAlphaLocation = old.fAlphaLocation;
  fFull = old.fFull;
  fColorProfile = std::move(old.fColorProfile);
  fFullReallocate = true;
}

// Rebuilds the storage with a new size or alignment and copies the part both layouts share,
// starting at row 0 and the left edge. Added rows and columns are not filled. On failure the image
// is either restored or, with KeepOnFailure false, lost.
bool TIEBitmap::ChangeLayout(int32_t NewWidth, int32_t NewHeight, int32_t NewAlignment,
                             bool KeepOnFailure) {
  TIEBitmap old;
  MoveImageTo(old);
  fWidth = NewWidth;
  fHeight = NewHeight;
  fPixelFormat = old.fPixelFormat;
  fBitAlignment = NewAlignment;
  fRGBPalette = old.fRGBPalette;
  fPaletteUsed = old.fPaletteUsed;
  if (!AllocateImage()) {
    if (KeepOnFailure) {
      ReleaseStorage(false);
      old.MoveImageTo(*this);
      fBitAlignment = old.fBitAlignment;
      return false;
    }
    FreeImage(true);
    return false;
  }
  fFullReallocate = false;
  const int32_t rows = std::min(fHeight, old.fHeight);
  const int64_t bytes = std::min(fRowLen, old.fRowLen);
  // Write access alone is enough only when the copy covers the whole row. If a row grows from 32
  // to 48 bytes, 32 are copied and the other 16 must keep what the storage holds.
  const TIEDataAccess write = bytes == fRowLen ? iedWrite : (iedRead | iedWrite);
  for (int32_t y = 0; y < rows; ++y) {
    TIERowLease s(old, y, iedRead), d(*this, y, write);
    std::memcpy(d.Data(), s.Data(), static_cast<size_t>(bytes));
  }
  fAlphaChannel = std::move(old.fAlphaChannel);
  fAlphaLocation = old.fAlphaLocation;
  fColorProfile = std::move(old.fColorProfile);
  fFull = false;
  return true;
}

void TIEBitmap::SetWidth(int32_t Value) {
  if (Value < 0) throw EIEException("Invalid size");
  if (Value == GetWidth()) return;
  // The alpha channel is resized on its own first, because ChangeLayout carries it over as it
  // stands.
  if (fAlphaChannel) fAlphaChannel->SetWidth(Value);
  if (fLocation == ieTBitmap && fBitmap) {
    PushPaletteToTBitmap();
    fBitmap->SetSize(Value, fBitmap->Height());
    UpdateFromTBitmap();
    fFull = false;
  } else if (fPixelFormat != ieNull && fHeight != 0) {
    // A Value of 0 makes the allocation fail, which leaves the bitmap fully empty: the height
    // becomes 0 and the format ieNull.
    ChangeLayout(Value, fHeight, fBitAlignment, false);
  } else {
    // Without a height or a format the width is only noted. Storage comes when SetHeight or
    // SetPixelFormat supplies what is lacking.
    fWidth = Value;
    DeriveGeometry();
  }
  Changed();
}

void TIEBitmap::SetHeight(int32_t Value) {
  if (Value < 0) throw EIEException("Invalid size");
  if (Value == GetHeight()) return;
  if (fAlphaChannel) fAlphaChannel->SetHeight(Value);
  if (fLocation == ieTBitmap && fBitmap) {
    PushPaletteToTBitmap();
    fBitmap->SetSize(fBitmap->Width(), Value);
    UpdateFromTBitmap();
    fFull = false;
  } else if (fPixelFormat != ieNull && fWidth != 0) {
    ChangeLayout(fWidth, Value, fBitAlignment, false);
  } else {
    fHeight = Value;
    DeriveGeometry();
  }
  Changed();
}

void TIEBitmap::SetBitAlignment(int32_t Value) {
  if (!ValidAlignment(Value) || Value == fBitAlignment) return;
  if (fLocation == ieTBitmap && fBitmap) {
    PushPaletteToTBitmap();
    if (fBitmap->SetRowAlignment(Value)) {
      UpdateFromTBitmap();
      Changed();
    }
    return;
  }
  if (IsEmpty() || fPixelFormat == ieNull || !fStorage) {
    fBitAlignment = Value;
    DeriveGeometry();
    return;
  }
  // The image is kept on failure, since a change of alignment is not worth losing the pixels for.
  if (ChangeLayout(fWidth, fHeight, Value, true)) Changed();
}

// Puts the old image at the given offset on a new canvas; negative offsets cut from the left or
// top. The old pixels are set aside, the canvas is allocated and filled, the overlap is copied
// back, and the alpha is rebuilt last.
void TIEBitmap::ResizeCanvas(int32_t NewWidth, int32_t NewHeight, int32_t OffsetX, int32_t OffsetY,
                             double BackgroundValue, int32_t FillAlpha) {
  const TIEPixelFormat pf = GetPixelFormat();
  if (pf == ieNull) return;
  // The no-colour background is a transparent one; the old area stays opaque.
  if (BackgroundValue == kIENoColorFill) FillAlpha = 0;
  TIEBitmap old;
  if (!TakeImageForRebuild(old)) return;
  std::unique_ptr<TIEBitmap> oldAlpha = std::move(old.fAlphaChannel);
  // A TBitmap image still reports its old size and format at this point. Without this, a pure
  // shift with no fill would take the shortcut in DoAllocate and leave old pixels in the uncovered
  // area.
  fFullReallocate = true;
  if (!DoAllocate(NewWidth, NewHeight, pf, BackgroundValue, 255)) {
    Changed();
    return;
  }
  if (pf == ie8p) {
    // Has to follow DoAllocate, which clears the palette.
    fRGBPalette = old.fRGBPalette;
    fRGBPalette.resize(256, TRGB{0, 0, 0});
    PushPaletteToTBitmap();
  }
  fPaletteUsed = old.fPaletteUsed;
  const bool rgba = old.fAlphaLocation == iaRGBA && pf == ie32RGB;
  // The background alpha goes into every fourth byte before the copy, which then brings the old
  // pixels back with their own alpha.
  if (rgba) {
    for (int32_t y = 0; y < fHeight; ++y) {
      TIERowLease lease(*this, y, iedRead | iedWrite);
      uint8_t* row = lease.Data();
      for (int32_t x = 0; x < fWidth; ++x) row[x * 4 + 3] = static_cast<uint8_t>(FillAlpha);
    }
    fAlphaLocation = iaRGBA;
  }
  // A negative offset skips source columns, a positive one moves the destination. An offset of -20
  // on a width of 100 gives sx = 20 and dx = 0, and at most 80 columns are copied.
  const int32_t sx = std::max(0, -OffsetX), sy = std::max(0, -OffsetY);
  const int32_t dx = std::max(0, OffsetX), dy = std::max(0, OffsetY);
  // Zero or negative when the old image falls wholly outside the new canvas: a width of 100 at
  // offset -120 gives -20.
  const int32_t cw = std::min(old.fWidth - sx, fWidth - dx);
  const int32_t ch = std::min(old.fHeight - sy, fHeight - dy);
  CopyRectPixels(old, sx, sy, *this, dx, dy, cw, ch);

  // A separate channel is made if there was one before, or if the background is not opaque and the
  // alpha does not live in the pixels.
  if (!fIsAlpha && (oldAlpha || (FillAlpha < 255 && !rgba))) {
    auto a = NewAlphaChannel(fWidth, fHeight, true);
    if (FillAlpha != 255) a->DoFill(FillAlpha);
    if (oldAlpha) {
      // The old channel may be smaller than the image, so its overlap is limited separately.
      // Pixels it does not cover keep FillAlpha.
      const int32_t aw = std::min({cw, oldAlpha->Width() - sx}),
                    ah = std::min({ch, oldAlpha->Height() - sy});
      CopyRectPixels(*oldAlpha, sx, sy, *a, dx, dy, aw, ah);
    } else if (cw > 0 && ch > 0) {
      // No channel before meant an opaque image. The corners are inclusive, hence the -1.
      a->FillRect(dx, dy, dx + cw - 1, dy + ch - 1, 255);
    }
    a->SyncFull();
    fAlphaChannel = std::move(a);
  }
  fColorProfile = std::move(old.fColorProfile);
  Changed();
}

// Hands the current image to Old so that this bitmap can be allocated anew. False means that the
// copy came out empty, and ResizeCanvas then stops before it has touched the image.
bool TIEBitmap::TakeImageForRebuild(TIEBitmap& Old) {
  if (fLocation != ieTBitmap || !fBitmap) {
    MoveImageTo(Old);
    return true;
  }
  // TBitmap storage is rebuilt in place (the TBitmap may be a caller's), so
  // its pixels are copied out rather than moved.
  Old.fLocation = ieFile;
  Old.fMinFileSize = fMinFileSize;
  Old.AssignInternal(this, true);
  return !Old.IsEmpty();
}

void TIEBitmap::Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue,
                       int32_t FillAlpha, TIEHAlign HorizAlign, TIEVAlign VertAlign) {
  if (NewWidth < 0 || NewHeight < 0) throw EIEException("Invalid size");
  const int32_t w = GetWidth(), h = GetHeight();
  const int64_t dw = int64_t{NewWidth} - w, dh = int64_t{NewHeight} - h;
  // Centring halves the difference, truncated towards zero. From 100 to 105 columns the offset is
  // 2, so 2 are added left and 3 right; from 100 to 60 it is -20.
  const int64_t x = HorizAlign == iehCenter ? dw / 2 : HorizAlign == iehRight ? dw : 0;
  const int64_t y = VertAlign == ievCenter ? dh / 2 : VertAlign == ievBottom ? dh : 0;
  if (dw == 0 && dh == 0) return;
  ResizeCanvas(NewWidth, NewHeight, static_cast<int32_t>(x), static_cast<int32_t>(y),
               BackgroundValue, FillAlpha);
}

// Margins may be negative to crop: a width of 100 with -10 left and 5 right becomes 95. The sums
// are made in 64 bits so that an overflow is caught by the range check.
void TIEBitmap::Resize(int32_t AddLeft, int32_t AddTop, int32_t AddRight, int32_t AddBottom,
                       double BackgroundValue, int32_t FillAlpha) {
  const int64_t nw = int64_t{GetWidth()} + AddLeft + AddRight;
  const int64_t nh = int64_t{GetHeight()} + AddTop + AddBottom;
  if (nw < 0 || nh < 0 || nw > std::numeric_limits<int32_t>::max() ||
      nh > std::numeric_limits<int32_t>::max())
    throw EIEException("Invalid size");
  // The margins are tested rather than the size: 10 left and -10 right keep the width but still
  // shift the image.
  if (AddLeft == 0 && AddTop == 0 && AddRight == 0 && AddBottom == 0) return;
  ResizeCanvas(static_cast<int32_t>(nw), static_cast<int32_t>(nh), AddLeft, AddTop, BackgroundValue,
               FillAlpha);
}
