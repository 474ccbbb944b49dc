/*
 * Answers the core's questions about the machine, from the system or from values set by the
 * program, which are kept in atomics so that threads can read and set them.
 */
#include "common/platform.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {
std::atomic<int64_t> gMemoryOverride{-1};
std::atomic<TColor> gButtonFace{kDefaultButtonFace};
}  // namespace

int64_t TotalPhysicalMemory() {
  const int64_t forced = gMemoryOverride.load();
  if (forced >= 0) return forced;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<int64_t>(pages) * pageSize;
}

// Any negative value is stored as -1, meaning no override; 0 is a real override.
void SetTotalPhysicalMemoryOverride(int64_t bytes) {
  gMemoryOverride.store(bytes < 0 ? -1 : bytes);
}

int CoreCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

std::string SystemTempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir && *dir) ? dir : "/tmp";
  // The path is never empty here, so back() is valid.
  if (path.back() != '/') path += '/';
  return path;
}

TColor SystemButtonFaceColor() { return gButtonFace.load(); }
void SetSystemButtonFaceColor(TColor rgb) { gButtonFace.store(rgb & 0xFFFFFF); }

}  // namespace platform

TColor ColorToRGB(TColor c) {
  if (c == clBtnFace) return platform::SystemButtonFaceColor();
  // clBtnFace also matches this mask, so it must be tested first; other system colours become
  // black.
  if ((c & clSystemColor) == clSystemColor) return clBlack;
  return c;
}
