/*
 * Carries out an installation from start to end once the destination is known, and secures the
 * data folders it hands out. One long function does the run: it stages and switches in the program
 * tree, places the [Regme] files, makes launchers, writes the uninstall record and the machine
 * values, hands out the language file and, in NOAH mode, runs the module's registration. What the
 * steps make is gathered in one list, which feeds the record, so a step that leaves something
 * behind has to add it there.
 */
#include "sequence.h"

#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>

#include "record.h"
#include "texts/ini_file.h"

namespace setuptools {

namespace fs = std::filesystem;
using fitting::texts::IniFile;

namespace {

// The progress gauge: each copy steps it, wrapping to 1 at the maximum.
struct Gauge {
  // min takes no part in stepping: in the range 0 to 14, position 14 is followed by 1, not 0. It
  // is kept so that a later call can move the position and leave the range as it was.
  int min = 1, max = 30, pos = 1;
  void Set(int lo, int hi, int at) {
    min = lo;
    max = hi;
    pos = at;
  }
  void Step() { pos = pos >= max ? 1 : pos + 1; }
};

// Joining an empty name adds the separator only where it is missing: "/opt/F" and "/opt/F/" both
// give "/opt/F/".
std::string WithSlash(const fs::path& folder) { return (folder / "").string(); }

// Other programs of the brand get their launchers only when the set has them.
struct ExtraProgram {
  const char* exe;
  const char* name;
  bool desktop;
};
constexpr ExtraProgram kExtraPrograms[] = {{"Kelpin_Initialiser.exe", "Kelpin Initialiser", true},
                                           {"Dulo_Burn.exe", "Dulo Inizializzatore", true}};

}  // namespace

bool SecureDataFolder(const fs::path& folder, std::optional<unsigned> group) {
  auto secure = [&](const fs::path& p, bool dir) {
    // Group before mode, since a change of group can clear the set-group-ID bit that chmod then
    // sets. The user ID -1 leaves the owner as it is.
    if (group && ::lchown(p.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(*group)) != 0) return false;
    // The leading 2 on folders makes files created in them later take the folder's group, so its
    // members keep sharing them.
    const mode_t mode = group ? (dir ? 02770 : 0660) : (dir ? 0700 : 0600);
    return ::chmod(p.c_str(), mode) == 0;
  };
  std::error_code ec;
  // A link in place of the folder is refused, because chmod would follow it and change whatever it
  // points to. Links further down are skipped for the same reason.
  if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec) || !secure(folder, true)) return false;
  bool ok = true;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink()) continue;
    // secure stands before ok so that it still runs after an earlier failure: one entry that
    // cannot be changed makes the result false but does not stop the rest from being done.
    ok = secure(it->path(), it->is_directory()) && ok;
  }
  return ok && !ec;
}

fs::path MakeUserDataFolder(const fs::path& appData, const fs::path& programFolder, const std::string& cidno) {
  fs::path folder = programFolder;
  // A path ending in a slash has an empty last component, so "/opt/F/share/veltaro/" is first cut
  // to "/opt/F/share/veltaro". With brand "17" the result then ends in "veltaro/Data17".
  if (folder.filename().empty()) folder = folder.parent_path();
  return appData / folder.filename() / ("Data" + cidno);
}

// An error ends the run early, with completed still false and the reason in result.error. Returns
// before the tree is switched in write no record; those after it call recordAll first. With an
// empty appExeName the tree, the launchers and the uninstall record are left out.
SequenceResult RunInstallSequence(const SequenceInput& in, SequenceHooks& hooks) {
  SequenceResult result;
  Gauge gauge;
  SetupEnv env = hooks.env;
  // env is a copy, so its step can be replaced without changing the caller's hook. The new step
  // moves the local gauge and then calls the caller's.
  env.step = [&] {
    gauge.Step();
    hooks.env.step();
  };
  auto setGauge = [&](int lo, int hi, int at) {
    gauge.Set(lo, hi, at);
    hooks.gauge(at);
  };
  const InstallSettings& s = in.settings;
  const Places& places = in.places;
  const fs::path dest = places.installFolder;
  const fs::path program = places.ProgramFolder();
  const std::string uninstallDir = s.Text("uninstalldir");
  InstallLists& lists = result.lists;
  std::error_code ec;
  auto placeRegme = [&] {
    hooks.log("InstallRegmeFiles");
    // The toolkit's catalog finds its servers in the toolkit folder.
    hooks.machine.write("SOFTWARE\\Dravik\\QEL", "ToolkitFolder", in.regme.toolkit.string());
    InstallRegmeFiles(in.installerFolder, {}, in.regme, lists, env);
  };
  auto launcher = [&](bool desktop, const Launcher& l) {
    if (auto file = CreateLauncher(in.launchers, desktop, l, dest.string(), s.cidno))
      lists.Add("launcher", file->string());
  };

  // Everything made so far goes on the record, also when the run stops
  // later, so the uninstaller can remove it.
  auto recordAll = [&] {
    // recordAll only adds to a record that is already in place, so a run without a program name or
    // an uninstall folder records nothing.
    if (uninstallDir.empty() || s.appExeName.empty() || !fs::is_regular_file(RecordFile(places), ec)) return;
    // The folders of the installation that hold what it made.
    std::vector<InstalledItem> folders;
    for (const InstalledItem& item : lists.installed) {
      // Keys are not paths, and launchers, data folders and parents are not part of the program's
      // tree, so no folders are derived from them.
      if (item.kind == "key" || item.kind == "launcher" || item.kind == "datafolder" || item.kind == "parent") continue;
      // For "/opt/F/lib/qel/Qel.so" under "/opt/F" this is "lib/qel", which lists "/opt/F",
      // "/opt/F/lib" and "/opt/F/lib/qel". A file directly in the installation folder gives "."
      // and lists that folder alone; a path outside starts with ".." and is skipped.
      const fs::path rel = fs::path(item.path).parent_path().lexically_relative(dest);
      if (rel.empty() || *rel.begin() == "..") continue;
      fs::path p = dest;
      folders.push_back({"folder", p.string()});
      for (const fs::path& part : rel) {
        if (part == ".") continue;
        p /= part;
        folders.push_back({"folder", p.string()});
      }
    }
    for (const fs::path& parent : in.madeParents) folders.push_back({"parent", parent.string()});
    // Added only after the walk above, because growing lists.installed inside a loop over it would
    // invalidate the loop's iterators. Files in the same folder yield it repeatedly, hence the
    // search.
    for (const InstalledItem& folder : folders)
      if (std::find(lists.installed.begin(), lists.installed.end(), folder) == lists.installed.end())
        lists.installed.push_back(folder);
    AddInstalled(RecordFile(places), lists.installed);
  };

  hooks.log("ShowProgressWindow");
  setGauge(1, 30, 1);
  if (in.systemInstall && !in.dataGroup) {
    result.error = std::string("The group \"") + kDataGroup +
                   "\" is missing. A system installation gives its data folders to that group; create it "
                   "(groupadd " +
                   kDataGroup + ") and add the users of the program to it, then run the installer again.";
    return result;
  }
  if (const auto deep = TooDeepFolder(in.installerFolder); deep && !s.appExeName.empty()) {
    result.error = "The installation set holds a folder deeper than two levels: " + deep->string();
    return result;
  }
  if (!s.appExeName.empty()) {
    // What an earlier run of this installation made stays on its record.
    const std::vector<InstalledItem> earlier = ReadInstalled(RecordFile(places));
    {
      // The block ends the life of tree before the later steps, which work on the final paths.
      // Inside it, files of the new tree are reached through tree.Stage, called with their final
      // path.
      TreeBuild tree(dest);
      hooks.log("CopyInstallTree");
      const TreeCopyResult copied = CopyInstallTree(in.installerFolder, s.cidno, tree, lists, env);
      if (!copied.ok) {
        result.error = copied.error;
        return result;
      }
      // The choice is written after the tree copy and before the switch. The data folders later
      // get their copies from the installed file, so they carry the choice too.
      if (in.chosenLangCode) {
        hooks.log("WriteLanguage");
        IniFile lang = IniFile::Load(tree.Stage(program / "lang.ini"));
        lang.Write("LANGUAGE", "language", std::to_string(*in.chosenLangCode));
        lang.Save(tree.Stage(program / "lang.ini"));
      }
      hooks.log("CopyExcludeFiles");
      CopyExcludeFiles(in.installerFolder, program, s.cidno, tree, lists, env);
      // The set's own "uninstall.ini" is the record's template and lists
      // nothing; until the new record is written, the earlier one stays, so a
      // run that ends in between leaves a record the uninstaller can use.
      if (fs::is_regular_file(RecordFile(places), ec)) {
        fs::copy_file(RecordFile(places), tree.Stage(RecordFile(places)), fs::copy_options::overwrite_existing, ec);
      } else if (!uninstallDir.empty() && fs::is_regular_file(tree.Stage(RecordFile(places)), ec)) {
        // A first run that ends there leaves the brand's record, so the next
        // run may install into the folder again.
        IniFile first = IniFile::Load(tree.Stage(RecordFile(places)));
        first.Write("TEXT", "cidno", s.cidno);
        first.Save(tree.Stage(RecordFile(places)));
      }
      hooks.log("SwitchTree");
      if (!tree.Commit(in.trashHome)) {
        result.error = tree.Error();
        return result;
      }
    }
    // Runs after the switch, so files that the new tree no longer holds drop off the list. Keys
    // cannot be looked up as files and are kept. symlink_status looks at the link itself, so a
    // link whose target is gone still counts as present.
    for (const InstalledItem& item : earlier)
      if (item.kind == "key" || fs::exists(fs::symlink_status(item.path, ec))) lists.installed.push_back(item);
    // The runtime and servers are not part of the tree: they come from the
    // set, newer-only, and are registered where they land.
    placeRegme();

    hooks.log("CreateProgramShortcuts");
    RemoveSuiteGroup(in.launchers, s.displayName, s.cidno);
    for (const ProgramEntry& p : s.programs) {
      if (p.exeName.empty()) continue;
      const fs::path target =
          p.folder.empty() ? places.Resolve(p.exeName, s.cidno) : dest / p.folder / ProgramFileName(p.exeName);
      if (!fs::is_regular_file(target, ec)) continue;
      launcher(false, {target, p.shortcutName, s.displayName, {}});
      // A program without a folder goes on the desktop whatever showOnDesktop says. Desktop
      // launchers pass an empty group name, menu launchers the display name.
      if (p.showOnDesktop || p.folder.empty()) launcher(true, {target, p.shortcutName, "", {}});
    }
    if (fs::is_regular_file(in.installerFolder / ("TV" + s.cidno + ".exe"), ec))
      launcher(false, {places.Resolve("TV" + s.cidno + ".exe", s.cidno), "Remote Support", s.displayName, {}});
    for (const ExtraProgram& extra : kExtraPrograms) {
      const fs::path target = places.Resolve(extra.exe, s.cidno);
      if (!fs::is_regular_file(target, ec)) continue;
      launcher(false, {target, extra.name, s.displayName, {}});
      if (extra.desktop) launcher(true, {target, extra.name, "", {}});
    }

    if (!uninstallDir.empty()) {
      hooks.log("WriteUninstallInfo");
      const fs::path folder = dest / uninstallDir;
      fs::create_directories(folder, ec);
      lists.Add("folder", folder.string());
      const fs::path uninstaller = folder / "uninstall";
      if (!in.uninstaller.empty() && fs::is_regular_file(in.uninstaller, ec)) {
        if (CopyFileWithProgress(in.uninstaller, uninstaller, env)) lists.Add("file", uninstaller.string());
      }
      const std::string prefixText = dest.string();
      // The uninstaller gets the installation folder as its argument. A display name shorter than
      // two characters gets no launcher.
      if (s.displayName.size() > 1 && fs::is_regular_file(uninstaller, ec))
        launcher(false, {uninstaller, s.Text("uninstall") + " " + s.displayName, s.displayName, {prefixText}});
      const fs::path hive = places.HivesFolder() / "machine.reg";
      const std::string key = UninstallKey(uninstallDir);
      // Both must be on the list before the record is written from it. On a repeated installation
      // they may already have come over from the earlier record, so they are added only when
      // missing.
      for (const auto& item : {InstalledItem{"hive", hive.string()}, InstalledItem{"key", key}})
        if (std::find(lists.installed.begin(), lists.installed.end(), item) == lists.installed.end())
          lists.installed.push_back(item);
      RecordInput record{in.installerFolder,
                         places,
                         &s,
                         in.noahMode,
                         in.chosenLangCode.value_or(1),
                         &lists,
                         in.systemInstall ? in.commonAppData : fs::path(),
                         in.commonDocuments};
      // A record that cannot be written is reported, but the run goes on, since the program is
      // already in place.
      if (std::string error = WriteUninstallRecord(record); !error.empty()) hooks.env.message(error, true);
      const fs::path main = places.Resolve(s.appExeName + ".exe", s.cidno);
      const std::string version = GetFileVersionText(main);
      hooks.machine.write(key, "DisplayName", s.displayName);
      hooks.machine.write(key, "UninstallString", uninstaller.string() + " \"" + prefixText + "\"");
      hooks.machine.write(key, "DisplayIcon", main.string());
      hooks.machine.write(key, "Publisher", "QUORIX LLC");
      hooks.machine.write(key, "Version", version);
      hooks.machine.write(key, "DisplayVersion", version);
    }
    setGauge(0, 14, 0);
    if (s.displayName.size() > 1 && !in.noahMode) {
      hooks.log("CreateMainShortcuts");
      const fs::path main = places.Resolve(s.appExeName + ".EXE", s.cidno);
      launcher(true, {main, s.displayName, "", {}});
      launcher(false, {main, s.displayName, s.displayName, {}});
    }
    setGauge(0, 14, 1);
    for (int n = 1; n <= 4; ++n) {
      const std::string old = s.Text("RemLink" + std::to_string(n));
      if (!old.empty()) RemoveLauncher(in.launchers, true, old, "", s.cidno);
    }
  } else {
    placeRegme();
  }

  // Keeps the range in force: 0 to 14 after a program installation, still 1 to 30 when only the
  // [Regme] files were placed.
  setGauge(gauge.min, gauge.max, 2);
  if (fs::is_regular_file(program / "lang.ini")) {
    hooks.log("DistributeLanguageFile");
    const fs::path user = MakeUserDataFolder(in.appDataFolder, program, s.cidno);
    // Parent first, one level at a time, so that each folder made here gets its own entry.
    // create_directories returns true only when it made something, so a data folder that was
    // already there is not listed as new.
    for (const fs::path& folder : {user.parent_path(), user}) {
      if (!fs::is_directory(folder, ec) && fs::create_directories(folder, ec)) lists.Add("datafolder", folder.string());
    }
    if (!fs::is_directory(user)) {
      result.error = user.string() + "  cannot be created!?!";
      recordAll();
      return result;
    }
    fs::copy_file(program / "lang.ini", user / "lang.ini", fs::copy_options::overwrite_existing, ec);
    // Starts at the parent to cover both levels, and follows the copy so that lang.ini gets its
    // mode too.
    SecureDataFolder(user.parent_path(), in.systemInstall ? in.dataGroup : std::nullopt);
    const std::string pub = s.Text("PubAppDirName");
    if (!pub.empty() && !in.commonDocuments.empty()) {
      const fs::path pubFolder = in.commonDocuments / pub;
      if (!fs::is_directory(pubFolder, ec) && fs::create_directories(pubFolder, ec)) {
        MarkDataFolder(pubFolder, dest);
        lists.Add("datafolder", pubFolder.string());
      }
      fs::copy_file(program / "lang.ini", pubFolder / "lang.ini", fs::copy_options::overwrite_existing, ec);
      SecureDataFolder(pubFolder, in.systemInstall ? in.dataGroup : std::nullopt);
    }
  }
  setGauge(gauge.min, gauge.max, 3);
  hooks.pause(1000);
  hooks.log("InstallationKey");
  const std::string key = InstallationKey(s.cidno);
  hooks.machine.create("SOFTWARE\\QUORIX");
  hooks.machine.create(key);
  lists.Add("key", key);
  if (in.systemInstall) {
    // Where the program and the uninstaller find the shared data.
    hooks.machine.write(kShellFoldersKey, "Common Documents", in.commonDocuments.string());
    hooks.machine.write(kShellFoldersKey, "Common AppData", in.commonAppData.string());
  }
  hooks.pause(1000);

  if (in.noahMode) {
    const fs::path modreg = places.Resolve("modreg_" + s.cidno, s.cidno);
    if (fs::is_regular_file(modreg)) {
      hooks.log("RegisterModule");
      // Without a run hook the code is -1, which is reported below as a program that could not be
      // started.
      const int rc = env.run ? env.run({modreg.string(), "-i", places.Resolve(s.appExeName, s.cidno).string()}) : -1;
      std::string answer;
      const fs::path ok = program / "noahok.ini";
      if (fs::is_regular_file(ok)) {
        // At most 21 reads, each after a pause of 500 ms, so 10.5 seconds in all. An answer that
        // stays empty counts as success if the exit code was 0.
        for (int poll = 1; poll <= 21 && answer.empty(); ++poll) {
          hooks.pause(500);
          answer = IniFile::Load(ok).Read("msg", "msg2").value_or("");
        }
      }
      // A registration program that fails is as good as a refusal; the
      // user learns which it was.
      if (answer == "nogo" || rc != 0) {
        hooks.log("Nogo");
        result.noRebootQuestion = true;
        result.error = in.noahNg;
        // A refusal shows the chosen language's text alone. A failure adds a line with its cause,
        // so exit code 3 ends in "failed (exit 3).".
        if (answer != "nogo") {
          if (!result.error.empty()) result.error += "\n";
          result.error +=
              modreg.string() + (rc < 0 ? " could not be started." : " failed (exit " + std::to_string(rc) + ").");
        } else if (result.error.empty()) {
          result.error = modreg.string() + " refused the registration.";
        }
        recordAll();
        return result;
      }
    } else {
      hooks.env.message("Error - Can`t find: " + WithSlash(program) + "fmreg_" + s.cidno + ".exe", true);
    }
    hooks.log("WriteModulePath");
    hooks.machine.write(key, "fitmod+path", WithSlash(program));
  } else {
    hooks.log("WriteStandAlonePath");
    const std::string now = WithSlash(program);
    // The old path is read before it is overwritten. Installing into the same folder again leaves
    // PrevStandAlonePath alone; a first installation sets it to an empty text.
    const auto old = hooks.machine.read(key, "StandAlonePath");
    if (old.value_or("") != now) hooks.machine.write(key, "PrevStandAlonePath", old.value_or(""));
    hooks.machine.write(key, "StandAlonePath", now);
  }
  // The uninstall record was written before the data folders and the installation key were made;
  // this adds them.
  recordAll();
  // The second group's positions are kept though this system has none of
  // its installers.
  for (int at : {4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14}) setGauge(gauge.min, gauge.max, at);
  hooks.log("ShowDoneDialog");
  result.completed = true;
  return result;
}

}  // namespace setuptools
