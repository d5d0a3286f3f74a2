/*
 * Describes the real computer to the installer's run. ThisMachine reads the user and folders once,
 * while process and group lookups are stored as functions and happen only when the run calls them.
 * Fields not set here keep their defaults.
 */
#include "real_machine.h"

#include "places.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "store/value.h"

namespace setuptools {

namespace fs = std::filesystem;

// Compares the first line of each comm file; entries without one are skipped. Linux cuts that name
// to 15 characters, so a longer program name would not match.
bool IsProcessRunning(const std::string& program) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && fitting::store::SameName(name, program)) return true;
  }
  return false;
}

SetupMachine ThisMachine() {
  SetupMachine m;
  // The effective user decides, so a program started through sudo counts as root.
  m.isRoot = ::geteuid() == 0;
  m.home = UserHome();
  m.dataHome = XdgFolder("XDG_DATA_HOME", m.home / ".local/share");
  m.desktop = XdgFolder("XDG_DESKTOP_DIR", m.home / "Desktop");
  m.isRunning = IsProcessRunning;
  m.findGroup = [](const std::string& name) -> std::optional<unsigned> {
    if (const group* g = ::getgrnam(name.c_str())) return static_cast<unsigned>(g->gr_gid);
    return std::nullopt;
  };
  m.registry = InstallationHive;
  return m;
}

}  // namespace setuptools
