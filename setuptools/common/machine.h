// The per-machine values an installation writes: string values under keys of
// HKEY_LOCAL_MACHINE. Tests replace the hooks; the program uses the machine
// hive of the installation.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace setuptools {

inline constexpr const char* kShellFoldersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

std::string InstallationKey(const std::string& cidno);      // "SOFTWARE\QUORIX\CO_<n>"
std::string UninstallKey(const std::string& uninstallDir);  // under "...\Uninstall\"

struct MachineRegistry {
  std::function<std::optional<std::string>(const std::string& key, const std::string& name)> read;
  std::function<bool(const std::string& key, const std::string& name, const std::string& value)> write;
  std::function<bool(const std::string& key)> create;
};

// The machine hive of the installation in `hives` (<prefix>/etc/quorix):
// this process reads and writes that hive from now on.
MachineRegistry InstallationHive(const std::filesystem::path& hives);

}  // namespace setuptools
