#pragma once
// PackBits run-length decoding (Apple Technical Note TN1023; the same coding
// is TIFF 6.0's compression 32773 and the row coding of Photoshop documents).
#include <cstdint>

// Decodes In[0..InSize) into Out[0..OutSize). A header byte h below 128 copies
// the next h + 1 bytes, one above 128 repeats the next byte 257 - h times, 128
// is skipped. Output past OutSize is clipped. Returns the bytes written; fewer
// than OutSize means the input ran out first.
int64_t IEDecodePackBits(const uint8_t* In, int64_t InSize, uint8_t* Out, int64_t OutSize);
