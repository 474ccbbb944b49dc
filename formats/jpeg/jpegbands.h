#pragma once
// A baseline JPEG decoded in horizontal bands on several threads at once.
//
// The entropy-coded data of a file without restart markers (as cameras and
// most programs write them) can only be read from their beginning. So one
// pass reads the Huffman codes alone, a fraction of the work of decoding,
// and notes where each band's first row of MCUs begins in the data and the
// DC predictions there. Each band is then an ordinary datastream for the
// JPEG library: the file's tables, a frame as tall as the band, and the data
// from that point shifted to a byte boundary. The library starts its DC
// predictions from zero, so the predictions noted are added to the DC term
// of every block the band decodes. Bands overlap their neighbours by a row
// of MCUs, whose output rows are thrown away, so that the library's chroma
// upsampling meets the rows it meets in the whole picture. The result is the
// library's own decode of the whole file, row for row.
//
// Only a file whose serial decode would be clean is taken: sequential
// Huffman-coded 8-bit data in one scan, no restart interval, every code
// valid, the data ending where the last MCU ends and the end-of-image marker
// right after. Anything else (and any warning of the library in a band) is
// left to the ordinary decode, which reports it as it always did.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct TIEJPEGBandsOutput {
  uint8_t* Row0 = nullptr;  // row 0 of the picture
  int64_t RowStep = 0;      // bytes from one row to the next (negative bottom-up)
  int32_t Width = 0;        // the output size at this scale, as the library gives it
  int32_t Height = 0;
  bool Gray = false;  // one channel of gray (of a gray file); otherwise blue, green, red
  uint32_t ScaleDenominator = 1;
  int32_t DCTMethod = 0;   // iejdct*
  int32_t ColorSpace = 0;  // the file's, as the library read it (iejcs*)
  // When given, each row of blue, green, red goes through it to the
  // picture's row (a colour profile applied, say). It is called on several
  // threads at once.
  const std::function<void(const uint8_t* From, uint8_t* To)>* Convert = nullptr;
};

enum class TIEJPEGBandsResult {
  NotTaken,  // a file this does not cover: decode it as usual (rows may hold anything)
  Done,
  Stopped  // KeepGoing said no
};

// File holds the datastream from its start-of-image marker on (what follows
// its end does not matter); its entropy-coded data are unstuffed in place.
// Bands is the most bands to cut (one a thread; fewer for a short picture).
// KeepGoing is called on the calling thread now and then with the share of
// the work done (0 .. 1); false stops the decode.
TIEJPEGBandsResult IEDecodeJPEGInBands(std::vector<uint8_t>& File, const TIEJPEGBandsOutput& Out,
                                       int32_t Bands,
                                       const std::function<bool(double)>& KeepGoing);
