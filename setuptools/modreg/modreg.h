// modreg_17: registers the fitting module beside it and announces it to the
// host's module installation server, or removes both. Run by the installer
// ("-i ...") and the uninstaller ("-u ..."); what follows the switch is not
// read, the module is always "fitmod_17.so" in the program's own folder.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace setuptools::modreg {

inline constexpr char kInstallerOnly[] = "This file only works with Quorix Installers.  It will not run by itself.";
inline constexpr char kModuleName[] = "Veltaro-Harvell";

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Environment {
  std::filesystem::path ownFolder;  // the program's folder (lib/ of the installation)
  // Shows a message that does not end the operation.
  std::function<void(const std::string&)> show;
  // Starts a program and waits for it: its exit code, -1 when it cannot start.
  std::function<int(const std::filesystem::path&)> runAndWait;
};

// Raise Error with the text to show.
void RegisterModule(const Environment& env);
void UnregisterModule(const Environment& env);

// The whole run: the message for a wrong first argument, else the operation;
// an error is shown and ends it. 0 on success.
int Run(int argc, char** argv, const Environment& env);

}  // namespace setuptools::modreg
