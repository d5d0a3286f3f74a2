/*
 * Removes one installation by working through the entries of its uninstall.ini. RunUninstall
 * builds a Run, whose Go loads the record into ini_, installed_ and listed_ and then calls the
 * steps in a fixed order: registration, files, folders, data folders, launchers, rules, registry
 * values, the record, and last the uninstaller, the hive and the emptied folders. A step that
 * fails or meets a foreign path doesn't stop the run but notes it in result_, which the closing
 * message spells out. Windows, registry, trash and the started program are reached through the
 * callbacks of UninstallMachine.
 */
#include "uninstall.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include "com/bstr.h"
#include "com/registry.h"
#include "machine.h"
#include "places.h"
#include "record.h"
#include "set_config.h"
#include "texts/ini_file.h"
#include "tree_copy.h"

namespace setuptools {

namespace fs = std::filesystem;
using fitting::texts::IniFile;

namespace {

constexpr const char* kBrand3Module = "SOFTWARE\\HIMSA\\NOAH\\Version 3.0\\Modules\\Brontel B.V.\\Module 200";
constexpr const char* kBrand3Maker = "SOFTWARE\\HIMSA\\NOAH\\Version 3.0\\Modules\\Brontel B.V.";

// Looks at the entry itself, so a link whose target is gone still counts as existing. A path whose
// status can't be read counts as absent.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A link to a folder is not a real folder here, so it is treated like a file and its target is
// never walked.
bool IsRealFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// A folder that can't be read counts as not empty, because is_empty gives false on an error, and
// so it stays.
bool IsEmptyFolder(const fs::path& p) {
  std::error_code ec;
  return IsRealFolder(p) && fs::is_empty(p, ec);
}

void RemoveIfEmpty(const fs::path& p) {
  std::error_code ec;
  if (IsEmptyFolder(p)) fs::remove(p, ec);
}

// Whether `p` lies under `base` (or is it) without "..", and no folder on
// the way is a link: the last element itself may be one, and is then removed,
// never followed.
bool Within(const fs::path& base, const fs::path& p) {
  // With base /opt/suite, the path /opt/suite/bin/x gives the relative path bin/x and passes, the
  // base itself gives "." and passes, and /opt/other gives ../other and fails.
  if (base.empty() || !p.is_absolute() || p.lexically_normal() != p) return false;
  const fs::path rel = p.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return false;
  fs::path at = base;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(base, ec))) return false;
  auto last = std::prev(rel.end());
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    if (*it == ".") continue;
    at /= *it;
    // For bin/x only bin is tested here. A link in the middle would lead a removal to a place
    // outside the base.
    if (it != last && fs::is_symlink(fs::symlink_status(at, ec))) return false;
  }
  return true;
}

fs::path NoSlash(const fs::path& p) {
  // Path comparisons go element by element, and "/a/b/" has an empty last element that "/a/b"
  // lacks; without this step parent_path and == would miss equal folders. A lone "/" is kept.
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The state of a single run. Go fills installed_, listed_ and result_ by appending, so an object
// serves for one call only, and the machine it refers to must outlive it.
class Run {
 public:
  Run(const fs::path& prefix, UninstallMachine& m) : prefix_(NoSlash(prefix)), m_(m), places_{prefix_} {}

  UninstallResult Go();

 private:
  // A missing text reads as empty, so a missing flag counts as not set.
  std::string Text(const std::string& key) const { return ini_.Read("TEXT", key).value_or(""); }
  // The path is compared as text, exactly as the record spells it; another spelling of the same
  // file isn't listed.
  bool Listed(const std::string& kind, const fs::path& p) const { return listed_.count(kind + "\n" + p.string()) != 0; }
  // Keeps each entry once, since Folders checks its keys in two passes and Launchers and the other
  // steps share this list.
  void Refuse(const std::string& entry) {
    if (std::find(result_.refused.begin(), result_.refused.end(), entry) == result_.refused.end())
      result_.refused.push_back(entry);
  }
  // A [FILES] or [SUBFOLDERS] key: relative, inside the prefix.
  std::optional<fs::path> Key(const std::string& key) {
    const auto inside = ContainedPath(prefix_, key);
    // Backslash and colon are ordinary characters in a file name here, so a Windows path would
    // otherwise pass as one odd name inside the prefix.
    if (!inside || key.find('\\') != std::string::npos || key.find(':') != std::string::npos ||
        !Within(prefix_, NoSlash(*inside))) {
      Refuse(key);
      return std::nullopt;
    }
    return NoSlash(*inside);
  }
  // These files are held back from the ordinary steps; Go removes them at its end with fs::remove
  // directly, not through RemoveFile.
  bool Last(const fs::path& p) const { return p == uninstaller_ || p == hive_ || p == hiveLock_; }
  // A real folder is left alone even when the record lists it as a file. A file that is already
  // gone is no error, so the steps may overlap.
  void RemoveFile(const fs::path& p) {
    std::error_code ec;
    if (Last(p) || IsRealFolder(p)) return;
    fs::remove(p, ec);
  }
  void Registration();
  void Files();
  void Folders();
  void DataFolders();
  void Launchers(bool uninstallerOnes);
  void Parents();
  // A failed move is only noted; the run goes on and the closing message names the folder.
  void Trash(const fs::path& folder) {
    if (!m_.trash(folder)) result_.left.push_back(folder.string());
  }
  // An unset root has to be skipped, because the parent of a bare relative name is an empty path
  // too and would match it.
  bool DataRoot(const fs::path& parent) const {
    return (!m_.dataHome.empty() && parent == NoSlash(m_.dataHome)) ||
           (!m_.sharedRoot.empty() && parent == NoSlash(m_.sharedRoot));
  }

  fs::path prefix_;
  UninstallMachine& m_;
  Places places_;
  IniFile ini_ = IniFile::Parse("");
  std::string cidno_;
  std::vector<InstalledItem> installed_;
  std::set<std::string> listed_;
  // uninstaller_ stays empty when the record gives no plain folder name for it.
  fs::path uninstaller_, hive_, hiveLock_;
  UninstallResult result_;
};

// The three early returns come before any removal, so a missing record, the NOAH flag or a refused
// question leaves the disk as it was.
UninstallResult Run::Go() {
  const fs::path record = RecordFile(places_);
  std::error_code ec;
  if (!fs::is_regular_file(record, ec)) {
    m_.message("Aborting: File " + InstallFolderArgument(prefix_.string()) + "uninstall.ini not found!", true);
    result_.outcome = UninstallOutcome::NoRecord;
    return result_;
  }
  // The texts stay in memory from here on, which lets the closing message be read after the record
  // file is deleted.
  ini_ = IniFile::Load(record);
  if (Text("isinNOAH2") == "1") {
    m_.message(Text("noah2msg"), false);
    result_.outcome = UninstallOutcome::InNoah;
    return result_;
  }
  if (!m_.confirm(Text("oktouninstall"))) {
    result_.outcome = UninstallOutcome::Declined;
    return result_;
  }
  cidno_ = Text("cidno");
  for (const InstalledItem& item : ReadInstalled(record)) {
    installed_.push_back(item);
    listed_.insert(item.kind + "\n" + item.path);
  }
  const std::string uninstallDir = Text("uninstalldir");
  if (IsPlainName(uninstallDir)) uninstaller_ = prefix_ / uninstallDir / "uninstall";
  hive_ = places_.HivesFolder() / "machine.reg";
  hiveLock_ = hive_.string() + ".lock";

  // Comes before Files, because it starts a program of the installation and hands it the module's
  // path.
  if (Text("isFmMod") == "1") Registration();
  Files();
  Folders();
  DataFolders();
  m_.hideStatus();
  Launchers(false);
  // A rule already gone from the disk is passed over in silence; one that exists but fails a check
  // is refused.
  for (const InstalledItem& item : installed_) {
    if (item.kind != "rule") continue;
    const fs::path p = item.path;
    // Only a rule of the suite's set, where setup puts it.
    if (!m_.rulesFolder.empty() && p.parent_path() == NoSlash(m_.rulesFolder) && p.extension() == ".rules" &&
        p.lexically_normal() == p && IsSuiteRule(p, cidno_))
      RemoveFile(p);
    else if (Exists(p))
      Refuse(item.path);
  }
  // Works on the registry while the hive file is still there. Only the three values are deleted,
  // not the key.
  if (!uninstallDir.empty()) {
    const std::string key = UninstallKey(uninstallDir);
    m_.registry.create(key);
    for (const char* name : {"DisplayIcon", "DisplayName", "UninstallString"}) m_.registry.deleteValue(key, name);
  }
  // Without the record a further start ends as NoRecord, so it goes only after the steps that take
  // the listed files and folders.
  fs::remove(record, ec);
  if (cidno_ == "10" || cidno_ == "11" || cidno_ == "12" || cidno_ == "13") {
    // These brands' install folder goes whole, to the trash, the
    // uninstaller and the hive with it.
    Launchers(true);
    // The listing doesn't count here: whatever else lies in the prefix moves along with it.
    Trash(prefix_);
  } else {
    Launchers(true);
    // Itself, its folder and the hive last: a running program may remove its
    // own file, and leaving them would leave the prefix behind.
    for (const fs::path& p : {uninstaller_, hive_, hiveLock_})
      if (!p.empty() && Listed(p == uninstaller_ ? "file" : "hive", p)) fs::remove(p, ec);
    // The lock file also goes when the record lists only the hive it belongs to.
    if (Exists(hiveLock_) && Listed("hive", hive_)) fs::remove(hiveLock_, ec);
    std::vector<fs::path> folders;
    for (const InstalledItem& item : installed_)
      if (item.kind == "folder" && Within(prefix_, item.path)) folders.push_back(item.path);
    // Deepest first: /p/a/b has four elements and /p/a three, so b is gone by the time a is tested
    // for being empty.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& f : folders) RemoveIfEmpty(f);
    RemoveIfEmpty(prefix_);
  }
  // What a stopped installer run left beside the prefix: its own work
  // folders, of hard links to this tree.
  for (const fs::path& work : {TreeBuild::BuildingFolderOf(prefix_), TreeBuild::RetiredFolderOf(prefix_)})
    if (IsRealFolder(work)) fs::remove_all(work, ec);
  // Must follow the removal of the prefix, since its parents can't be empty before.
  Parents();
  // One line is added for each thing left over: first the registration failure, then the folders
  // not trashed, then the refused entries.
  std::string closing = Text("uninstcomp");
  if (!result_.registrationFailure.empty()) closing += "\n" + result_.registrationFailure;
  for (const std::string& left : result_.left) closing += "\nNot removed: " + left;
  for (const std::string& refused : result_.refused) closing += "\nRefused: " + refused;
  m_.message(closing, false);
  return result_;
}

// Runs the registration program with -u and waits for it. Failing to start, running too long and a
// nonzero exit code are each kept as text, and the removal continues in all three cases.
void Run::Registration() {
  const fs::path modreg = places_.Resolve("modreg_" + cidno_, cidno_);
  std::error_code ec;
  if (fs::is_regular_file(modreg, ec)) {
    const fs::path module = places_.Resolve(Text("othername"), cidno_);
    // The module's registration must be gone before its file is.
    auto program = m_.start({modreg.string(), "-u", module.string()});
    if (!program) {
      result_.registrationFailure = "Could not start " + modreg.string();
    } else {
      std::optional<int> rc;
      // Polls before the first pause, so a quick program costs no wait. At 100 ms a step the limit
      // of 60000 allows 600 pauses, with one more poll after the last. Pausing through the machine
      // lets the window repaint.
      for (int waited = 0; !(rc = program->poll()) && waited < kRegistrationWaitMs; waited += 100) m_.pause(100);
      if (!rc) {
        program->kill();
        result_.registrationFailure = modreg.string() + " did not end within 60 seconds.";
      } else if (*rc != 0) {
        result_.registrationFailure = modreg.string() + " failed (exit " + std::to_string(*rc) + ").";
      }
    }
    // These keys go whatever the program's result was. The module's key lies under the maker's, so
    // it must go first; the maker's key then goes only if no other subkey remains, because
    // deleteKey in UninstallHive takes the whole tree.
    if (cidno_ == "3") {
      if (m_.registry.exists(kBrand3Module)) m_.registry.deleteKey(kBrand3Module);
      if (m_.registry.exists(kBrand3Maker) && m_.registry.subKeys(kBrand3Maker).empty())
        m_.registry.deleteKey(kBrand3Maker);
    }
  } else {
    m_.message("Error - Can`t find: " + InstallFolderArgument(prefix_.string()) + "fmreg_" + cidno_ + ".exe", true);
  }
}

// First takes the keys of [FILES], which drive the gauge, then the remaining "file" items of the
// record without moving it.
void Run::Files() {
  const auto keys = SectionEntries(ini_.Text(), "FILES");
  m_.showStatus(Text("status1"));
  m_.gauge(static_cast<int>(keys.size()), 0);
  int index = 0;
  for (const auto& [key, value] : keys) {
    if (auto p = Key(key)) {
      // One key can stand for two places, directly under the prefix and where Resolve puts it.
      // Each is removed only if listed as a file.
      for (const fs::path& file : {*p, places_.Resolve(key, cidno_)})
        if (Listed("file", file)) RemoveFile(file);
    }
    // Advances for a refused key as well, so five keys always end at 5 of 5.
    m_.gauge(static_cast<int>(keys.size()), ++index);
  }
  // What the installer placed beyond the root files.
  for (const InstalledItem& item : installed_) {
    if (item.kind != "file") continue;
    if (Within(prefix_, item.path))
      RemoveFile(item.path);
    else
      Refuse(item.path);
  }
}

void Run::Folders() {
  const auto keys = SectionEntries(ini_.Text(), "SUBFOLDERS");
  m_.showStatus(Text("status2"));
  m_.gauge(100, 0);
  int count = 0;
  // Twice, so that a folder emptied in the first pass goes in the second.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [key, value] : keys) {
      const auto folder = Key(key);
      if (!folder || !IsRealFolder(*folder)) continue;
      std::error_code ec;
      // The names are collected first, because it is unspecified whether a running
      // directory_iterator notices entries removed meanwhile.
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(*folder, ec))
        if (!IsRealFolder(e.path())) files.push_back(e.path());
      for (const fs::path& file : files) {
        // Only the installation's files: a file of the user's keeps its folder.
        if (Listed("file", file)) RemoveFile(file);
        // The number of files isn't known beforehand, so the gauge goes round: after 99 comes 0
        // again.
        count = (count + 1) % 100;
        m_.gauge(100, count);
      }
      // If the record names a before a/b, the first pass finds b still inside a and removes only
      // b, and the second removes a.
      RemoveIfEmpty(*folder);
    }
  }
  for (const InstalledItem& item : installed_)
    if (item.kind == "folder" && !Within(prefix_, item.path)) Refuse(item.path);
}

// Sorts the recorded data folders and files into moves to the trash, refusals and the application
// folder, and acts only after all have been judged.
void Run::DataFolders() {
  // The data folders as the installer forms them: the user data folder, the
  // program folder's last component then "Data" + brand, whose parent goes
  // only when empty; and the public one, directly in a data root, carrying
  // this installation's mark. No other folder outside is taken.
  const bool home = !m_.dataHome.empty();
  // Without a data home this path is relative and means nothing, hence the test of home before
  // each use.
  const fs::path appFolder = NoSlash(m_.dataHome) / places_.ProgramFolder().filename();
  const fs::path userData = appFolder / ("Data" + cidno_);
  // With brand 3 and a program folder named Suite, the user folder is Suite/Data3 under the data
  // home and is known by its place alone. Any other folder needs a data root as parent and the
  // mark.
  auto formed = [&](const fs::path& p) {
    if (home && IsPlainName(cidno_) && p == userData) return true;
    return p.lexically_normal() == p && DataRoot(p.parent_path()) && IsPlainName(p.filename().string()) &&
           IsMarkedFor(p, prefix_);
  };
  // This loop only reports; what is moved depends on the installed items below.
  for (const char* key : {"PUBDATA", "NEWPUBDATA"}) {
    const std::string value = ini_.Read("PATHS", key).value_or("");
    if (!value.empty() && Exists(NoSlash(value)) && !formed(NoSlash(value))) Refuse(std::string(key) + "=" + value);
  }
  std::vector<fs::path> trash;
  // Remembered for the end, as the folder can be empty only once the data folder inside it has
  // been moved.
  bool app = false;
  for (const InstalledItem& item : installed_) {
    if (item.kind != "datafolder") continue;
    const fs::path p = NoSlash(item.path);
    if (home && p == appFolder)
      app = true;
    else if (formed(p))
      trash.push_back(p);
    else if (Exists(p))
      Refuse(item.path);
  }
  // The tables placed once in the program folder are the user's by now: to
  // the trash with their folder.
  const fs::path program = places_.ProgramFolder();
  for (const InstalledItem& item : installed_) {
    if (item.kind != "datafile") continue;
    const fs::path p = item.path, parent = p.parent_path();
    if (!Within(prefix_, p)) continue;  // the data folders outside go whole
    // A table in Data or Data3 stands for its whole folder; one elsewhere in the prefix goes
    // alone. Several tables of one folder lead to a single move.
    const fs::path which = parent == program / ("Data" + cidno_) || parent == program / "Data" ? parent : p;
    if (std::find(trash.begin(), trash.end(), which) == trash.end()) trash.push_back(which);
  }
  for (const fs::path& p : trash)
    if (Exists(p)) Trash(p);
  if (app) RemoveIfEmpty(appFolder);
}

// Called twice by Go: with false for the ordinary launchers and for naming refusals, then with
// true for those that start the uninstaller, which thus stay until near the end. The second call
// skips foreign entries silently.
void Run::Launchers(bool uninstallerOnes) {
  for (const InstalledItem& item : installed_) {
    if (item.kind != "launcher") continue;
    const fs::path p = item.path;
    const fs::path apps = NoSlash(m_.launchers.applications);
    // Accepts a launcher directly in the applications folder or one folder below it, no deeper.
    const bool inMenu = !apps.empty() && (p.parent_path() == apps || p.parent_path().parent_path() == apps);
    const bool onDesktop = m_.launchers.desktop && p.parent_path() == NoSlash(*m_.launchers.desktop);
    if ((!inMenu && !onDesktop) || p.extension() != ".desktop") {
      if (!uninstallerOnes) Refuse(item.path);
      continue;
    }
    if (!Exists(p)) continue;
    const IniFile entry = IniFile::Load(p);
    // Another program's entry, or another installation's, is not ours.
    if (!IsSuiteLauncher(p, cidno_) || p.lexically_normal() != p ||
        entry.Read("Desktop Entry", "X-Quorix-Installation").value_or("") != prefix_.string()) {
      if (!uninstallerOnes) Refuse(item.path);
      continue;
    }
    // The empty test is needed because find gives 0 for an empty text, which would make every
    // launcher look like the uninstaller's.
    const bool ofUninstaller =
        !uninstaller_.empty() &&
        entry.Read("Desktop Entry", "Exec").value_or("").find(uninstaller_.string()) != std::string::npos;
    if (ofUninstaller != uninstallerOnes) continue;
    std::error_code ec;
    fs::remove(p, ec);
    // Only a subfolder of the menu may go, never the applications folder itself.
    if (inMenu && p.parent_path() != apps) RemoveIfEmpty(p.parent_path());
  }
}

void Run::Parents() {
  // The empty parents setup made for the install folder: only its own
  // ancestors, deepest first, and only when empty.
  std::vector<fs::path> parents;
  for (const InstalledItem& item : installed_) {
    if (item.kind != "parent") continue;
    const fs::path p = NoSlash(item.path);
    // For the prefix /opt/a/suite, the parent /opt/a gives "suite" and is taken; the prefix itself
    // gives "." and /usr gives a path starting with "..", and both are refused.
    const fs::path rel = prefix_.lexically_relative(p);
    if (p.is_absolute() && p.lexically_normal() == p && !rel.empty() && *rel.begin() != ".." && rel != ".")
      parents.push_back(p);
    else
      Refuse(item.path);
  }
  std::sort(parents.begin(), parents.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  // A parent that keeps other content stays, and so do those above it, since they still hold it.
  for (const fs::path& p : parents) RemoveIfEmpty(p);
}

}  // namespace

// "/opt/x" becomes "/opt/x/", and an argument that already ends in a slash is returned unchanged.
std::string InstallFolderArgument(const std::string& argument) {
  if (!argument.empty() && argument.back() == '/') return argument;
  return argument + "/";
}

// A text missing from an existing record comes back empty; only a missing file gives no result.
std::optional<UninstallTexts> ReadUninstallTexts(const fs::path& installFolder) {
  const fs::path record = installFolder / "uninstall.ini";
  std::error_code ec;
  if (!fs::is_regular_file(record, ec)) return std::nullopt;
  const IniFile ini = IniFile::Load(record);
  auto text = [&](const char* key) { return ini.Read("TEXT", key).value_or(""); };
  return UninstallTexts{text("titlebar"), text("upperright"), text("lowerleft")};
}

UninstallResult RunUninstall(const fs::path& installFolder, UninstallMachine& machine) {
  return Run(installFolder, machine).Go();
}

// Directs the registry to the hive file first; the returned functions keep no hive of their own
// and all work on HKEY_LOCAL_MACHINE. They hold copies of what they capture, so they stay usable
// after this call. Only create tells whether it succeeded.
UninstallRegistry UninstallHive(const fs::path& hives) {
  com::reg::UseMachineHive((hives / "machine.reg").string());
  auto wide = [](const std::string& s) { return com::FromUtf8(s); };
  UninstallRegistry r;
  r.create = [=](const std::string& key) {
    return com::reg::CreateKey(HKEY_LOCAL_MACHINE, wide(key)) == ERROR_SUCCESS;
  };
  r.deleteValue = [=](const std::string& key, const std::string& name) {
    com::reg::DeleteValue(HKEY_LOCAL_MACHINE, wide(key), wide(name));
  };
  r.deleteKey = [=](const std::string& key) { com::reg::DeleteTree(HKEY_LOCAL_MACHINE, wide(key)); };
  r.exists = [=](const std::string& key) { return com::reg::KeyExists(HKEY_LOCAL_MACHINE, wide(key)); };
  r.subKeys = [=](const std::string& key) {
    std::vector<std::string> out;
    for (const auto& name : com::reg::SubKeyNames(HKEY_LOCAL_MACHINE, wide(key))) out.push_back(com::ToUtf8(name));
    return out;
  };
  return r;
}

}  // namespace setuptools
