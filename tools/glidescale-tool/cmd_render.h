#pragma once
// glidescale-tool render: what the viewer's window shows for a picture, as a
// PPM file, without a window.
#include <string>
#include <vector>

// Args: everything after the command name. Returns the exit status: 0 success,
// 1 the load (or the output) failed, 2 usage error.
int RunRenderCommand(const std::vector<std::string>& Args);

// The usage line of the command's arguments.
extern const char kRenderArguments[];
