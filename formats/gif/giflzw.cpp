#include "formats/gif/giflzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/common/bytereader.h"
#include "formats/gif/gifblocks.h"
#include "io/stream.h"

namespace {

constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxWidth = 12;

// The dictionary. Every string in it has already been written to the output:
// entry F is the previous code's string plus the first byte of the code after
// it, which is exactly the run of output that starts where the previous code's
// string did. So an entry is an offset into the output and a length, and
// decoding a code is a copy from earlier output, not a walk down a chain of
// prefixes one byte at a time.
struct TLZWTable {
  int64_t Offset[kMaxCodes];
  uint32_t Length[kMaxCodes];
};

class TLZWDecoder {
 public:
  TLZWDecoder(const uint8_t* Data, int64_t Length, int32_t MinCodeSize, uint8_t* Output,
              int64_t OutputLength)
      : fData(Data),
        fLength(Length),
        fBits(Length * 8),
        fMinCodeSize(MinCodeSize),
        fClear(MinCodeSize >= 2 && MinCodeSize <= 11 ? 1 << MinCodeSize : 0),
        fOut(Output),
        fOutLength(OutputLength) {}

  TIELZWStatus Run() {
    TIELZWStatus status;
    status.Result = Decode();
    status.Written = fPos;
    return status;
  }

 private:
  TIELZWResult Decode() {
    if (fClear == 0) return ielzwBadCodeSize;
    if (fOutLength <= 0) return ielzwComplete;
    TLZWTable& t = *fTable;
    const int32_t endCode = fClear + 1;
    Reset();
    // A stream that does not begin with a clear code is read as if it did.
    int32_t prev = -1;
    int64_t prevPos = 0;  // where the previous code's string starts in the output
    for (;;) {
      int32_t code;
      if (!NextCode(code)) return ielzwShort;
      if (code == fClear) {
        Reset();
        prev = -1;
        continue;
      }
      if (code == endCode) return ielzwShort;
      const int64_t pos = fPos;
      if (prev < 0) {
        // Right after a clear only literals make sense; a larger code has no
        // string yet and stands for index 0.
        if (code >= fNext) code = 0;
        fOut[fPos++] = static_cast<uint8_t>(code);
      } else if (code < fNext || (code == fNext && fNext < kMaxCodes)) {
        // The new entry (when the table has room) ends with this code's first
        // byte; for code == fNext it is this code, and its last byte is the
        // one the copy below writes first.
        if (fNext < kMaxCodes) Add(prevPos, Length(prev) + 1);
        if (code < fClear)
          fOut[fPos++] = static_cast<uint8_t>(code);
        else
          Copy(t.Offset[code], t.Length[code]);
      } else {
        return ielzwBadCode;
      }
      // With a full table, codes keep decoding without adding entries; the
      // previous code only matters for the next entry, and that needs a clear.
      prev = code;
      prevPos = pos;
      if (fPos >= fOutLength) return ielzwComplete;
    }
  }

  uint32_t Length(int32_t Code) const { return Code < fClear ? 1 : fTable->Length[Code]; }

  void Reset() {
    fWidth = fMinCodeSize + 1;
    fNext = fClear + 2;
    fLimit = 1 << fWidth;
  }

  void Add(int64_t Offset, uint32_t Length) {
    fTable->Offset[fNext] = Offset;
    fTable->Length[fNext] = Length;
    ++fNext;
    if (fNext >= fLimit && fWidth < kMaxWidth) {
      ++fWidth;
      fLimit <<= 1;
    }
  }

  bool NextCode(int32_t& Code) {
    if (fBitPos + fWidth > fBits) return false;
    const int64_t byte = fBitPos >> 3;
    uint32_t v;
    if (byte + 4 <= fLength) {
      v = IELoadU32LE(fData + byte);
    } else {
      v = 0;
      for (int64_t i = 0; byte + i < fLength; ++i) v |= static_cast<uint32_t>(fData[byte + i]) << (8 * i);
    }
    Code = static_cast<int32_t>((v >> (fBitPos & 7)) & ((1u << fWidth) - 1));
    fBitPos += fWidth;
    return true;
  }

  // Copies Length bytes of earlier output from From to the output position; a
  // string that runs past the end of the output keeps only its head. The
  // source may overlap the destination by its last byte (a code that names
  // the entry just made), so that case goes byte by byte.
  void Copy(int64_t From, uint32_t Length) {
    const int64_t n = std::min<int64_t>(Length, fOutLength - fPos);
    uint8_t* dst = fOut + fPos;
    const uint8_t* src = fOut + From;
    if (From + n <= fPos) {
      if (n <= 16 && fPos + 16 <= fOutLength) {
        // Short strings are the common case: one fixed-size copy (the bytes
        // past n are overwritten by the strings that follow).
        uint8_t tmp[16];
        std::memcpy(tmp, src, 16);
        std::memcpy(dst, tmp, 16);
      } else {
        std::memcpy(dst, src, static_cast<size_t>(n));
      }
    } else {
      for (int64_t i = 0; i < n; ++i) dst[i] = src[i];
    }
    fPos += n;
  }

  const uint8_t* fData;
  int64_t fLength;
  int64_t fBits;
  int64_t fBitPos = 0;
  int32_t fMinCodeSize;
  int32_t fClear;
  int32_t fWidth = 0;
  int32_t fNext = 0;
  int32_t fLimit = 0;
  uint8_t* fOut;
  int64_t fOutLength;
  int64_t fPos = 0;
  std::unique_ptr<TLZWTable> fTable = std::make_unique<TLZWTable>();
};

}  // namespace

TIELZWStatus IEDecodeLZW(const uint8_t* Data, int64_t Length, int32_t MinCodeSize,
                         uint8_t* Output, int64_t OutputLength) {
  if (!Data || Length < 0) Length = 0;
  if (!Output || OutputLength < 0) OutputLength = 0;
  return TLZWDecoder(Data, Length, MinCodeSize, Output, OutputLength).Run();
}

int32_t IEGIFInterlacedRow(int32_t Index, int32_t Height) {
  const int32_t pass0 = (Height + 7) / 8;
  if (Index < pass0) return Index * 8;
  Index -= pass0;
  const int32_t pass1 = (Height + 3) / 8;
  if (Index < pass1) return 4 + Index * 8;
  Index -= pass1;
  const int32_t pass2 = (Height + 1) / 4;
  if (Index < pass2) return 2 + Index * 4;
  Index -= pass2;
  return 1 + Index * 2;
}

TIELZWStatus DecodeGIFLZW(TIEStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                          uint8_t* Buffer, bool RawMode) {
  const int64_t start = Stream.Position();
  TIEByteReader reader(Stream);
  TIELZWStatus status;
  int32_t minCodeSize = 8;
  std::vector<uint8_t> data;
  if (RawMode) {
    reader.ReadUpTo(data, reader.Remaining());
  } else {
    uint8_t size;
    if (!reader.U8(size)) {
      status.Result = ielzwShort;
      return status;
    }
    minCodeSize = size;
    if (minCodeSize >= 2 && minCodeSize <= 11) IEReadGIFSubBlocks(reader, &data);
  }
  int64_t total = 0;
  if (Width > 0 && Height > 0) total = static_cast<int64_t>(Width) * Height;
  if (!Interlaced || total == 0) {
    status = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()), minCodeSize, Buffer, total);
  } else {
    std::vector<uint8_t> linear(static_cast<size_t>(total));
    status = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()), minCodeSize,
                         linear.data(), total);
    const int64_t rows = (status.Written + Width - 1) / Width;
    for (int64_t i = 0; i < rows; ++i) {
      const int64_t n = std::min<int64_t>(Width, status.Written - i * Width);
      const int32_t y = IEGIFInterlacedRow(static_cast<int32_t>(i), Height);
      std::memcpy(Buffer + static_cast<int64_t>(y) * Width, linear.data() + i * Width,
                  static_cast<size_t>(n));
    }
  }
  if (status.Result == ielzwBadCode || status.Result == ielzwBadCodeSize) Stream.Seek(start);
  return status;
}
