// The freedesktop trash of a data home, where removed folders can still be
// taken back from.
#pragma once

#include <filesystem>

namespace setuptools {

// Moves `folder` to dataHome/Trash/files with its .trashinfo beside, which
// names `originalPath` (empty: the folder itself) as where it came from.
// False when the folder is still there (another file system, say).
bool MoveToTrash(const std::filesystem::path& dataHome, const std::filesystem::path& folder,
                 const std::filesystem::path& originalPath = {});

}  // namespace setuptools
