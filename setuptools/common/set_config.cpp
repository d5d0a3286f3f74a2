/*
 * Turns the set's ini files into checked structures for the installer. ReadInstallerLanguages
 * fills the language table, whose installFile is meant for ReadInstallSettings; ReadRegme takes
 * the [Regme] lines through SectionEntries and ParseRegmeLine. Names and paths are tested with
 * IsPlainName or ContainedPath as they are read, and a refused one is blanked or dropped with a
 * message while reading goes on. Only an install file that is missing or badly named ends in an
 * error without settings.
 */
#include "set_config.h"

#include <charconv>

#include "store/value.h"

namespace setuptools {

namespace fs = std::filesystem;
using fitting::texts::IniFile;

namespace {

// A carriage return is stripped from the end only, which handles lines of files with CRLF endings.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

std::string ReadOr(const IniFile& ini, std::string_view section, std::string_view key) {
  return ini.Read(section, key).value_or("");
}

// Succeeds only if the whole trimmed text is a number. For "12x" value has already become 12
// although the result is false, so callers must set their own default after a failure.
bool ParseInt(const std::string& text, int& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

// Works on the raw text, so order and repeated lines are kept. If a section appears twice, the
// entries of both are returned in sequence.
std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& text, std::string_view section) {
  std::vector<std::pair<std::string, std::string>> lines;
  bool inSection = false;
  std::size_t start = 0;
  // The bound includes text.size() so that the last line needs no newline; start then becomes size
  // + 1 and the loop ends.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      const auto close = line.find(']');
      // A header without "]" matches no section, and so ends the one being read.
      inSection = close != std::string::npos && fitting::store::SameName(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection || line.empty() || line.front() == ';') continue;
    const auto eq = line.find('=');
    // Only the first "=" splits. A [Regme] line such as "a.so,qel,t,0" has none, so the whole line
    // becomes the first part and the second is empty.
    lines.emplace_back(Trim(line.substr(0, eq)), eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1)));
  }
  return lines;
}

// Judges the text alone, without looking at the disk, so the path need not exist. Any ".." is
// refused, even in "a/../b", which would stay inside.
std::optional<fs::path> ContainedPath(const fs::path& base, const std::string& relative) {
  std::string rel = relative;
  for (char& c : rel)
    if (c == '\\') c = '/';
  // The backslashes must be replaced before this: where "\" is an ordinary character, "sub\..\x"
  // would be one part and its ".." would go unnoticed.
  const fs::path p(rel);
  if (rel.empty() || p.is_absolute() || p.has_root_name()) return std::nullopt;
  for (const fs::path& part : p)
    if (part == "..") return std::nullopt;
  return base / p.relative_path();
}

bool IsPlainName(const std::string& name) {
  // "." and ".." contain no separator but name a folder itself or its parent, so they are excluded
  // by hand.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

int LanguageTable::Count() const {
  int n = 0;
  while (n < static_cast<int>(entries.size()) && !entries[n].name.empty()) ++n;
  return n;
}

std::optional<LanguageTable> ReadInstallerLanguages(const fs::path& installerFolder, const std::string& defaultTitle,
                                                    const std::string& defaultLowerLeft) {
  const fs::path file = installerFolder / "lang.ini";
  if (!fs::is_regular_file(file)) return std::nullopt;
  const IniFile ini = IniFile::Load(file);
  LanguageTable table;
  // All 50 slots are filled, even after a gap in the names; Count decides how many are offered.
  // Key "l1" goes to entries[0].
  for (int n = 1; n <= 50; ++n) {
    LanguageEntry& e = table.entries[n - 1];
    const std::string key = "l" + std::to_string(n);
    e.name = ReadOr(ini, "language", key);
    e.installFile = ReadOr(ini, "which.ini", key);
    // The default is set after the failure because ParseInt may have stored the leading digits.
    if (!ParseInt(ReadOr(ini, "langcode", key), e.code)) e.code = 1;
    e.continueText = ReadOr(ini, "continue", key);
    e.caption = ReadOr(ini, "lang_caption", key);
    e.cancel = ReadOr(ini, "cancel", key);
    e.noahOk = ReadOr(ini, "noah_ok", key);
    e.noahName = ReadOr(ini, "noah_name", key);
    e.standAloneName = ReadOr(ini, "stand_alone_name", key);
    e.noahNg = ReadOr(ini, "noah_ng", key);
    e.uninstallFile = ReadOr(ini, "uninstall.ini", key);
    // The text file is chosen by language code, not by position: code 49 reads "install49.ini".
    // Entries without a usable code have 1 and share "install1.ini".
    const fs::path own = installerFolder / ("install" + std::to_string(e.code) + ".ini");
    if (fs::is_regular_file(own)) {
      const IniFile texts = IniFile::Load(own);
      e.title = ReadOr(texts, "TEXT", "titlebar");
      e.lowerLeft = ReadOr(texts, "TEXT", "lowerleft");
    } else {
      e.title = defaultTitle;
      e.lowerLeft = defaultLowerLeft;
    }
  }
  return table;
}

std::string InstallSettings::Text(const std::string& key) const { return ReadOr(file, "TEXT", key); }

ConfigResult ReadInstallSettings(const fs::path& installerFolder, const std::string& installFile) {
  ConfigResult result;
  const std::string name = installFile.empty() ? "install.ini" : installFile;
  // The name can come from "lang.ini", so it is checked before it is joined to the folder.
  if (!IsPlainName(name)) {
    result.error = "Install file name leaves the installation set: " + name;
    return result;
  }
  const fs::path file = installerFolder / name;
  if (!fs::is_regular_file(file)) {
    result.error = "File " + name + " not found.";
    return result;
  }
  InstallSettings s;
  s.file = IniFile::Load(file);
  s.cidno = s.Text("CIDNO");
  if (s.cidno.empty()) result.messages.push_back("Could not find CIDNO value in " + (installerFolder / name).string());
  s.appExeName = s.Text("app_exename");
  if (!s.appExeName.empty() && !IsPlainName(s.appExeName)) {
    result.messages.push_back("Refused app_exename, it leaves the program folder: " + s.appExeName);
    s.appExeName.clear();
  }
  s.displayName = s.Text("short_cutname");
  if (s.displayName.empty()) s.displayName = s.Text("app_name");
  // Last choice after short_cutname and app_name. It is empty too if app_exename was missing or
  // refused above.
  if (s.displayName.empty()) s.displayName = s.appExeName;
  for (const char* key : {"PubAppDirName", "uninstalldir"}) {
    const std::string value = s.Text(key);
    if (!value.empty() && !IsPlainName(value)) {
      result.messages.push_back(std::string("Refused ") + key + ", it leaves its folder: " + value);
      // The refused value is blanked in the loaded file, not in a copy, because later readers such
      // as WriteUninstallRecord fetch it through Text.
      s.file.Write("TEXT", key, "");
    }
  }
  std::string x64 = ReadOr(s.file, "INSTALLATION", "X64Supported");
  // Only a single "N" or "n" switches this off; a missing value or "no" leaves it on.
  s.x64Supported = !(x64.size() == 1 && (x64[0] == 'N' || x64[0] == 'n'));
  for (int n = 1; n <= 4; ++n) {
    ProgramEntry& p = s.programs[n - 1];
    const std::string num = std::to_string(n);
    p.exeName = ReadOr(s.file, "other_programs", "exename" + num);
    p.folder = ReadOr(s.file, "other_programs", "exefolder" + num);
    // Folders end up as "" or with a closing "/": "tools" becomes "tools/", while "\" becomes "/"
    // and then "", the destination itself.
    for (char& c : p.folder)
      if (c == '\\') c = '/';
    if (!p.folder.empty() && p.folder.back() != '/') p.folder += '/';
    if (p.folder == "/") p.folder.clear();
    p.shortcutName = ReadOr(s.file, "other_programs", "shortcutname" + num);
    p.showOnDesktop = ReadOr(s.file, "other_programs", "showondesktop" + num) == "1";
    const bool nameOk = p.exeName.empty() || IsPlainName(p.exeName);
    const bool folderOk = p.folder.empty() || ContainedPath("x", p.folder).has_value();
    if (!nameOk || !folderOk) {
      result.messages.push_back("Refused program entry " + num + ", it leaves the installation: " + p.folder +
                                p.exeName);
      // The entry is emptied but keeps its slot, so the numbers of the other programs do not
      // shift.
      p = ProgramEntry{};
    }
  }
  result.settings = std::move(s);
  return result;
}

// Reads "path,folder,flag,number", where everything after the path may be missing. The flag then
// counts as not set and the number as 0.
std::optional<RegmeLine> ParseRegmeLine(const std::string& line, RegmeFolder previous) {
  // After each comma only the first 100 characters of the rest count.
  auto rest = [](const std::string& s, std::size_t comma) { return s.substr(comma + 1, 100); };
  RegmeLine r;
  r.folder = previous;
  const auto c1 = line.find(',');
  r.pathPart = line.substr(0, c1);
  const auto sep = r.pathPart.find_first_of("/\\");
  // Cuts at the first separator, not the last: "a/b/c.so" gives "b/c.so". A path ending there,
  // such as "sub\", leaves no name and the line is dropped.
  r.fileName = sep == std::string::npos ? r.pathPart : r.pathPart.substr(sep + 1);
  if (r.fileName.empty()) return std::nullopt;
  std::string word, flag;
  if (c1 != std::string::npos) {
    const std::string after1 = rest(line, c1);
    const auto c2 = after1.find(',');
    word = Trim(after1.substr(0, c2));
    if (c2 != std::string::npos) {
      const std::string after2 = rest(after1, c2);
      const auto c3 = after2.find(',');
      flag = Trim(after2.substr(0, c3));
      // Everything after the third comma must be one number. "3x" or a further field gives 0, and
      // the reset is needed because ParseInt may have stored the 3.
      if (c3 != std::string::npos && !ParseInt(rest(after2, c3), r.number)) r.number = 0;
    }
  }
  if (word == "sys")
    r.folder = RegmeFolder::System;
  else if (word == "qel")
    r.folder = RegmeFolder::Toolkit;
  else if (word == "inf")
    r.folder = RegmeFolder::Inf;
  else if (word == "drivers")
    r.folder = RegmeFolder::Drivers;
  // Case matters here and in the folder words above: "T" does not ask for registration.
  r.registerFlag = flag == "t";
  return r;
}

RegmeResult ReadRegme(const fs::path& installerFolder) {
  RegmeResult result;
  const IniFile ini = IniFile::Load(installerFolder / "install.ini");
  RegmeFolder previous = RegmeFolder::System;
  for (const auto& [line, value] : SectionEntries(ini.Text(), "Regme")) {
    auto parsed = ParseRegmeLine(line, previous);
    if (!parsed) continue;
    // Set before the path check, so a refused line still hands its folder on: after "../up.so,qel"
    // a line with an unknown word goes to the toolkit folder.
    previous = parsed->folder;
    // Both parts are checked because fileName is later joined to another folder by itself.
    // "sub//etc/x" passes as a path below the set, but its fileName is "/etc/x", which is absolute
    // and refused.
    if (!ContainedPath(installerFolder, parsed->pathPart) || !ContainedPath("x", parsed->fileName)) {
      result.messages.push_back("Refused [Regme] line, its path leaves its folder: " + line);
      continue;
    }
    result.lines.push_back(std::move(*parsed));
  }
  return result;
}

}  // namespace setuptools
