#pragma once
// Stand-ins for the few facts the core asks of the platform. Each has a
// deterministic override so that tests do not depend on the machine.
#include <cstdint>
#include <string>

#include "common/color.h"

namespace platform {

// Total physical memory in bytes, or 0 when it cannot be determined.
int64_t TotalPhysicalMemory();
void SetTotalPhysicalMemoryOverride(int64_t bytes);  // < 0 removes the override

// Number of processor cores, at least 1.
int CoreCount();

// Directory for temporary files: the system's temporary path, ending in "/".
std::string SystemTempPath();

// The button-face colour that clBtnFace stands for. The window sets it from its
// palette; without a window it is a fixed light grey, RGB(240, 240, 240).
constexpr TColor kDefaultButtonFace = 0xF0F0F0;
TColor SystemButtonFaceColor();
void SetSystemButtonFaceColor(TColor rgb);

}  // namespace platform
