/*
 * Keeps a block of bytes of fixed size either in an unlinked temporary file or in a memory vector,
 * behind the same calls. A block is allocated first, then read and written directly by position or
 * through mapped regions. A mapped region is a heap copy, not a system mapping: changes reach the
 * store only when it is unmapped, so overlapping regions and direct reads do not see them earlier.
 * Releasing the block drops regions still mapped without writing them back.
 */
#include "bitmap/filebuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>

#include "common/platform.h"
#include "common/settings.h"

namespace {

// Reads on after short counts and interrupted calls; end of file counts as failure, and buf may
// then be partly filled. Requests are capped at 1 GiB, so 2.5 GiB takes at least three.
bool ReadAll(int fd, uint8_t* buf, int64_t size, int64_t pos) {
  while (size > 0) {
    const ssize_t n = pread(fd, buf, static_cast<size_t>(std::min<int64_t>(size, 1 << 30)), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    pos += n;
    size -= n;
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* buf, int64_t size, int64_t pos) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, buf, static_cast<size_t>(std::min<int64_t>(size, 1 << 30)), pos);
    if (n < 0 && errno == EINTR) continue;
    // A count of zero also fails, as retrying it could loop forever.
    if (n <= 0) return false;
    buf += n;
    pos += n;
    size -= n;
  }
  return true;
}

uint32_t RandomBelow2Pow31() {
  static std::mutex m;
  static std::mt19937 gen{std::random_device{}()};
  // The generator's state is shared by all threads and changes with each draw.
  std::lock_guard<std::mutex> lock(m);
  return static_cast<uint32_t>(gen() & 0x7FFFFFFFu);
}

std::string TempDirectory() {
  std::string dir = IEGlobalSettings().TempPath;
  if (dir.empty()) return platform::SystemTempPath();
  // The file name is appended directly, so the path has to end in a slash.
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Creates a new file that nobody else has open (O_EXCL), readable and writable
// by this user only; fd < 0 on failure.
int CreateUniqueFile(const std::string& dir, const std::string& descriptor, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", RandomBelow2Pow31());
    name = dir + descriptor + "-" + digits + ".tmp";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Only a taken name or an interrupted call is worth another try; a missing directory, for one,
    // would fail each time.
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

// Makes Size bytes of the file exist on disk. A plain ftruncate would leave a
// sparse file whose blocks a full disk could refuse later, when a row is
// written back and the failure can no longer be reported.
bool Reserve(int fd, int64_t size) {
  // fallocate rejects a length of zero.
  if (size == 0) return true;
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) == 0) {
    const unsigned long long avail = static_cast<unsigned long long>(vfs.f_bavail) *
                                     static_cast<unsigned long long>(vfs.f_frsize);
    if (avail < static_cast<unsigned long long>(size)) return false;
  }
  int rc;
  do {
    rc = fallocate(fd, 0, 0, size);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  // File systems without fallocate get a sparse file, with the free-space check above as the only
  // guard.
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  return ftruncate(fd, size) == 0;
}

}  // namespace

TIEFileBuffer::~TIEFileBuffer() { DeAllocate(); }

bool TIEFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  // Comes first, so a failed call leaves the buffer empty rather than with its old contents.
  DeAllocate();
  if (InSize < 0) return false;
  if (!UseDisk) {
    try {
      // Zero-filled, as the newly extended file also reads.
      fMemoryStore.assign(static_cast<size_t>(InSize), 0);
    } catch (const std::exception&) {
      return false;
    }
    fUsesMemory = true;
    fSize = InSize;
    return true;
  }
  std::string name;
  const int fd =
      CreateUniqueFile(TempDirectory(), Descriptor.empty() ? "~ietemp" : Descriptor, name);
  if (fd < 0) return false;
  // The name goes at once: the open descriptor keeps the data, and no file is
  // left behind however the process ends.
  unlink(name.c_str());
  if (!Reserve(fd, InSize)) {
    close(fd);
    return false;
  }
  // The fields are set only once nothing can fail, so no half-built state is left.
  fFd = fd;
  fSize = InSize;
  fFileName = name;
  return true;
}

bool TIEFileBuffer::InRange(int64_t pos, int64_t size) const {
  // Subtracts instead of adding pos and size, which could overflow. With fSize 100, position 90
  // allows size 10 but not 11.
  return IsAllocated() && pos >= 0 && size >= 0 && pos <= fSize && size <= fSize - pos;
}

namespace {
std::atomic<bool> gFailMaps{false};
}  // namespace

void IESetFileMapFailureForTesting(bool Fail) { gFailMaps.store(Fail, std::memory_order_relaxed); }

// Returns null for a bad range but throws when memory runs out. The buffer starts zeroed, and
// UnMap writes the whole region: a caller mapping for write alone must fill all of it, or zeros
// replace the stored bytes.
uint8_t* TIEFileBuffer::Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
  if (!InRange(InPos, InSize)) return nullptr;
  if (gFailMaps.load(std::memory_order_relaxed)) throw std::bad_alloc();
  auto* buf =
      static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(std::max<int64_t>(InSize, 1))));
  if (!buf) throw std::bad_alloc();
  if ((DataAccess & iedRead) && !CopyTo(buf, InPos, InSize)) std::memset(buf, 0, InSize);
  fMapped.push_back(Region{InPos, InSize, buf, DataAccess});
  return buf;
}

void TIEFileBuffer::UnMap(void* Ptr) {
  for (size_t i = fMapped.size(); i-- > 0;) {
    if (fMapped[i].buffer != Ptr) continue;
    // Copied because the erase destroys the entry.
    const Region r = fMapped[i];
    fMapped.erase(fMapped.begin() + static_cast<ptrdiff_t>(i));
    if (r.access & iedWrite) CopyFrom(r.pos, r.buffer, r.size);
    std::free(r.buffer);
    return;
  }
}

// Writes back from the newest region to the oldest, so where regions overlap the oldest one's
// bytes remain.
void TIEFileBuffer::UnMapAll() {
  while (!fMapped.empty()) UnMap(fMapped.back().buffer);
}

void TIEFileBuffer::DeAllocate() {
  for (const Region& r : fMapped) std::free(r.buffer);
  fMapped.clear();
  if (fFd >= 0) close(fFd);
  fFd = -1;
  fUsesMemory = false;
  // Swapping with an empty vector frees the memory, which clear() would keep as capacity.
  std::vector<uint8_t>().swap(fMemoryStore);
  fSize = 0;
  fFileName.clear();
}

bool TIEFileBuffer::CopyTo(void* Dest, int64_t InPos, int64_t InSize) {
  if (!InRange(InPos, InSize)) return false;
  if (fUsesMemory) {
    std::memcpy(Dest, fMemoryStore.data() + InPos, static_cast<size_t>(InSize));
    return true;
  }
  return ReadAll(fFd, static_cast<uint8_t*>(Dest), InSize, InPos);
}

bool TIEFileBuffer::CopyFrom(int64_t DestPos, const void* Source, int64_t Size) {
  if (!InRange(DestPos, Size)) return false;
  if (fUsesMemory) {
    std::memcpy(fMemoryStore.data() + DestPos, Source, static_cast<size_t>(Size));
    return true;
  }
  return WriteAll(fFd, static_cast<const uint8_t*>(Source), Size, DestPos);
}

// Copies the first Size bytes through the heap, so either side may be file or memory. A failure
// midway leaves Dest partly overwritten.
bool TIEFileBuffer::CopyFileTo(TIEFileBuffer& Dest, int64_t Size) {
  if (!InRange(0, Size) || !Dest.InRange(0, Size)) return false;
  constexpr int64_t kChunk = 1 << 20;
  std::vector<uint8_t> chunk;
  try {
    chunk.resize(static_cast<size_t>(std::min(Size, kChunk)));
  } catch (const std::exception&) {
    return false;
  }
  for (int64_t pos = 0; pos < Size; pos += kChunk) {
    // The last piece may be shorter: 2.5 MiB goes as 1, 1 and 0.5 MiB.
    const int64_t n = std::min(kChunk, Size - pos);
    if (!CopyTo(chunk.data(), pos, n) || !Dest.CopyFrom(pos, chunk.data(), n)) return false;
  }
  return true;
}
