// Copying pixels between bitmaps and from caller memory.
#include "bitmap/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/filebuffer.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/pixelstorage.h"
#include "bitmap/rowlease.h"
#include "bitmap/tbitmap.h"

using namespace iebitmap_detail;

namespace {

// Moves pixel rows between bitmaps, or from a caller's buffer, through row leases. Assignments
// first rebuild the destination in the source's size and format, then fill it either by copying
// the backing file whole or by CopyRectPixels, the row loop shared by the copying methods;
// palette, profile and settings follow the pixels. CopyRectPixels does no clipping, so its callers
// must pass rectangles that lie inside both bitmaps. AssignInternal does not call Changed: the
// public methods do that once the bitmap is consistent, which lets the same code copy a nested
// alpha channel quietly.
void CopyBits(const uint8_t* src, int64_t sx, uint8_t* dst, int64_t dx, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const int64_t s = sx + i, d = dx + i;
    // The leftmost pixel is the top bit: pixel 10 is in byte 1 with mask 0x20. Working bit by bit
    // lets source and destination start at different bit offsets.
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (d & 7));
    if ((src[s >> 3] >> (7 - (s & 7))) & 1)
      dst[d >> 3] |= mask;
    else
      dst[d >> 3] &= static_cast<uint8_t>(~mask);
  }
}

}  // namespace

void iebitmap_detail::CopyRectPixels(TIEBitmap& src, int32_t sx, int32_t sy, TIEBitmap& dst,
                                     int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  const TIEPixelFormat sf = src.PixelFormat(), df = dst.PixelFormat();
  const bool narrow16 = sf == ie16g && df == ie8g;
  // Any other pair of formats returns with the destination untouched; nothing is converted here.
  if (sf != df && !narrow16) return;
  const int32_t bpp = src.BitCount();
  // Counts only the rectangle's own bytes, without row padding: 5 pixels of 24 bits give 15. The
  // byte copy below uses it; 1-bit rows go through CopyBits.
  const int64_t rowBytes = (int64_t{w} * bpp + 7) / 8;
  // Inside one bitmap a row is copied out first: in file storage the source
  // row's buffer goes when the destination row is mapped.
  std::vector<uint8_t> tmp;
  if (&src == &dst) {
    try {
      // A whole row is buffered, not just the rectangle, so that sx indexes the copy exactly as it
      // does the row.
      tmp.resize(static_cast<size_t>(src.RowLen()));
    } catch (const std::bad_alloc&) {
      // Nothing has been written yet, so the bitmap keeps its old pixels.
      return;
    }
  }
  // Rows copied whole (and not touched elsewhere) need not be read first.
  const bool wholeRows = &src != &dst && dx == 0 && w == dst.Width() && bpp % 8 == 0 && !narrow16;
  // Read access is needed when part of a row must survive, as with dx > 0, or with 1-bit pixels,
  // where CopyBits changes single bits inside existing bytes.
  const TIEDataAccess write = wholeRows ? iedWrite : (iedRead | iedWrite);
  // Bottom-up when moving down inside one bitmap, so no row is overwritten
  // before it is read.
  const bool backwards = &src == &dst && dy > sy;
  for (int32_t i = 0; i < h; ++i) {
    const int32_t r = backwards ? h - 1 - i : i;
    // Held in an optional so that the lease can be ended before the destination row is taken.
    std::optional<TIERowLease> source(std::in_place, src, sy + r, iedRead);
    const uint8_t* s = source->Data();
    if (&src == &dst) {
      std::memcpy(tmp.data(), s, tmp.size());
      s = tmp.data();
      source.reset();
    }
    TIERowLease dest(dst, dy + r, write);
    uint8_t* d = dest.Data();
    if (narrow16) {
      // 16-bit gray is stored low byte first, so the byte at offset 1 is the high one: 0x1234
      // becomes 0x12.
      for (int32_t x = 0; x < w; ++x) d[dx + x] = s[(sx + x) * 2 + 1];
    } else if (bpp == 1) {
      CopyBits(s, sx, d, dx, w);
    } else {
      const int64_t b = bpp / 8;
      std::memmove(d + dx * b, s + sx * b, static_cast<size_t>(rowBytes));
    }
  }
}

// ---------------------------------------------------------------------------
// Copying

void TIEBitmap::CopyExtrasFrom(const TIEBitmap& s) {
  fDefaultDitherMethod = s.fDefaultDitherMethod;
  fBlackValue = s.fBlackValue;
  fWhiteValue = s.fWhiteValue;
  std::copy(std::begin(s.fChannelOffset), std::end(s.fChannelOffset), fChannelOffset);
  fEnableChannelOffset = s.fEnableChannelOffset;
  fContrast = s.fContrast;
  fColorMap = s.fColorMap;
  // Each bitmap owns its profile, so it is cloned rather than shared; a source without one clears
  // ours.
  fColorProfile = s.fColorProfile ? std::make_unique<TIEICC>(*s.fColorProfile) : nullptr;
}

// Source must be neither null nor this bitmap; the callers check that. With WithAlpha false our
// own alpha channel survives, provided the new image has its size.
void TIEBitmap::AssignInternal(TIEBitmap* Source, bool WithAlpha) {
  // Assigning from our own alpha channel: keep it alive while it is read.
  std::unique_ptr<TIEBitmap> keepSource;
  if (Source == fAlphaChannel.get()) keepSource = std::move(fAlphaChannel);
  std::unique_ptr<TIEBitmap> keptAlpha;
  // Set aside now, because FreeImage(true) below would destroy it.
  if (!WithAlpha) keptAlpha = std::move(fAlphaChannel);

  fFullReallocate = true;
  const bool sourceEmpty = Source->IsEmpty();
  if (fLocation == ieTBitmap) {
    // An empty source leaves the pixels of a TBitmap location alone. AssignEx and AssignImage test
    // the same condition to skip Changed.
    if (sourceEmpty) {
      if (keptAlpha) fAlphaChannel = std::move(keptAlpha);
      return;
    }
  } else {
    FreeImage(true);
  }
  // AllocateImage derives the row length from these fields, so they must be set first. It may
  // still change the location, or turn ie16g into ie8g for a TBitmap.
  fWidth = Source->fWidth;
  fHeight = Source->fHeight;
  fPixelFormat = Source->fPixelFormat;
  fBitAlignment = Source->fBitAlignment;
  fOrigin = Source->fOrigin;
  bool ok = !sourceEmpty && AllocateImage();
  if (!ok) {
    FreeImage(true);
  } else {
    fFullReallocate = false;
    fAlphaLocation = Source->AlphaLocation();
    // The file is copied past the rows: the source's rows handed out are
    // written into it first, as they may carry changes.
    TIEFileBuffer* const file = fStorage ? fStorage->SyncedFile() : nullptr;
    // A raw file copy is right only when both files place every row at the same offset, hence the
    // equal row length, height and origin. Otherwise the rows are copied one by one.
    TIEFileBuffer* const sfile = file && fRowLen == Source->fRowLen && fHeight == Source->fHeight &&
                                         fOrigin == Source->fOrigin && Source->fStorage
                                     ? Source->fStorage->SyncedFile()
                                     : nullptr;
    if (sfile) {
      sfile->CopyFileTo(*file, fRowLen * fHeight);
    } else {
      CopyRectPixels(*Source, 0, 0, *this, 0, 0, fWidth, fHeight);
    }
    // Must follow the allocation, which resets fFull to false.
    fFull = Source->fFull;
    CopyPaletteFrom(*Source);
  }

  if (WithAlpha) {
    if (!fIsAlpha) {
      TIEBitmap* sa = Source->AlphaChannelOpt();
      if (ok && sa) {
        auto a = NewAlphaChannel(0, 0, false);
        // Passing false stops the recursion here: the alpha channel's own alpha is not copied.
        a->AssignInternal(sa, false);
        fAlphaChannel = std::move(a);
      } else {
        fAlphaChannel.reset();
      }
    }
  } else if (ok && keptAlpha && keptAlpha->Width() == fWidth && keptAlpha->Height() == fHeight) {
    // An alpha channel of another size is not put back and is destroyed on return.
    fAlphaChannel = std::move(keptAlpha);
  }
  CopyExtrasFrom(*Source);
}

void TIEBitmap::AssignEx(TIEBitmap* Source, bool /*AssignParams*/) {
  if (!Source || Source == this) return;
  const bool unchanged = fLocation == ieTBitmap && Source->IsEmpty();
  AssignInternal(Source, true);
  if (!unchanged) Changed();
}

// Unlike AssignEx, replaces only the image and leaves this bitmap's alpha channel in place if it
// still fits.
void TIEBitmap::AssignImage(TIEBitmap* Source) {
  if (!Source || Source == this) return;
  const bool unchanged = fLocation == ieTBitmap && Source->IsEmpty();
  AssignInternal(Source, false);
  if (!unchanged) Changed();
}

void TIEBitmap::AssignRect(TIEBitmap* Source, const TRect& SourceRect, bool /*AssignParams*/) {
  if (!Source) return;
  if (Source == this) {
    // Allocating the result would destroy the pixels being cropped, so they are read from a copy.
    // The copy shares fMinFileSize and so chooses between memory and file at the same size.
    TIEBitmap copy;
    copy.fLocation = fLocation == ieTBitmap ? ieMemory : fLocation;
    copy.fMinFileSize = fMinFileSize;
    copy.AssignInternal(this, true);
    AssignRect(&copy, SourceRect, false);
    return;
  }
  // Right and Bottom are exclusive. On a source 100 wide, a rectangle from -10 to 250 is cut to 0
  // to 100.
  const int32_t l = std::max(SourceRect.Left, 0), t = std::max(SourceRect.Top, 0);
  const int32_t r = std::min(SourceRect.Right, Source->Width());
  const int32_t b = std::min(SourceRect.Bottom, Source->Height());
  if (r <= l || b <= t) {
    FreeImage(true);
    Changed();
    return;
  }
  // Without this DoAllocate could return early when size and format already match, leaving the old
  // alpha channel and profile in place.
  fFullReallocate = true;
  if (!DoAllocate(r - l, b - t, Source->PixelFormat(), -1, 255)) {
    Changed();
    return;
  }
  CopyRectPixels(*Source, l, t, *this, 0, 0, r - l, b - t);
  CopyPaletteFrom(*Source);
  CopyExtrasFrom(*Source);
  fAlphaLocation = Source->AlphaLocation();
  if (TIEBitmap* sa = Source->AlphaChannelOpt(); sa && !fIsAlpha) {
    auto a = NewAlphaChannel(r - l, b - t, true);
    // The alpha channel may be smaller than the image. With l = 50 and an alpha width of 40 the
    // width is -10, which CopyRectPixels ignores.
    CopyRectPixels(*sa, l, t, *a, 0, 0, std::min(r, sa->Width()) - l,
                   std::min(b, sa->Height()) - t);
    a->SyncFull();
    fAlphaChannel = std::move(a);
  }
  Changed();
}

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                           int32_t RectWidth, int32_t RectHeight) {
  if (!Dest || Dest->PixelFormat() != PixelFormat()) return;
  // 64-bit values keep the negations and sums in clip from overflowing.
  int64_t sx = SrcX, sy = SrcY, dx = DstX, dy = DstY, w = RectWidth, h = RectHeight;
  // Clip against both bitmaps, moving both origins together.
  auto clip = [](int64_t& s, int64_t& d, int64_t& n, int64_t sLimit, int64_t dLimit) {
    // For s = -5, d = 2, n = 10 the shift is 5, giving s = 0, d = 7, n = 5; a dLimit of 10 then
    // cuts n to 3. A rectangle wholly outside ends with n <= 0.
    const int64_t shift = std::max({int64_t{0}, -s, -d});
    s += shift, d += shift, n -= shift;
    n = std::min({n, sLimit - s, dLimit - d});
  };
  clip(sx, dx, w, Width(), Dest->Width());
  clip(sy, dy, h, Height(), Dest->Height());
  if (w <= 0 || h <= 0) return;
  CopyRectPixels(*this, int32_t(sx), int32_t(sy), *Dest, int32_t(dx), int32_t(dy), int32_t(w),
                 int32_t(h));
  Dest->Changed();
}

void TIEBitmap::CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                               TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin,
                               int64_t SrcRowLen) {
  if (!SrcBuffer) return;
  if (!DoAllocate(SrcWidth, SrcHeight, SrcPixelFormat, -1, 255)) {
    // A failed allocation has emptied the bitmap, which is a change too.
    Changed();
    return;
  }
  const int32_t srcBits = IEBitsPerPixel(SrcPixelFormat);
  // Without a given row length, the caller's rows are taken to be padded to this bitmap's own
  // alignment.
  const int64_t srcRowLen =
      SrcRowLen > 0 ? SrcRowLen : IEBitmapRowLen(SrcWidth, srcBits, fBitAlignment);
  const bool narrow16 = SrcPixelFormat == ie16g && fPixelFormat == ie8g;
  // The smaller length keeps each copy inside both the caller's row and ours.
  const int64_t bytes = std::min(srcRowLen, narrow16 ? int64_t{SrcWidth} * 2 : fRowLen);
  const auto* src = static_cast<const uint8_t*>(SrcBuffer);
  const TIEDataAccess write = narrow16 || bytes >= fRowLen ? iedWrite : (iedRead | iedWrite);
  for (int32_t y = 0; y < fHeight; ++y) {
    // Row 0 here is the top one. A bottom-left source of height 3 has its top row last, so y = 0
    // reads row 2.
    const int64_t r = SrcOrigin == ieboBOTTOMLEFT ? fHeight - 1 - y : y;
    const uint8_t* s = src + r * srcRowLen;
    TIERowLease dest(*this, y, write);
    uint8_t* d = dest.Data();
    if (narrow16) {
      for (int32_t x = 0; x < fWidth && int64_t{x} * 2 + 1 < bytes; ++x) d[x] = s[x * 2 + 1];
    } else {
      std::memcpy(d, s, static_cast<size_t>(bytes));
    }
  }
  Changed();
}
