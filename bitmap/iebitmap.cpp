#include "bitmap/iebitmap.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "bitmap/colorprofile.h"
#include "bitmap/colorspace.h"
#include "bitmap/convert.h"
#include "bitmap/filebuffer.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/iememory.h"
#include "bitmap/tbitmap.h"
#include "common/exception.h"
#include "common/platform.h"
#include "common/settings.h"

using namespace iebitmap_detail;

namespace {

// Slack allocated around a memory block so that the pixels can start on a
// 64-byte boundary.
constexpr int64_t kMemorySlack = 128;
// Fragments smaller than this are not worth it: disk storage is tried instead.
constexpr int64_t kMinFragmentSize = 10485760;
constexpr int64_t kUnknownMemoryMinFileSize = 33554432;

int64_t DefaultMinFileSize() {
  const int64_t setting = IEGlobalSettings().DefMinFileSize;
  if (setting >= 0) return setting;
  const int64_t memory = platform::TotalPhysicalMemory();
  if (memory <= 0) return kUnknownMemoryMinFileSize;
  return static_cast<int64_t>(static_cast<double>(memory) / 1.1);
}

bool ValidAlignment(int32_t a) { return a > 0 && a % 8 == 0; }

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

namespace {

// Trunc of a fill value into 32 bits, saturating instead of overflowing.
int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The bytes of one pixel of Value in format f (formats of 8 bits and more),
// by the fill rules; returns the pixel size.
int PixelBytesForValue(TIEPixelFormat f, double Value, uint8_t* out) {
  const int32_t v = TruncToInt32(Value);
  switch (f) {
    case ie8p:
    case ie8g:
      out[0] = static_cast<uint8_t>(v);
      return 1;
    case ie16g:
      out[0] = static_cast<uint8_t>(v);
      out[1] = static_cast<uint8_t>(v >> 8);
      return 2;
    case ie32f: {
      const float fv = static_cast<float>(Value);
      std::memcpy(out, &fv, 4);
      return 4;
    }
    default:
      break;
  }
  const TColor c = ColorToRGB(v);
  const uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (f) {
    case ie24RGB:
      out[0] = b, out[1] = g, out[2] = r;
      return 3;
    case ie32RGB:
      out[0] = b, out[1] = g, out[2] = r;
      out[3] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 24);
      return 4;
    case ieCMYK: {
      const TCMYK k = IEConvertRGBToCMYK(CreateRGB(r, g, b));
      std::memcpy(out, &k, 4);
      return 4;
    }
    case ieCIELab: {
      const TCIELab l = IERGB2Lab(r, g, b);
      std::memcpy(out, &l, 3);
      return 3;
    }
    case ie48RGB: {
      const TRGB48 w{uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)};
      std::memcpy(out, &w, 6);
      return 6;
    }
    default:
      return 0;
  }
}

void CopyBits(const uint8_t* src, int64_t sx, uint8_t* dst, int64_t dx, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const int64_t s = sx + i, d = dx + i;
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
  if (sf != df && !narrow16) return;
  const int32_t bpp = src.BitCount();
  const int64_t rowBytes = (int64_t{w} * bpp + 7) / 8;
  // Inside one bitmap a row is copied out first: in file storage the source
  // row's buffer goes when the destination row is mapped.
  std::vector<uint8_t> tmp;
  if (&src == &dst) {
    try {
      tmp.resize(static_cast<size_t>(src.RowLen()));
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  AccessScope sa(src, iedRead);
  // Rows copied whole (and not touched elsewhere) need not be read first.
  const bool wholeRows = &src != &dst && dx == 0 && w == dst.Width() && bpp % 8 == 0 && !narrow16;
  AccessScope da(dst, &src == &dst ? (iedRead | iedWrite)
                      : wholeRows  ? iedWrite
                                   : (iedRead | iedWrite));
  // Bottom-up when moving down inside one bitmap, so no row is overwritten
  // before it is read.
  const bool backwards = &src == &dst && dy > sy;
  for (int32_t i = 0; i < h; ++i) {
    const int32_t r = backwards ? h - 1 - i : i;
    const uint8_t* s = src.GetScanline(sy + r);
    if (&src == &dst) {
      std::memcpy(tmp.data(), s, tmp.size());
      s = tmp.data();
    }
    uint8_t* d = dst.GetScanline(dy + r);
    if (narrow16) {
      for (int32_t x = 0; x < w; ++x) d[dx + x] = s[(sx + x) * 2 + 1];
    } else if (bpp == 1) {
      CopyBits(s, sx, d, dx, w);
    } else {
      const int64_t b = bpp / 8;
      std::memmove(d + dx * b, s + sx * b, static_cast<size_t>(rowBytes));
    }
  }
}

int64_t IEBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  if (Alignment <= 0) return 0;
  const int64_t bits = static_cast<int64_t>(Width) * BitsPerPixel;
  if (Alignment == 32) return ((bits + 31) >> 5) << 2;
  return ((bits + Alignment - 1) / Alignment) * (Alignment / 8);
}

const char* IEPixelFormatName(TIEPixelFormat f) {
  static const char* names[kPixelFormatCount] = {"ieNull",  "ie1g",     "ie8p",   "ie8g",
                                                 "ie16g",   "ie24RGB",  "ie32f",  "ieCMYK",
                                                 "ie48RGB", "ieCIELab", "ie32RGB"};
  return (f >= 0 && f < kPixelFormatCount) ? names[f] : "ieNull";
}

void IEFreeLUT(int32_t*& Table) {
  delete[] Table;
  Table = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

TIEBitmap::TIEBitmap() : fMemMap(std::make_unique<TIEFileBuffer>()) {
  fMinFileSize = DefaultMinFileSize();
}

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                     double FillValue, int32_t Alpha)
    : TIEBitmap() {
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

void TIEBitmap::DeriveGeometry() {
  fBitCount = IEBitsPerPixel(fPixelFormat);
  fChannelCount = IEChannelCount(fPixelFormat);
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
}

// ---------------------------------------------------------------------------
// Storage

void TIEBitmap::ReleaseStorage(bool KeepEncapsulatedTBitmap) {
  fWorkingMap = nullptr;
  fWorkingRow = -1;
  fScanlinesToUnMap.clear();
  fMemMap->DeAllocate();

  IEFreeBlock(fRealMemory);
  fRealMemory = nullptr;
  fMemory = nullptr;
  fMemorySize = 0;
  fEncapsulatedFromMemory = false;
  // The row order describes the storage just released.
  fOrigin = ieboBOTTOMLEFT;

  for (uint8_t* f : fFragments) IEFreeBlock(f);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;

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
  fBitmapScanlines.clear();
  fHasBitmapGeneration = false;
}

void TIEBitmap::FreeImage(bool FreeAlpha) {
  ReleaseStorage(true);
  fRGBPalette.clear();
  if (FreeAlpha) fAlphaChannel.reset();
  fWidth = fHeight = fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fPixelFormat = ieNull;
  fFull = false;
  fColorProfile.reset();
  fFullReallocate = true;
  // An encapsulated TBitmap stays linked but empty; the bitmap reads as ieNull
  // until that TBitmap changes again.
  if (fBitmap) {
    fBitmapGeneration = fBitmap->Generation();
    fHasBitmapGeneration = true;
  }
}

void TIEBitmap::Clear() {
  FreeImage(true);
  Changed();
}

bool TIEBitmap::AllocateMemoryBlock(int64_t Size) {
  if (Size > std::numeric_limits<int64_t>::max() - kMemorySlack) return false;
  void* block = IEAllocBlock(Size + kMemorySlack, fMemoryAllocator);
  if (!block) return false;
  fRealMemory = block;
  fMemorySize = Size;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  fMemory = reinterpret_cast<uint8_t*>((start + 63) & ~uintptr_t{63});
  // The slack is no pixel: let the sanitizer catch rows written past the ends.
  uint8_t* const base = static_cast<uint8_t*>(block);
  IEPoison(base, fMemory - base);
  IEPoison(fMemory + Size, base + Size + kMemorySlack - (fMemory + Size));
  return true;
}

bool TIEBitmap::AllocateFragments() {
  int64_t n = 4;
  while (true) {
    const int64_t rows = (fHeight + n - 1) / n;
    const int64_t size = IECheckedMul(fRowLen, rows);
    if (size < 0) return false;
    if (size < kMinFragmentSize && n > 4) return false;
    const int64_t count = (fHeight + rows - 1) / rows;
    std::vector<uint8_t*> blocks;
    try {
      blocks.reserve(static_cast<size_t>(count));
    } catch (const std::exception&) {
      return false;
    }
    bool ok = true;
    for (int64_t i = 0; i < count && ok; ++i) {
      void* b = IEAllocBlock(size, iemaSystem);
      if (b)
        blocks.push_back(static_cast<uint8_t*>(b));
      else
        ok = false;
    }
    if (ok) {
      fFragments = std::move(blocks);
      fFragmentsCount = static_cast<int32_t>(count);
      fRowsPerFragment = static_cast<int32_t>(rows);
      return true;
    }
    for (uint8_t* b : blocks) IEFreeBlock(b);
    n *= 2;
    if (n >= fHeight) return false;
  }
}

bool TIEBitmap::AllocateTBitmapStorage() {
  if (!TBitmapHolds(fPixelFormat)) return false;
  if (fPixelFormat == ie16g) {
    fPixelFormat = ie8g;
    DeriveGeometry();
  }
  const int64_t size = IECheckedMul(fRowLen, fHeight);
  if (size < 0) return false;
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

bool TIEBitmap::AllocateImage() {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ieNull) return false;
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
  const int64_t size = IECheckedMul(fRowLen, fHeight);
  if (size < 0) return false;
  if (fLocation == ieFile && size <= fMinFileSize) fLocation = ieMemory;
  if (fLocation == ieMemory && size > fMinFileSize) fLocation = ieFile;

  bool fileTried = false;
  bool ok = false;
  if (fLocation == ieFile) {
    fileTried = true;
    ok = fMemMap->AllocateFile(size, "IMG", true);
    if (!ok) fLocation = ieMemory;
  }
  // Memory beyond the machine's physical memory would be granted by overcommit
  // and then cost the process when the pixels are written: disk is the place.
  const int64_t memory = platform::TotalPhysicalMemory();
  const bool fitsInMemory = memory <= 0 || size <= memory;
  if (!ok && fitsInMemory) ok = AllocateMemoryBlock(size);
  if (!ok && fitsInMemory && IEGlobalSettings().AutoFragmentBitmap) ok = AllocateFragments();
  if (!ok && IEGlobalSettings().AutoLocateOnDisk && !fileTried) {
    ok = fMemMap->AllocateFile(size, "IMG", true);
    if (ok) fLocation = ieFile;
  }
  if (ok) fFull = false;
  return ok;
}

bool TIEBitmap::DoAllocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                           double FillValue, int32_t Alpha) {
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
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  if (ImageWidth < 0 || ImageHeight < 0 || !AllocateImage()) {
    FreeImage(true);
    return false;
  }
  fFullReallocate = false;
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
  Changed();
  return ok;
}

// ---------------------------------------------------------------------------
// Moving images between bitmaps

void TIEBitmap::SwapImage(TIEBitmap& o) {
  using std::swap;
  swap(fMemMap, o.fMemMap);
  swap(fWorkingMap, o.fWorkingMap);
  swap(fWorkingRow, o.fWorkingRow);
  swap(fWorkingAccess, o.fWorkingAccess);
  swap(fRGBPalette, o.fRGBPalette);
  swap(fPaletteUsed, o.fPaletteUsed);
  swap(fAlphaChannel, o.fAlphaChannel);
  swap(fMemory, o.fMemory);
  swap(fRealMemory, o.fRealMemory);
  swap(fMemorySize, o.fMemorySize);
  swap(fBitmap, o.fBitmap);
  swap(fBitmapScanlines, o.fBitmapScanlines);
  swap(fBitmapGeneration, o.fBitmapGeneration);
  swap(fHasBitmapGeneration, o.fHasBitmapGeneration);
  swap(fScanlinesToUnMap, o.fScanlinesToUnMap);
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
  swap(fFragmentsCount, o.fFragmentsCount);
  swap(fRowsPerFragment, o.fRowsPerFragment);
  swap(fFragments, o.fFragments);
  swap(fAlphaLocation, o.fAlphaLocation);
}

// Target receives the image; this bitmap is left empty but keeps its storage
// preferences (location, alignment, allocator), which its next allocation uses.
void TIEBitmap::MoveImageTo(TIEBitmap& Target) {
  Target.ReleaseStorage(false);
  Target.FreeImage(true);
  SwapImage(Target);
  fOrigin = ieboBOTTOMLEFT;
  fAlphaLocation = iaAlphaChannel;
  fFull = false;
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
  Changed();
  Target.Changed();
}

// ---------------------------------------------------------------------------
// TBitmap storage

bool TIEBitmap::RebuildScanlineCache() {
  bool ok = true;
  fBitmapScanlines.clear();
  if (fBitmap && fBitmap->Bits()) {
    try {
      fBitmapScanlines.resize(static_cast<size_t>(fBitmap->Height()));
      for (int32_t r = 0; r < fBitmap->Height(); ++r) fBitmapScanlines[r] = fBitmap->ScanLine(r);
    } catch (const std::bad_alloc&) {
      std::vector<uint8_t*>().swap(fBitmapScanlines);
      ok = false;
    }
  }
  if (fBitmap) {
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
    rebuild = true;
  } else if (fBitmapScanlines.size() != static_cast<size_t>(h) ||
             (h > 0 && fBitmapScanlines[0] != b.ScanLine(0))) {
    rebuild = true;
  }
  if (rebuild && !RebuildScanlineCache()) {
    // No row table, no rows: the bitmap reads as empty rather than handing
    // out pointers it does not have.
    fWidth = fHeight = 0;
    DeriveGeometry();
  }
  if (pf == ie8p) {
    fRGBPalette.assign(b.ColorTable(), b.ColorTable() + b.ColorTableSize());
    fRGBPalette.resize(256, TRGB{0, 0, 0});
  }
  fBitmapGeneration = b.Generation();
  fHasBitmapGeneration = true;
}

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
  fMemory = static_cast<uint8_t*>(Mem);
  fEncapsulatedFromMemory = true;
  fOrigin = Origin;
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fPixelFormat = BmpPixelFormat;
  DeriveGeometry();
  if (fPixelFormat == ie8p)
    fRGBPalette.resize(256, TRGB{0, 0, 0});
  else
    fRGBPalette.clear();
  fFullReallocate = false;
  Changed();
}

TBitmap* TIEBitmap::VclBitmap() {
  SetLocation(ieTBitmap);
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

// ---------------------------------------------------------------------------
// Location, size and alignment changes

void TIEBitmap::SetLocation(TIELocation Value) {
  if (Value == fLocation) return;
  fFullReallocate = true;
  if (IsEmpty() || fPixelFormat == ieNull) {
    ReleaseStorage(false);
    fLocation = Value;
    DeriveGeometry();
    return;
  }
  TIEBitmap old;
  MoveImageTo(old);
  fLocation = Value;
  fWidth = old.fWidth;
  fHeight = old.fHeight;
  fPixelFormat = old.fPixelFormat;
  fRGBPalette = old.fRGBPalette;
  const bool ok = AllocateImage();
  if (!ok || fLocation == old.fLocation) {
    // A fallback back to where the pixels already are, or no storage at all:
    // the pixels stay as they were.
    ReleaseStorage(false);
    old.MoveImageTo(*this);
    fLocation = old.fLocation;
    fFullReallocate = true;
    return;
  }
  CopyRectPixels(old, 0, 0, *this, 0, 0, fWidth, fHeight);
  fPaletteUsed = old.fPaletteUsed;
  PushPaletteToTBitmap();
  fAlphaChannel = std::move(old.fAlphaChannel);
  fAlphaLocation = old.fAlphaLocation;
  fFull = old.fFull;
  fColorProfile = std::move(old.fColorProfile);
  fFullReallocate = true;
}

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
  {
    AccessScope sa(old, iedRead);
    AccessScope da(*this, bytes == fRowLen ? iedWrite : (iedRead | iedWrite));
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(GetScanline(y), old.GetScanline(y), static_cast<size_t>(bytes));
  }
  ReleaseWorkingRow();
  fAlphaChannel = std::move(old.fAlphaChannel);
  fAlphaLocation = old.fAlphaLocation;
  fColorProfile = std::move(old.fColorProfile);
  fFull = false;
  return true;
}

void TIEBitmap::SetWidth(int32_t Value) {
  if (Value < 0) throw EIEException("Invalid size");
  if (Value == GetWidth()) return;
  if (fAlphaChannel) fAlphaChannel->SetWidth(Value);
  if (fLocation == ieTBitmap && fBitmap) {
    PushPaletteToTBitmap();
    fBitmap->SetSize(Value, fBitmap->Height());
    UpdateFromTBitmap();
    fFull = false;
  } else if (fPixelFormat != ieNull && fHeight != 0) {
    ChangeLayout(Value, fHeight, fBitAlignment, false);
  } else {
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
  if (IsEmpty() || fPixelFormat == ieNull ||
      (!fMemory && fFragments.empty() && !fMemMap->IsAllocated())) {
    fBitAlignment = Value;
    DeriveGeometry();
    return;
  }
  if (ChangeLayout(fWidth, fHeight, Value, true)) Changed();
}

void TIEBitmap::ResizeCanvas(int32_t NewWidth, int32_t NewHeight, int32_t OffsetX, int32_t OffsetY,
                             double BackgroundValue, int32_t FillAlpha) {
  const TIEPixelFormat pf = GetPixelFormat();
  if (pf == ieNull) return;
  // The no-colour background is a transparent one; the old area stays opaque.
  if (BackgroundValue == kIENoColorFill) FillAlpha = 0;
  TIEBitmap old;
  if (!TakeImageForRebuild(old)) return;
  std::unique_ptr<TIEBitmap> oldAlpha = std::move(old.fAlphaChannel);
  fFullReallocate = true;
  if (!DoAllocate(NewWidth, NewHeight, pf, BackgroundValue, 255)) {
    Changed();
    return;
  }
  if (pf == ie8p) {
    fRGBPalette = old.fRGBPalette;
    fRGBPalette.resize(256, TRGB{0, 0, 0});
    PushPaletteToTBitmap();
  }
  fPaletteUsed = old.fPaletteUsed;
  const bool rgba = old.fAlphaLocation == iaRGBA && pf == ie32RGB;
  if (rgba) {
    AccessScope a(*this, iedRead | iedWrite);
    for (int32_t y = 0; y < fHeight; ++y) {
      uint8_t* row = GetScanline(y);
      for (int32_t x = 0; x < fWidth; ++x) row[x * 4 + 3] = static_cast<uint8_t>(FillAlpha);
    }
    fAlphaLocation = iaRGBA;
  }
  const int32_t sx = std::max(0, -OffsetX), sy = std::max(0, -OffsetY);
  const int32_t dx = std::max(0, OffsetX), dy = std::max(0, OffsetY);
  const int32_t cw = std::min(old.fWidth - sx, fWidth - dx);
  const int32_t ch = std::min(old.fHeight - sy, fHeight - dy);
  CopyRectPixels(old, sx, sy, *this, dx, dy, cw, ch);
  ReleaseWorkingRow();

  if (!fIsAlpha && (oldAlpha || (FillAlpha < 255 && !rgba))) {
    auto a = NewAlphaChannel(fWidth, fHeight, true);
    if (FillAlpha != 255) a->DoFill(FillAlpha);
    if (oldAlpha) {
      const int32_t aw = std::min({cw, oldAlpha->Width() - sx}),
                    ah = std::min({ch, oldAlpha->Height() - sy});
      CopyRectPixels(*oldAlpha, sx, sy, *a, dx, dy, aw, ah);
    } else if (cw > 0 && ch > 0) {
      a->FillRect(dx, dy, dx + cw - 1, dy + ch - 1, 255);
    }
    a->ReleaseWorkingRow();
    a->SyncFull();
    fAlphaChannel = std::move(a);
  }
  fColorProfile = std::move(old.fColorProfile);
  Changed();
}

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
  const int64_t x = HorizAlign == iehCenter ? dw / 2 : HorizAlign == iehRight ? dw : 0;
  const int64_t y = VertAlign == ievCenter ? dh / 2 : VertAlign == ievBottom ? dh : 0;
  if (dw == 0 && dh == 0) return;
  ResizeCanvas(NewWidth, NewHeight, static_cast<int32_t>(x), static_cast<int32_t>(y),
               BackgroundValue, FillAlpha);
}

void TIEBitmap::Resize(int32_t AddLeft, int32_t AddTop, int32_t AddRight, int32_t AddBottom,
                       double BackgroundValue, int32_t FillAlpha) {
  const int64_t nw = int64_t{GetWidth()} + AddLeft + AddRight;
  const int64_t nh = int64_t{GetHeight()} + AddTop + AddBottom;
  if (nw < 0 || nh < 0 || nw > std::numeric_limits<int32_t>::max() ||
      nh > std::numeric_limits<int32_t>::max())
    throw EIEException("Invalid size");
  if (AddLeft == 0 && AddTop == 0 && AddRight == 0 && AddBottom == 0) return;
  ResizeCanvas(static_cast<int32_t>(nw), static_cast<int32_t>(nh), AddLeft, AddTop, BackgroundValue,
               FillAlpha);
}

// ---------------------------------------------------------------------------
// Row access

void TIEBitmap::ReleaseWorkingRow() {
  if (fWorkingMap) fMemMap->UnMap(fWorkingMap);
  fWorkingMap = nullptr;
  fWorkingRow = -1;
}

uint8_t* TIEBitmap::GetScanline(int32_t Row) {
  if (fLocation == ieTBitmap) {
    SyncTBitmapIfChanged();
    if (fOrigin == ieboTOPLEFT) Row = fHeight - Row - 1;
    assert(Row >= 0 && static_cast<size_t>(Row) < fBitmapScanlines.size());
    return fBitmapScanlines[Row];
  }
  assert(Row >= 0 && Row < fHeight);
  if (fOrigin == ieboTOPLEFT) Row = fHeight - Row - 1;
  if (fMemMap->IsAllocated()) {
    for (const auto& held : fScanlinesToUnMap)
      if (held.second == Row) {
        ReleaseWorkingRow();
        return held.first;
      }
    if (fWorkingMap && fWorkingRow == Row && fWorkingAccess == fAccess) return fWorkingMap;
    ReleaseWorkingRow();
    fWorkingMap = fMemMap->Map(Row * fRowLen, fRowLen, fAccess);
    fWorkingRow = Row;
    fWorkingAccess = fAccess;
    return fWorkingMap;
  }
  if (fFragmentsCount > 0)
    return fFragments[Row / fRowsPerFragment] + (Row % fRowsPerFragment) * fRowLen;
  return fMemory + (fHeight - Row - 1) * fRowLen;
}

uint8_t* TIEBitmap::GetRow(int32_t Row) {
  if (fLocation == ieTBitmap || !fMemMap->IsAllocated()) return GetScanline(Row);
  assert(Row >= 0 && Row < fHeight);
  const int32_t fileRow = fOrigin == ieboTOPLEFT ? fHeight - Row - 1 : Row;
  for (const auto& held : fScanlinesToUnMap)
    if (held.second == fileRow) {
      fScanlinesToUnMap.emplace_back(held.first, fileRow);
      return held.first;
    }
  uint8_t* p;
  if (fWorkingMap && fWorkingRow == fileRow) {
    // The live row becomes a held one: one buffer per row at any time.
    p = fWorkingMap;
    fWorkingMap = nullptr;
    fWorkingRow = -1;
  } else {
    p = fMemMap->Map(fileRow * fRowLen, fRowLen, fAccess);
  }
  fScanlinesToUnMap.emplace_back(p, fileRow);
  return p;
}

void TIEBitmap::FreeRow(int32_t Row) {
  if (fLocation == ieTBitmap || !fMemMap->IsAllocated()) return;
  const int32_t fileRow = fOrigin == ieboTOPLEFT ? fHeight - Row - 1 : Row;
  for (size_t i = fScanlinesToUnMap.size(); i-- > 0;) {
    if (fScanlinesToUnMap[i].second != fileRow) continue;
    uint8_t* p = fScanlinesToUnMap[i].first;
    fScanlinesToUnMap.erase(fScanlinesToUnMap.begin() + static_cast<ptrdiff_t>(i));
    for (const auto& held : fScanlinesToUnMap)
      if (held.first == p) return;
    fMemMap->UnMap(p);
    return;
  }
}

uint8_t* TIEBitmap::GetSegment(int32_t Row, int32_t Col, int32_t) {
  return GetScanline(Row) + static_cast<int64_t>(Col) * (GetBitCount() / 8);
}

// ---------------------------------------------------------------------------
// Per-pixel accessors

bool TIEBitmap::GetPixels_ie1g(int32_t x, int32_t y) {
  return (GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
}
void TIEBitmap::SetPixels_ie1g(int32_t x, int32_t y, bool Value) {
  uint8_t* p = GetScanline(y) + (x >> 3);
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  if (Value) {
    *p |= mask;
  } else {
    *p &= static_cast<uint8_t>(~mask);
    fFull = false;
  }
}
uint8_t TIEBitmap::GetPixels_ie8(int32_t x, int32_t y) { return GetScanline(y)[x]; }
void TIEBitmap::SetPixels_ie8(int32_t x, int32_t y, uint8_t Value) {
  GetScanline(y)[x] = Value;
  if (Value != 255) fFull = false;
}

namespace {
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
  if (AlphaLocation() == iaRGBA) return GetScanline(y)[int64_t{x} * 4 + 3];
  if (fAlphaChannel) return fAlphaChannel->GetPixels_ie8(x, y);
  return 255;
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t v) {
  if (AlphaLocation() == iaRGBA) {
    GetScanline(y)[int64_t{x} * 4 + 3] = v;
    return;
  }
  if (TIEBitmap* a = AlphaChannel()) a->SetPixels_ie8(x, y, v);
}

// ---------------------------------------------------------------------------
// Palette

TRGB TIEBitmap::GetPalette(int32_t Index) {
  SyncTBitmapIfChanged();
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

void TIEBitmap::CopyPaletteFrom(TIEBitmap& Source) {
  Source.SyncTBitmapIfChanged();
  SyncTBitmapIfChanged();
  if (Source.fRGBPalette.empty()) {
    // An ie8p image always keeps its 256 entries: indexes must stay valid.
    if (fPixelFormat != ie8p) fRGBPalette.clear();
    fPaletteUsed = 256;
  } else {
    fRGBPalette = Source.fRGBPalette;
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

bool TIEBitmap::IsPaletteNull() {
  SyncTBitmapIfChanged();
  for (const TRGB& c : fRGBPalette)
    if (c.r || c.g || c.b) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::AlphaChannel() {
  if (fIsAlpha) return nullptr;
  if (AlphaLocation() == iaRGBA) CopyRGBAToAlphaChannel();
  if (!fAlphaChannel) fAlphaChannel = NewAlphaChannel(GetWidth(), GetHeight(), true);
  return fAlphaChannel.get();
}

void TIEBitmap::CopyRGBAToAlphaChannel() {
  fAlphaLocation = iaAlphaChannel;
  const int32_t w = GetWidth(), h = GetHeight();
  if (!fAlphaChannel || !fAlphaChannel->IsSize(w, h, ie8g))
    fAlphaChannel = NewAlphaChannel(w, h, false);
  TIEBitmap& a = *fAlphaChannel;
  if (a.IsEmpty()) return;
  bool full = true;
  {
    AccessScope sa(*this, iedRead);
    AccessScope da(a, iedWrite);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = GetScanline(y);
      uint8_t* dst = a.GetScanline(y);
      for (int32_t x = 0; x < w; ++x) {
        dst[x] = src[x * 4 + 3];
        full = full && dst[x] == 255;
      }
    }
  }
  a.ReleaseWorkingRow();
  a.fFull = full;
}

TIEAlphaLocation TIEBitmap::AlphaLocation() {
  if (GetPixelFormat() != ie32RGB) fAlphaLocation = iaAlphaChannel;
  return fAlphaLocation;
}

bool TIEBitmap::HasAlphaChannel(bool Validate) {
  if (!fAlphaChannel) return false;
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
    const int bg[3] = {GetBValue(bgc), GetGValue(bgc), GetRValue(bgc)};
    TIEBitmap& a = *fAlphaChannel;
    const int32_t w = std::min(fWidth, a.Width()), h = std::min(fHeight, a.Height());
    AccessScope sa(a, iedRead);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* arow = a.GetScanline(y);
      uint8_t* row = GetScanline(y);
      for (int32_t x = 0; x < w; ++x) {
        const int alpha1024 = arow[x] * 1024;
        for (int c = 0; c < 3; ++c) {
          // bg + floor((c - bg) * a / 256): the shift of a negative product
          // rounds toward minus infinity.
          const int v = row[x * 3 + c];
          row[x * 3 + c] = static_cast<uint8_t>(bg[c] + (((v - bg[c]) * alpha1024) >> 18));
        }
      }
    }
    ReleaseWorkingRow();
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
  if (CreateIfNotExists)
    AlphaChannel();
  else if (AlphaLocation() == iaRGBA)
    CopyRGBAToAlphaChannel();
  std::unique_ptr<TIEBitmap> a = std::move(fAlphaChannel);
  if (a) {
    a->fIsAlpha = false;
    Changed();
  }
  return a;
}

bool TIEBitmap::SyncFull() {
  fFull = true;
  if (IsEmpty()) return fFull;
  const int64_t n = IEBitmapRowLen(fWidth, fBitCount, 8);
  AccessScope sa(*this, iedRead);
  for (int32_t y = 0; y < fHeight && fFull; ++y) {
    const uint8_t* row = GetScanline(y);
    for (int64_t i = 0; i < n; ++i)
      if (row[i] != 255) {
        fFull = false;
        break;
      }
  }
  return fFull;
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
  fColorProfile = s.fColorProfile ? std::make_unique<TIEICC>(*s.fColorProfile) : nullptr;
}

void TIEBitmap::AssignInternal(TIEBitmap* Source, bool WithAlpha) {
  // Assigning from our own alpha channel: keep it alive while it is read.
  std::unique_ptr<TIEBitmap> keepSource;
  if (Source == fAlphaChannel.get()) keepSource = std::move(fAlphaChannel);
  std::unique_ptr<TIEBitmap> keptAlpha;
  if (!WithAlpha) keptAlpha = std::move(fAlphaChannel);

  fFullReallocate = true;
  const bool sourceEmpty = Source->IsEmpty();
  if (fLocation == ieTBitmap) {
    if (sourceEmpty) {
      if (keptAlpha) fAlphaChannel = std::move(keptAlpha);
      return;
    }
  } else {
    FreeImage(true);
  }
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
    TIEFileBuffer& sfile = *Source->fMemMap;
    if (fMemMap->IsAllocated() && sfile.IsAllocated() && fRowLen == Source->fRowLen &&
        fHeight == Source->fHeight && fOrigin == Source->fOrigin) {
      Source->ReleaseWorkingRow();
      // Held rows may carry changes not yet in the file.
      for (const auto& held : Source->fScanlinesToUnMap)
        sfile.CopyFrom(int64_t{held.second} * fRowLen, held.first, fRowLen);
      ReleaseWorkingRow();
      sfile.CopyFileTo(*fMemMap, fRowLen * fHeight);
    } else {
      CopyRectPixels(*Source, 0, 0, *this, 0, 0, fWidth, fHeight);
      Source->ReleaseWorkingRow();
      ReleaseWorkingRow();
    }
    fFull = Source->fFull;
    CopyPaletteFrom(*Source);
  }

  if (WithAlpha) {
    if (!fIsAlpha) {
      TIEBitmap* sa = Source->AlphaChannelOpt();
      if (ok && sa) {
        auto a = NewAlphaChannel(0, 0, false);
        a->AssignInternal(sa, false);
        fAlphaChannel = std::move(a);
      } else {
        fAlphaChannel.reset();
      }
    }
  } else if (ok && keptAlpha && keptAlpha->Width() == fWidth && keptAlpha->Height() == fHeight) {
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

void TIEBitmap::AssignImage(TIEBitmap* Source) {
  if (!Source || Source == this) return;
  const bool unchanged = fLocation == ieTBitmap && Source->IsEmpty();
  AssignInternal(Source, false);
  if (!unchanged) Changed();
}

void TIEBitmap::AssignRect(TIEBitmap* Source, const TRect& SourceRect, bool /*AssignParams*/) {
  if (!Source) return;
  if (Source == this) {
    TIEBitmap copy;
    copy.fLocation = fLocation == ieTBitmap ? ieMemory : fLocation;
    copy.fMinFileSize = fMinFileSize;
    copy.AssignInternal(this, true);
    AssignRect(&copy, SourceRect, false);
    return;
  }
  const int32_t l = std::max(SourceRect.Left, 0), t = std::max(SourceRect.Top, 0);
  const int32_t r = std::min(SourceRect.Right, Source->Width());
  const int32_t b = std::min(SourceRect.Bottom, Source->Height());
  if (r <= l || b <= t) {
    FreeImage(true);
    Changed();
    return;
  }
  fFullReallocate = true;
  if (!DoAllocate(r - l, b - t, Source->PixelFormat(), -1, 255)) {
    Changed();
    return;
  }
  CopyRectPixels(*Source, l, t, *this, 0, 0, r - l, b - t);
  ReleaseWorkingRow();
  Source->ReleaseWorkingRow();
  CopyPaletteFrom(*Source);
  CopyExtrasFrom(*Source);
  fAlphaLocation = Source->AlphaLocation();
  if (TIEBitmap* sa = Source->AlphaChannelOpt(); sa && !fIsAlpha) {
    auto a = NewAlphaChannel(r - l, b - t, true);
    CopyRectPixels(*sa, l, t, *a, 0, 0, std::min(r, sa->Width()) - l,
                   std::min(b, sa->Height()) - t);
    a->ReleaseWorkingRow();
    a->SyncFull();
    fAlphaChannel = std::move(a);
  }
  Changed();
}

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                           int32_t RectWidth, int32_t RectHeight) {
  if (!Dest || Dest->PixelFormat() != PixelFormat()) return;
  int64_t sx = SrcX, sy = SrcY, dx = DstX, dy = DstY, w = RectWidth, h = RectHeight;
  // Clip against both bitmaps, moving both origins together.
  auto clip = [](int64_t& s, int64_t& d, int64_t& n, int64_t sLimit, int64_t dLimit) {
    const int64_t shift = std::max({int64_t{0}, -s, -d});
    s += shift, d += shift, n -= shift;
    n = std::min({n, sLimit - s, dLimit - d});
  };
  clip(sx, dx, w, Width(), Dest->Width());
  clip(sy, dy, h, Height(), Dest->Height());
  if (w <= 0 || h <= 0) return;
  CopyRectPixels(*this, int32_t(sx), int32_t(sy), *Dest, int32_t(dx), int32_t(dy), int32_t(w),
                 int32_t(h));
  if (Dest != this) Dest->ReleaseWorkingRow();
  ReleaseWorkingRow();
  Dest->Changed();
}

void TIEBitmap::CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                               TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin,
                               int64_t SrcRowLen) {
  if (!SrcBuffer) return;
  if (!DoAllocate(SrcWidth, SrcHeight, SrcPixelFormat, -1, 255)) {
    Changed();
    return;
  }
  const int32_t srcBits = IEBitsPerPixel(SrcPixelFormat);
  const int64_t srcRowLen =
      SrcRowLen > 0 ? SrcRowLen : IEBitmapRowLen(SrcWidth, srcBits, fBitAlignment);
  const bool narrow16 = SrcPixelFormat == ie16g && fPixelFormat == ie8g;
  const int64_t bytes = std::min(srcRowLen, narrow16 ? int64_t{SrcWidth} * 2 : fRowLen);
  const auto* src = static_cast<const uint8_t*>(SrcBuffer);
  {
    AccessScope da(*this, narrow16 || bytes >= fRowLen ? iedWrite : (iedRead | iedWrite));
    for (int32_t y = 0; y < fHeight; ++y) {
      const int64_t r = SrcOrigin == ieboBOTTOMLEFT ? fHeight - 1 - y : y;
      const uint8_t* s = src + r * srcRowLen;
      uint8_t* d = GetScanline(y);
      if (narrow16) {
        for (int32_t x = 0; x < fWidth && int64_t{x} * 2 + 1 < bytes; ++x) d[x] = s[x * 2 + 1];
      } else {
        std::memcpy(d, s, static_cast<size_t>(bytes));
      }
    }
  }
  ReleaseWorkingRow();
  Changed();
}

bool TIEBitmap::CopyFromTBitmap(TBitmap* Source) {
  if (!Source || Source->Empty()) return false;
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
  {
    AccessScope da(*this, bytes >= fRowLen ? iedWrite : (iedRead | iedWrite));
    for (int32_t y = 0; y < fHeight; ++y)
      std::memcpy(GetScanline(y), Source->ScanLine(y), static_cast<size_t>(bytes));
  }
  ReleaseWorkingRow();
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
  if (IsEmpty()) {
    Dest->Clear();
    return true;
  }
  if (!TBitmapHolds(pf) || pf == ie16g) return false;
  if (!Dest->Allocate(fWidth, fHeight, TBitmapDepth(pf), fBitAlignment)) return false;
  SetTBitmapTable(*Dest, pf, fRGBPalette);
  const int64_t bytes = std::min(Dest->Stride(), fRowLen);
  {
    AccessScope sa(*this, iedRead);
    for (int32_t y = 0; y < fHeight; ++y)
      std::memcpy(Dest->ScanLine(y), GetScanline(y), static_cast<size_t>(bytes));
  }
  ReleaseWorkingRow();
  return true;
}

// ---------------------------------------------------------------------------
// Filling

void TIEBitmap::DoFill(double Value) {
  if (IsEmpty()) return;
  const int32_t v = TruncToInt32(Value);
  const size_t rowLen = static_cast<size_t>(fRowLen);
  AccessScope access(*this, iedWrite);
  switch (fPixelFormat) {
    case ie1g:
    case ie8p:
    case ie8g: {
      const int byte = fPixelFormat == ie1g ? (v != 0 ? 255 : 0) : (v & 0xFF);
      for (int32_t y = 0; y < fHeight; ++y) std::memset(GetScanline(y), byte, rowLen);
      fFull = fPixelFormat == ie1g ? v != 0 : v == 255;
      break;
    }
    default: {
      uint8_t px[8];
      const int n = PixelBytesForValue(fPixelFormat, Value, px);
      auto build = [&](uint8_t* row) {
        for (int32_t x = 0; x < fWidth; ++x) std::memcpy(row + int64_t{x} * n, px, n);
        std::memset(row + int64_t{fWidth} * n, 0, rowLen - static_cast<size_t>(fWidth) * n);
      };
      // One row is built and copied; in file storage the first row's buffer
      // does not outlive the next row, so the copy source is a row of our own.
      std::vector<uint8_t> own;
      const uint8_t* first = nullptr;
      if (fLocation == ieFile) {
        try {
          own.resize(rowLen);
          build(own.data());
          first = own.data();
        } catch (const std::bad_alloc&) {
        }
      } else {
        uint8_t* row0 = GetScanline(0);
        build(row0);
        first = row0;
      }
      for (int32_t y = first && fLocation != ieFile ? 1 : 0; y < fHeight; ++y) {
        uint8_t* row = GetScanline(y);
        if (first)
          std::memcpy(row, first, rowLen);
        else
          build(row);
      }
      if (fPixelFormat == ie16g)
        fFull = v == 65535;
      else if (fPixelFormat == ie24RGB)
        fFull = ColorToRGB(v) == clWhite;
      else if (fPixelFormat == ie32f)
        fFull = Value == 1.0;
      else
        fFull = false;
      break;
    }
  }
  ReleaseWorkingRow();
}

void TIEBitmap::Fill(double Value) {
  DoFill(Value);
  Changed();
}

void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, GetWidth() - 1);
  y2 = std::min(y2, GetHeight() - 1);
  if (x1 > x2 || y1 > y2 || IsEmpty()) return;
  const int32_t v = TruncToInt32(Value);
  {
    AccessScope access(*this, iedRead | iedWrite);
    if (fPixelFormat == ie1g) {
      for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = GetScanline(y);
        for (int32_t x = x1; x <= x2; ++x) {
          const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
          if (v != 0)
            row[x >> 3] |= mask;
          else
            row[x >> 3] &= static_cast<uint8_t>(~mask);
        }
      }
      if (v == 0) fFull = false;
    } else {
      uint8_t px[8];
      const int n = PixelBytesForValue(fPixelFormat, Value, px);
      for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = GetScanline(y);
        for (int32_t x = x1; x <= x2; ++x) std::memcpy(row + int64_t{x} * n, px, n);
      }
      if ((fPixelFormat == ie8g || fPixelFormat == ie8p) && (v & 0xFF) != 255) fFull = false;
    }
  }
  ReleaseWorkingRow();
  Changed();
}

// ---------------------------------------------------------------------------
// Profiles and change notification

void TIEBitmap::SetColorProfile(std::unique_ptr<TIEICC> Profile) {
  fColorProfile = std::move(Profile);
}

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
