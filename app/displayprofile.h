#pragma once
// The display's colour profile, as the desktop published it: X11's
// _ICC_PROFILE property of the root window (the "ICC Profiles in X" convention),
// which colour-management daemons set for the screen. Without it, and on
// platforms with no X11 (the offscreen one of the tests), the display is
// taken as sRGB, which the empty profile stands for.
#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Reads one property of the root window by name; nullopt when it is not set.
using TWindowPropertySource = std::function<std::optional<QByteArray>(const char* Name)>;

// The root window's properties through the X11 connection of the running
// application; an empty function when the application does not run on X11.
TWindowPropertySource X11RootWindowProperties();

// The display profile from Source: the _ICC_PROFILE bytes when they are set
// and look like an ICC profile, else empty (sRGB).
std::vector<uint8_t> ReadDisplayProfile(const TWindowPropertySource& Source);
