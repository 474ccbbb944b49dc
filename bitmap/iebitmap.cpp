/*
 * Sets up bitmaps and their alpha channels, and answers questions about geometry, palette, profile
 * and modified state. The size and format getters and the palette methods first check whether an
 * attached TBitmap has changed, so cached fields are refreshed before they are read. Row length,
 * bit count and channel count are derived from width, format and alignment. Palette edits are
 * passed on to the TBitmap, and Changed marks the bitmap modified and notifies the listener.
 */
#include "bitmap/iebitmap.h"

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/pixelstorage.h"
#include "bitmap/tbitmap.h"
#include "common/platform.h"
#include "common/settings.h"
#include "common/checkedmath.h"

using namespace iebitmap_detail;

namespace {

constexpr int64_t kUnknownMemoryMinFileSize = 33554432;

// A setting of zero or more is taken as it stands; a negative one asks for a threshold derived
// from physical memory. With 16 GiB installed that gives about 14.5 GiB.
int64_t DefaultMinFileSize() {
  const int64_t setting = IEGlobalSettings().DefMinFileSize;
  if (setting >= 0) return setting;
  const int64_t memory = platform::TotalPhysicalMemory();
  if (memory <= 0) return kUnknownMemoryMinFileSize;
  return static_cast<int64_t>(static_cast<double>(memory) / 1.1);
}

}  // namespace

// Returns 0 when the length cannot be computed, which IsEmpty then reads as an empty bitmap. Ten
// pixels of 24 bits take 30 bytes, padded to 32 at 32-bit alignment.
int64_t IEBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  int64_t n;
  return iesize::RowBytes(Width, BitsPerPixel, Alignment, n) ? n : 0;
}

const char* IEPixelFormatName(TIEPixelFormat f) {
  static const char* names[kPixelFormatCount] = {"ieNull",  "ie1g",     "ie8p",   "ie8g",
                                                 "ie16g",   "ie24RGB",  "ie32f",  "ieCMYK",
                                                 "ie48RGB", "ieCIELab", "ie32RGB"};
  return (f >= 0 && f < kPixelFormatCount) ? names[f] : "ieNull";
}

// The pointer is taken by reference and nulled, so a second call on the same variable does
// nothing.
void IEFreeLUT(int32_t*& Table) {
  delete[] Table;
  Table = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

TIEBitmap::TIEBitmap() { fMinFileSize = DefaultMinFileSize(); }

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                     double FillValue, int32_t Alpha)
    : TIEBitmap() {
  // The result is dropped here, so a caller learns of a failed allocation through IsEmpty.
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat, FillValue, Alpha);
  fModified = false;
}

TIEBitmap::TIEBitmap(TIEBitmap* Image) : TIEBitmap() { Assign(Image); }

TIEBitmap::~TIEBitmap() {
  // A caller's TBitmap outlives its wrapper untouched.
  ReleaseStorage(false);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TIELocation ImageLocation) {
  auto a = std::make_unique<TIEBitmap>();
  a->fIsAlpha = true;
  a->fLocation = ImageLocation == ieTBitmap ? ieMemory : ImageLocation;
  a->DoAllocate(ImageWidth, ImageHeight, ie8g, 255, 255);
  return a;
}

// The channel inherits this bitmap's file threshold and allocator before allocating, since both
// must be in place when storage is chosen. Unfilled channels pass -1, meaning no fill.
std::unique_ptr<TIEBitmap> TIEBitmap::NewAlphaChannel(int32_t W, int32_t H, bool Filled) {
  auto a = std::make_unique<TIEBitmap>();
  a->fIsAlpha = true;
  a->fLocation = fLocation == ieTBitmap ? ieMemory : fLocation;
  a->fMinFileSize = fMinFileSize;
  a->fMemoryAllocator = fMemoryAllocator;
  a->DoAllocate(W, H, ie8g, Filled ? 255 : -1, 255);
  return a;
}

// ---------------------------------------------------------------------------
// Geometry

void TIEBitmap::SyncTBitmapIfChanged() {
  // Comparing generations keeps the getters cheap: the rebuild runs only when none was recorded or
  // the TBitmap has moved on.
  if (fLocation == ieTBitmap && fBitmap &&
      (!fHasBitmapGeneration || fBitmap->Generation() != fBitmapGeneration))
    UpdateFromTBitmap();
}

int32_t TIEBitmap::ChannelCount() {
  SyncTBitmapIfChanged();
  return fChannelCount;
}
int32_t TIEBitmap::GetWidth() {
  SyncTBitmapIfChanged();
  return fWidth;
}
int32_t TIEBitmap::GetHeight() {
  SyncTBitmapIfChanged();
  return fHeight;
}
int32_t TIEBitmap::GetBitCount() {
  SyncTBitmapIfChanged();
  return fBitCount;
}
int64_t TIEBitmap::GetRowLen() {
  SyncTBitmapIfChanged();
  return fRowLen;
}
TIEPixelFormat TIEBitmap::GetPixelFormat() {
  SyncTBitmapIfChanged();
  return fPixelFormat;
}

bool TIEBitmap::IsEmpty() {
  SyncTBitmapIfChanged();
  return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0;
}

// Must run again after any change of width, pixel format or alignment, or the row length no longer
// matches the pixels.
void TIEBitmap::DeriveGeometry() {
  fBitCount = IEBitsPerPixel(fPixelFormat);
  fChannelCount = IEChannelCount(fPixelFormat);
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
}

// ---------------------------------------------------------------------------
// Palette

TRGB TIEBitmap::GetPalette(int32_t Index) {
  SyncTBitmapIfChanged();
  // The bound is the current palette length, so with an empty palette every index gives black.
  if (Index < 0 || Index >= PaletteLength()) return TRGB{0, 0, 0};
  return fRGBPalette[Index];
}

void TIEBitmap::SetPalette(int32_t Index, TRGB Value) {
  SyncTBitmapIfChanged();
  if (Index < 0 || Index >= PaletteLength()) return;
  fRGBPalette[Index] = Value;
  if (fLocation == ieTBitmap && fBitmap && fPixelFormat == ie8p) fBitmap->SetColor(Index, Value);
  Changed();
}

// Both sides are synchronised first, because a late refresh could replace the palette being
// copied. Raises no change notice itself; CopyPaletteTo does that.
void TIEBitmap::CopyPaletteFrom(TIEBitmap& Source) {
  Source.SyncTBitmapIfChanged();
  SyncTBitmapIfChanged();
  if (Source.fRGBPalette.empty()) {
    // An ie8p image always keeps its 256 entries: indexes must stay valid.
    if (fPixelFormat != ie8p) fRGBPalette.clear();
    fPaletteUsed = 256;
  } else {
    fRGBPalette = Source.fRGBPalette;
    // Pads a shorter palette with black and cuts a longer one.
    if (fPixelFormat == ie8p) fRGBPalette.resize(256, TRGB{0, 0, 0});
    fPaletteUsed = Source.fPaletteUsed;
  }
  PushPaletteToTBitmap();
}

void TIEBitmap::CopyPaletteTo(TIEBitmap& Dest) {
  if (&Dest == this) return;
  Dest.CopyPaletteFrom(*this);
  Dest.Changed();
}

// An empty palette counts as null, just like one whose entries are all black.
bool TIEBitmap::IsPaletteNull() {
  SyncTBitmapIfChanged();
  for (const TRGB& c : fRGBPalette)
    if (c.r || c.g || c.b) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Profiles and change notification

void TIEBitmap::SetColorProfile(std::unique_ptr<TIEICC> Profile) {
  fColorProfile = std::move(Profile);
}

void TIEBitmap::Changed() {
  // Set before the callback, so a handler already sees Modified as true and may clear it.
  fModified = true;
  if (OnChanged) OnChanged(this);
}

// Setting true notifies the listener even if the flag was already set; setting false is silent.
void TIEBitmap::SetModified(bool Value) {
  if (Value)
    Changed();
  else
    fModified = false;
}
