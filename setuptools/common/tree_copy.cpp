/*
 * Builds an installation as a hidden tree beside its destination and switches it in at the end, so
 * the old one stays in place until then. TreeBuild clears leftovers and clones the current tree;
 * CopyInstallTree and CopyExcludeFiles write the set's files to staged paths and record them in
 * the lists; Commit exchanges the trees and disposes of the old one. Staged files share their
 * contents with the installation until they are replaced, so they must not be written into.
 * Without a successful Commit the destructor removes the staged tree.
 */
#include "tree_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>

#include "places.h"
#include "trash.h"

namespace setuptools {

namespace fs = std::filesystem;

namespace {

// Both folders must exist on one file system. The exchange is a single step, so the destination
// name is at no moment missing; where the file system cannot do it, the result is false.
bool ExchangeFolders(const fs::path& a, const fs::path& b) {
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// A folder of the new tree takes the owner and mode of the one it replaces:
// a private or group folder inside an installation stays as it was.
void KeepFolderAttributes(const fs::path& from, const fs::path& to, std::error_code& ec) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) {
    ec.assign(errno, std::generic_category());
    return;
  }
  struct stat now {};
  // The owner is changed only when it differs, since an ordinary user may not give a folder away.
  // A failure becomes the TreeBuild's error, so a tree with a wrong owner is not switched in.
  if (::lstat(to.c_str(), &now) != 0 ||
      ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::lchown(to.c_str(), st.st_uid, st.st_gid) != 0)) {
    ec.assign(errno, std::generic_category());
    return;
  }
  // After the owner: a change of owner may clear the set-id bits.
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) ec.assign(errno, std::generic_category());
}

// Folders keep their own copies, files are hard links to the current tree.
void LinkClone(const fs::path& from, const fs::path& to, std::error_code& ec) {
  fs::create_directories(to, ec);
  if (ec) return;
  // Modes go on last, so a read-only folder can still be filled.
  std::vector<std::pair<fs::path, fs::path>> folders{{from, to}};
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path target = to / fs::relative(it->path(), from);
    // Links are tested first because is_directory follows them; a link is copied as a link, even
    // one to a folder.
    if (it->is_symlink()) {
      fs::copy_symlink(it->path(), target, ec);
    } else if (it->is_directory()) {
      fs::create_directory(target, ec);
      folders.emplace_back(it->path(), target);
    } else {
      fs::create_hard_link(it->path(), target, ec);
    }
    if (ec) return;
  }
  if (ec) return;
  // Deepest folders first: a parent that has lost its search permission would block the chmod of
  // those inside it.
  for (auto at = folders.rbegin(); at != folders.rend() && !ec; ++at) KeepFolderAttributes(at->first, at->second, ec);
}

bool IsBrandWithOwnData(int brand) { return brand == 2 || (brand >= 10 && brand <= 13); }

// The set keeps the program folder's data at its root; the installation
// keeps it in the program folder. Of the set's root files only the
// installer's own stay at the prefix.
fs::path FinalPath(const Places& places, const std::string& cidno, const fs::path& rel, bool rootFile = false) {
  if (rel.empty()) return places.installFolder;
  if (rootFile) return IsInstallerFile(rel.string()) ? places.installFolder / rel : places.ProgramFolder() / rel;
  // The first part decides. "DataC17/deep" resolves into the program folder and gives
  // share/veltaro/DataC17/deep; "bin/fitstation" does not and keeps its path below the prefix.
  const fs::path first = *rel.begin();
  const fs::path mapped = places.Resolve(first.string(), cidno);
  if (mapped.parent_path() != places.ProgramFolder()) return places.installFolder / rel;
  fs::path out = mapped;
  for (auto it = std::next(rel.begin()); it != rel.end(); ++it) out /= *it;
  return out;
}

}  // namespace

// "/opt/quorix/Fitting" gives "/opt/quorix/.Fitting.building". A folder in the same parent lets
// hard links and renames work within that file system. The destination must end in a name, not in
// a slash.
fs::path TreeBuild::BuildingFolderOf(const fs::path& destination) {
  return destination.parent_path() / ("." + destination.filename().string() + ".building");
}
fs::path TreeBuild::RetiredFolderOf(const fs::path& destination) {
  return destination.parent_path() / ("." + destination.filename().string() + ".retired");
}

TreeBuild::TreeBuild(fs::path destination)
    : destination_(std::move(destination)), building_(BuildingFolderOf(destination_)) {
  std::error_code ec;
  // The clone needs a free name, since a hard link cannot be made over an existing file.
  fs::remove_all(building_, ec);
  fs::remove_all(RetiredFolderOf(destination_), ec);
  if (fs::is_directory(destination_))
    LinkClone(destination_, building_, ec);
  else
    fs::create_directories(building_, ec);
  if (ec) error_ = "Could not prepare " + building_.string() + ": " + ec.message();
}

TreeBuild::~TreeBuild() {
  std::error_code ec;
  // Removing the staged links takes nothing from the installation, whose own names for the files
  // remain.
  if (!committed_) fs::remove_all(building_, ec);
}

// With the destination "/opt/Fitting", "/opt/Fitting/bin/x" becomes
// "/opt/.Fitting.building/bin/x". Callers pass final paths below the destination.
fs::path TreeBuild::Stage(const fs::path& finalPath) const { return building_ / fs::relative(finalPath, destination_); }

bool TreeBuild::Commit(const fs::path& trashHome) {
  if (!Ok()) return false;
  std::error_code ec;
  if (fs::is_directory(destination_)) {
    // On failure building_ still holds the new tree and committed_ stays false, so the destructor
    // removes it and the old installation is left as it was.
    if (!ExchangeFolders(building_, destination_)) {
      error_ = "Could not switch in " + destination_.string();
      return false;
    }
    // The old tree now sits at the building name; retire it first so a
    // killed run never mistakes it for a half-built one.
    fs::rename(building_, RetiredFolderOf(destination_), ec);
    // If the rename failed, the old tree is still under the building name and is dealt with there.
    const fs::path old = ec ? building_ : RetiredFolderOf(destination_);
    // Folders reach the trash only after the switch, so a run that fails earlier takes nothing
    // from the user. Without a trash home, or when a move fails, they are deleted with the old
    // tree.
    if (!trashHome.empty())
      for (const fs::path& rel : trashed_)
        if (fs::is_directory(fs::symlink_status(old / rel, ec))) MoveToTrash(trashHome, old / rel, destination_ / rel);
    // Files the new tree also links to survive this, as they lose just one of their names.
    fs::remove_all(old, ec);
  } else {
    fs::rename(building_, destination_, ec);
    if (ec) {
      error_ = "Could not move " + building_.string() + " to " + destination_.string() + ": " + ec.message();
      return false;
    }
  }
  committed_ = true;
  return true;
}

TreeCopyResult CopyInstallTree(const fs::path& installerFolder, const std::string& cidno, TreeBuild& tree,
                               InstallLists& lists, SetupEnv& env) {
  TreeCopyResult result;
  int brand = 0;
  const auto [end, ec0] = std::from_chars(cidno.data(), cidno.data() + cidno.size(), brand);
  // from_chars reads "17 " as 17 and stops at the space, so the end of the text is checked as well
  // as the error.
  if (cidno.empty() || ec0 != std::errc() || end != cidno.data() + cidno.size()) {
    result.error = "The brand number CIDNO is not a number: \"" + cidno + "\"";
    return result;
  }
  if (!tree.Ok()) {
    result.error = tree.Error();
    return result;
  }
  std::error_code ec;
  const fs::path root = tree.Building();
  const Places places{tree.Destination()};
  if (IsBrandWithOwnData(brand)) {
    // The data folder stays, and so do the folders that stand for the
    // machine's own (the system and toolkit folders, the hive): they are not
    // the program's.
    const std::vector<fs::path> kept = {places.ProgramFolder() / ("Data" + cidno), places.SystemFolder(),
                                        places.HivesFolder()};
    auto isKept = [&](const fs::path& rel) {
      return std::any_of(kept.begin(), kept.end(),
                         [&](const fs::path& k) { return k.lexically_relative(places.installFolder) == rel; });
    };
    // Finds folders to enter rather than drop: with Data10 kept, "share" and "share/veltaro" both
    // hold it. The added slash keeps a name such as "sh" from matching "share".
    auto holdsKept = [&](const fs::path& rel) {
      return std::any_of(kept.begin(), kept.end(), [&](const fs::path& k) {
        const std::string inside = k.lexically_relative(places.installFolder).string();
        return inside.rfind(rel.string() + "/", 0) == 0;
      });
    };
    std::function<void(const fs::path&)> clear = [&](const fs::path& rel) {
      // Entries are gathered before any is removed, since a listing is not reliable while its
      // folder changes.
      std::vector<fs::directory_entry> entries;
      for (const auto& entry : fs::directory_iterator(root / rel, ec)) entries.push_back(entry);
      for (const auto& entry : entries) {
        const fs::path inside = rel / entry.path().filename();
        const bool folder = entry.is_directory() && !entry.is_symlink();
        if (folder && isKept(inside)) continue;
        if (folder && holdsKept(inside)) {
          clear(inside);
          continue;
        }
        // Noted here, but taken from the old tree in Commit, where the folder is still whole; the
        // line below clears just the staged clone.
        if (folder) tree.TrashOnCommit(inside);
        fs::remove_all(entry.path(), ec);
      }
    };
    clear({});
  }
  // The subfolder list is made anew, while the lists of copied files are added to.
  lists.subfolderList.clear();
  // Copies the files directly inside one folder of the set, sorted so that the lists come out in a
  // fixed order. The first file that fails sets the error and ends the whole copy.
  auto copyFolder = [&](const fs::path& rel) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(installerFolder / rel, ec))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // The file is written to its staged place but recorded and reported under its final one,
      // which holds once the tree is switched in.
      const fs::path finalPath = FinalPath(places, cidno, rel / file.filename(), rel.empty());
      fs::create_directories(tree.Stage(finalPath).parent_path(), ec);
      if (!CopyFileWithProgress(file, tree.Stage(finalPath), env)) {
        result.error = "Could not copy " + file.string() + " to " + finalPath.string();
        return false;
      }
      lists.copiedFiles.push_back(finalPath.string());
      lists.Add("file", finalPath.string());
      if (rel.empty()) lists.copiedRootFiles.push_back(file.filename().string());
    }
    return true;
  };
  if (!copyFolder({})) return result;
  // Adds the folders directly below prefix, leaving out linked ones. A qel folder is passed over
  // at the root, not further down.
  auto listSubfolders = [&](const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(installerFolder / prefix, ec))
      if (entry.is_directory() && !entry.is_symlink()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (!(prefix.empty() && name == "qel")) lists.subfolderList.push_back(prefix + name);
  };
  listSubfolders("");
  // The count is fixed before second-level names are added, so the loop does not go on to a third
  // level: "DataC17/deep" is listed, "DataC17/deep/deeper" is not.
  const std::size_t firstLevel = lists.subfolderList.size();
  for (std::size_t i = 0; i < firstLevel; ++i) listSubfolders(lists.subfolderList[i] + "/");
  for (const std::string& folder : lists.subfolderList) {
    const fs::path staged = tree.Stage(FinalPath(places, cidno, folder));
    if (IsBrandWithOwnData(brand)) {
      std::string upper = folder;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      if (std::string("SOUNDSLOWVOL").find(upper) != std::string::npos ||
          std::string("SOUNDSHIGHVOL").find(upper) != std::string::npos)
        for (const auto& entry : fs::directory_iterator(staged, ec))
          if (entry.is_regular_file()) fs::remove(entry.path(), ec);
    }
    fs::create_directories(staged, ec);
    // A folder that cannot be made is reported and skipped, whereas a file that cannot be copied
    // ends the run without ok being set.
    if (!fs::is_directory(staged)) {
      env.message("Could not create directory " + FinalPath(places, cidno, folder).string(), true);
      continue;
    }
    if (!copyFolder(folder)) return result;
  }
  result.ok = true;
  return result;
}

std::optional<fs::path> TooDeepFolder(const fs::path& installerFolder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(installerFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_directory() || it->is_symlink()) continue;
    // The tree copy leaves the root's qel out, so its depth does not matter here; its contents are
    // not entered.
    if (it.depth() == 0 && it->path().filename() == "qel") {
      it.disable_recursion_pending();
      continue;
    }
    // Depth counts from 0: DataC17 is 0, DataC17/deep is 1 and DataC17/deep/deeper is 2, the first
    // level CopyInstallTree does not reach. The first such folder found is returned.
    if (it.depth() >= 2) return it->path();
  }
  return std::nullopt;
}

void CopyExcludeFiles(const fs::path& installerFolder, const fs::path& programFolder, const std::string& cidno,
                      TreeBuild& tree, InstallLists& lists, SetupEnv& env) {
  std::error_code ec;
  // With DataC17 in the set, brand 17's files go to Data17; without it, or for brand 10, they go
  // to the program folder itself.
  const bool brandData = cidno != "10" && fs::is_directory(installerFolder / ("DataC" + cidno));
  const fs::path dataFolder = programFolder / ("Data" + cidno);
  fs::create_directories(tree.Stage(dataFolder), ec);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(installerFolder / "exclude", ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const fs::path name = file.filename();
    // The name is listed whether or not the file gets copied; the "datafile" entry below needs the
    // target to exist in the staged tree.
    lists.copiedFiles.push_back(name.string());
    const fs::path target = brandData ? dataFolder / name : programFolder / name;
    const fs::path other = programFolder / "Data" / name;
    // Placed once; from then on the user's, whichever run put it there.
    if (!fs::exists(tree.Stage(other)) && !fs::exists(tree.Stage(target)))
      CopyFileWithProgress(file, tree.Stage(target), env);
    if (fs::exists(tree.Stage(target))) lists.Add("datafile", target.string());
  }
}

}  // namespace setuptools
