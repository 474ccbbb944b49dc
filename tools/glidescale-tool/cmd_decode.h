#pragma once
// glidescale-tool decode FILE OUT.pam [--view]
#include <string>
#include <vector>

// Loads Args[0] as the viewer's open command does and writes the picture to
// Args[1] as an 8-bit PAM (RGB, or RGB_ALPHA when it has an alpha channel),
// every pixel converted to RGB by the renderer as the view shows it: the
// stored pixels, or with --view turned upright and colour-managed. Returns
// the tool's exit status (2 for a usage error): 0 success, 1 the load or the write failed (what the
// reader decoded is still written when a reader ran).
int RunDecode(const std::vector<std::string>& Args);
