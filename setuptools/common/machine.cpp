/*
 * Gives installation code a small registry of strings over the com layer, converting between UTF-8
 * and UTF-16 on the way.
 */
#include "machine.h"

#include "com/bstr.h"
#include "com/registry.h"

namespace setuptools {

namespace {

std::u16string Wide(const std::string& s) { return com::FromUtf8(s); }

}  // namespace

std::string InstallationKey(const std::string& cidno) { return "SOFTWARE\\QUORIX\\CO_" + cidno; }
std::string UninstallKey(const std::string& uninstallDir) {
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + uninstallDir;
}

MachineRegistry InstallationHive(const std::filesystem::path& hives) {
  // Comes first: the hooks below capture no path and simply use HKEY_LOCAL_MACHINE, which this
  // call ties to the file.
  com::reg::UseMachineHive((hives / "machine.reg").string());
  MachineRegistry r;
  r.read = [](const std::string& key, const std::string& name) -> std::optional<std::string> {
    const auto v = com::reg::ReadString(HKEY_LOCAL_MACHINE, Wide(key), Wide(name));
    // A missing value stays distinct from an empty string.
    if (!v) return std::nullopt;
    return com::ToUtf8(*v);
  };
  r.write = [](const std::string& key, const std::string& name, const std::string& value) {
    return com::reg::WriteString(HKEY_LOCAL_MACHINE, Wide(key), Wide(name), Wide(value)) == ERROR_SUCCESS;
  };
  r.create = [](const std::string& key) { return com::reg::CreateKey(HKEY_LOCAL_MACHINE, Wide(key)) == ERROR_SUCCESS; };
  return r;
}

}  // namespace setuptools
