#pragma once
// The variable-length-code LZW decoder of GIF images, also used for the LZW
// strips of old TIFF writers, which pack their codes the same way (least
// significant bit first, 8-bit literals, the width growing only when the next
// free code reaches 2^width).
//
// Two entry points: IEDecodeLZW works on data in memory and says what
// happened; DecodeGIFLZW reads the data from a stream, as the GIF reader and
// the TIFF strip decoder meet it, and keeps the stream-position convention of
// the reader routines (on failure the stream is put back where it was).
#include <cstdint>

class TIEStream;

enum TIELZWResult : int32_t {
  ielzwComplete,     // the output is full (any further data is ignored)
  ielzwShort,        // the data or its end code came before the output was full
  // A minimum code size outside 2..11. Above 8 the literals exceed a byte, but
  // codes still fit in 12 bits and encoders that start wide exist.
  ielzwBadCodeSize,
  ielzwBadCode,      // a code beyond the next free table entry
};

struct TIELZWStatus {
  TIELZWResult Result = ielzwShort;
  // Bytes decoded from the start of the output. The decoder may have used the
  // bytes after them as scratch space, but never past the output's end.
  int64_t Written = 0;
};

// Decodes Length bytes of Data (codes of MinCodeSize + 1 bits and more) into
// Output, OutputLength bytes in the order the codes produce them. Strings that
// run past the end of the output are cut there; the table never overflows
// (4096 entries, then frozen until the next clear code), so any input ends in
// bounded time and never reads or writes outside the two buffers.
TIELZWStatus IEDecodeLZW(const uint8_t* Data, int64_t Length, int32_t MinCodeSize,
                         uint8_t* Output, int64_t OutputLength);

// The row that the Index-th decoded row of a Height-row image belongs to, in
// the four-pass GIF interlace order (rows 0, 8, ...; 4, 12, ...; 2, 6, ...;
// 1, 3, ...). Images under 8 rows simply skip the passes that have no row.
int32_t IEGIFInterlacedRow(int32_t Index, int32_t Height);

// Decodes one image of Width x Height one-byte pixels into Buffer, rows top
// down (interlaced images are put in their places). In GIF mode (RawMode
// false) it reads the minimum code size byte and the data sub-blocks from
// Stream; in raw mode the code size is 8 and every byte left in the stream is
// data. On success the stream is left after the data; on failure (bad code
// size, bad code) it is put back where it was. The status tells the same, and
// how far the output got; pixels the data did not reach have no defined value.
TIELZWStatus DecodeGIFLZW(TIEStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                          uint8_t* Buffer, bool RawMode);
