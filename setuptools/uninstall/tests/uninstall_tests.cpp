// The uninstaller's run on a small installation made by hand: the record's
// cases, hostile records and a slow registration program. The registry, the
// program runner and the clock are the test's.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "record.h"
#include "test_folder.h"
#include "uninstall.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Every path under root (but the trash), with the target of each link.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (rel.find("Trash") != std::string::npos) continue;
    // The iterator does not descend into linked folders, so a link is one entry; its target is
    // part of the text, and a link pointed elsewhere counts as a change.
    out.insert(it->is_symlink() ? rel + " -> " + fs::read_symlink(it->path()).string() : rel);
  }
  return out;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A test builds the installation with Made and List, writes the record with Record, then calls
// Uninstall. The callbacks put what the run does into registry, messages, log and clock for the
// checks. Record writes what sections and installed hold at that moment, so both must be filled
// before it. The fixture sets no m.start; a test that expects a program to be started brings its
// own.
class UninstallRun : public ::testing::Test {
 protected:
  TempFolder t;
  fs::path prefix = t / "opt/Fitting";
  fs::path dataHome = t / "home/.local/share";
  std::map<std::string, std::set<std::string>> registry;  // key -> value names
  std::vector<std::string> messages, log;
  // Moves only when the run pauses, so a wait of a minute costs the test no real time.
  int clock = 0;
  bool answer = true;
  std::string sections;
  std::string installed;
  UninstallMachine m;

  void SetUp() override {
    m.dataHome = dataHome;
    m.launchers = {dataHome / "applications", t / "home/Desktop"};
    // The lookup itself makes the key when it is missing; the comma then yields true.
    m.registry.create = [this](const std::string& key) { return registry[key], true; };
    m.registry.deleteValue = [this](const std::string& key, const std::string& name) {
      log.push_back("delete value " + name);
      registry[key].erase(name);
    };
    m.registry.deleteKey = [this](const std::string& key) { registry.erase(key); };
    m.registry.exists = [this](const std::string& key) { return registry.count(key) != 0; };
    // Names come back relative to the key: for maker, the entry maker\Module 201 gives "Module
    // 201". The backslash in the prefix keeps out keys that merely begin with the same letters.
    m.registry.subKeys = [this](const std::string& key) {
      std::vector<std::string> out;
      for (const auto& [k, v] : registry)
        if (k.rfind(key + "\\", 0) == 0) out.push_back(k.substr(key.size() + 1));
      return out;
    };
    m.pause = [this](int ms) { clock += ms; };
    m.confirm = [this](const std::string& q) {
      log.push_back("confirm " + q);
      return answer;
    };
    m.message = [this](const std::string& text, bool) { messages.push_back(text); };
    m.showStatus = [this](const std::string& text) { log.push_back("status " + text); };
    m.hideStatus = [this] { log.push_back("hide"); };
    m.gauge = [](int, int) {};
    m.trash = [this](const fs::path& folder) {
      // Logged before the check below, so a request for a folder outside the test's is still seen
      // by a test that reads the log.
      log.push_back("trash " + folder.string());
      // Never anything outside the test's folder, whatever the run asks.
      if (fs::relative(folder, *t).begin()->string() == "..") return false;
      return MoveToTrash(dataHome, folder);
    };
  }
  // A file the installation made, listed as such.
  fs::path Made(const std::string& rel, const std::string& kind = "file") {
    // A file's content is its own relative path; a folder is made empty, or left as it is when
    // files made earlier already lie in it.
    const fs::path p = prefix / rel;
    if (kind == "folder")
      fs::create_directories(p);
    else
      WriteFile(p, rel);
    List(kind, p.string());
    return p;
  }
  void List(const std::string& kind, const std::string& path) { installed += path + "=" + kind + "\n"; }
  // The text argument overrides the defaults by coming first: cidno=3 passed here wins over the
  // cidno=17 written after it.
  void Record(const std::string& text = "") {
    // The case's own texts first: the first of a key counts.
    WriteFile(prefix / "uninstall.ini", "[TEXT]\n" + text +
                                            "oktouninstall=Remove it?\nuninstcomp=Removed.\ncidno=17\n"
                                            "uninstalldir=Veltaro-Harvell\nstatus1=Files\nstatus2=Folders\n" +
                                            sections + "[INSTALLED]\n" + installed);
    List("file", (prefix / "uninstall.ini").string());
  }
  UninstallResult Uninstall() { return RunUninstall(prefix, m); }
};

// The slash is added only when missing, so a file name can be appended to the result directly.
TEST(UninstallFolder, GetsOneTrailingSlash) {
  EXPECT_EQ(InstallFolderArgument("/opt/Fitting"), "/opt/Fitting/");
  EXPECT_EQ(InstallFolderArgument("/opt/Fitting/"), "/opt/Fitting/");
}

TEST_F(UninstallRun, RemovesNothingInNoahWithoutARecordOrWhenDeclined) {
  struct Case {
    const char* name;
    std::string record;  // "-": none
    bool answer;
    UninstallOutcome outcome;
    std::string message;
  };
  // Each case stops the run at a different point: by the record's own flag, by the lack of a
  // record, and by the answer to the question. Only the first two give a message.
  const std::vector<Case> cases = {
      {"in the host", "isinNOAH2=1\nnoah2msg=Remove it in the host.\n", true, UninstallOutcome::InNoah,
       "Remove it in the host."},
      {"no record", "-", true, UninstallOutcome::NoRecord,
       "Aborting: File " + prefix.string() + "/uninstall.ini not found!"},
      {"declined", "", false, UninstallOutcome::Declined, ""},
  };
  Made("bin/fitstation");
  Made("bin", "folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of the case before must go, or "no record" would find one.
    fs::remove(prefix / "uninstall.ini");
    if (c.record != "-") Record(c.record);
    // Taken after the record is written, so the comparison also shows that the record itself
    // stays.
    const auto before = Tree(*t);
    messages.clear();
    answer = c.answer;
    EXPECT_EQ(Uninstall().outcome, c.outcome);
    EXPECT_EQ(Tree(*t), before);
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

// When a has its turn, a/b still stands in it and a cannot go. Once a/b is removed a is empty, and
// only another pass over the list can take it. The folder c keeps the user's file, and that is no
// refusal.
TEST_F(UninstallRun, ANestedSubfolderListedAfterItsParentGoesInTheSecondPass) {
  Made("a/one");
  Made("a/b/two");
  Made("c/three");
  WriteFile(prefix / "c/mine.txt", "the user's");  // not installed: stays, with its folder
  sections = "[SUBFOLDERS]\na=\na/b=\nc=\n";
  Record();
  const UninstallResult r = Uninstall();
  EXPECT_TRUE(r.refused.empty());
  // The home folder does not appear because this test makes nothing in it.
  EXPECT_EQ(Tree(*t), (std::set<std::string>{"opt", "opt/Fitting", "opt/Fitting/c", "opt/Fitting/c/mine.txt"}));
  EXPECT_EQ(messages.back(), "Removed.");
}

TEST_F(UninstallRun, Brand3LosesItsModuleKeyAndTheMakerKeyOnlyWhenEmpty) {
  const std::string maker = "SOFTWARE\\HIMSA\\NOAH\\Version 3.0\\Modules\\Brontel B.V.";
  for (bool another : {false, true}) {
    SCOPED_TRACE(another ? "another module" : "alone");
    // Set anew for each round, since the round before has erased keys from it.
    registry = {{maker, {}}, {maker + "\\Module 200", {}}};
    if (another) registry[maker + "\\Module 201"];
    // The list grows with each Made, so it is emptied to keep the first round's entries out of the
    // second record.
    installed.clear();
    Made("lib/modreg_3");
    Record("cidno=3\nisFmMod=1\nothername=fitmod_3.so\n");
    std::vector<std::string> argv;
    m.start = [&](const std::vector<std::string>& a) -> std::optional<StartedProgram> {
      argv = a;
      return StartedProgram{[] { return std::optional<int>(0); }, [] {}};
    };
    Uninstall();
    // The module is passed by its full path under lib, although the record gives only the file
    // name and this test makes no such file.
    EXPECT_EQ(argv, (std::vector<std::string>{(prefix / "lib/modreg_3").string(), "-u",
                                              (prefix / "lib/fitmod_3.so").string()}));
    EXPECT_FALSE(registry.count(maker + "\\Module 200"));
    // With Module 201 still below it the maker key stays; alone, it goes together with Module 200.
    EXPECT_EQ(registry.count(maker), another ? 1u : 0u);
  }
}

TEST_F(UninstallRun, AMissingRegistrationProgramIsNamedAndTheRemovalGoesOn) {
  Made("bin/fitstation");
  Record("isFmMod=1\nothername=fitmod_17.so\n");
  Uninstall();
  // The first message, because the missing program is reported before the closing one. The file
  // check after it shows that the run did not stop there.
  EXPECT_EQ(messages.front(), "Error - Can`t find: " + prefix.string() + "/fmreg_17.exe");
  EXPECT_FALSE(fs::exists(prefix / "bin/fitstation"));
}

// The registration program ends after `endsAt` ms of the run's clock (never
// when negative); at its end the module file must still be there.
TEST_F(UninstallRun, WaitsForTheRegistrationProgramBeforeTheModuleGoes) {
  struct Case {
    int endsAt;
    int exitCode;
    std::string named;  // in the closing message; "" none
  };
  // One program ends well after 8 seconds of the run's clock, one fails at once with 3, and one
  // does not end at all and must be killed.
  const std::vector<Case> cases = {
      {8000, 0, ""},
      {0, 3, "failed (exit 3)"},
      {-1, 0, "did not end within 60 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endsAt);
    installed.clear();
    messages.clear();
    // The end times count from the start of a round, so the clock must go back to 0 as well.
    clock = 0;
    const fs::path module = Made("lib/fitmod_17.so");
    Made("lib/modreg_17");
    Record("isFmMod=1\nothername=fitmod_17.so\n");
    bool moduleAtEnd = false, killed = false;
    m.start = [&](const std::vector<std::string>&) -> std::optional<StartedProgram> {
      return StartedProgram{[&]() -> std::optional<int> {
                              // No value means still running. With endsAt 8000 the polls give
                              // nothing until the pauses have added up to 8000; with 0 the first
                              // poll already gives the exit code.
                              if (c.endsAt < 0 || clock < c.endsAt) return std::nullopt;
                              moduleAtEnd = fs::exists(module);
                              return c.exitCode;
                            },
                            [&] {
                              // The killed program counts as ended here, so the module must still
                              // be there at this moment too.
                              killed = true;
                              moduleAtEnd = fs::exists(module);
                            }};
    };
    const UninstallResult r = Uninstall();
    // The module must outlive the program that unregisters it and be gone only when the whole run
    // is over. A removal that began during the wait would leave moduleAtEnd false.
    EXPECT_TRUE(moduleAtEnd);
    EXPECT_FALSE(fs::exists(module));
    EXPECT_EQ(killed, c.endsAt < 0);
    // An exact match: the pauses must add up to just 8000, or to the full limit for the killed
    // program, and there must be none when the first poll finds it ended. A pause length that does
    // not divide these times would fail here.
    EXPECT_EQ(clock, c.endsAt < 0 ? kRegistrationWaitMs : c.endsAt);
    if (c.named.empty())
      EXPECT_EQ(messages.back(), "Removed.");
    else
      EXPECT_NE(messages.back().find(c.named), std::string::npos) << messages.back();
    EXPECT_EQ(r.registrationFailure.empty(), c.named.empty());
  }
}

TEST_F(UninstallRun, TheUninstallKeyLosesItsValuesAndTheUninstallerAndHiveGoLast) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltaro-Harvell";
  // Publisher stands for a value the uninstaller does not take; it must survive, and the key with
  // it.
  registry[key] = {"DisplayIcon", "DisplayName", "UninstallString", "Publisher"};
  Made("bin/fitstation");
  Made("Veltaro-Harvell/uninstall");
  Made("etc/quorix/machine.reg", "hive");
  // Not listed in the record, yet it has to go with the hive: left behind, it would keep
  // etc/quorix and every folder above it from being empty.
  WriteFile(prefix / "etc/quorix/machine.reg.lock", "");
  // The parent etc comes before etc/quorix, so the removal cannot depend on children being listed
  // first.
  for (const char* f : {"bin", "Veltaro-Harvell", "etc", "etc/quorix"}) Made(f, "folder");
  List("key", key);
  Record();
  Uninstall();
  // Had the whole key been deleted, this lookup would make an empty one and the comparison would
  // fail.
  EXPECT_EQ(registry[key], std::set<std::string>{"Publisher"});
  EXPECT_FALSE(fs::exists(t / "opt/Fitting"));
}

// Every path under root, the trash included.
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  // With the error code a missing root gives an empty set instead of an exception.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

// Each record names something outside the installation that setup does not
// make for it; it stays, with the home and the rules folder as they were, and
// the entry is named.
TEST_F(UninstallRun, HostileRecordsChangeNothingOutside) {
  const fs::path victim = t / "victim", home = t / "home", rules = t / "rules";
  const fs::path apps = dataHome / "applications";
  m.rulesFolder = rules;
  struct Case {
    std::string name, sections, installed, refused;
  };
  const std::string v = victim.string(), d = dataHome.string(), p = prefix.string();
  // The refused text is the entry as the record spells it, not its resolved path. The climbs are
  // counted to hit the victim: from opt/Fitting two steps up reach the test's root, and from
  // home/.local/share three do.
  const std::vector<Case> cases = {
      {"up and out", "[FILES]\n../../victim/file.txt=\n", "", "../../victim/file.txt"},
      {"folder up and out", "[SUBFOLDERS]\n../../victim=\n", "", "../../victim"},
      {"absolute key", "[FILES]\n" + v + "/file.txt=\n", "", v + "/file.txt"},
      {"drive path", "[SUBFOLDERS]\nc:\\temp\\bin=\n", "", "c:\\temp\\bin"},
      {"installed outside", "", v + "/file.txt=file\n", v + "/file.txt"},
      {"installed folder outside", "", v + "=folder\n", v},
      {"through a link", "[SUBFOLDERS]\nshare/out=\n", p + "/share/out/file.txt=file\n", p + "/share/out/file.txt"},
      {"data root itself", "[PATHS]\nPUBDATA=/\n", "/=datafolder\n", "/"},
      {"home as data", "[PATHS]\nNEWPUBDATA=" + home.string() + "\n", home.string() + "=datafolder\n", home.string()},
      {"data folder up and out", "", d + "/../../../victim=datafolder\n", d + "/../../../victim"},
      {"the keyrings", "[PATHS]\nNEWPUBDATA=" + d + "/keyrings/\n", d + "/keyrings=datafolder\n", d + "/keyrings"},
      {"the menu folder", "", apps.string() + "=datafolder\n", apps.string()},
      {"a data folder setup did not mark", "", d + "/Veltaro Fitting Data=datafolder\n", d + "/Veltaro Fitting Data"},
      {"another installation's data folder", "", d + "/Other Data=datafolder\n", d + "/Other Data"},
      {"another program's data folder", "", d + "/other/Data17=datafolder\n", d + "/other/Data17"},
      {"launcher elsewhere", "", v + "/x.desktop=launcher\n", v + "/x.desktop"},
      {"another program's launcher", "", apps.string() + "/editor.desktop=launcher\n",
       apps.string() + "/editor.desktop"},
      {"another installation's launcher", "", apps.string() + "/Fit.desktop=launcher\n",
       apps.string() + "/Fit.desktop"},
      {"rule elsewhere", "", v + "/60-x.rules=rule\n", v + "/60-x.rules"},
      {"another rule", "", rules.string() + "/70-other.rules=rule\n", rules.string() + "/70-other.rules"},
      {"a rule up and out", "", rules.string() + "/../victim/60-x.rules=rule\n",
       rules.string() + "/../victim/60-x.rules"},
      {"a parent that is none", "", d + "=parent\n", d},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(victim / "file.txt", "not theirs");
    // This launcher and the rule below carry the marks of this very installation, so their place
    // alone must be the reason for the refusal.
    WriteFile(victim / "x.desktop", "[Desktop Entry]\nX-Quorix-Brand=17\nX-Quorix-Installation=" + p);
    WriteFile(victim / "60-x.rules", RuleMark("17") + "\n");
    WriteFile(dataHome / "keyrings/login.keyring", "secret");
    WriteFile(apps / "editor.desktop", "[Desktop Entry]\nName=Editor\n");
    // The brand fits but the installation does not, so a check of the brand alone would let this
    // launcher go.
    WriteFile(apps / "Fit.desktop", "[Desktop Entry]\nX-Quorix-Brand=17\nX-Quorix-Installation=/opt/other\n");
    // This folder stays unmarked, while Other Data is marked for another installation; both cases
    // must be refused.
    WriteFile(dataHome / "Veltaro Fitting Data/lang.ini", "");
    WriteFile(dataHome / "Other Data/lang.ini", "");
    MarkDataFolder(dataHome / "Other Data", "/opt/other");
    WriteFile(dataHome / "other/Data17/tables", "theirs");
    WriteFile(rules / "70-other.rules", "# another program's\n");
    fs::create_directories(prefix / "share");
    // The path share/out/file.txt begins with the prefix but leads into the victim, so comparing
    // the text of paths is not enough.
    fs::create_symlink(victim, prefix / "share/out");
    // Assigned before Made, which adds its own entry behind the hostile one; the record thus also
    // holds something the run may remove.
    installed = c.installed;
    sections = c.sections;
    Made("bin/fitstation");
    Record();
    // Taken after the case's files are laid out and just before the run, so any difference comes
    // from the run.
    const auto outside = Listing(victim), homeBefore = Listing(home), rulesBefore = Listing(rules);
    const UninstallResult r = Uninstall();
    EXPECT_EQ(Listing(victim), outside);
    EXPECT_EQ(Listing(home), homeBefore);
    EXPECT_EQ(Listing(rules), rulesBefore);
    EXPECT_TRUE(Contains(r.refused, c.refused)) << c.refused;
    // The messages of earlier cases are still in the list; the last one is this run's closing
    // message.
    EXPECT_NE(messages.back().find("Refused: " + c.refused), std::string::npos) << messages.back();
    // The fixture's trash refuses outside folders by itself, so the unchanged listings do not
    // prove enough: the run must not even have asked.
    for (const std::string& line : log) EXPECT_EQ(line.rfind("trash", 0), std::string::npos) << line;
    // The link cannot be made again while it exists, so the prefix goes before the next case. The
    // link is removed itself, without following it into the victim.
    fs::remove_all(prefix);
    log.clear();
  }
}

TEST_F(UninstallRun, TheSetsRuleAndTheEmptyParentsSetupMadeGo) {
  const fs::path rules = t / "rules", rule = rules / "60-qel-usbbox.rules";
  m.rulesFolder = rules;
  // The mark carries 17, the same number as the record's cidno.
  WriteFile(rule, RuleMark("17") + "\nSUBSYSTEM==\"usb\"\n");
  WriteFile(rules / "70-other.rules", "# another program's\n");
  List("rule", rule.string());
  // The parents of the prefix the run made: the first is left empty, the
  // second holds another folder.
  fs::create_directories(t / "srv/other");
  // Changed before the first Made, since Made and Record use the prefix as it is when they are
  // called.
  prefix = t / "srv/quorix/opt/Fitting";
  // Listed from the innermost outwards, so each parent can be empty by its turn: opt goes, then
  // quorix, while srv still holds other.
  List("parent", (t / "srv/quorix/opt").string());
  List("parent", (t / "srv/quorix").string());
  List("parent", (t / "srv").string());
  Made("bin/fitstation");
  Made("bin", "folder");
  Record();
  const UninstallResult r = Uninstall();
  // The srv folder that had to stay is not counted as refused.
  EXPECT_TRUE(r.refused.empty()) << r.refused.front();
  EXPECT_FALSE(fs::exists(rule));
  EXPECT_TRUE(fs::exists(rules / "70-other.rules"));
  EXPECT_FALSE(fs::exists(t / "srv/quorix"));
  EXPECT_TRUE(fs::is_directory(t / "srv/other"));
}

TEST_F(UninstallRun, DataFoldersGoToTheTrashAndTheirParentOnlyWhenEmpty) {
  const fs::path app = dataHome / "veltaro", user = app / "Data17", pub = dataHome / "Veltaro Fitting Data";
  WriteFile(user / "clientdata_.cds", "clients");
  WriteFile(pub / "lang.ini", "");
  // Ties the shared folder to this prefix; in the hostile cases a folder of the same name without
  // the mark is refused.
  MarkDataFolder(pub, prefix);
  WriteFile(dataHome / "Fit/theirs", "another program's");  // named like part of the prefix
  // The parent app is listed before the Data17 folder in it, yet it must be gone at the end.
  for (const fs::path& p : {app, user, pub}) List("datafolder", p.string());
  // The path ends in a slash here but not in the installed list; both must be taken as the same
  // folder.
  sections = "[PATHS]\nNEWPUBDATA=" + pub.string() + "/\n";
  Record();
  const UninstallResult r = Uninstall();
  EXPECT_TRUE(r.refused.empty());
  EXPECT_TRUE(r.left.empty());
  EXPECT_FALSE(fs::exists(app));
  EXPECT_FALSE(fs::exists(pub));
  EXPECT_TRUE(fs::exists(dataHome / "Fit/theirs"));
  // Data17 lies directly in the trash, so it was moved by itself and not inside its parent, and
  // its content is kept.
  EXPECT_EQ(ReadFile(dataHome / "Trash/files/Data17/clientdata_.cds"), "clients");
  EXPECT_TRUE(fs::exists(dataHome / "Trash/files/Veltaro Fitting Data/lang.ini"));
  // The trash's info file holds the original path percent-encoded: spaces become %20 and slashes
  // stay.
  EXPECT_NE(ReadFile(dataHome / "Trash/info/Veltaro Fitting Data.trashinfo")
                .find("Path=" + dataHome.string() + "/Veltaro%20Fitting%20Data\n"),
            std::string::npos);
}

}  // namespace
}  // namespace setuptools
