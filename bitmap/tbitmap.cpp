/*
 * Holds a bitmap's pixels in one owned block and rebuilds it when size, depth or alignment
 * changes. Relayout makes the new block beside the old one, copies or converts the overlapping
 * pixels, and hands over to Install, which frees the old block and replaces the fields together. A
 * failure before Install therefore leaves the bitmap unchanged. Adopt goes to Install directly
 * with a block made elsewhere.
 */
#include "bitmap/tbitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bitmap/iememory.h"
#include "common/checkedmath.h"

namespace {

bool ValidDepth(int32_t bits) { return bits == 1 || bits == 8 || bits == 24 || bits == 32; }
bool ValidAlignment(int32_t a) { return a > 0 && a % 8 == 0; }

std::vector<TRGB> DefaultTable(int32_t bits) {
  std::vector<TRGB> t;
  if (bits == 1) {
    t = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  } else if (bits == 8) {
    t.resize(256);
    for (int i = 0; i < 256; ++i) t[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  return t;
}

}  // namespace

TBitmap::~TBitmap() { IEFreeBlock(fBlock); }

// An 8-bit pixel may hold an index beyond a table shortened by SetColorTable; the check turns it
// into black instead of a read past the end.
TRGB TBitmap::GetColor(int32_t Index) const {
  if (Index < 0 || Index >= ColorTableSize()) return TRGB{0, 0, 0};
  return fColorTable[Index];
}

void TBitmap::SetColor(int32_t Index, TRGB Value) {
  if (Index < 0 || Index >= ColorTableSize()) return;
  fColorTable[Index] = Value;
  ++fGeneration;
}

void TBitmap::SetColorTable(const TRGB* Entries, int32_t Count) {
  Count = std::clamp(Count, 0, 256);
  fColorTable.assign(Entries, Entries + Count);
  ++fGeneration;
}

TRGB TBitmap::PixelColor(const uint8_t* Row, int32_t x) const {
  switch (fBitCount) {
    case 1:
      return GetColor((Row[x >> 3] >> (7 - (x & 7))) & 1);
    case 8:
      return GetColor(Row[x]);
    case 24:
      return TRGB{Row[x * 3], Row[x * 3 + 1], Row[x * 3 + 2]};
    case 32:
      return TRGB{Row[x * 4], Row[x * 4 + 1], Row[x * 4 + 2]};
    default:
      return TRGB{0, 0, 0};
  }
}

bool TBitmap::Relayout(int32_t Width, int32_t Height, int32_t BitCount, int32_t Alignment,
                       bool Keep) {
  if (Width < 0 || Height < 0 || !ValidDepth(BitCount) || !ValidAlignment(Alignment)) return false;
  int64_t stride, size;
  // Five pixels of 24 bits are 120 bits; aligned to 32 they take (120 + 31) / 32 * 4 = 16 bytes a
  // row.
  if (!iesize::RowBytes(Width, BitCount, Alignment, stride) || !iesize::Mul(stride, Height, size))
    return false;
  // A few bytes past the last row are allocated and marked, so that the
  // sanitizer sees rows written beyond the bitmap.
  constexpr int64_t kSlack = 64;
  void* block = nullptr;
  // With a zero side no block is needed: bits stays null and the new size is still installed.
  if (size > 0) {
    if (size > INT64_MAX - kSlack) return false;
    block = IEAllocBlock(size + kSlack, iemaAuto);
    if (!block) return false;
    IEPoison(static_cast<uint8_t*>(block) + size, kSlack);
  }
  auto* bits = static_cast<uint8_t*>(block);
  // Set aside in a local, because PixelColor below still reads the old fColorTable.
  std::vector<TRGB> table = fBitCount == BitCount ? fColorTable : DefaultTable(BitCount);

  if (Keep && fBits && bits) {
    const int32_t w = std::min(Width, fWidth);
    const int32_t h = std::min(Height, fHeight);
    for (int32_t y = 0; y < h; ++y) {
      // fStride is negative for an adopted bottom-up block, while the new stride is positive, so
      // the copy comes out top-down.
      const uint8_t* src = fBits + y * fStride;
      uint8_t* dst = bits + y * stride;
      if (BitCount == fBitCount) {
        // Ten 1-bit pixels take 2 bytes; the mask 0xFF00 >> 2 then has the low byte 0xC0, keeping
        // two bits of the second.
        const int64_t bytes = (int64_t{w} * BitCount + 7) / 8;
        std::memcpy(dst, src, static_cast<size_t>(bytes));
        // Bits of the last byte beyond the kept width were padding before.
        if (BitCount == 1 && (w & 7)) dst[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
        continue;
      }
      for (int32_t x = 0; x < w; ++x) {
        const TRGB c = PixelColor(src, x);
        switch (BitCount) {
          case 1:
            // White starts at a sum of 383, just over half of 765. Bits are only set here, which
            // relies on the block starting as zeros.
            if (c.r + c.g + c.b > 382) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            break;
          case 8:
            // Adding 1 rounds the mean to nearest: a sum of 764 gives 255, 763 gives 254.
            dst[x] = static_cast<uint8_t>((c.r + c.g + c.b + 1) / 3);
            break;
          case 24:
            dst[x * 3] = c.b;
            dst[x * 3 + 1] = c.g;
            dst[x * 3 + 2] = c.r;
            break;
          case 32:
            dst[x * 4] = c.b;
            dst[x * 4 + 1] = c.g;
            dst[x * 4 + 2] = c.r;
            dst[x * 4 + 3] = fBitCount == 32 ? src[x * 4 + 3] : 255;
            break;
        }
      }
    }
  }

  Install(block, bits, Width, Height, BitCount, Alignment, stride, std::move(table));
  return true;
}

void TBitmap::Install(void* Block, uint8_t* Bits, int32_t Width, int32_t Height, int32_t BitCount,
                      int32_t Alignment, int64_t Stride, std::vector<TRGB> Table) {
  // The block is freed through fBlock, since fBits may point inside it. Block must not be the one
  // already held, as that is released first.
  IEFreeBlock(fBlock);
  fBlock = Block;
  fBits = Bits;
  fWidth = Width;
  fHeight = Height;
  fBitCount = BitCount;
  fRowAlignment = Alignment;
  fStride = Stride;
  fColorTable = std::move(Table);
  ++fGeneration;
}

bool TBitmap::Allocate(int32_t Width, int32_t Height, int32_t BitCount, int32_t Alignment) {
  if (Relayout(Width, Height, BitCount, Alignment, false)) return true;
  // Leave an empty bitmap of the asked depth rather than the old pixels, so a
  // failed allocation never looks like a successful one.
  if (ValidDepth(BitCount) && ValidAlignment(Alignment)) Relayout(0, 0, BitCount, Alignment, false);
  return false;
}

// On false the caller still owns Block. Ten pixels of 24 bits aligned to 32 need a stride of 32 or
// -32; with -32, Top is the last row in memory.
bool TBitmap::Adopt(void* Block, uint8_t* Top, int32_t Width, int32_t Height, int32_t BitCount,
                    int32_t Alignment, int64_t Stride) {
  if (!Block || !Top || Width <= 0 || Height <= 0 || !ValidDepth(BitCount) ||
      !ValidAlignment(Alignment))
    return false;
  int64_t rowBytes;
  if (!iesize::RowBytes(Width, BitCount, Alignment, rowBytes) ||
      (Stride != rowBytes && Stride != -rowBytes))
    return false;
  Install(Block, Top, Width, Height, BitCount, Alignment, Stride,
          fBitCount == BitCount ? fColorTable : DefaultTable(BitCount));
  return true;
}

bool TBitmap::SetSize(int32_t Width, int32_t Height) {
  if (Width < 0 || Height < 0) return false;
  if (Width == fWidth && Height == fHeight) return true;
  if (fBitCount == 0) {
    fWidth = Width;
    fHeight = Height;
    ++fGeneration;
    return true;
  }
  return Relayout(Width, Height, fBitCount, fRowAlignment, true);
}

// From depth 0 there are no old pixels, so Relayout just allocates the recorded size as zeros.
bool TBitmap::SetBitCount(int32_t BitCount) {
  if (BitCount == fBitCount) return true;
  return Relayout(fWidth, fHeight, BitCount, fRowAlignment, true);
}

bool TBitmap::SetRowAlignment(int32_t Alignment) {
  if (Alignment == fRowAlignment) return true;
  if (fBitCount == 0) {
    if (!ValidAlignment(Alignment)) return false;
    fRowAlignment = Alignment;
    ++fGeneration;
    return true;
  }
  return Relayout(fWidth, fHeight, fBitCount, Alignment, true);
}

// Depth, alignment and colour table stay, so a later SetSize allocates in the same layout. The
// block pointer is nulled so that the destructor does not free it twice.
void TBitmap::Clear() {
  IEFreeBlock(fBlock);
  fBlock = nullptr;
  fBits = nullptr;
  fWidth = fHeight = 0;
  fStride = 0;
  ++fGeneration;
}
