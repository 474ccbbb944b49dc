// Provisional storage: every location is process memory. File and TBitmap
// storage, fragments and the full alpha operations replace this.
#include "bitmap/iebitmap.h"

#include <cstdlib>
#include <cstring>

#include "bitmap/colorprofile.h"
#include "bitmap/filebuffer.h"
#include "common/exception.h"

int64_t IEBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  const int64_t bits = static_cast<int64_t>(Width) * BitsPerPixel;
  if (Alignment == 32) return ((bits + 31) >> 5) << 2;
  return ((bits + Alignment - 1) / Alignment) * (Alignment / 8);
}

const char* IEPixelFormatName(TIEPixelFormat f) {
  static const char* names[kPixelFormatCount] = {"ieNull", "ie1g",  "ie8p",    "ie8g",
                                                 "ie16g",  "ie24RGB", "ie32f", "ieCMYK",
                                                 "ie48RGB", "ieCIELab", "ie32RGB"};
  return (f >= 0 && f < kPixelFormatCount) ? names[f] : "ieNull";
}

void IEFreeLUT(int32_t*& Table) {
  delete[] Table;
  Table = nullptr;
}

TIEBitmap::TIEBitmap() : fMemMap(std::make_unique<TIEFileBuffer>()) {}

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                     double FillValue, int32_t Alpha)
    : TIEBitmap() {
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat, FillValue, Alpha);
  fModified = false;
}

TIEBitmap::~TIEBitmap() { FreeImage(true); }

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TIELocation ImageLocation) {
  auto a = std::make_unique<TIEBitmap>();
  a->fIsAlpha = true;
  a->fLocation = ImageLocation == ieTBitmap ? ieMemory : ImageLocation;
  a->Allocate(ImageWidth, ImageHeight, ie8g, 255, 255);
  return a;
}

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                         double FillValue, int32_t Alpha) {
  if (!(!fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight &&
        ImagePixelFormat == fPixelFormat && FillValue == -1 && Alpha == 255)) {
    FreeImage(true);
    if (ImageWidth <= 0 || ImageHeight <= 0 || ImagePixelFormat == ieNull) {
      Changed();
      return false;
    }
    fWidth = ImageWidth;
    fHeight = ImageHeight;
    fPixelFormat = ImagePixelFormat;
    fBitCount = IEBitsPerPixel(ImagePixelFormat);
    fChannelCount = IEChannelCount(ImagePixelFormat);
    fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
    if (ImagePixelFormat == ie8p) fRGBPalette.assign(256, TRGB{0, 0, 0});
    const int64_t size = fRowLen * fHeight;
    fRealMemory = std::malloc(static_cast<size_t>(size) + 128);
    if (!fRealMemory) {
      fWidth = fHeight = 0;
      fPixelFormat = ieNull;
      Changed();
      return false;
    }
    fMemory = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fRealMemory) + 63) &
                                         ~static_cast<uintptr_t>(63));
    fFull = false;
    fFullReallocate = false;
    if (FillValue == kIENoColorFill) {
      Fill(clWhite);
      AlphaChannel()->Fill(0);
    } else if (FillValue != -1) {
      Fill(FillValue);
    }
    if (Alpha < 255) AlphaChannel()->Fill(Alpha);
  }
  Changed();
  return true;
}

int32_t TIEBitmap::ChannelCount() { return fChannelCount; }
int32_t TIEBitmap::GetWidth() { return fWidth; }
int32_t TIEBitmap::GetHeight() { return fHeight; }
int32_t TIEBitmap::GetBitCount() { return fBitCount; }
int64_t TIEBitmap::GetRowLen() { return fRowLen; }
TIEPixelFormat TIEBitmap::GetPixelFormat() { return fPixelFormat; }

void TIEBitmap::FreeImage(bool FreeAlpha) {
  if (fRealMemory && !fEncapsulatedFromMemory) std::free(fRealMemory);
  fRealMemory = nullptr;
  fMemory = nullptr;
  fRGBPalette.clear();
  if (FreeAlpha) fAlphaChannel.reset();
  fWidth = fHeight = fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fPixelFormat = ieNull;
  fColorProfile.reset();
  fFullReallocate = true;
}

void TIEBitmap::Clear() { FreeImage(true); }

bool TIEBitmap::IsEmpty() { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }

uint8_t* TIEBitmap::GetScanline(int32_t Row) {
  if (fOrigin == ieboTOPLEFT) Row = fHeight - Row - 1;
  return fMemory + (fHeight - Row - 1) * fRowLen;
}

uint8_t* TIEBitmap::GetRow(int32_t Row) { return GetScanline(Row); }
void TIEBitmap::FreeRow(int32_t) {}
uint8_t* TIEBitmap::GetSegment(int32_t Row, int32_t Col, int32_t) {
  return GetScanline(Row) + static_cast<int64_t>(Col) * (fBitCount / 8);
}

TRGB TIEBitmap::GetPalette(int32_t Index) {
  if (Index < 0 || Index >= PaletteLength()) return TRGB{0, 0, 0};
  return fRGBPalette[Index];
}

void TIEBitmap::SetPalette(int32_t Index, TRGB Value) {
  if (Index < 0 || Index >= PaletteLength()) return;
  fRGBPalette[Index] = Value;
  Changed();
}

TIEBitmap* TIEBitmap::AlphaChannel() {
  if (!fAlphaChannel) fAlphaChannel = CreateAsAlphaChannel(fWidth, fHeight, fLocation);
  return fAlphaChannel.get();
}

bool TIEBitmap::HasAlphaChannel(bool) { return fAlphaChannel != nullptr; }

void TIEBitmap::RemoveAlphaChannel(bool, TColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  fAlphaChannel.reset();
  Changed();
}

void TIEBitmap::Fill(double Value) {
  const int32_t v = static_cast<int32_t>(Value);
  for (int32_t y = 0; y < fHeight; ++y) {
    uint8_t* row = GetScanline(y);
    switch (fPixelFormat) {
      case ie1g:
        std::memset(row, v ? 0xFF : 0, fRowLen);
        break;
      case ie8p:
      case ie8g:
        std::memset(row, v & 0xFF, fRowLen);
        break;
      case ie24RGB: {
        const TColor c = ColorToRGB(v);
        std::memset(row, 0, fRowLen);
        for (int32_t x = 0; x < fWidth; ++x) {
          row[x * 3] = GetBValue(c);
          row[x * 3 + 1] = GetGValue(c);
          row[x * 3 + 2] = GetRValue(c);
        }
        break;
      }
      default:
        std::memset(row, 0, fRowLen);
        break;
    }
  }
  fFull = (fPixelFormat == ie8g || fPixelFormat == ie8p) && (v & 0xFF) == 255;
  Changed();
}

void TIEBitmap::SetColorProfile(std::unique_ptr<TIEICC> Profile) { fColorProfile = std::move(Profile); }

void TIEBitmap::Changed() {
  fModified = true;
  if (OnChanged) OnChanged(this);
}

void TIEBitmap::SetModified(bool Value) {
  if (Value)
    Changed();
  else
    fModified = false;
}

void TIEBitmap::SetWidth(int32_t Value) {
  if (Value == fWidth) return;
  TIEPixelFormat pf = fPixelFormat;
  int32_t h = fHeight;
  fFullReallocate = true;
  Allocate(Value, h, pf);
}

void TIEBitmap::SetHeight(int32_t Value) {
  if (Value == fHeight) return;
  TIEPixelFormat pf = fPixelFormat;
  int32_t w = fWidth;
  fFullReallocate = true;
  Allocate(w, Value, pf);
}

TIEAlphaLocation TIEBitmap::AlphaLocation() {
  if (fPixelFormat != ie32RGB) fAlphaLocation = iaAlphaChannel;
  return fAlphaLocation;
}

void TIEBitmap::SetAlphaLocation(TIEAlphaLocation Value) {
  if (fIsAlpha) return;
  fAlphaLocation = (Value == iaRGBA && fPixelFormat == ie32RGB) ? iaRGBA : iaAlphaChannel;
}

bool TIEBitmap::SyncFull() {
  fFull = true;
  for (int32_t y = 0; y < fHeight && fFull; ++y) {
    const uint8_t* row = GetScanline(y);
    const int64_t n = IEBitmapRowLen(fWidth, fBitCount, 8);
    for (int64_t i = 0; i < n; ++i)
      if (row[i] != 255) {
        fFull = false;
        break;
      }
  }
  return fFull;
}

// Provisional: the location is recorded, the rows stay in process memory, so
// there is never a TBitmap to resynchronise with.
void TIEBitmap::SetLocation(TIELocation Value) { fLocation = Value; }

void TIEBitmap::UpdateFromTBitmap() {}

void TIEBitmap::SyncAlphaChannel(bool, bool ClearHiddenContent) {
  if (fIsAlpha) return;
  if (!fAlphaChannel) {
    if (!ClearHiddenContent) AlphaChannel();
    return;
  }
  TIEBitmap* old = fAlphaChannel.get();
  if (old->fWidth == fWidth && old->fHeight == fHeight) return;
  auto fresh = CreateAsAlphaChannel(fWidth, fHeight, fLocation);
  if (old->fWidth > 0 && old->fHeight > 0 && old->fPixelFormat == ie8g) {
    for (int32_t y = 0; y < fHeight; ++y) {
      const uint8_t* src = old->GetScanline(static_cast<int32_t>(int64_t(y) * old->fHeight / fHeight));
      uint8_t* dst = fresh->GetScanline(y);
      for (int32_t x = 0; x < fWidth; ++x) dst[x] = src[int64_t(x) * old->fWidth / fWidth];
    }
  }
  fAlphaChannel = std::move(fresh);
  fAlphaChannel->SyncFull();
}
