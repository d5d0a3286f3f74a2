// Where an installation puts things: the install folder is a prefix holding
// bin/, lib/ and the program folder share/veltaro.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace setuptools {

struct Places {
  std::filesystem::path installFolder;          // the prefix
  std::filesystem::path ProgramFolder() const;  // data the program reads beside it
  std::filesystem::path ToolkitFolder() const;  // runtime and servers
  std::filesystem::path SystemFolder() const;
  std::filesystem::path HivesFolder() const;
  // A program named as the set names it: ".exe" is dropped and ".ocx" becomes
  // ".so"; servers and the module's registration program sit in lib/,
  // programs in bin/. "lang.ini", "DataC<n>", "Data<n>" and "exclude" mean
  // the program folder.
  std::filesystem::path Resolve(const std::string& name, const std::string& cidno) const;
};

// The installer's own files of a set's root ("setup", install and uninstall
// files, licences), which stay at the prefix; the set's other root files are
// the program folder's.
bool IsInstallerFile(const std::string& name);

// The prefix when nothing else is chosen: the system place as root, else the
// user's own.
std::filesystem::path DefaultInstallFolder(bool isRoot, const std::filesystem::path& home, const std::string& destpath);

// ".exe" dropped, ".ocx" to ".so".
std::string ProgramFileName(const std::string& name);

struct DestinationChoice {
  std::optional<std::filesystem::path> folder;
  bool retry = false;  // "destdirerror": ask again
};

// The folder typed in the destination dialog: under 4 characters it is a
// parent ("~", "/", "/op") that gets the last component of "destpath"; a
// relative path is refused; one trailing "/" is dropped.
DestinationChoice CompleteDestination(const std::string& typed, const std::string& destpath,
                                      const std::filesystem::path& home);

// The user's home: $HOME when absolute, else the password entry's.
std::filesystem::path UserHome();
// An XDG folder variable when it is absolute, else `otherwise`.
std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& otherwise);

// Whether a folder can be made and written to (the drive check).
bool IsWritableFolder(const std::filesystem::path& folder);

}  // namespace setuptools
