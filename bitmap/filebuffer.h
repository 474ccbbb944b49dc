#pragma once
// TIEFileBuffer: the temporary-file store behind ieFile bitmaps.
//
// The backing file lives in the TempPath setting's directory (the system's
// temporary directory when that is empty) under the name
// <descriptor>-<eight hex digits>.tmp. It is unlinked as soon as it is open,
// so it disappears when the store closes it and also when the process dies.
// Regions are handed out as private buffers (Map) and written back when
// released (UnMap), so the file is only touched through those two calls.
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/pixelformat.h"

// Test seam: while set, every Map throws std::bad_alloc as if its buffer could
// not be had, so that tests can reach the callers' failure paths.
void IESetFileMapFailureForTesting(bool Fail);

class TIEFileBuffer {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer();
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  // Drops any previous file and creates a store of InSize bytes, all zero: a
  // temporary file when UseDisk, else a block of process memory. The disk space
  // is reserved here, so a full disk fails now rather than on a later write.
  // Descriptor "" stands for "~ietemp". False when anything fails.
  bool AllocateFile(int64_t InSize, const std::string& Descriptor = "", bool UseDisk = true);
  // A fresh buffer of InSize bytes for the region at InPos, filled from the store
  // when iedRead is in DataAccess (zero otherwise). Throws std::bad_alloc when
  // the buffer cannot be had; nullptr for a region outside the store.
  uint8_t* Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess);
  // Writes the buffer back when it was mapped with iedWrite, then frees it.
  // Pointers that Map did not hand out are ignored.
  void UnMap(void* Ptr);
  // UnMap for every region still handed out.
  void UnMapAll();
  // Frees every region without writing it back, closes and removes the file.
  void DeAllocate();
  bool IsAllocated() const { return fFd >= 0 || fUsesMemory; }

  // Reads InSize bytes at InPos into Dest.
  bool CopyTo(void* Dest, int64_t InPos, int64_t InSize);
  // Writes Size bytes of Source at DestPos.
  bool CopyFrom(int64_t DestPos, const void* Source, int64_t Size);
  // Copies the first Size bytes of this store into Dest (same positions).
  bool CopyFileTo(TIEFileBuffer& Dest, int64_t Size);

  int64_t Size() const { return fSize; }
  // The name the file was created under (it no longer exists on disk); empty
  // for a memory store.
  const std::string& FileName() const { return fFileName; }
  int32_t MappedCount() const { return static_cast<int32_t>(fMapped.size()); }

 private:
  struct Region {
    int64_t pos;
    int64_t size;
    uint8_t* buffer;
    TIEDataAccess access;
  };
  bool InRange(int64_t pos, int64_t size) const;

  int fFd = -1;
  bool fUsesMemory = false;
  std::vector<uint8_t> fMemoryStore;
  int64_t fSize = 0;
  std::string fFileName;
  std::vector<Region> fMapped;
};
