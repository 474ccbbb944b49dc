// The resampling operations of TIEBitmap: the in-place resize and the
// stretched rectangle copy. The resamplers themselves are in resample.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/pixelrules.h"
#include "bitmap/resample.h"
#include "bitmap/rowlease.h"

using namespace iebitmap_detail;

namespace {

using iepixel::RoundSat;
using iepixel::TruncSat;

// Picks the result format of an ie1g source: the two projections stay ie1g, while other filters
// need grays and get ie24RGB.
bool IsProjection(TResampleFilter F) { return F == rfProjectBW || F == rfProjectWB; }

}  // namespace

// Builds the result in a separate bitmap and swaps it in with SwitchTo at the end, so an early
// return leaves the picture as it was.
void TIEBitmap::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
                         bool MaintainAspectRatio, bool ShrinkOnly) {
  if (IsEmpty()) return;
  const int64_t W = GetWidth(), H = GetHeight();
  // Zero keeps the old side and a negative size counts by its magnitude.
  const auto given = [](int64_t v, int64_t old) { return v == 0 ? old : std::llabs(v); };
  int64_t nw, nh;
  if (NewWidth == -1 && NewHeight != -1) {
    nh = given(NewHeight, H);
    // The missing side follows the given one in 64 bits, where two 32-bit factors cannot overflow,
    // and is rounded down: 640 x 480 asked for height 100 gives 640 * 100 / 480 = 133.
    nw = W * nh / H;
  } else if (NewHeight == -1 && NewWidth != -1) {
    nw = given(NewWidth, W);
    nh = H * nw / W;
  } else {
    nw = given(NewWidth, W);
    nh = given(NewHeight, H);
  }
  // A derived side can come out as 0, as when 1000 x 2 is asked for width 100 (2 * 100 / 1000),
  // and is raised to 1.
  nw = std::clamp<int64_t>(nw, 1, INT32_MAX);
  nh = std::clamp<int64_t>(nh, 1, INT32_MAX);
  // The asked size is a box to fit inside. Cross products compare the shapes without division: 400
  // x 200 in 100 x 100 gives 40000 > 20000, so the width rules and the height becomes 200 * 100 /
  // 400 = 50.
  if (MaintainAspectRatio && NewWidth > 0 && NewHeight > 0) {
    if (W * nh > H * nw)
      nh = std::max<int64_t>(1, RoundSat(static_cast<double>(H) * nw / W));
    else
      nw = std::max<int64_t>(1, RoundSat(static_cast<double>(W) * nh / H));
  }
  if (nw == W && nh == H) return;
  // Both sides must get smaller: 800 x 600 to 400 x 600 is refused.
  if (ShrinkOnly && !(nw < W && nh < H)) return;

  const TIEPixelFormat pf = GetPixelFormat();
  // RGBA pixels keep their alpha only through the area method, which takes the
  // fourth byte as a channel; every other filter would drop it, as the
  // renderer's filtered road also knows.
  if (pf == ie32RGB && fAlphaLocation == iaRGBA && FilterType != rfNone) FilterType = rfWICFant;
  TIEPixelFormat npf = pf;
  if (pf == ie1g && FilterType != rfNone) npf = IsProjection(FilterType) ? ie1g : ie24RGB;
  TIEBitmap nb;
  nb.fLocation = fLocation == ieTBitmap ? ieMemory : fLocation;
  nb.fMinFileSize = fMinFileSize;
  if (!nb.Allocate(static_cast<int32_t>(nw), static_cast<int32_t>(nh), npf) || nb.IsEmpty()) return;
  // Work rasters can outgrow both pictures (a tall narrow picture made short
  // and wide); when they cannot be had the picture stays as it was.
  try {
    AccessScope read(*this, iedRead);
    if (FilterType == rfNone) {
      IEResampleNearest(*this, nb);
      if (pf == ie8p) CopyPaletteTo(nb);
    } else if (pf == ie1g) {
      IEResample1BitEx(*this, nb, FilterType);
    } else {
      // Colour goes premultiplied by its alpha where there is one to weigh it.
      bool together = false;
      // With a plane that is not full, colour and alpha are resampled in one call. A false result
      // leaves nb.fAlphaChannel unset, which sends the alpha through the separate pass further
      // down.
      if (fAlphaChannel && !fIsAlpha && !fAlphaChannel->IsEmpty() && !fAlphaChannel->Full()) {
        TIEBitmap& a = *fAlphaChannel;
        auto na = NewAlphaChannel(nb.Width(), nb.Height(), false);
        AccessScope readAlpha(a, iedRead);
        together = !na->IsEmpty() && IEResampleWithAlpha(*this, a, nb, *na, nullptr, FilterType);
        a.ReleaseWorkingRow();
        if (together) {
          na->SetFull(false);
          nb.fAlphaChannel = std::move(na);
        }
      }
      if (!together) IEResampleEx(*this, nb, fAlphaChannel.get(), nullptr, FilterType);
    }
    ReleaseWorkingRow();
    if (!nb.fAlphaChannel && fAlphaChannel && !fIsAlpha && !fAlphaChannel->IsEmpty()) {
      TIEBitmap& a = *fAlphaChannel;
      auto na = NewAlphaChannel(nb.Width(), nb.Height(), false);
      if (!na->IsEmpty()) {
        AccessScope readAlpha(a, iedRead);
        if (a.GetPixelFormat() == ie8g)
          IEResampleEx(a, *na, nullptr, nullptr, FilterType);
        else
          IEResampleNearest(a, *na);
        na->SetFull(a.Full());
        a.ReleaseWorkingRow();
        nb.fAlphaChannel = std::move(na);
      }
    }
  } catch (const std::bad_alloc&) {
    ReleaseWorkingRow();
    return;
  }
  // Taken from the picture only now, when running out of memory can no longer abandon nb and lose
  // the profile with it.
  nb.fColorProfile = std::move(fColorProfile);
  const TIEAlphaLocation location = fAlphaLocation;
  nb.OnChanged = OnChanged;
  nb.SwitchTo(*this);
  // The resampler may have turned nb into ie24RGB, so the saved location is put back only if there
  // is still a fourth byte.
  if (GetPixelFormat() == ie32RGB) fAlphaLocation = location;
  Changed();
}

void TIEBitmap::Resample(double ScaleBy, TResampleFilter FilterType) {
  if (ScaleBy == 0 || IsEmpty()) return;
  const int64_t w = RoundSat(ScaleBy * GetWidth()), h = RoundSat(ScaleBy * GetHeight());
  Resample(static_cast<int32_t>(std::clamp<int64_t>(w, -INT32_MAX, INT32_MAX)),
           static_cast<int32_t>(std::clamp<int64_t>(h, -INT32_MAX, INT32_MAX)), FilterType);
}

void TIEBitmap::StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                              int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                              int32_t dySrc, TResampleFilter Filter, int32_t Transparency,
                              double Opacity) {
  if (!Dest || Dest == this || IsEmpty() || Dest->IsEmpty()) return;
  if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0) return;
  const TIEPixelFormat pf = GetPixelFormat();

  if (Filter != rfNone && !(dxSrc == dxDst && dySrc == dyDst)) {
    // Resample the rectangle to the destination size, then copy it 1:1.
    TIEBitmap part;
    part.AssignRect(this, TRect{xSrc, ySrc, xSrc + dxSrc, ySrc + dySrc});
    if (part.IsEmpty()) return;
    TIEBitmap sized;
    const TIEPixelFormat spf = pf == ie1g ? (IsProjection(Filter) ? ie1g : ie24RGB) : pf;
    if (!sized.Allocate(dxDst, dyDst, spf) || sized.IsEmpty()) return;
    try {
      // Colour goes premultiplied by its alpha where there is one to weigh it.
      bool together = false;
      TIEBitmap* pa = part.AlphaChannelOpt();
      if (pf != ie1g && pa && !pa->Full()) {
        TIEBitmap* sa = sized.AlphaChannel();
        together = sa && IEResampleWithAlpha(part, *pa, sized, *sa, nullptr, Filter);
        if (together) sa->SetFull(false);
      }
      if (!together) {
        if (pf == ie1g)
          IEResample1BitEx(part, sized, Filter);
        else
          IEResampleEx(part, sized, pa, nullptr, Filter);
        if (pa) {
          TIEBitmap* sa = sized.AlphaChannel();
          if (sa) IEResampleEx(*pa, *sa, nullptr, nullptr, Filter);
        }
      }
    } catch (const std::bad_alloc&) {
      return;  // Dest stays as it was
    }
    // The sizes now agree and the filter is rfNone, so this call goes to the direct copy and
    // recurses no further. Transparency and Opacity are applied there, once.
    sized.StretchRectTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, Transparency,
                        Opacity);
    return;
  }

  // Pixels are copied raw, so Dest must share the source's format; the second test gives up if the
  // change did not take.
  if (Dest->PixelFormat() != pf) Dest->SetPixelFormat(pf);
  if (Dest->PixelFormat() != pf) return;
  if (pf == ie8p) CopyPaletteTo(*Dest);
  // Steps have 14 fractional bits, 16384 being one source pixel. Stretching 100 to 300 gives 5461,
  // and offset 299 reads 299 * 5461 >> 14 = 99, the last pixel; truncating the step keeps the
  // index below dxSrc.
  const int64_t stepX = TruncSat(static_cast<double>(dxSrc) / dxDst * 16384);
  const int64_t stepY = TruncSat(static_cast<double>(dySrc) / dyDst * 16384);
  const int64_t W = GetWidth(), H = GetHeight(), DW = Dest->Width(), DH = Dest->Height();
  // The sum is made in 64 bits so that it cannot wrap. Sampling below still counts from xDst, so
  // with xDst = -10 the first visible column reads the pixel for offset 10.
  const int64_t x1 = std::max<int64_t>(xDst, 0), x2 = std::min<int64_t>(int64_t{xDst} + dxDst, DW);
  const int64_t y1 = std::max<int64_t>(yDst, 0), y2 = std::min<int64_t>(int64_t{yDst} + dyDst, DH);
  if (x1 >= x2 || y1 >= y2) return;
  TIEBitmap* sa = AlphaChannelOpt();
  TIEBitmap* da = Dest->AlphaChannel();
  const double t = std::clamp(Transparency, 0, 255);
  const int32_t bpp = GetBitCount();
  const size_t bytes = static_cast<size_t>(bpp / 8);
  std::vector<uint8_t> srow, arow;
  for (int64_t y = y1; y < y2; ++y) {
    const int64_t sy = ySrc + ((y - yDst) * stepY >> 14);
    if (sy < 0 || sy >= H) continue;
    // Copies: Dest may be this bitmap, or its alpha ours.
    {
      const TIERowLease s(*this, static_cast<int32_t>(sy), iedRead);
      srow.assign(s.Data(), s.Data() + (W * bpp + 7) / 8);
    }
    // The plane is indexed with the picture's own coordinates, so one of another size is ignored
    // and t is used alone.
    const bool srcAlpha = sa && sa->Height() == H && sa->Width() == W;
    if (srcAlpha) {
      const TIERowLease a(*sa, static_cast<int32_t>(sy), iedRead);
      arow.assign(a.Data(), a.Data() + W);
    }
    // Read access is needed too, since columns outside x1..x2 and neighbouring bits in a shared
    // byte must survive.
    const TIERowLease dest(*Dest, static_cast<int32_t>(y), iedRead | iedWrite);
    uint8_t* d = dest.Data();
    for (int64_t x = x1; x < x2; ++x) {
      const int64_t sx = xSrc + ((x - xDst) * stepX >> 14);
      if (sx < 0 || sx >= W) continue;
      if (bpp == 1) {
        // The leftmost pixel is the high bit: x = 10 is mask 0x20 of byte 1.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (srow[sx >> 3] & (0x80 >> (sx & 7)))
          d[x >> 3] |= bit;
        else
          d[x >> 3] &= static_cast<uint8_t>(~bit);
      } else {
        std::memcpy(d + x * bytes, srow.data() + sx * bytes, bytes);
      }
    }
    if (da) {
      const TIERowLease alphaDest(*da, static_cast<int32_t>(y), iedRead | iedWrite);
      uint8_t* ad = alphaDest.Data();
      for (int64_t x = x1; x < x2; ++x) {
        const int64_t sx = xSrc + ((x - xDst) * stepX >> 14);
        if (sx < 0 || sx >= W) continue;
        // Transparency caps the source alpha and Opacity scales the result: alpha 200 with
        // Transparency 128 and Opacity 0.5 stores 64.
        const double a = srcAlpha ? std::min<double>(arow[sx], t) : t;
        ad[x] = iepixel::ClampByte(TruncSat(a * Opacity));
      }
    }
  }
  if (da) da->SyncFull();
  Dest->Changed();
}
