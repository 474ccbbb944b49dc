#pragma once
// A progressive JPEG shown at an eighth of its size needs nothing but each
// block's DC coefficient: at that scale the inverse DCT of a block is its DC
// term alone. The JPEG library keeps every coefficient of the whole picture
// for a multi-scan file whatever the scale (a 96-megapixel photo holds some
// 290 MB of them), and decodes every scan; this reads the DC scans only and
// skips the others by their markers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TIEJPEGEighth {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;         // 1: gray; 3: blue, green, red
  std::vector<uint8_t> Pixels;  // rows top to bottom, Width * Channels bytes each
};

// The eighth-size picture of Data, a whole JPEG file that is progressive,
// Huffman-coded and 8-bit, with one component (gray) or three (YCbCr when
// YCbCr, else taken as they are), as the JPEG library's decode at scale 1/8
// makes it: its 1 x 1 inverse DCT, its rounding, its YCbCr conversion. One
// difference: the library draws subsampled chroma through a 2 x 2 inverse DCT
// that takes a few AC terms too, where this repeats the chroma DC, which
// softens a colour edge within one eighth-size pixel. BGR: three channels
// even for gray. MaxBlocks bounds the blocks
// the file may claim. False, with the reason, for a file this does not cover
// or that is damaged; the library then decodes it as usual.
bool IEDecodeJPEGEighth(const uint8_t* Data, size_t Size, bool YCbCr, bool BGR, int64_t MaxBlocks,
                        TIEJPEGEighth& Out, std::string& Reason);
