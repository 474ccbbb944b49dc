#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/platform.h"

namespace {

thread_local bool tInsideParallel = false;

class TPool {
 public:
  TPool() {
    const int32_t workers = IEParallelThreads() - 1;
    for (int32_t i = 0; i < workers; ++i) fThreads.emplace_back([this] { WorkerLoop(); });
  }
  ~TPool() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fStop = true;
    }
    fWake.notify_all();
    for (auto& t : fThreads) t.join();
  }

  void Run(int32_t Count, const std::function<void(int32_t)>& Body) {
    // One parallel call at a time: a second caller waits for the pool.
    std::lock_guard<std::mutex> callLock(fCallMutex);
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fBody = &Body;
      fCount = Count;
      fNext.store(0);
      fPending = Count;
      ++fGeneration;
    }
    fWake.notify_all();
    Work();
    // Also wait for every worker to leave Work, so none of them can take a
    // piece of the next call with this call's body.
    std::unique_lock<std::mutex> lock(fMutex);
    fDone.wait(lock, [this] { return fPending == 0 && fActive == 0; });
    fBody = nullptr;
  }

 private:
  // Takes pieces until none is left; reports each finished piece.
  void Work() {
    tInsideParallel = true;
    for (;;) {
      const int32_t i = fNext.fetch_add(1);
      if (i >= fCount) break;
      (*fBody)(i);
      std::lock_guard<std::mutex> lock(fMutex);
      if (--fPending == 0) fDone.notify_all();
    }
    tInsideParallel = false;
  }

  void WorkerLoop() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(fMutex);
        fWake.wait(lock, [&] { return fStop || (fGeneration != seen && fBody); });
        if (fStop) return;
        seen = fGeneration;
        ++fActive;
      }
      Work();
      std::lock_guard<std::mutex> lock(fMutex);
      if (--fActive == 0) fDone.notify_all();
    }
  }

  std::vector<std::thread> fThreads;
  std::mutex fCallMutex;
  std::mutex fMutex;
  std::condition_variable fWake;
  std::condition_variable fDone;
  const std::function<void(int32_t)>* fBody = nullptr;
  int32_t fCount = 0;
  std::atomic<int32_t> fNext{0};
  int32_t fPending = 0;
  int32_t fActive = 0;  // workers inside Work
  uint64_t fGeneration = 0;
  bool fStop = false;
};

}  // namespace

int32_t IEParallelThreads() { return std::clamp(platform::CoreCount(), 1, 8); }

void IEParallelFor(int32_t Count, const std::function<void(int32_t)>& Body) {
  if (Count <= 0) return;
  if (Count == 1 || tInsideParallel || IEParallelThreads() == 1) {
    for (int32_t i = 0; i < Count; ++i) Body(i);
    return;
  }
  static TPool pool;
  pool.Run(Count, Body);
}
