// The uninstaller's run: removes one installation, and only what its record
// lists under [INSTALLED]. Everything it touches outside the prefix (data
// folders, launchers, the device rule, the empty parents of the prefix) must
// also be what the installer forms for this installation, by place and by its
// mark; anything else is refused and named at the end.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launchers.h"
#include "trash.h"

namespace setuptools {

// The machine hive of the installation, with what removing needs.
struct UninstallRegistry {
  std::function<bool(const std::string& key)> create;
  std::function<void(const std::string& key, const std::string& name)> deleteValue;
  std::function<void(const std::string& key)> deleteKey;
  std::function<bool(const std::string& key)> exists;
  std::function<std::vector<std::string>(const std::string& key)> subKeys;
};

// A started program: `poll` gives its exit code once it has ended.
struct StartedProgram {
  std::function<std::optional<int>()> poll;
  std::function<void()> kill;
};

struct UninstallMachine {
  std::filesystem::path dataHome;    // $XDG_DATA_HOME; the trash is its "Trash"
  std::filesystem::path sharedRoot;  // the shared data root of a system install; empty: none
  LauncherPlaces launchers;
  std::filesystem::path rulesFolder;  // where a system install puts the device rule; empty: none
  UninstallRegistry registry;
  std::function<std::optional<StartedProgram>(const std::vector<std::string>& argv)> start;
  std::function<void(int ms)> pause;  // the window repaints meanwhile
  std::function<bool(const std::string& question)> confirm;
  std::function<void(const std::string& text, bool error)> message;
  std::function<void(const std::string& text)> showStatus;
  std::function<void()> hideStatus;
  std::function<void(int max, int at)> gauge;
  // Moves a folder to the trash; false when it cannot be.
  std::function<bool(const std::filesystem::path& folder)> trash;
};

// The main window's texts, read before the run.
struct UninstallTexts {
  std::string titlebar, upperright, lowerleft;
};

enum class UninstallOutcome { NoRecord, InNoah, Declined, Done };

struct UninstallResult {
  UninstallOutcome outcome = UninstallOutcome::Done;
  std::vector<std::string> refused;  // record entries that name no place of the installation
  std::vector<std::string> left;     // folders that could not be trashed
  std::string registrationFailure;   // empty: none
};

inline constexpr int kRegistrationWaitMs = 60000;

// The prefix from the command line, with a trailing "/".
std::string InstallFolderArgument(const std::string& argument);

// Reads the record's texts; nothing when it is missing.
std::optional<UninstallTexts> ReadUninstallTexts(const std::filesystem::path& installFolder);

UninstallResult RunUninstall(const std::filesystem::path& installFolder, UninstallMachine& machine);

// The run's machine hive: that of the installation in `hives`.
UninstallRegistry UninstallHive(const std::filesystem::path& hives);

}  // namespace setuptools
