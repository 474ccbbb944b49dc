#pragma once
// The compression schemes of TIFF strips and tiles behind the chunk-decoder
// seam of formats/tiff/tiffcodecs.h: PackBits, LZW (both bit orders),
// Deflate, JPEG and the fax codings (formats/tiff/ccitt.h), each followed by
// the undoing of the horizontal or floating-point predictor where the scheme
// allows one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/tiff/tiffcodecs.h"

bool IETIFFDecodePackBits(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                          std::vector<uint8_t>& Out);
bool IETIFFDecodeLZW(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                     std::vector<uint8_t>& Out);
bool IETIFFDecodeDeflate(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                         std::vector<uint8_t>& Out);
bool IETIFFDecodeJPEG(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                      std::vector<uint8_t>& Out);
bool IETIFFDecodeOldJPEG(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                         std::vector<uint8_t>& Out);
bool IETIFFDecodeCCITT(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                       std::vector<uint8_t>& Out);

class TIETIFFIFDReader;
// The JPEG stream header that old-style JPEG files keep in tags of their own
// (quantisation and Huffman tables, restart interval, subsampling), for the
// chunks of IETIFFDecodeOldJPEG; empty when the directory lacks them or keeps
// an interchange-format stream instead, whose strips this does not decode.
std::vector<uint8_t> IETIFFOldJPEGHeader(const TIETIFFIFDReader& Dir);

// TIFF LZW (codes most significant bit first, the width raised one code
// early) of In into Out[0..OutSize). Returns the bytes produced, or -1 when
// the data is damaged beyond a short end (a code past the table after a
// clear, a table overflow); Produced then still tells how far it got.
int64_t IEDecodeTIFFLZW(const uint8_t* In, size_t InSize, uint8_t* Out, int64_t OutSize,
                        int64_t& Produced);

// Undoes the predictor of Info on Rows rows of Info.RowBytes bytes in place.
void UndoTIFFPredictor(const TIETIFFChunkInfo& Info, uint8_t* Data, int64_t Rows);
