/*
 * Turns names and typed text into paths under one install prefix, and finds the user's own
 * folders. File endings are converted before the target folder is chosen, and typed destinations
 * are completed or refused before use. Apart from IsWritableFolder, which creates the folder it
 * tests, nothing here changes the disk.
 */
#include "places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "store/value.h"

namespace setuptools {

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && fitting::store::SameName(std::string_view(s).substr(s.size() - tail.size()), tail);
}

}  // namespace

fs::path Places::ProgramFolder() const { return installFolder / "share/veltaro"; }
fs::path Places::ToolkitFolder() const { return installFolder / "lib/qel"; }
fs::path Places::SystemFolder() const { return installFolder / "lib"; }
fs::path Places::HivesFolder() const { return installFolder / "etc/quorix"; }

std::string ProgramFileName(const std::string& name) {
  if (EndsWith(name, ".exe")) return name.substr(0, name.size() - 4);
  if (EndsWith(name, ".ocx")) return name.substr(0, name.size() - 4) + ".so";
  return name;
}

fs::path Places::Resolve(const std::string& name, const std::string& cidno) const {
  // These names keep the spelling they were asked for, except "Data" + cidno, which is rebuilt in
  // the spelling used here.
  if (fitting::store::SameName(name, "lang.ini") || fitting::store::SameName(name, "DataC" + cidno) ||
      fitting::store::SameName(name, "Data" + cidno) || fitting::store::SameName(name, "exclude"))
    return ProgramFolder() / (fitting::store::SameName(name, "Data" + cidno) ? "Data" + cidno : name);
  // The folder depends on the converted name: x.ocx becomes x.so and lands in lib, x.exe becomes x
  // and lands in bin.
  const std::string file = ProgramFileName(name);
  if (EndsWith(file, ".so") || file == "modreg_" + cidno) return SystemFolder() / file;
  return installFolder / "bin" / file;
}

bool IsInstallerFile(const std::string& name) {
  auto starts = [&](const std::string& head) {
    return name.size() >= head.size() && fitting::store::SameName(std::string_view(name).substr(0, head.size()), head);
  };
  if (name == "setup") return true;
  if ((starts("install") || starts("uninstall")) && EndsWith(name, ".ini")) return true;
  return starts("License") && (EndsWith(name, ".txt") || EndsWith(name, ".rtf"));
}

fs::path DefaultInstallFolder(bool isRoot, const fs::path& home, const std::string& destpath) {
  // A destpath ending in "/" has an empty filename and falls back to Fitting.
  const fs::path last = fs::path(destpath).filename().empty() ? fs::path("Fitting") : fs::path(destpath).filename();
  if (isRoot) return "/opt/quorix" / last;
  return home / ".local/opt/quorix" / last;
}

DestinationChoice CompleteDestination(const std::string& typed, const std::string& destpath, const fs::path& home) {
  std::string text = typed;
  // Dropped before the length is measured, so "/op/" counts as three characters and is a parent;
  // "/" alone is kept.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.size() < 4) {
    std::string last = destpath;
    while (last.size() > 1 && last.back() == '/') last.pop_back();
    const auto slash = last.rfind('/');
    if (slash != std::string::npos) last = last.substr(slash + 1);
    // The limit keeps substr in range for "~", which is one character long: the rest is empty and
    // the parent is home.
    fs::path parent = text == "~" || text.rfind("~/", 0) == 0
                          ? home / text.substr(std::min<std::size_t>(2, text.size()))
                          : fs::path(text);
    if (!parent.is_absolute()) return {std::nullopt, true};
    // With destpath "/opt/Fitting/", typing "/op" gives "/op/Fitting", while "/opt" is long enough
    // to be taken as it stands.
    return {parent / last, false};
  }
  if (text.rfind("~/", 0) == 0) return {home / text.substr(2), false};
  const fs::path folder(text);
  // Refuses text such as "~abc" too, since only "~/" is expanded.
  if (!folder.is_absolute()) return {std::nullopt, true};
  return {folder, false};
}

bool IsWritableFolder(const fs::path& folder) {
  std::error_code ec;
  // The error is not looked at, since the folder test below decides; a folder made here stays.
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return false;
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path UserHome() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path XdgFolder(const char* variable, const fs::path& otherwise) {
  const char* value = std::getenv(variable);
  // Unset, empty and relative values all give the fallback.
  return value && value[0] == '/' ? fs::path(value) : otherwise;
}

}  // namespace setuptools
