// Places the [Regme] files of the set: runtime and servers into the toolkit
// folder, libraries into the system folder, device rules into the rules
// folder (as root only); each newer-only, then registered when asked.
#pragma once

#include <filesystem>
#include <optional>

#include "tree_copy.h"
#include "versions.h"

namespace setuptools {

struct RegmePlaces {
  std::filesystem::path system, toolkit;
  std::optional<std::filesystem::path> inf;  // absent: skipped with a notice
};

// `sourceFolder` empty means the set's own folder.
void InstallRegmeFiles(const std::filesystem::path& installerFolder, const std::filesystem::path& sourceFolder,
                       const RegmePlaces& places, InstallLists& lists, SetupEnv& env);

}  // namespace setuptools
