#pragma once
// TIEICC: an ICC colour profile attached to an image.
#include <cstdint>
#include <vector>

class TIEICC {
 public:
  std::vector<uint8_t> Raw;  // the profile as embedded in the file
};
