// The machine the installer runs on, as the run sees it.
#pragma once

#include "flow.h"

namespace setuptools {

// Root decides a system installation; the user's folders follow the XDG
// variables; processes are looked up by name in /proc.
SetupMachine ThisMachine();

// Whether a process of that name runs (names compared without case).
bool IsProcessRunning(const std::string& program);

}  // namespace setuptools
