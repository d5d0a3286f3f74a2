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
  std::filesystem::path commonDocuments;  // the shared data root; empty: none
};

// The per-machine values of the installation key.
struct MachineValues {
  std::function<std::optional<std::string>(const std::string& name)> read;
  std::function<void(const std::string& name, const std::string& value)> write;
};

struct SequenceHooks {
  SetupEnv env;
  MachineValues machine;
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

// The per-user data folder the fitting program looks in for a program
// folder: AppData/<last component of the program folder>/Data<brand>.
std::filesystem::path MakeUserDataFolder(const std::filesystem::path& appData,
                                         const std::filesystem::path& programFolder, const std::string& cidno);

}  // namespace setuptools
