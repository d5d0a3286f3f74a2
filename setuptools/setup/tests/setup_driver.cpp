// Runs the installer's flow with scripted answers, for the end-to-end tests:
//   setup_driver SET PREFIX [--language N] [--noah] [--system ROOT GID]
//                [--die-after-copies N]
// --system makes a system installation whose machine folders lie under ROOT,
// with GID as the data group (-1: none). --die-after-copies ends the process
// with SIGKILL after that many files copied, as a killed installation.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "flow.h"
#include "real_machine.h"

namespace {

using namespace setuptools;

class ScriptedDialogs : public SetupDialogs {
 public:
  int language = 1;
  bool noah = false;
  std::string destination;
  int ChooseLanguage(const LanguageTable&) override { return language; }
  bool ChooseNoah(const LanguageEntry&) override { return noah; }
  bool ShowLicence(const std::filesystem::path&, const InstallSettings&) override { return true; }
  std::string AskDestination(const std::string&, const InstallSettings&, const std::string&) override {
    return std::exchange(destination, "9999999");
  }
  void Message(const std::string& text, bool error) override {
    std::fprintf(stderr, "%s: %s\n", error ? "error" : "message", text.c_str());
  }
  void ShowProgress(const InstallSettings&) override {}
  void SetProgress(int) override {}
  void StepProgress() override {}
  void CloseProgress() override {}
  void ShowDone(const InstallSettings& s, const std::string&) override {
    std::printf("%s\n", s.Text("instcomplete").c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: setup_driver SET PREFIX [options]\n");
    return 2;
  }
  ::unsetenv("QEL_REGISTRY_DIR");
  ScriptedDialogs dialogs;
  dialogs.destination = argv[2];
  SetupMachine machine = ThisMachine();
  machine.isRoot = false;
  // Tests running beside this one start the stand-in host; the flow's check
  // for a running host has its own tests.
  machine.isRunning = [](const std::string&) { return false; };
  long dieAfter = -1;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--language" && i + 1 < argc) {
      dialogs.language = std::atoi(argv[++i]);
    } else if (a == "--noah") {
      dialogs.noah = true;
    } else if (a == "--system" && i + 2 < argc) {
      const std::filesystem::path root = argv[++i];
      const long gid = std::atol(argv[++i]);
      machine.isRoot = true;
      machine.systemApplications = root / "usr/local/share/applications";
      machine.sharedRoot = root / "var/opt/quorix";
      machine.rulesFolder = root / "etc/udev/rules.d";
      machine.findGroup = [gid](const std::string&) {
        return gid < 0 ? std::optional<unsigned>() : std::optional<unsigned>(static_cast<unsigned>(gid));
      };
    } else if (a == "--die-after-copies" && i + 1 < argc) {
      dieAfter = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "setup_driver: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  long copies = 0;
  machine.onCopy = [&] {
    if (dieAfter >= 0 && ++copies > dieAfter) ::raise(SIGKILL);
  };
  return RunSetup(argv[1], dialogs, machine).completed ? 0 : 1;
}
