/*
 * Serves bytes from a file or from memory through one stream interface. Opening a file records its
 * size and identity, and later reads and seeks are bounded by that size. Small file reads go
 * through a 64 KiB window filled by pread at fPosition, so the descriptor's own offset plays no
 * part. A failed read yields a short count, whereas a failed open throws EIEFileError.
 */
#include "io/stream.h"

#include "io/framedecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

EIEFileError::EIEFileError(const std::string& FileName, int ErrorCode)
    : std::runtime_error(std::string("cannot open file: ") + std::strerror(ErrorCode)),
      fFileName(FileName),
      fErrorCode(ErrorCode) {}

TIEFileStream::TIEFileStream(const std::string& FileName) {
  // Non-blocking so that a named pipe cannot stall the open; reads use pread
  // on regular files only.
  fFd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fFd < 0) throw EIEFileError(FileName, errno);
  struct stat st {};
  if (::fstat(fFd, &st) != 0) {
    // Saved first because close may change errno. The close must happen here, since the destructor
    // does not run when the constructor throws.
    const int e = errno;
    ::close(fFd);
    throw EIEFileError(FileName, e);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fFd);
    throw EIEFileError(FileName, EISDIR);
  }
  // Devices and pipes have no size to trust: they read as empty.
  fSize = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  fRegular = S_ISREG(st.st_mode);
  fDevice = static_cast<uint64_t>(st.st_dev);
  fInode = static_cast<uint64_t>(st.st_ino);
  fModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  fBuffer.resize(64 * 1024);
}

// Reports the values taken at open, so later changes to the file do not show. Id stays untouched
// on false.
bool TIEFileStream::Identity(TIEFileIdentity& Id) const {
  if (!fRegular) return false;
  Id.Device = fDevice;
  Id.Inode = fInode;
  Id.Size = fSize;
  Id.ModifiedNs = fModifiedNs;
  return true;
}

TIEFileStream::~TIEFileStream() {
  if (fFd >= 0) ::close(fFd);
}

int64_t TIEFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && fPosition < fSize) {
    // With bytes 0..65535 in the window, a 10-byte read at 65530 copies 6 bytes here, refills at
    // 65536, then copies the other 4.
    if (fPosition >= fBufferStart && fPosition < fBufferStart + fBufferLen) {
      const int64_t n = std::min(Count - done, fBufferStart + fBufferLen - fPosition);
      std::memcpy(out + done, fBuffer.data() + (fPosition - fBufferStart), n);
      done += n;
      fPosition += n;
      continue;
    }
    const int64_t want = Count - done;
    if (want >= static_cast<int64_t>(fBuffer.size())) {
      // Large reads (whole rows, RLE data) bypass the window.
      const ssize_t got = ::pread(fFd, out + done, static_cast<size_t>(want), fPosition);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += got;
      fPosition += got;
    } else {
      const ssize_t got = ::pread(fFd, fBuffer.data(), fBuffer.size(), fPosition);
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file became shorter than fSize after the open; without this exit the loop
      // would never end.
      if (got <= 0) break;
      fBufferStart = fPosition;
      fBufferLen = got;
    }
  }
  return done;
}

bool TIEFileStream::Seek(int64_t Position) {
  if (Position < 0 || Position > fSize) return false;
  fPosition = Position;
  return true;
}

TIEMemoryStream::TIEMemoryStream(std::vector<uint8_t> Data) : fOwned(std::move(Data)) {
  fData = fOwned.data();
  fSize = static_cast<int64_t>(fOwned.size());
}

TIEMemoryStream::TIEMemoryStream(const void* Data, int64_t Size)
    : fData(static_cast<const uint8_t*>(Data)), fSize(Data ? std::max<int64_t>(Size, 0) : 0) {}

int64_t TIEMemoryStream::Read(void* Buffer, int64_t Count) {
  // Read and Seek keep fPosition within 0..fSize, so the upper bound cannot be negative. With 3
  // bytes left, a Count of 10 gives 3 and -1 gives 0.
  const int64_t n = std::clamp<int64_t>(Count, 0, fSize - fPosition);
  if (n > 0) std::memcpy(Buffer, fData + fPosition, n);
  fPosition += n;
  return n;
}

bool TIEMemoryStream::Seek(int64_t Position) {
  if (Position < 0 || Position > fSize) return false;
  fPosition = Position;
  return true;
}
