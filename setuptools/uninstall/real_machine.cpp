/*
 * Fills in the callbacks and folders through which the uninstall run acts on the system. The
 * effective user decides between the system places and the user's; a caller may switch afterwards,
 * since both functions set the same three fields. The questions and messages start as silent
 * defaults for the caller to replace.
 */
#include "real_machine.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "places.h"

extern char** environ;

namespace setuptools {

namespace fs = std::filesystem;

namespace {

std::optional<StartedProgram> Start(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the call; the list must end in a null.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  StartedProgram p;
  p.poll = [pid]() -> std::optional<int> {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    // A normal end gives its exit code, a signal 128 plus its number: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  p.kill = [pid] {
    ::kill(pid, SIGKILL);
    // Waiting after the kill reaps the child, which would otherwise stay a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
  };
  return p;
}

}  // namespace

UninstallMachine ThisUninstallMachine(const fs::path& installFolder) {
  UninstallMachine m;
  const fs::path home = UserHome();
  m.dataHome = XdgFolder("XDG_DATA_HOME", home / ".local/share");
  if (::geteuid() == 0)
    UseSystemPlaces(m, "/");
  else
    UseUserPlaces(m);
  m.registry = UninstallHive(Places{installFolder}.HivesFolder());
  m.start = Start;
  m.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  m.confirm = [](const std::string&) { return false; };
  m.message = [](const std::string&, bool) {};
  m.showStatus = [](const std::string&) {};
  m.hideStatus = [] {};
  m.gauge = [](int, int) {};
  // The lambda keeps its own copy because m is local to this function.
  const fs::path dataHome = m.dataHome;
  m.trash = [dataHome](const fs::path& folder) { return MoveToTrash(dataHome, folder); };
  return m;
}

void UseUserPlaces(UninstallMachine& m) {
  m.sharedRoot.clear();
  m.rulesFolder.clear();
  m.launchers = {m.dataHome / "applications", XdgFolder("XDG_DESKTOP_DIR", UserHome() / "Desktop")};
}

void UseSystemPlaces(UninstallMachine& m, const fs::path& root) {
  m.sharedRoot = root / "var/opt/quorix";
  m.launchers = {root / "usr/local/share/applications", std::nullopt};
  m.rulesFolder = root / "etc/udev/rules.d";
}

}  // namespace setuptools
