// The operations of TIEBitmap that may have to convert pixels between formats
// and so depend on CopyAndConvertFormat.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "bitmap/colorprofile.h"
#include "bitmap/filebuffer.h"
#include "bitmap/iebitmap.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/resample.h"
#include "bitmap/rowlease.h"
#include "bitmap/tbitmap.h"

using namespace iebitmap_detail;

void TIEBitmap::SetPixelFormat(TIEPixelFormat Value) {
  if (Value != ie32RGB && AlphaLocation() == iaRGBA) CopyRGBAToAlphaChannel();
  const TIEPixelFormat old = GetPixelFormat();
  if (Value == old) return;
  const int32_t w = GetWidth(), h = GetHeight();

  if (fLocation == ieTBitmap) {
    if (!TBitmapHolds(Value)) return;
    if (!fBitmap) {
      fBitmap = new (std::nothrow) TBitmap;
      if (!fBitmap) return;
      fEncapsulatedFromTBitmap = false;
      fHasBitmapGeneration = false;
    }
    const TIEPixelFormat target = Value == ie16g ? ie8g : Value;
    if (target == old) return;
    if (w == 0 || h == 0 || old == ieNull) {
      // No pixels: the TBitmap only takes the new depth.
      if (fBitmap->SetBitCount(TBitmapDepth(target))) {
        fRGBPalette.resize(256, TRGB{0, 0, 0});
        SetTBitmapTable(*fBitmap, target, fRGBPalette);
      }
      UpdateFromTBitmap();
      Changed();
      return;
    }
    // Converted through a bitmap of our own, then put back into the same
    // TBitmap object, which may be a caller's.
    TIEBitmap conv;
    conv.fLocation = ieFile;
    conv.fMinFileSize = fMinFileSize;
    conv.fPaletteUsed = fPaletteUsed;
    conv.fDefaultDitherMethod = fDefaultDitherMethod;
    conv.fBlackValue = fBlackValue;
    conv.fWhiteValue = fWhiteValue;
    if (!conv.DoAllocate(w, h, target, -1, 255)) return;
    conv.CopyAndConvertFormat(this);
    if (!fBitmap->Allocate(w, h, TBitmapDepth(target), fBitAlignment)) {
      FreeImage(true);
      Changed();
      return;
    }
    fRGBPalette = conv.fRGBPalette;
    SetTBitmapTable(*fBitmap, target, fRGBPalette);
    UpdateFromTBitmap();
    const int64_t bytes = std::min(fRowLen, conv.fRowLen);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(TIERowLease(*this, y, iedRead | iedWrite).Data(),
                  TIERowLease(conv, y, iedRead).Data(), static_cast<size_t>(bytes));
    fPaletteUsed = conv.fPaletteUsed;
    fAlphaChannel = std::move(conv.fAlphaChannel);
    fBlackValue = conv.fBlackValue;
    fWhiteValue = conv.fWhiteValue;
    fFull = false;
    Changed();
    return;
  }

  if (w == 0 || h == 0 || old == ieNull) {
    // Nothing to convert: the format is recorded, and storage obtained when
    // the size was waiting for a format.
    fPixelFormat = Value;
    DeriveGeometry();
    if (w > 0 && h > 0 && Value != ieNull) {
      ReleaseStorage(false);
      if (AllocateImage())
        fFullReallocate = false;
      else
        FreeImage(true);
    }
    Changed();
    return;
  }

  TIEBitmap temp;
  MoveImageTo(temp);
  fWidth = w;
  fHeight = h;
  fPixelFormat = Value;
  fPaletteUsed = temp.fPaletteUsed;
  if (Value == ieNull || !AllocateImage()) {
    FreeImage(true);
    Changed();
    return;
  }
  fFullReallocate = false;
  ConvertPixelsFrom(temp);
  fColorProfile = std::move(temp.fColorProfile);
  Changed();
}

void TIEBitmap::SetAlphaLocation(TIEAlphaLocation Value) {
  if (fIsAlpha) return;
  if (Value == iaAlphaChannel) {
    if (AlphaLocation() == iaRGBA) CopyRGBAToAlphaChannel();
    fAlphaLocation = iaAlphaChannel;
    return;
  }
  if (AlphaLocation() == iaRGBA) return;
  if (IsEmpty()) {
    if (fPixelFormat == ie32RGB) fAlphaLocation = iaRGBA;
    return;
  }
  if (GetPixelFormat() != ie32RGB) SetPixelFormat(ie32RGB);
  if (GetPixelFormat() != ie32RGB) return;
  CopyAlphaChannelToRGBA();
  Changed();
}

void TIEBitmap::CopyAlphaChannelToRGBA() {
  // With an alpha channel present its values become the fourth bytes, also when
  // they are all 255: the fourth bytes need not be opaque before. Without one
  // the fourth bytes already are the alpha.
  if (fAlphaChannel) {
    TIEBitmap& a = *fAlphaChannel;
    if (a.GetPixelFormat() != ie8g) a.SetPixelFormat(ie8g);
    const int32_t w = GetWidth(), h = GetHeight();
    const int32_t aw = std::min(w, a.Width()), ah = std::min(h, a.Height());
    for (int32_t y = 0; y < h; ++y) {
      const TIERowLease pixels(*this, y, iedRead | iedWrite);
      std::optional<TIERowLease> alpha;
      if (y < ah) alpha.emplace(a, y, iedRead);
      uint8_t* row = pixels.Data();
      const uint8_t* arow = alpha ? alpha->Data() : nullptr;
      for (int32_t x = 0; x < w; ++x) row[x * 4 + 3] = (arow && x < aw) ? arow[x] : 255;
    }
  }
  fAlphaLocation = iaRGBA;
}

void TIEBitmap::FitAlphaChannelToImage(bool AntiAlias) {
  TIEBitmap& a = *fAlphaChannel;
  const int32_t aw = a.Width(), ah = a.Height();
  auto fitted = NewAlphaChannel(GetWidth(), GetHeight(), aw == 0 || ah == 0);
  if (aw > 0 && ah > 0 && !fitted->IsEmpty()) {
    AccessScope sa(a, iedRead);
    AccessScope da(*fitted, iedWrite);
    // Anti-aliased edges come from the cubic area filter; without, nearest pixel.
    IEResampleEx(a, *fitted, nullptr, nullptr, AntiAlias ? rfBicubic : rfNone);
    fitted->ReleaseWorkingRow();
  }
  fAlphaChannel = std::move(fitted);
}

void TIEBitmap::SyncAlphaChannel(bool AntiAlias, bool ClearHiddenContent) {
  if (fIsAlpha) return;
  if (fAlphaChannel) {
    if (fAlphaChannel->GetPixelFormat() != ie8g) fAlphaChannel->SetPixelFormat(ie8g);
    if (!fAlphaChannel->IsSize(GetWidth(), GetHeight(), ie8g)) FitAlphaChannelToImage(AntiAlias);
    fAlphaChannel->SyncFull();
  } else if (!ClearHiddenContent) {
    AlphaChannel();
  }
}
