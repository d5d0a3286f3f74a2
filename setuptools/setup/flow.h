// The installer's run from its start to the completion dialog: the set's
// configuration, the language, the kind of installation, the licence, the
// destination and then the fixed sequence. The dialogs and everything that
// touches the machine come in from outside, so the program shows windows and
// a test driver answers by script.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "sequence.h"
#include "set_config.h"

namespace setuptools {

// What the run asks of the user.
class SetupDialogs {
 public:
  virtual ~SetupDialogs() = default;
  // The language number chosen (1..n), or 0 when cancelled.
  virtual int ChooseLanguage(const LanguageTable& languages) = 0;
  // True for the NOAH module, false for the stand-alone program.
  virtual bool ChooseNoah(const LanguageEntry& language) = 0;
  // False when the user does not agree.
  virtual bool ShowLicence(const std::filesystem::path& file, const InstallSettings& settings) = 0;
  // The typed destination, or "9999999" when the user leaves.
  virtual std::string AskDestination(const std::string& caption, const InstallSettings& settings,
                                     const std::string& proposed) = 0;
  virtual void Message(const std::string& text, bool error) = 0;
  // The progress window, from the first copy to the completion dialog.
  virtual void ShowProgress(const InstallSettings& settings) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void StepProgress() = 0;
  virtual void CloseProgress() = 0;
  virtual void ShowDone(const InstallSettings& settings, const std::string& okText) = 0;
};

// The machine as the run sees it; the program fills it from the real one.
struct SetupMachine {
  bool isRoot = false;
  std::filesystem::path home;
  std::filesystem::path dataHome;                // $XDG_DATA_HOME
  std::optional<std::filesystem::path> desktop;  // the user's desktop folder
  std::filesystem::path systemApplications = "/usr/local/share/applications";
  std::filesystem::path sharedRoot = "/var/opt/quorix";
  std::filesystem::path rulesFolder = "/etc/udev/rules.d";
  std::function<bool(const std::string& program)> isRunning = [](const std::string&) { return false; };
  std::function<std::optional<unsigned>(const std::string& group)> findGroup = [](const std::string&) {
    return std::optional<unsigned>();
  };
  // The registry of the installation whose hives lie in the folder given.
  std::function<MachineRegistry(const std::filesystem::path& hives)> registry;
  std::function<int(const std::vector<std::string>& argv)> run = RunAndWait;
  std::function<void(int milliseconds)> pause = [](int) {};
  std::function<void()> onCopy = [] {};  // after each file copied
};

struct SetupOutcome {
  bool completed = false;
  bool noahMode = false;
  std::filesystem::path destination;
};

// The host process of the module; a NOAH installation waits until it ends.
inline constexpr const char* kHostProgram = "noah-standin";

SetupOutcome RunSetup(const std::filesystem::path& installerFolder, SetupDialogs& dialogs, SetupMachine& machine);

// The module file of the set ("*mod_<brand>.so", at its root or in lib/).
std::optional<std::filesystem::path> FindModuleFile(const std::filesystem::path& installerFolder,
                                                    const std::string& cidno);

}  // namespace setuptools
