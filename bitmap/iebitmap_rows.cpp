// Row and pixel access: where row Row of each storage is, and the file rows
// mapped for the callers.
#include "bitmap/iebitmap.h"

#include <cassert>
#include <cstring>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/pixelstorage.h"

// ---------------------------------------------------------------------------
// Row access

void TIEBitmap::ReleaseWorkingRow() {
  if (fStorage) fStorage->ReleaseLiveRow();
}

// Row 0 is the top row whatever the storage order. The storage counts from the other end for
// ieboTOPLEFT, hence the flip. The pointer is not held: in file storage, mapping another row may
// take its buffer away, and GetRow is the call for keeping one.
uint8_t* TIEBitmap::GetScanline(int32_t Row) {
  if (fLocation == ieTBitmap) {
    // Comes first because the TBitmap may have been changed from outside, and fHeight and fStorage
    // must describe its present state.
    SyncTBitmapIfChanged();
    if (fOrigin == ieboTOPLEFT) Row = fHeight - Row - 1;
    assert(fStorage && Row >= 0 && Row < fStorage->RowCount());
    return fStorage->Row(Row, fAccess);
  }
  assert(Row >= 0 && Row < fHeight);
  if (fOrigin == ieboTOPLEFT) Row = fHeight - Row - 1;
  // With height 3, row 0 of a bottom-left block is at offset 2 * fRowLen. For a top-left block Row
  // has already become 2, which gives offset 0.
  if (fMemory) return fMemory + (fHeight - Row - 1) * fRowLen;
  return fStorage->Row(Row, fAccess);
}

// Keeps the row mapped until FreeRow is called with the same Row. TBitmap and single-block storage
// need no hold, so they share the plain path.
uint8_t* TIEBitmap::GetRow(int32_t Row) {
  if (fLocation == ieTBitmap || fMemory) return GetScanline(Row);
  assert(Row >= 0 && Row < fHeight);
  return fStorage->Hold(fOrigin == ieboTOPLEFT ? fHeight - Row - 1 : Row, fAccess);
}

void TIEBitmap::FreeRow(int32_t Row) {
  // These are the cases in which GetRow took no hold.
  if (fLocation == ieTBitmap || fMemory || !fStorage) return;
  // Must flip the row exactly as GetRow does, or another row would be released.
  fStorage->Unhold(fOrigin == ieboTOPLEFT ? fHeight - Row - 1 : Row);
}

uint8_t* TIEBitmap::GetSegment(int32_t Row, int32_t Col, int32_t) {
  // Steps in whole bytes per pixel: column 10 of a 24-bit row is 30 bytes in.
  return GetScanline(Row) + static_cast<int64_t>(Col) * (GetBitCount() / 8);
}

// ---------------------------------------------------------------------------
// Per-pixel accessors

bool TIEBitmap::GetPixels_ie1g(int32_t x, int32_t y) {
  // The leftmost pixel is the top bit, so x = 10 reads byte 1 shifted right by 5.
  return (GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
}
void TIEBitmap::SetPixels_ie1g(int32_t x, int32_t y, bool Value) {
  uint8_t* p = GetScanline(y) + (x >> 3);
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  if (Value) {
    *p |= mask;
  } else {
    *p &= static_cast<uint8_t>(~mask);
    // One cleared pixel ends fullness, while setting one cannot establish it.
    fFull = false;
  }
}
uint8_t TIEBitmap::GetPixels_ie8(int32_t x, int32_t y) { return GetScanline(y)[x]; }
void TIEBitmap::SetPixels_ie8(int32_t x, int32_t y, uint8_t Value) {
  GetScanline(y)[x] = Value;
  if (Value != 255) fFull = false;
}

namespace {
// Copies bytes instead of casting the row pointer, so T needs no particular alignment. x is not
// checked and must lie inside the row.
template <typename T>
T LoadPixel(const uint8_t* row, int32_t x) {
  T v;
  std::memcpy(&v, row + static_cast<int64_t>(x) * sizeof(T), sizeof(T));
  return v;
}
template <typename T>
void StorePixel(uint8_t* row, int32_t x, const T& v) {
  std::memcpy(row + static_cast<int64_t>(x) * sizeof(T), &v, sizeof(T));
}
}  // namespace

uint16_t TIEBitmap::GetPixels_ie16g(int32_t x, int32_t y) {
  const uint8_t* p = GetScanline(y) + int64_t{x} * 2;
  // Built from single bytes, low one first, so the result does not depend on the machine's byte
  // order: 34 12 reads as 0x1234.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void TIEBitmap::SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value) {
  uint8_t* p = GetScanline(y) + int64_t{x} * 2;
  p[0] = static_cast<uint8_t>(Value);
  p[1] = static_cast<uint8_t>(Value >> 8);
}
TRGB TIEBitmap::GetPixels_ie24RGB(int32_t x, int32_t y) {
  return LoadPixel<TRGB>(GetScanline(y), x);
}
void TIEBitmap::SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value) {
  StorePixel(GetScanline(y), x, Value);
}
TRGBA TIEBitmap::GetPixels_ie32RGB(int32_t x, int32_t y) {
  return LoadPixel<TRGBA>(GetScanline(y), x);
}
void TIEBitmap::SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value) {
  StorePixel(GetScanline(y), x, Value);
}
float TIEBitmap::GetPixels_ie32f(int32_t x, int32_t y) {
  return LoadPixel<float>(GetScanline(y), x);
}
void TIEBitmap::SetPixels_ie32f(int32_t x, int32_t y, float Value) {
  StorePixel(GetScanline(y), x, Value);
}
TCMYK TIEBitmap::GetPixels_ieCMYK(int32_t x, int32_t y) {
  return LoadPixel<TCMYK>(GetScanline(y), x);
}
void TIEBitmap::SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value) {
  StorePixel(GetScanline(y), x, Value);
}
TCIELab TIEBitmap::GetPixels_ieCIELab(int32_t x, int32_t y) {
  return LoadPixel<TCIELab>(GetScanline(y), x);
}
void TIEBitmap::SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value) {
  StorePixel(GetScanline(y), x, Value);
}
TRGB48 TIEBitmap::GetPixels_ie48RGB(int32_t x, int32_t y) {
  return LoadPixel<TRGB48>(GetScanline(y), x);
}
void TIEBitmap::SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value) {
  StorePixel(GetScanline(y), x, Value);
}
// Points straight into the row and lasts no longer than the pointer GetScanline returns.
TRGB* TIEBitmap::GetPPixels_ie24RGB(int32_t x, int32_t y) {
  return reinterpret_cast<TRGB*>(GetScanline(y) + int64_t{x} * 3);
}
TRGBA* TIEBitmap::GetPPixels_ie32RGB(int32_t x, int32_t y) {
  return reinterpret_cast<TRGBA*>(GetScanline(y) + int64_t{x} * 4);
}
TRGB48* TIEBitmap::GetPPixels_ie48RGB(int32_t x, int32_t y) {
  return reinterpret_cast<TRGB48*>(GetScanline(y) + int64_t{x} * 6);
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
  // Fourth bytes take precedence over a separate channel, and with neither the pixel counts as
  // opaque. Reading never creates a channel.
  if (AlphaLocation() == iaRGBA) return GetScanline(y)[int64_t{x} * 4 + 3];
  if (fAlphaChannel) return fAlphaChannel->GetPixels_ie8(x, y);
  return 255;
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t v) {
  if (AlphaLocation() == iaRGBA) {
    GetScanline(y)[int64_t{x} * 4 + 3] = v;
    return;
  }
  // When the alpha is not in the pixels the channel is requested through AlphaChannel(), and the
  // value is dropped if that gives null.
  if (TIEBitmap* a = AlphaChannel()) a->SetPixels_ie8(x, y, v);
}
