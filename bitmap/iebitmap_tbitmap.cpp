// TBitmap storage: the row table over a TBitmap's pixels, resynchronisation
// after outside changes, and copies from and to a TBitmap.
#include "bitmap/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/pixelstorage.h"
#include "bitmap/rowlease.h"
#include "bitmap/tbitmap.h"

using namespace iebitmap_detail;

namespace {

// Derives a TIEBitmap's format from a TBitmap's depth and colour table: an 8-bit bitmap whose
// entry i is (i, i, i) throughout counts as gray, otherwise as paletted unless it is an alpha
// bitmap. UpdateFromTBitmap compares that format, the size and the row alignment with the stored
// fields, and has RebuildScanlineCache collect new row pointers when they differ. The saved
// generation number tells outside changes from the class's own. The two copy methods move whole
// rows through TIERowLease, and carry the palette separately because it lives in the colour table.
bool IsGrayRamp(const TBitmap& b) {
  const TRGB* t = b.ColorTable();
  for (int32_t i = 0; i < b.ColorTableSize(); ++i)
    if (t[i].r != i || t[i].g != i || t[i].b != i) return false;
  return true;
}

TIEPixelFormat FormatOfTBitmap(const TBitmap& b, bool IsAlpha) {
  switch (b.BitCount()) {
    case 1:
      return ie1g;
    case 8:
      return (IsAlpha || IsGrayRamp(b)) ? ie8g : ie8p;
    case 32:
      return ie32RGB;
    default:
      return ie24RGB;
  }
}

}  // namespace

// Palettes are padded with black, or cut, to exactly 256 entries. Formats without a table leave b
// untouched.
void iebitmap_detail::SetTBitmapTable(TBitmap& b, TIEPixelFormat f,
                                      const std::vector<TRGB>& palette) {
  if (f == ie8p) {
    std::vector<TRGB> t(palette);
    t.resize(256, TRGB{0, 0, 0});
    b.SetColorTable(t.data(), 256);
  } else if (f == ie8g) {
    TRGB ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    b.SetColorTable(ramp, 256);
  } else if (f == ie1g) {
    const TRGB bw[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    b.SetColorTable(bw, 2);
  }
}

// ---------------------------------------------------------------------------
// TBitmap storage

bool TIEBitmap::RebuildScanlineCache() {
  bool ok = true;
  // Dropped before the new table is built, so a failed allocation leaves no storage instead of
  // stale row pointers.
  fStorage.reset();
  fMemory = nullptr;
  try {
    std::vector<uint8_t*> rows;
    if (fBitmap && fBitmap->Bits()) {
      rows.resize(static_cast<size_t>(fBitmap->Height()));
      for (int32_t r = 0; r < fBitmap->Height(); ++r) rows[r] = fBitmap->ScanLine(r);
    }
    fStorage = std::make_unique<TIETBitmapRows>(std::move(rows));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (fBitmap) {
    // Recorded even when the table could not be built; the return value alone reports that
    // failure.
    fBitmapGeneration = fBitmap->Generation();
    fHasBitmapGeneration = true;
  }
  return ok;
}

void TIEBitmap::PushPaletteToTBitmap() {
  if (fLocation == ieTBitmap && fBitmap && fPixelFormat == ie8p)
    SetTBitmapTable(*fBitmap, ie8p, fRGBPalette);
}

void TIEBitmap::UpdateFromTBitmap() {
  if (fLocation != ieTBitmap || !fBitmap) return;
  TBitmap& b = *fBitmap;
  // Unchanged from outside, the TBitmap's colour table is ours to set: palette
  // entries written through PaletteBuffer must survive a resync.
  const bool outsideChange = !fHasBitmapGeneration || b.Generation() != fBitmapGeneration;
  // Must precede FormatOfTBitmap, which reads this table: if the edited palette has become a gray
  // ramp, the format below turns out as ie8g.
  if (!outsideChange && fPixelFormat == ie8p && b.BitCount() == 8)
    SetTBitmapTable(b, ie8p, fRGBPalette);
  if (b.BitCount() == 0) b.SetBitCount(24);
  const bool hasPixels = b.BitCount() != 0;
  const int32_t w = hasPixels ? b.Width() : 0;
  const int32_t h = hasPixels ? b.Height() : 0;
  const TIEPixelFormat pf = FormatOfTBitmap(b, fIsAlpha);
  bool rebuild = false;
  if (w != fWidth || h != fHeight || pf != fPixelFormat || b.RowAlignment() != fBitAlignment) {
    fWidth = w;
    fHeight = h;
    fPixelFormat = pf;
    fBitAlignment = b.RowAlignment();
    DeriveGeometry();
    fAlphaLocation = iaAlphaChannel;
    if (fAlphaChannel && (fAlphaChannel->Width() != w || fAlphaChannel->Height() != h)) {
      // The old alpha describes other pixels: start opaque rather than with
      // whatever the new storage holds.
      fAlphaChannel->DoAllocate(w, h, ie8g, 255, 255);
    }
    // Same shape, but the pixels may have moved: a first row at another address means the stored
    // pointers are out of date.
    rebuild = true;
  } else if (!fStorage || fStorage->RowCount() != h ||
             (h > 0 && fStorage->Row(0, iedRead) != b.ScanLine(0))) {
    rebuild = true;
  }
  if (rebuild && !RebuildScanlineCache()) {
    // No row table, no rows: the bitmap reads as empty rather than handing
    // out pointers it does not have.
    fWidth = fHeight = 0;
    // With the size at zero, the next call finds a mismatch with a non-empty TBitmap and tries the
    // rebuild again.
    DeriveGeometry();
  }
  if (pf == ie8p) {
    fRGBPalette.assign(b.ColorTable(), b.ColorTable() + b.ColorTableSize());
    fRGBPalette.resize(256, TRGB{0, 0, 0});
  }
  // Read last, so that the table and depth set above are not taken for an outside change next
  // time.
  fBitmapGeneration = b.Generation();
  fHasBitmapGeneration = true;
}

bool TIEBitmap::CopyFromTBitmap(TBitmap* Source) {
  if (!Source || Source->Empty()) return false;
  // Source already holds these pixels, so a resync replaces the reallocation and copy.
  if (Source == fBitmap) {
    UpdateFromTBitmap();
    return true;
  }
  const TIEPixelFormat pf = FormatOfTBitmap(*Source, fIsAlpha);
  fFullReallocate = true;
  if (!DoAllocate(Source->Width(), Source->Height(), pf, -1, 255)) {
    Changed();
    return false;
  }
  const int64_t bytes = std::min(Source->Stride(), fRowLen);
  // A source stride of 15 against an fRowLen of 16 leaves one byte uncopied, so the row is read
  // first to keep it; with 16 against 15 the whole row is overwritten and needs no read.
  const TIEDataAccess write = bytes >= fRowLen ? iedWrite : (iedRead | iedWrite);
  for (int32_t y = 0; y < fHeight; ++y)
    std::memcpy(TIERowLease(*this, y, write).Data(), Source->ScanLine(y),
                static_cast<size_t>(bytes));
  if (pf == ie8p) {
    fRGBPalette.assign(Source->ColorTable(), Source->ColorTable() + Source->ColorTableSize());
    fRGBPalette.resize(256, TRGB{0, 0, 0});
    PushPaletteToTBitmap();
  }
  Changed();
  return true;
}

bool TIEBitmap::CopyToTBitmap(TBitmap* Dest) {
  if (!Dest) return false;
  const TIEPixelFormat pf = GetPixelFormat();
  if (Dest == fBitmap) return true;
  // An empty bitmap copies successfully by clearing Dest, whereas CopyFromTBitmap refuses an empty
  // Source.
  if (IsEmpty()) {
    Dest->Clear();
    return true;
  }
  // Checked before Allocate, so a refused format leaves Dest as it was.
  if (!TBitmapHolds(pf) || pf == ie16g) return false;
  if (!Dest->Allocate(fWidth, fHeight, TBitmapDepth(pf), fBitAlignment)) return false;
  SetTBitmapTable(*Dest, pf, fRGBPalette);
  const int64_t bytes = std::min(Dest->Stride(), fRowLen);
  for (int32_t y = 0; y < fHeight; ++y)
    std::memcpy(Dest->ScanLine(y), TIERowLease(*this, y, iedRead).Data(),
                static_cast<size_t>(bytes));
  return true;
}
