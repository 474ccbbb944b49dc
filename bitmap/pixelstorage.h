#pragma once
// The places a TIEBitmap keeps its rows, behind one interface: a block of
// memory (the bitmap's own or a caller's), memory in fragments, a temporary
// file, or the rows of a TBitmap. The bitmap decides where the pixels go and
// which row a picture row is; a storage only hands out the row at an index in
// its own order. Allocation is a storage's creation, release its destruction,
// and switching storages a swap of the owners.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bitmap/filebuffer.h"
#include "bitmap/pixelformat.h"

namespace iebitmap_detail {

class TIEPixelStorage {
 public:
  virtual ~TIEPixelStorage() = default;
  TIEPixelStorage() = default;
  TIEPixelStorage(const TIEPixelStorage&) = delete;
  TIEPixelStorage& operator=(const TIEPixelStorage&) = delete;

  // The first byte of row Row. In file storage this is the live row, mapped
  // with Access and valid until the next Row call; elsewhere the row itself.
  virtual uint8_t* Row(int32_t Row, TIEDataAccess Access) = 0;
  // The row held until as many Unhold calls as Hold calls: what a row lease
  // stands on. Only file storage needs to tell the two apart.
  virtual uint8_t* Hold(int32_t Row, TIEDataAccess Access) { return this->Row(Row, Access); }
  virtual void Unhold(int32_t /*Row*/) {}
  // Writes the live row back and lets it go.
  virtual void ReleaseLiveRow() {}
  // The temporary file, with every row handed out written into it first, for
  // copies of the whole file; null for the storages that are not a file.
  virtual TIEFileBuffer* SyncedFile() { return nullptr; }
  virtual int32_t RowCount() const = 0;
  // Memory in fragments: their number and the rows each holds (0 elsewhere).
  virtual int32_t FragmentCount() const { return 0; }
  virtual int32_t RowsPerFragment() const { return 0; }
};

// One block of process memory, rows bottom-up (row 0 last). The bitmap reads
// its rows through Base() directly: this is the storage whose row access must
// cost nothing.
class TIEBlockStorage final : public TIEPixelStorage {
 public:
  // Null when the block cannot be had.
  static std::unique_ptr<TIEBlockStorage> Allocate(int64_t RowLen, int32_t Height,
                                                   TIEMemoryAllocator Allocator);
  // A caller's block, never freed here.
  static std::unique_ptr<TIEBlockStorage> Wrap(uint8_t* Memory, int64_t RowLen, int32_t Height);
  ~TIEBlockStorage() override;

  uint8_t* Row(int32_t Row, TIEDataAccess) override {
    return fBase + (int64_t{fHeight} - Row - 1) * fRowLen;
  }
  int32_t RowCount() const override { return fHeight; }
  uint8_t* Base() const { return fBase; }
  // The block as IEAllocBlock gave it, handed to a new owner (who frees it
  // with IEFreeBlock); null for a caller's block, which is not ours to give.
  // The storage keeps pointing at the rows but no longer frees them.
  void* ReleaseBlock() { return std::exchange(fOwned, nullptr); }
  void ReturnBlock(void* Block) { fOwned = Block; }

 private:
  TIEBlockStorage(uint8_t* Base, void* Owned, int64_t RowLen, int32_t Height)
      : fBase(Base), fOwned(Owned), fRowLen(RowLen), fHeight(Height) {}
  uint8_t* fBase;
  void* fOwned;
  int64_t fRowLen;
  int32_t fHeight;
};

// Memory in a few blocks of whole rows, top-down, for when one block of the
// whole size cannot be had.
class TIEFragmentStorage final : public TIEPixelStorage {
 public:
  // Null when no split into blocks of a worthwhile size can be had.
  static std::unique_ptr<TIEFragmentStorage> Allocate(int64_t RowLen, int32_t Height);
  ~TIEFragmentStorage() override;

  uint8_t* Row(int32_t Row, TIEDataAccess) override {
    return fBlocks[Row / fRowsPer] + (Row % fRowsPer) * fRowLen;
  }
  int32_t RowCount() const override { return fHeight; }
  int32_t FragmentCount() const override { return static_cast<int32_t>(fBlocks.size()); }
  int32_t RowsPerFragment() const override { return fRowsPer; }

 private:
  TIEFragmentStorage() = default;
  std::vector<uint8_t*> fBlocks;
  int32_t fRowsPer = 0;
  int64_t fRowLen = 0;
  int32_t fHeight = 0;
};

// A temporary file, top-down. A row lives in a private buffer while it is
// handed out and reaches the file when it is let go: the live row when the next
// row is asked for, a held row at its last Unhold.
class TIEFileStorage final : public TIEPixelStorage {
 public:
  // Null when the file cannot be had.
  static std::unique_ptr<TIEFileStorage> Allocate(int64_t RowLen, int32_t Height);
  // Rows still handed out are dropped, not written: the storage is going.
  ~TIEFileStorage() override = default;

  uint8_t* Row(int32_t Row, TIEDataAccess Access) override;
  uint8_t* Hold(int32_t Row, TIEDataAccess Access) override;
  void Unhold(int32_t Row) override;
  void ReleaseLiveRow() override;
  TIEFileBuffer* SyncedFile() override;
  int32_t RowCount() const override { return fHeight; }

 private:
  TIEFileStorage(int64_t RowLen, int32_t Height) : fRowLen(RowLen), fHeight(Height) {}
  TIEFileBuffer fFile;
  int64_t fRowLen;
  int32_t fHeight;
  uint8_t* fLive = nullptr;  // the live row's buffer
  int32_t fLiveRow = -1;
  TIEDataAccess fLiveAccess = 0;
  std::vector<std::pair<uint8_t*, int32_t>> fHeld;  // buffer, row; once per Hold
};

// The rows of a TBitmap, which owns them; rebuilt whenever the TBitmap changes.
class TIETBitmapRows final : public TIEPixelStorage {
 public:
  explicit TIETBitmapRows(std::vector<uint8_t*> Rows) : fRows(std::move(Rows)) {}
  uint8_t* Row(int32_t Row, TIEDataAccess) override { return fRows[static_cast<size_t>(Row)]; }
  int32_t RowCount() const override { return static_cast<int32_t>(fRows.size()); }

 private:
  std::vector<uint8_t*> fRows;
};

}  // namespace iebitmap_detail
