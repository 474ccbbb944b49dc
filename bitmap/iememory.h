#pragma once
// Pixel memory blocks for the pixel buffer and its TBitmap: the run-time heap
// (iemaVCL), the operating system's page allocator (iemaSystem, the "global
// heap"), or the automatic choice between them (iemaAuto). Every block is
// zero-initialised, so pixels a producer never writes read as 0 rather than as
// stale heap contents.
#include <cstddef>
#include <cstdint>

#include "bitmap/pixelformat.h"

// Requests of this many bytes and more go to the page allocator under iemaAuto.
constexpr int64_t kIEAutoSystemThreshold = 1048576;

// A zero-initialised block of Size bytes, or nullptr when it cannot be had
// (including Size < 0 and sizes the address space cannot hold). The block
// records which heap it came from, so IEFreeBlock returns it to the right one.
void* IEAllocBlock(int64_t Size, TIEMemoryAllocator Allocator);
// Frees a block of IEAllocBlock; nullptr is ignored.
void IEFreeBlock(void* Block);

// Test seam: every request larger than Bytes fails as if the heap were
// exhausted (< 0 removes the limit). Lets tests drive the fallbacks
// deterministically.
void IESetMaxBlockSizeForTesting(int64_t Bytes);

// Marks bytes that belong to no pixel (slack, headers) for the address
// sanitizer, so that rows written past their block are caught; no-ops in other
// builds. Blocks are unmarked again by IEFreeBlock.
void IEPoison(const void* Begin, int64_t Size);
void IEUnpoison(const void* Begin, int64_t Size);
