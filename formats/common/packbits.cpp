/*
 * Expands PackBits data in one forward pass, clipping each run to what both buffers have left.
 */
#include "formats/common/packbits.h"

#include <algorithm>
#include <cstring>

int64_t IEDecodePackBits(const uint8_t* In, int64_t InSize, uint8_t* Out, int64_t OutSize) {
  int64_t i = 0, o = 0;
  while (i < InSize && o < OutSize) {
    const uint8_t h = In[i++];
    if (h < 128) {
      const int64_t n = std::min<int64_t>({int64_t{h} + 1, InSize - i, OutSize - o});
      std::memcpy(Out + o, In + i, static_cast<size_t>(n));
      // Advances by the full literal length even when the copy was clipped; i may then pass
      // InSize, which ends the loop.
      i += h + 1;
      o += n;
    } else if (h > 128) {
      if (i >= InSize) break;
      const int64_t n = std::min<int64_t>(257 - h, OutSize - o);
      std::memset(Out + o, In[i++], static_cast<size_t>(n));
      o += n;
    }
  }
  return o;
}
