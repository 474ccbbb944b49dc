#pragma once
// Fax decoding: modified Huffman rows, Group 3 one- and two-dimensional
// coding, and Group 4, from the run-length and mode code tables of the two
// fax recommendations. Codes are looked up several bits at a time and rows
// are kept as lists of colour changes, so that the bits of a run are filled
// a byte at a time.
#include <cstddef>
#include <cstdint>

enum TIECCITTMode : int32_t {
  ieccittModifiedHuffman,  // one-dimensional rows, each starting on a byte boundary
  ieccittGroup3OneD,       // one-dimensional rows after end-of-line codes
  ieccittGroup3TwoD,       // end-of-line code and a tag bit choose each row's coding
  ieccittGroup4,           // two-dimensional rows, no end-of-line codes
};

// Decodes up to Rows rows of Width pixels from In (bits taken most
// significant first) into Out, RowBytes bytes a row, 1 bits white and the
// first pixel in the high bit; Out must come in all zero. Unknown bit
// patterns are skipped; a row the data ends in keeps white for its rest.
// Returns the rows produced: fewer than Rows when the data ran out first.
int64_t IEDecodeCCITT(TIECCITTMode Mode, const uint8_t* In, size_t InSize, int64_t Width,
                      int64_t Rows, int64_t RowBytes, uint8_t* Out);

// The code of a run-length table that a bit string starts with: Length bits
// (0 when none matches) giving Run pixels, Makeup when the colour goes on.
struct TIECCITTCode {
  int32_t Run = 0;
  int32_t Length = 0;
  bool Makeup = false;
};
// Looks the next 13 bits (most significant first) up in the white or black table.
TIECCITTCode IECCITTLookup(bool Black, uint32_t Next13Bits);
