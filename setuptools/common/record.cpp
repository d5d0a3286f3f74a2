/*
 * Builds the record of an installation, reads it back, and decides by small text marks what
 * belongs to an installation or a brand. WriteUninstallRecord starts from the template that
 * RecordTemplate picks, fills in settings and lists, and saves once; AddInstalled later extends
 * the saved record. Both go through ReadInstalled, so an item already listed is not added again.
 * IsInstallableFolder compares the brand number that WriteUninstallRecord stored under [TEXT]
 * cidno, so both must keep using the same key.
 */
#include "record.h"

#include <algorithm>
#include <fstream>

#include "texts/ini_file.h"

namespace setuptools {

namespace fs = std::filesystem;
using fitting::texts::IniFile;

namespace {

std::string Lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string WithSlash(const fs::path& folder) {
  std::string s = folder.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

fs::path RecordFile(const Places& places) { return places.installFolder / "uninstall.ini"; }

// The fallback is returned without a check that it exists; WriteUninstallRecord tests the result
// before loading it.
fs::path RecordTemplate(const fs::path& installerFolder, int langCode) {
  const fs::path own = installerFolder / ("uninstall" + std::to_string(langCode) + ".ini");
  std::error_code ec;
  if (langCode != 1 && fs::is_regular_file(own, ec)) return own;
  return installerFolder / "uninstall.ini";
}

// The settings and lists pointers must be set: both are dereferenced at once, without a null
// check.
std::string WriteUninstallRecord(const RecordInput& in) {
  const InstallSettings& s = *in.settings;
  const InstallLists& lists = *in.lists;
  const fs::path from = RecordTemplate(in.installerFolder, in.langCode);
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return "Missing uninstall template: " + from.string();
  IniFile ini = IniFile::Load(from);
  ini.Write("TEXT", "othername", s.appExeName);
  ini.Write("TEXT", "app_name", s.displayName);
  ini.Write("TEXT", "cidno", s.cidno);
  ini.Write("TEXT", "uninstalldir", s.Text("uninstalldir"));
  if (in.noahMode) ini.Write("TEXT", "isFmMod", "1");
  // Keys count from 1 while the array counts from 0, matching how ReadInstallSettings reads them.
  // Unused or refused entries are written too, as empty values.
  for (int i = 0; i < 4; ++i) {
    const ProgramEntry& p = s.programs[i];
    const std::string n = std::to_string(i + 1);
    ini.Write("Other_programs", "exename" + n, p.exeName);
    ini.Write("Other_programs", "exefolder" + n, p.folder);
    ini.Write("Other_programs", "shortcutname" + n, p.shortcutName);
  }
  for (const std::string& name : lists.copiedRootFiles)
    if (Lower(name) != "uninstall.ini") ini.Write("FILES", name, "");
  ini.Write("FILES", s.appExeName + ".exe", "");
  // The subfolders only as folders of the installation: no second entry
  // outside it.
  for (const std::string& folder : lists.subfolderList)
    if (Lower(folder) != "uninstall.ini") ini.Write("SUBFOLDERS", folder, "");
  const std::string pub = s.Text("PubAppDirName");
  // With "/var/lib" and "Veltaro" the value is "/var/lib/Veltaro/"; if either part is empty, it is
  // empty rather than the bare common folder.
  ini.Write("PATHS", "PUBDATA", in.commonAppData.empty() || pub.empty() ? "" : WithSlash(in.commonAppData / pub));
  ini.Write("PATHS", "NEWPUBDATA",
            in.commonDocuments.empty() || pub.empty() ? "" : WithSlash(in.commonDocuments / pub));
  // One write with everything in it: a run that ends between two writes would
  // leave a record without its [INSTALLED] list, from which nothing can be
  // removed. Items of an earlier installation that the old record lists stay.
  const fs::path record = RecordFile(in.places);
  // The old items must be read before Save replaces the record, since ini was loaded from the
  // template and holds none of them. Old a, b and new b, c give a, b, c.
  std::vector<InstalledItem> items = ReadInstalled(record);
  for (const InstalledItem& item : lists.installed)
    if (!item.path.empty() && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  for (const InstalledItem& item : items) ini.Write("INSTALLED", item.path, item.kind);
  if (!ini.Save(record)) return "Could not write " + record.string();
  return {};
}

// Returns true without touching the file when nothing is new. Each accepted item also joins have,
// so a duplicate within items is dropped like one already in the record.
bool AddInstalled(const fs::path& record, const std::vector<InstalledItem>& items) {
  IniFile ini = IniFile::Load(record);
  std::vector<InstalledItem> have = ReadInstalled(record);
  bool changed = false;
  for (const InstalledItem& item : items) {
    if (item.path.empty() || std::find(have.begin(), have.end(), item) != have.end()) continue;
    ini.Write("INSTALLED", item.path, item.kind);
    have.push_back(item);
    changed = true;
  }
  return !changed || ini.Save(record);
}

std::vector<InstalledItem> ReadInstalled(const fs::path& record) {
  std::vector<InstalledItem> out;
  // An entry is "path=kind", while InstalledItem takes the kind first, hence the swapped order.
  for (auto& [path, kind] : SectionEntries(IniFile::Load(record).Text(), "INSTALLED"))
    out.push_back({std::move(kind), std::move(path)});
  return out;
}

namespace {
constexpr const char* kMarkFile = ".quorix-installation";
}

// The path goes on the first line, the one IsMarkedFor compares; an older mark is replaced.
void MarkDataFolder(const fs::path& folder, const fs::path& installation) {
  std::ofstream(folder / kMarkFile, std::ios::binary | std::ios::trunc) << installation.string() << "\n";
}

bool IsMarkedFor(const fs::path& folder, const fs::path& installation) {
  std::error_code ec;
  const fs::path mark = folder / kMarkFile;
  // symlink_status does not follow links, so a link to a marked folder, or a link in place of the
  // mark, does not count.
  if (!fs::is_directory(fs::symlink_status(folder, ec)) || !fs::is_regular_file(fs::symlink_status(mark, ec)))
    return false;
  std::ifstream in(mark, std::ios::binary);
  std::string line;
  std::getline(in, line);
  // An empty or unreadable mark leaves line empty, and the first test keeps that from matching an
  // empty installation path. The comparison is textual: "/opt/a" and "/opt/a/" differ.
  return !installation.empty() && line == installation.string();
}

std::string RuleMark(const std::string& cidno) { return "# X-Quorix-Brand=" + cidno; }

bool IsSuiteRule(const fs::path& file, const std::string& cidno) {
  std::error_code ec;
  // Without a brand number the expected line would end at "=", so an empty cidno matches no rule.
  if (cidno.empty() || !fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line == RuleMark(cidno);
}

bool IsInstallableFolder(const fs::path& folder, const std::string& cidno) {
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (!fs::exists(status)) return true;
  if (!fs::is_directory(status)) return false;
  // If the folder cannot be listed, ec is set and the decision falls to the record below.
  if (fs::is_empty(folder, ec) && !ec) return true;
  const fs::path record = RecordFile(Places{folder});
  if (!fs::is_regular_file(fs::symlink_status(record, ec))) return false;
  return !cidno.empty() && IniFile::Load(record).Read("TEXT", "cidno").value_or("") == cidno;
}

}  // namespace setuptools
