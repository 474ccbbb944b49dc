#pragma once
// Old-style JPEG (TIFF compression 6): the stream head each strip or tile is
// decoded with, built once for the directory, and the chunk decoder behind
// the seam of formats/tiff/tiffcodecs.h that puts head and chunk together.
//
// The head comes from one of two places. The table tags (quantisation,
// DC and AC Huffman tables, restart interval, subsampling) give one that is
// built here. An embedded interchange stream (JPEGInterchangeFormat and its
// length) gives tables and frame as the writer stored them; it is either a
// whole picture by itself, or the head of a scan whose data follows in the
// strips, each strip coded afresh as after a restart marker. Its scan header
// may also open the first strip instead.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/tiff/tiffcodecs.h"

class TIETIFFIFDReader;

// The head of Dir's old-style JPEG data into Out; false when the directory
// has neither usable table tags nor an interchange stream (or asks for the
// lossless process), which leaves the scheme unsupported for that file.
bool IETIFFReadOldJPEGHead(const TIETIFFIFDReader& Dir, TIETIFFOldJPEGHead& Out);

// One chunk: the head of Info.OldJPEG with the chunk's size in its frame,
// then In; a whole interchange stream as it stands.
bool IETIFFDecodeOldJPEG(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                         std::vector<uint8_t>& Out);
