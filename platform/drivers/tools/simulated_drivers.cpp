// qel_simulated_drivers on|off: whether the machine's programming components
// run on the simulated box drivers (HKLM\SOFTWARE\Dravik\QEL "SimulatedDrivers").
#include <cstdio>
#include <string_view>

#include "com/registry.h"

int main(int argc, char** argv) {
  const std::string_view arg = argc == 2 ? argv[1] : "";
  if (arg != "on" && arg != "off") {
    std::fprintf(stderr, "usage: qel_simulated_drivers on|off\n");
    return 2;
  }
  const LONG rc =
      com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"SimulatedDrivers", arg == "on" ? 1 : 0);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "qel_simulated_drivers: cannot write the registry (error %d)\n", static_cast<int>(rc));
    return 1;
  }
  return 0;
}
