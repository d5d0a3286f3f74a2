// Runs the uninstaller on this machine answering "Yes", for the end-to-end
// tests: uninstall_driver PREFIX [--system ROOT]. --system takes the system
// places of an installation made as root under ROOT. Messages go to stderr;
// exit 0 when nothing was refused or left.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "real_machine.h"

int main(int argc, char** argv) {
  using namespace setuptools;
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--system")) {
    std::fprintf(stderr, "usage: uninstall_driver PREFIX [--system ROOT]\n");
    return 2;
  }
  ::unsetenv("QEL_REGISTRY_DIR");
  UninstallMachine m = ThisUninstallMachine(argv[1]);
  if (argc == 4)
    UseSystemPlaces(m, argv[3]);
  else
    UseUserPlaces(m);
  m.confirm = [](const std::string&) { return true; };
  m.message = [](const std::string& text, bool error) {
    std::fprintf(stderr, "%s: %s\n", error ? "error" : "message", text.c_str());
  };
  const UninstallResult r = RunUninstall(argv[1], m);
  return r.outcome == UninstallOutcome::Done && r.refused.empty() && r.left.empty() && r.registrationFailure.empty()
             ? 0
             : 1;
}
