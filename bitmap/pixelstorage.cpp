/*
 * Provides the memory behind a bitmap's rows in three forms: one block aligned for pixels, several
 * equal fragments, or a temporary file mapped row by row. Each Allocate returns nullptr when its
 * form cannot be had, which leaves the caller free to try another. In file storage a row is either
 * live, lasting until Row needs another mapping, or held, keeping its address until its last
 * Unhold. Both kinds share one file, so a row must never be mapped twice at once.
 */
#include "bitmap/pixelstorage.h"

#include <exception>
#include <limits>

#include "bitmap/iememory.h"
#include "common/checkedmath.h"

namespace iebitmap_detail {

namespace {

// Slack allocated around a memory block so that the pixels can start on a
// 64-byte boundary.
constexpr int64_t kMemorySlack = 128;
// Fragments smaller than this are not worth it: disk storage is tried instead.
constexpr int64_t kMinFragmentSize = 10485760;

}  // namespace

// --- one block ---------------------------------------------------------------------

std::unique_ptr<TIEBlockStorage> TIEBlockStorage::Allocate(int64_t RowLen, int32_t Height,
                                                           TIEMemoryAllocator Allocator) {
  int64_t size;
  // Comparing against the maximum less the slack keeps the addition below from overflowing.
  if (!iesize::Mul(RowLen, Height, size) || size < 0 ||
      size > std::numeric_limits<int64_t>::max() - kMemorySlack)
    return nullptr;
  void* block = IEAllocBlock(size + kMemorySlack, Allocator);
  if (!block) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // Rounding up moves the start by at most 63 bytes, so the slack always covers it. A block at 16
  // past a 64-byte boundary moves by 48, leaving 80 bytes behind the pixels.
  uint8_t* const pixels = reinterpret_cast<uint8_t*>((start + 63) & ~uintptr_t{63});
  // The slack is no pixel: let the sanitizer catch rows written past the ends.
  uint8_t* const base = static_cast<uint8_t*>(block);
  IEPoison(base, pixels - base);
  IEPoison(pixels + size, base + size + kMemorySlack - (pixels + size));
  return std::unique_ptr<TIEBlockStorage>(new TIEBlockStorage(pixels, block, RowLen, Height));
}

std::unique_ptr<TIEBlockStorage> TIEBlockStorage::Wrap(uint8_t* Memory, int64_t RowLen,
                                                       int32_t Height) {
  // With no owned block the destructor frees nothing: Memory stays the caller's and must outlive
  // this object.
  return std::unique_ptr<TIEBlockStorage>(new TIEBlockStorage(Memory, nullptr, RowLen, Height));
}

TIEBlockStorage::~TIEBlockStorage() { IEFreeBlock(fOwned); }

// --- fragments -----------------------------------------------------------------------

std::unique_ptr<TIEFragmentStorage> TIEFragmentStorage::Allocate(int64_t RowLen, int32_t Height) {
  int64_t n = 4;
  while (true) {
    const int64_t rows = (Height + n - 1) / n;
    int64_t size;
    if (!iesize::Mul(RowLen, rows, size)) return nullptr;
    if (size < kMinFragmentSize && n > 4) return nullptr;
    // Rounding can leave the last fragment partly used: Height 10 with n 4 gives 3 rows each and 4
    // fragments, the last holding one row.
    const int64_t count = (Height + rows - 1) / rows;
    std::unique_ptr<TIEFragmentStorage> s(new TIEFragmentStorage);
    try {
      // Reserving first means push_back cannot throw and lose a block just obtained.
      s->fBlocks.reserve(static_cast<size_t>(count));
    } catch (const std::exception&) {
      return nullptr;
    }
    bool ok = true;
    for (int64_t i = 0; i < count && ok; ++i) {
      void* b = IEAllocBlock(size, iemaSystem);
      if (b)
        s->fBlocks.push_back(static_cast<uint8_t*>(b));
      else
        ok = false;
    }
    if (ok) {
      s->fRowsPer = static_cast<int32_t>(rows);
      s->fRowLen = RowLen;
      s->fHeight = Height;
      return s;
    }
    // Gives back the blocks already obtained before smaller ones are requested.
    s.reset();
    n *= 2;
    if (n >= Height) return nullptr;
  }
}

TIEFragmentStorage::~TIEFragmentStorage() {
  for (uint8_t* b : fBlocks) IEFreeBlock(b);
}

// --- temporary file ------------------------------------------------------------------

std::unique_ptr<TIEFileStorage> TIEFileStorage::Allocate(int64_t RowLen, int32_t Height) {
  int64_t size;
  if (!iesize::Mul(RowLen, Height, size) || size < 0) return nullptr;
  std::unique_ptr<TIEFileStorage> s(new TIEFileStorage(RowLen, Height));
  if (!s->fFile.AllocateFile(size, "IMG", true)) return nullptr;
  return s;
}

void TIEFileStorage::ReleaseLiveRow() {
  if (fLive) fFile.UnMap(fLive);
  fLive = nullptr;
  fLiveRow = -1;
}

uint8_t* TIEFileStorage::Row(int32_t Row, TIEDataAccess Access) {
  for (const auto& held : fHeld)
    if (held.second == Row) {
      ReleaseLiveRow();
      return held.first;
    }
  // Access must match exactly, since it decides whether the row is read in and written back.
  if (fLive && fLiveRow == Row && fLiveAccess == Access) return fLive;
  ReleaseLiveRow();
  fLive = fFile.Map(Row * fRowLen, fRowLen, Access);
  fLiveRow = Row;
  fLiveAccess = Access;
  return fLive;
}

uint8_t* TIEFileStorage::Hold(int32_t Row, TIEDataAccess Access) {
  for (const auto& held : fHeld)
    if (held.second == Row) {
      // One entry per Hold acts as a reference count: after two Holds, the first Unhold keeps the
      // mapping and the second ends it.
      fHeld.emplace_back(held.first, Row);
      return held.first;
    }
  uint8_t* p;
  if (fLive && fLiveRow == Row && (fLiveAccess & Access) == Access) {
    // The live row becomes a held one: one buffer per row at any time.
    p = fLive;
    fLive = nullptr;
    fLiveRow = -1;
  } else {
    // A live row mapped with less access goes first, its changes with it.
    if (fLiveRow == Row) ReleaseLiveRow();
    p = fFile.Map(Row * fRowLen, fRowLen, Access);
  }
  fHeld.emplace_back(p, Row);
  return p;
}

void TIEFileStorage::Unhold(int32_t Row) {
  for (size_t i = fHeld.size(); i-- > 0;) {
    if (fHeld[i].second != Row) continue;
    uint8_t* p = fHeld[i].first;
    fHeld.erase(fHeld.begin() + static_cast<ptrdiff_t>(i));
    for (const auto& held : fHeld)
      if (held.first == p) return;
    fFile.UnMap(p);
    return;
  }
}

TIEFileBuffer* TIEFileStorage::SyncedFile() {
  ReleaseLiveRow();
  // Held rows are copied out but stay mapped, so later changes to them need another call.
  for (const auto& held : fHeld)
    fFile.CopyFrom(int64_t{held.second} * fRowLen, held.first, fRowLen);
  return &fFile;
}

}  // namespace iebitmap_detail
