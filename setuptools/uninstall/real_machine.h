// The machine the uninstaller runs on.
#pragma once

#include "uninstall.h"

namespace setuptools {

// The user's folders from the XDG variables; as root the system places the
// installer uses. Programs are started with posix_spawn.
UninstallMachine ThisUninstallMachine(const std::filesystem::path& installFolder);

}  // namespace setuptools
