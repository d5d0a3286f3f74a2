// The machine the uninstaller runs on.
#pragma once

#include "uninstall.h"

namespace setuptools {

// The user's folders from the XDG variables; as root the system places the
// installer uses. Programs are started with posix_spawn.
UninstallMachine ThisUninstallMachine(const std::filesystem::path& installFolder);

// The places of an installation made as a user, or as root with the system
// folders under `root`.
void UseUserPlaces(UninstallMachine& machine);
void UseSystemPlaces(UninstallMachine& machine, const std::filesystem::path& root);

}  // namespace setuptools
