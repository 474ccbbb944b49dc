#pragma once
// TBitmap: a device-independent bitmap in process memory, the platform bitmap
// that ieTBitmap storage keeps its pixels in.
//
// Bit depths 0 (no format yet: the size is recorded, no pixels are held), 1, 8,
// 24 and 32. Rows are one contiguous block with a constant stride, so a window
// toolkit can wrap them without a copy: Bits() is the top row and row r starts
// at Bits() + r * Stride(). The stride is positive for the bitmap's own
// blocks; a block taken over with Adopt may run bottom-up (negative stride).
// 1- and 8-bit bitmaps carry a colour table of up to 256 entries. Pixel memory
// is zero-initialised.
//
// Generation() changes on every change of size, depth, alignment, colour table
// or pixel block, so an owner that caches row pointers knows when to rebuild
// them.
#include <cstdint>
#include <vector>

#include "bitmap/pixelformat.h"

class TBitmap {
 public:
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitCount() const { return fBitCount; }
  bool Empty() const { return fWidth == 0 || fHeight == 0 || fBitCount == 0; }
  // Row alignment in bits (32 unless changed, as for device-independent bitmaps).
  int32_t RowAlignment() const { return fRowAlignment; }
  // Bytes from the start of one row to the start of the next.
  int64_t Stride() const { return fStride; }
  // The top row, nullptr while the bitmap holds no pixels.
  uint8_t* Bits() { return fBits; }
  const uint8_t* Bits() const { return fBits; }
  uint8_t* ScanLine(int32_t Row) { return fBits + Row * fStride; }
  uint64_t Generation() const { return fGeneration; }

  // Discards the content and gives the bitmap Width x Height pixels of
  // BitCount bits (1, 8, 24 or 32), all zero, rows aligned to Alignment bits
  // (a positive multiple of 8). A 1-bit bitmap gets the colour table black,
  // white and an 8-bit one the gray ramp 0..255, unless it already was of that
  // depth. False (and an empty bitmap of that depth) when the memory cannot be
  // had or an argument is out of range.
  bool Allocate(int32_t Width, int32_t Height, int32_t BitCount, int32_t Alignment = 32);
  // Takes over Block (from IEAllocBlock; freed here from now on) as the
  // pixels, without touching them: Top is the top row inside it, Stride the
  // distance between rows (negative for rows stored bottom-up), whose size
  // must be the one Allocate would give Width, BitCount and Alignment. So a
  // picture decoded elsewhere becomes the bitmap's without a second copy.
  // False (nothing taken, bitmap unchanged) for arguments that do not fit.
  bool Adopt(void* Block, uint8_t* Top, int32_t Width, int32_t Height, int32_t BitCount,
             int32_t Alignment, int64_t Stride);
  // Changes the size keeping the overlapping top-left part; new pixels are 0.
  // Without a format only the numbers are recorded. False (bitmap unchanged)
  // when the memory cannot be had or a size is negative.
  bool SetSize(int32_t Width, int32_t Height);
  // Changes the bit depth converting the pixels. Going up is exact (through the
  // colour table from 1 and 8 bits, the fourth byte becoming 255 from 24 bits);
  // going down maps each colour to the nearest entry of the new colour table:
  // black and white for 1 bit, the gray ramp for 8 bits (an 8-bit bitmap that
  // goes to 1 bit keeps its colours' nearest of black and white). From no
  // format the pixels are allocated as zero. False (unchanged) on failure.
  bool SetBitCount(int32_t BitCount);
  // Re-lays the rows with a new alignment, keeping the pixels.
  bool SetRowAlignment(int32_t Alignment);
  // Frees the pixels; the bitmap becomes 0 x 0 and keeps its depth.
  void Clear();

  // The colour table (meaningful for 1 and 8 bits).
  int32_t ColorTableSize() const { return static_cast<int32_t>(fColorTable.size()); }
  const TRGB* ColorTable() const { return fColorTable.data(); }
  // Black outside the table.
  TRGB GetColor(int32_t Index) const;
  // Out-of-range indexes are ignored.
  void SetColor(int32_t Index, TRGB Value);
  // Replaces the table with Count entries (at most 256).
  void SetColorTable(const TRGB* Entries, int32_t Count);

 private:
  bool Relayout(int32_t Width, int32_t Height, int32_t BitCount, int32_t Alignment, bool Keep);
  // Frees the old pixels and takes these.
  void Install(void* Block, uint8_t* Bits, int32_t Width, int32_t Height, int32_t BitCount,
               int32_t Alignment, int64_t Stride, std::vector<TRGB> Table);
  TRGB PixelColor(const uint8_t* Row, int32_t x) const;

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 0;
  int32_t fRowAlignment = 32;
  int64_t fStride = 0;
  uint8_t* fBits = nullptr;
  void* fBlock = nullptr;
  std::vector<TRGB> fColorTable;
  uint64_t fGeneration = 0;
};
