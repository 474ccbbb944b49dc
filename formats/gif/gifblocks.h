#pragma once
// GIF data sub-blocks: a length byte (1 to 255) and that many bytes, repeated
// until a length byte of 0.
#include <cstdint>
#include <vector>

class TIEByteReader;

// Reads sub-blocks up to and including their terminator, appending their bytes
// to Out when it is given (else only moving past them) and counting them in
// Payload when given. False when the stream ends before the terminator; Out
// then holds every byte that was there.
bool IEReadGIFSubBlocks(TIEByteReader& Reader, std::vector<uint8_t>* Out,
                        int64_t* Payload = nullptr);
