#pragma once
// The tests' view host: the core's headless host, whose scroll bars take room
// like real ones, whose timers run on a fake clock and which records what the
// view invalidates and copies to the window. Nothing sleeps.
#include "view/headlessviewhost.h"

using TFakeViewHost = TIEHeadlessViewHost;
