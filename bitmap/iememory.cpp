#include "bitmap/iememory.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// In front of every block: its total length (for munmap) and the heap tag.
struct alignas(16) BlockHeader {
  uint64_t total;
  uint8_t heap;
};
constexpr uint8_t kHeapRuntime = 0;
constexpr uint8_t kHeapSystem = 1;

std::atomic<int64_t> gMaxBlock{-1};

bool Exceeds(int64_t size) {
  const int64_t limit = gMaxBlock.load(std::memory_order_relaxed);
  return limit >= 0 && size > limit;
}

void* Tag(void* p, uint64_t total, uint8_t heap) {
  auto* h = static_cast<BlockHeader*>(p);
  h->total = total;
  h->heap = heap;
  IEPoison(h, sizeof(BlockHeader));
  return h + 1;
}

void* FromRuntime(uint64_t total) {
  void* p = std::calloc(1, total);
  return p ? Tag(p, total, kHeapRuntime) : nullptr;
}

void* FromSystem(uint64_t total) {
  void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // A picture's block is written through once as it is decoded: with huge
  // pages that costs one page fault per 2 MiB instead of one per 4 KiB, which
  // is a large part of loading a big picture. Only a hint; failure is fine.
  constexpr uint64_t kHugePage = uint64_t{2} << 20;
  if (total >= 4 * kHugePage) madvise(p, total, MADV_HUGEPAGE);
  return Tag(p, total, kHeapSystem);
}

}  // namespace

void* IEAllocBlock(int64_t Size, TIEMemoryAllocator Allocator) {
  if (Size < 0 || Exceeds(Size)) return nullptr;
  // Half the address space is far beyond any machine; refusing early keeps
  // the heaps from being asked for sizes they may treat as fatal.
  if (static_cast<uint64_t>(Size) > (uint64_t{1} << 46)) return nullptr;
  const uint64_t total = static_cast<uint64_t>(Size) + sizeof(BlockHeader);
  switch (Allocator) {
    case iemaVCL:
      return FromRuntime(total);
    case iemaSystem:
      return FromSystem(total);
    case iemaAuto:
    default:
      if (Size < kIEAutoSystemThreshold) {
        if (void* p = FromRuntime(total)) return p;
      }
      return FromSystem(total);
  }
}

void IEFreeBlock(void* Block) {
  if (!Block) return;
  auto* h = static_cast<BlockHeader*>(Block) - 1;
  IEUnpoison(h, sizeof(BlockHeader));
  // Whatever the owner marked goes too: the shadow of unmapped pages would
  // otherwise outlive them.
  IEUnpoison(h, static_cast<int64_t>(h->total));
  if (h->heap == kHeapSystem)
    munmap(h, h->total);
  else
    std::free(h);
}

void IEPoison(const void* Begin, int64_t Size) {
#if defined(__SANITIZE_ADDRESS__)
  if (Size > 0) ASAN_POISON_MEMORY_REGION(Begin, static_cast<size_t>(Size));
#else
  (void)Begin, (void)Size;
#endif
}

void IEUnpoison(const void* Begin, int64_t Size) {
#if defined(__SANITIZE_ADDRESS__)
  if (Size > 0) ASAN_UNPOISON_MEMORY_REGION(Begin, static_cast<size_t>(Size));
#else
  (void)Begin, (void)Size;
#endif
}

void IESetMaxBlockSizeForTesting(int64_t Bytes) {
  gMaxBlock.store(Bytes < 0 ? -1 : Bytes, std::memory_order_relaxed);
}
