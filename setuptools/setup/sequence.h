// The fixed installation sequence that follows the destination choice: the
// tree, the language choice, protected files, [Regme] components, the
// language file for the data folders, the per-machine values and, for a NOAH
// installation, the module's registration. Everything that touches the
// machine comes in through the hooks, so a test drives a whole run.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launchers.h"
#include "machine.h"
#include "places.h"
#include "regme.h"
#include "set_config.h"
#include "tree_copy.h"
#include "versions.h"

namespace setuptools {

struct SequenceInput {
  std::filesystem::path installerFolder;
  Places places;  // empty install folder: only the [Regme] files
  InstallSettings settings;
  bool noahMode = false;
  std::optional<int> chosenLangCode;  // set when the set has "lang.ini"
  std::string noahNg;                 // the chosen language's "nogo" text
  RegmePlaces regme;
  std::filesystem::path appDataFolder;    // the user's data root
  std::filesystem::path commonDocuments;  // the public data root; empty: none
  std::filesystem::path commonAppData;    // recorded with it for a system install
  // A system install gives its data folders to a group (and stops before
  // copying without it); a user install keeps them to the user.
  bool systemInstall = false;
  std::optional<unsigned> dataGroup;
  LauncherPlaces launchers;
  std::filesystem::path uninstaller;               // the set's, copied into the uninstall folder
  std::filesystem::path trashHome;                 // whose trash takes what a brand's new tree leaves out; empty: none
  std::vector<std::filesystem::path> madeParents;  // parents of the install folder this run made
};

struct SequenceHooks {
  SetupEnv env;
  MachineRegistry machine;
  std::function<void(const std::string& step)> log = [](const std::string&) {};
  std::function<void(int position)> gauge = [](int) {};
  std::function<void(int milliseconds)> pause = [](int) {};
};

struct SequenceResult {
  bool completed = false;
  bool noRebootQuestion = false;
  std::string error;  // shown to the user; empty when none
  InstallLists lists;
};

SequenceResult RunInstallSequence(const SequenceInput& in, SequenceHooks& hooks);

inline constexpr const char* kDataGroup = "quorix";

// Gives a data folder and what it holds to the group (folders 2770, files
// 0660), or without a group to the user alone (0700, files 0600).
bool SecureDataFolder(const std::filesystem::path& folder, std::optional<unsigned> group);

// The per-user data folder the fitting program looks in for a program
// folder: AppData/<last component of the program folder>/Data<brand>.
std::filesystem::path MakeUserDataFolder(const std::filesystem::path& appData,
                                         const std::filesystem::path& programFolder, const std::string& cidno);

}  // namespace setuptools
