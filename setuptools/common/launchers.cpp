/*
 * Writes desktop entries and later removes them, using the brand line in the file to tell whose
 * they are. Creating and removing build the path with the same function, so equal arguments reach
 * the same file. An entry is first written under a temporary name and then renamed into place, so
 * a failed write leaves an older one as it was. Failures on removal are passed over silently.
 */
#include "launchers.h"

#include <fstream>
#include <sstream>

#include "set_config.h"
#include "texts/ini_file.h"

namespace setuptools {

namespace fs = std::filesystem;

namespace {

// Quotes one word for Exec: a$b becomes "a\$b" and 50% becomes "50%%".
std::string Quoted(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';  // field codes start with "%"
  }
  return out + "\"";
}

// Values of a desktop entry are one line; "\" starts an escape.
std::string EntryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

void RemoveIfEmpty(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

}  // namespace

// Quoting comes first, then the entry's own escaping doubles each backslash: a$b ends up as
// "a\\$b", which a reader undoes in the opposite order.
std::string ExecLine(const fs::path& target, const std::vector<std::string>& arguments) {
  // A second escape level: the value itself is read with "\" escapes.
  std::string line = EntryValue(Quoted(target.string()));
  for (const std::string& a : arguments) line += " " + EntryValue(Quoted(a));
  return line;
}

bool IsSuiteLauncher(const fs::path& file, const std::string& cidno) {
  std::error_code ec;
  // The link itself is examined, not its target, so a symbolic link never counts as the suite's.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  const auto ini = fitting::texts::IniFile::Load(file);
  // A missing brand reads as "", which no non-empty cidno matches.
  return ini.Read("Desktop Entry", "X-Quorix-Brand").value_or("") == cidno;
}

fs::path LauncherFile(const LauncherPlaces& places, bool desktop, const std::string& name, const std::string& group) {
  if (!IsPlainName(name)) return {};
  if (desktop) return places.desktop ? *places.desktop / (name + ".desktop") : fs::path();
  if (group.empty()) return places.applications / (name + ".desktop");
  if (!IsPlainName(group)) return {};
  return places.applications / group / (name + ".desktop");
}

std::optional<fs::path> CreateLauncher(const LauncherPlaces& places, bool desktop, const Launcher& l,
                                       const std::string& installation, const std::string& cidno) {
  const fs::path file = LauncherFile(places, desktop, l.name, l.group);
  if (file.empty()) return std::nullopt;
  std::error_code ec;
  // Anything foreign at the path blocks creation, even a dangling link, which a plain exists would
  // miss.
  if (fs::exists(fs::symlink_status(file, ec)) && !IsSuiteLauncher(file, cidno)) return std::nullopt;
  // An error here is not looked at; the temporary file then cannot be opened, and the flush check
  // catches that.
  fs::create_directories(file.parent_path(), ec);
  std::ostringstream text;
  text << "[Desktop Entry]\nType=Application\nName=" << EntryValue(l.name)
       << "\nExec=" << ExecLine(l.target, l.arguments) << "\nPath=" << EntryValue(l.target.parent_path().string())
       << "\nTerminal=false\nX-Quorix-Brand=" << cidno << "\nX-Quorix-Installation=" << EntryValue(installation)
       << "\n";
  // It lies in the same folder, so the rename stays within one directory. The name ends in .new,
  // so RemoveSuiteGroup passes it by.
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + ".new");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.flush()) {
      fs::remove(temp, ec);
      return std::nullopt;
    }
  }
  // Desktops start only entries marked as executable.
  fs::permissions(temp,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return std::nullopt;
  }
  return file;
}

void RemoveLauncher(const LauncherPlaces& places, bool desktop, const std::string& name, const std::string& group,
                    const std::string& cidno) {
  const fs::path file = LauncherFile(places, desktop, name, group);
  if (file.empty() || !IsSuiteLauncher(file, cidno)) return;
  std::error_code ec;
  fs::remove(file, ec);
  // The desktop and the top menu folder are kept even when empty; only a group's folder may go.
  if (!desktop && !group.empty()) RemoveIfEmpty(file.parent_path());
}

void RemoveSuiteGroup(const LauncherPlaces& places, const std::string& group, const std::string& cidno) {
  if (!IsPlainName(group)) return;
  const fs::path folder = places.applications / group;
  std::error_code ec;
  // A linked folder is left alone, so nothing outside the menu is emptied through it.
  if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec)) return;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".desktop" && IsSuiteLauncher(entry.path(), cidno)) fs::remove(entry.path(), ec);
  RemoveIfEmpty(folder);
}

}  // namespace setuptools
