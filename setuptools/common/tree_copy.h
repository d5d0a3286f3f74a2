// The installation tree is built beside the current one and switched in by
// one atomic exchange of the two folders, so a killed run leaves either the
// old tree or the new one, never a mix.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "versions.h"

namespace setuptools {

// What an installation made, as its record lists it for the uninstaller.
struct InstalledItem {
  std::string kind;  // "file", "folder", "datafile", "datafolder", "launcher", "rule", "hive", "key"
  std::string path;  // absolute; a registry key of the machine hive for "key"
  bool operator==(const InstalledItem&) const = default;
};

struct InstallLists {
  std::vector<std::string> copiedRootFiles;  // bare names, in copy order
  std::vector<std::string> copiedFiles;      // final paths, never the building folder
  std::vector<std::string> subfolderList;    // relative, two levels
  std::vector<InstalledItem> installed;      // in the order made
  void Add(std::string kind, std::string path) { installed.push_back({std::move(kind), std::move(path)}); }
};

class TreeBuild {
 public:
  // Removes what an interrupted run left, then makes the building folder a
  // copy of the current tree made of hard links.
  explicit TreeBuild(std::filesystem::path destination);
  ~TreeBuild();  // removes the building folder unless committed
  TreeBuild(const TreeBuild&) = delete;
  TreeBuild& operator=(const TreeBuild&) = delete;

  const std::filesystem::path& Destination() const { return destination_; }
  const std::filesystem::path& Building() const { return building_; }
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // Where a path of the final tree is built.
  std::filesystem::path Stage(const std::filesystem::path& finalPath) const;
  // Switches the new tree in and removes the old one; the old tree's
  // folders marked with TrashOnCommit go to the trash of `trashHome`
  // instead (removed with the rest when there is none or it refuses them).
  bool Commit(const std::filesystem::path& trashHome = {});
  // A folder of the current tree, relative to it, that the new tree leaves out.
  void TrashOnCommit(std::filesystem::path relative) { trashed_.push_back(std::move(relative)); }

  static std::filesystem::path BuildingFolderOf(const std::filesystem::path& destination);
  static std::filesystem::path RetiredFolderOf(const std::filesystem::path& destination);

 private:
  std::filesystem::path destination_, building_;
  std::string error_;
  std::vector<std::filesystem::path> trashed_;
  bool committed_ = false;
};

// Copies the set's root files and its subfolders (two levels) into the tree
// being built. Brands 2 and 10 to 13 keep only the folder "Data<brand>" of
// an earlier installation: its root files go, its other folders go to the
// trash when the tree is switched in. A brand number that is not a number fails before
// anything is copied. The set's "qel" folder reaches its places only
// through [Regme].
struct TreeCopyResult {
  bool ok = false;
  std::string error;
};
TreeCopyResult CopyInstallTree(const std::filesystem::path& installerFolder, const std::string& cidno, TreeBuild& tree,
                               InstallLists& lists, SetupEnv& env);

// A folder of the set deeper than the two levels the copy takes (the "qel"
// folder aside), which would be left behind.
std::optional<std::filesystem::path> TooDeepFolder(const std::filesystem::path& installerFolder);

// Files of the set's "exclude" folder never overwrite one already installed.
void CopyExcludeFiles(const std::filesystem::path& installerFolder, const std::filesystem::path& programFolder,
                      const std::string& cidno, TreeBuild& tree, InstallLists& lists, SetupEnv& env);

}  // namespace setuptools
