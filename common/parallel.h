#pragma once
// A small pool of worker threads for splitting one large, blocking piece of
// work (a render of many rows) across the processor cores. The caller takes
// part and the call returns when every piece is done, so callers see no
// concurrency beyond the pieces themselves running at once.
#include <cstdint>
#include <functional>

// Threads a parallel call can use, the caller's included: the core count,
// at most 8, at least 1.
int32_t IEParallelThreads();

// Runs Body(i) for i in 0 .. Count - 1 on the pool and the calling thread and
// returns when all have returned. Body must not throw. A call from inside a
// Body runs its pieces one after another on that thread.
void IEParallelFor(int32_t Count, const std::function<void(int32_t)>& Body);
