// Launchers: the shortcuts of an installation as desktop entries. Each one
// carries the brand and the installation it belongs to, so removing touches
// only the suite's own and never another program's entry of the same name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace setuptools {

struct LauncherPlaces {
  std::filesystem::path applications;            // the menu; a group is a subfolder
  std::optional<std::filesystem::path> desktop;  // the user's; none for a system install
};

struct Launcher {
  std::filesystem::path target;
  std::string name;   // the file is name + ".desktop"
  std::string group;  // menu subfolder; "" for the desktop
  std::vector<std::string> arguments;
};

// The Exec line: every word quoted, with the characters the format reserves
// inside quotes escaped.
std::string ExecLine(const std::filesystem::path& target, const std::vector<std::string>& arguments);

// Whether the entry is one of the suite's (of any of its installations).
bool IsSuiteLauncher(const std::filesystem::path& file, const std::string& cidno);

// The entry's file; empty when the name cannot be a file name.
std::filesystem::path LauncherFile(const LauncherPlaces& places, bool desktop, const std::string& name,
                                   const std::string& group);

// Writes the entry (replacing the suite's own of that name; another
// program's entry is left and the launcher is not made). The file made, or
// nothing.
std::optional<std::filesystem::path> CreateLauncher(const LauncherPlaces& places, bool desktop,
                                                    const Launcher& launcher, const std::string& installation,
                                                    const std::string& cidno);

// Removes the suite's entry of that name; the group folder goes when then empty.
void RemoveLauncher(const LauncherPlaces& places, bool desktop, const std::string& name, const std::string& group,
                    const std::string& cidno);

// The suite's entries of a menu group, then the group when it is empty.
void RemoveSuiteGroup(const LauncherPlaces& places, const std::string& group, const std::string& cidno);

}  // namespace setuptools
