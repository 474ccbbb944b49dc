// The alpha channel: a separate ie8g bitmap, or the fourth byte of ie32RGB
// pixels, and the moves between the two.
#include "bitmap/iebitmap.h"

#include <algorithm>
#include <cstring>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/rowlease.h"

using namespace iebitmap_detail;

// ---------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::AlphaChannel() {
  // Alpha channels do not nest: a mask has no mask of its own.
  if (fIsAlpha) return nullptr;
  // Alpha kept in the pixels is extracted first; otherwise the opaque channel created below would
  // hide it.
  if (AlphaLocation() == iaRGBA) CopyRGBAToAlphaChannel();
  if (!fAlphaChannel) fAlphaChannel = NewAlphaChannel(GetWidth(), GetHeight(), true);
  return fAlphaChannel.get();
}

void TIEBitmap::CopyRGBAToAlphaChannel() {
  fAlphaLocation = iaAlphaChannel;
  const int32_t w = GetWidth(), h = GetHeight();
  // An existing channel of the right size and format is reused. A new one is left unfilled, since
  // the loop writes every pixel.
  if (!fAlphaChannel || !fAlphaChannel->IsSize(w, h, ie8g))
    fAlphaChannel = NewAlphaChannel(w, h, false);
  TIEBitmap& a = *fAlphaChannel;
  if (a.IsEmpty()) return;
  bool full = true;
  for (int32_t y = 0; y < h; ++y) {
    TIERowLease s(*this, y, iedRead), d(a, y, iedWrite);
    const uint8_t* src = s.Data();
    uint8_t* dst = d.Data();
    for (int32_t x = 0; x < w; ++x) {
      dst[x] = src[x * 4 + 3];
      full = full && dst[x] == 255;
    }
  }
  // The loop has seen each alpha value, so the flag is exact without a SyncFull pass.
  a.fFull = full;
}

TIEAlphaLocation TIEBitmap::AlphaLocation() {
  // Only ie32RGB has a fourth byte for alpha, so asking in another format also resets a stale
  // iaRGBA.
  if (GetPixelFormat() != ie32RGB) fAlphaLocation = iaAlphaChannel;
  return fAlphaLocation;
}

bool TIEBitmap::HasAlphaChannel(bool Validate) {
  if (!fAlphaChannel) return false;
  // Validation reads the channel and drops it when every value is 255, since it then hides
  // nothing. Alpha held in ie32RGB pixels is not considered here.
  if (Validate && fAlphaChannel->SyncFull()) {
    fAlphaChannel.reset();
    return false;
  }
  return true;
}

void TIEBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  if (Merge && GetPixelFormat() == ie24RGB) {
    const TColor bgc = ColorToRGB(BackgroundColor);
    // Blue first, to match the byte order of ie24RGB pixels.
    const int bg[3] = {GetBValue(bgc), GetGValue(bgc), GetRValue(bgc)};
    TIEBitmap& a = *fAlphaChannel;
    // The mask may differ in size from the image; only the shared area is blended.
    const int32_t w = std::min(fWidth, a.Width()), h = std::min(fHeight, a.Height());
    for (int32_t y = 0; y < h; ++y) {
      TIERowLease alphaRow(a, y, iedRead), pixelRow(*this, y, iedRead | iedWrite);
      const uint8_t* arow = alphaRow.Data();
      uint8_t* row = pixelRow.Data();
      for (int32_t x = 0; x < w; ++x) {
        const int alpha1024 = arow[x] * 1024;
        for (int c = 0; c < 3; ++c) {
          // bg + floor((c - bg) * a / 256): the shift of a negative product
          // rounds toward minus infinity.
          const int v = row[x * 3 + c];
          // For v 200, background 255 and alpha 128, -55 * 131072 >> 18 is -28, giving 227. The
          // result stays between the two colours, so the cast cannot wrap.
          row[x * 3 + c] = static_cast<uint8_t>(bg[c] + (((v - bg[c]) * alpha1024) >> 18));
        }
      }
    }
  }
  fAlphaChannel.reset();
  Changed();
}

void TIEBitmap::ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value) {
  if (fIsAlpha) return;
  if (!Value) {
    RemoveAlphaChannel(false);
    return;
  }
  if (Value.get() == fAlphaChannel.get()) {
    (void)Value.release();
    return;
  }
  Value->fAlphaChannel.reset();
  Value->fIsAlpha = true;
  Value->fAlphaLocation = iaAlphaChannel;
  fAlphaChannel = std::move(Value);
  fAlphaLocation = iaAlphaChannel;
  Changed();
}

std::unique_ptr<TIEBitmap> TIEBitmap::DetachAlphaChannel(bool CreateIfNotExists) {
  if (fIsAlpha) return nullptr;
  // AlphaChannel performs the iaRGBA extraction itself, so only the other branch has to ask for
  // it.
  if (CreateIfNotExists)
    AlphaChannel();
  else if (AlphaLocation() == iaRGBA)
    CopyRGBAToAlphaChannel();
  std::unique_ptr<TIEBitmap> a = std::move(fAlphaChannel);
  if (a) {
    // Once detached it is an ordinary ie8g bitmap that may get an alpha channel of its own.
    a->fIsAlpha = false;
    Changed();
  }
  return a;
}

bool TIEBitmap::SyncFull() {
  fFull = true;
  if (IsEmpty()) return fFull;
  // Alignment 8 leaves out the padding, whose content is arbitrary: a mask 10 pixels wide is
  // compared over 10 bytes, not the 12 stored at 32-bit alignment. An empty bitmap has already
  // counted as full.
  const int64_t n = IEBitmapRowLen(fWidth, fBitCount, 8);
  for (int32_t y = 0; y < fHeight && fFull; ++y) {
    TIERowLease lease(*this, y, iedRead);
    const uint8_t* row = lease.Data();
    for (int64_t i = 0; i < n; ++i)
      if (row[i] != 255) {
        fFull = false;
        break;
      }
  }
  return fFull;
}
