#pragma once
// The compression schemes of TIFF strips and tiles behind the chunk-decoder
// seam of formats/tiff/tiffcodecs.h: PackBits, LZW (both bit orders),
// Deflate, JPEG (old-style JPEG: formats/tiff/tiffoldjpeg.h) and the fax
// codings (formats/tiff/ccitt.h), each followed by the undoing of the
// horizontal or floating-point predictor where the scheme allows one.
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
bool IETIFFDecodeCCITT(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                       std::vector<uint8_t>& Out);

// The JPEG datastream In (read after the tables-only datastream Tables when
// one is given) into the rows of Info, as IETIFFDecodeJPEG does; with
// Untransformed three components are RGB as stored, otherwise the stream's
// markers tell. Old-style JPEG (formats/tiff/tiffoldjpeg.h) decodes its
// chunks through it.
bool IETIFFDecodeJPEGStream(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                            const std::vector<uint8_t>* Tables, bool Untransformed,
                            std::vector<uint8_t>& Out);

// TIFF LZW (codes most significant bit first, the width raised one code
// early) of In into Out[0..OutSize). Returns the bytes produced, or -1 when
// the data is damaged beyond a short end (a code past the table after a
// clear, a table overflow); Produced then still tells how far it got.
int64_t IEDecodeTIFFLZW(const uint8_t* In, size_t InSize, uint8_t* Out, int64_t OutSize,
                        int64_t& Produced);

// Undoes the predictor of Info on Rows rows of Info.RowBytes bytes in place.
void UndoTIFFPredictor(const TIETIFFChunkInfo& Info, uint8_t* Data, int64_t Rows);
