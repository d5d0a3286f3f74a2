/*
 * Runs RunInstallSequence without any dialogs, on input filled in by hand, and checks the order of
 * its steps, the files, the registry values, the launchers and the record kept for uninstalling.
 * SequenceRun writes a set into a temporary folder, reads its settings back and supplies hooks
 * that note log lines, gauge positions, pauses and started programs. Tests adjust in, machine or
 * the hook results before calling Go and inspect the same object afterwards. Nothing is really
 * started or waited for, so failing programs and long polling can be played through at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "record.h"
#include "sequence.h"
#include "test_folder.h"
#include "texts/texts.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ExecTarget;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using Strings = std::vector<std::string>;

// The hooks capture this, so the object must not be copied or moved once built. The noah flag must
// be given at construction because it also changes the settings.
struct SequenceRun {
  TempFolder t;
  fs::path set = t / "set";
  SequenceInput in;
  SequenceHooks hooks;
  Strings log, runs;
  std::vector<int> gauge;
  std::map<std::string, std::string> machine;
  int pauses500 = 0;
  // Runs at the moment the registration program would, which lets a test leave an answer file
  // behind just as that program could.
  std::function<void()> onRegister = [] {};
  int registerExit = 0;

  explicit SequenceRun(bool noah) {
    // other_programs names scopeview.exe although the set holds bin/scopeview; the launcher is
    // expected to point to the file without the suffix. The Regme line makes Qel.so go to a folder
    // of its own and be registered there.
    WriteFile(set / "install.ini",
              "[TEXT]\nCIDNO=17\napp_exename=fitstation\napp_name=Veltaro Fit\nuninstalldir=Veltaro-Harvell\n"
              "uninstall=Uninstall\nPubAppDirName=Veltaro Fitting Data\nRemLink1=Old Fitting\n"
              "[other_programs]\nexename1=scopeview.exe\nshortcutname1=Sound capture\n"
              "[Regme]\nqel/Qel.so,qel,t,1\n");
    WriteFile(set / "bin/fitstation", "program");
    WriteFile(set / "bin/scopeview", "scope");
    WriteFile(set / "bin/uninstall", "uninstaller");
    WriteFile(set / "lib/fitmod_17.so", "module");
    WriteFile(set / "lib/modreg_17", "registration");
    WriteFile(set / "qel/Qel.so", "runtime");
    WriteFile(set / "lang.ini", "[language]\nl1=English\nl2=Deutsch\n[langcode]\nl1=1\nl2=7\n");
    WriteFile(set / "uninstall.ini", "[TEXT]\ntitlebar=Uninstall\n");
    in.installerFolder = set;
    in.places.installFolder = t / "opt/Fitting";
    // install.ini must be on disk by now, as the settings are read from it and the result is
    // dereferenced without a check.
    in.settings = *ReadInstallSettings(set, "").settings;
    in.noahMode = noah;
    // In a NOAH installation the module takes the place of the main program.
    if (noah) in.settings.appExeName = "fitmod_17.so";
    // 7 is the code of l2, the second language, so finding it later shows that the choice was
    // carried through and not the first entry.
    in.chosenLangCode = 7;
    in.noahNg = "No go";
    // The second folder receives the line marked qel, so Qel.so ends up in lib/qel.
    in.regme = {t / "opt/Fitting/lib", t / "opt/Fitting/lib/qel", std::nullopt};
    in.appDataFolder = t / "home/.local/share";
    // The same base folder as for the user's own data. The two stay apart by their subfolders,
    // veltaro and Veltaro Fitting Data.
    in.commonDocuments = t / "home/.local/share";
    in.launchers = {t / "home/.local/share/applications", t / "home/Desktop"};
    in.uninstaller = set / "bin/uninstall";
    hooks.log = [this](const std::string& s) { log.push_back(s); };
    hooks.gauge = [this](int at) { gauge.push_back(at); };
    // The comparison adds 1 for a pause of exactly 500 ms and 0 for others, so this counts the
    // polls for the answer file and ignores other waits.
    hooks.pause = [this](int ms) { pauses500 += ms == 500; };
    hooks.machine.read = [this](const std::string& k, const std::string& n) -> std::optional<std::string> {
      // A missing value is reported as nullopt, not as an empty text. Looking with count first
      // also keeps the read from inserting an entry, which would spoil later checks that machine
      // is empty.
      if (!machine.count(k + "|" + n)) return std::nullopt;
      return machine[k + "|" + n];
    };
    hooks.machine.write = [this](const std::string& k, const std::string& n, const std::string& v) {
      machine[k + "|" + n] = v;
      return true;
    };
    hooks.machine.create = [](const std::string&) { return true; };
    hooks.env.run = [this](const Strings& argv) {
      // Only the first three arguments are kept, and at() throws if a command has fewer.
      runs.push_back(argv.at(0) + " " + argv.at(1) + " " + argv.at(2));
      // Only -i, the module registration, triggers the callback and the chosen exit code; regsvr
      // is called with -s and succeeds. The callback comes before the return, so its file is there
      // when the run looks for an answer.
      if (argv.at(1) == "-i") onRegister();
      return argv.at(1) == "-i" ? registerExit : 0;
    };
    hooks.env.regsvr = "regsvr";
  }
  // Asking for a missing value inserts an empty one. A test for absence must therefore use
  // machine.count, and a comparison with "" can't tell missing from empty.
  std::string& Value(const std::string& name) { return machine["SOFTWARE\\QUORIX\\CO_17|" + name]; }
  fs::path Prefix() const { return t / "opt/Fitting"; }
  fs::path Program() const { return t / "opt/Fitting/share/veltaro"; }
  SequenceResult Go() { return RunInstallSequence(in, hooks); }
};

// Both kinds of installation report this same series. It drops from 1 to 0 once, then never falls
// again, and shows 12 twice.
const std::vector<int> kGauge = {1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14};

TEST(InstallSequence, StandAloneGoldenRun) {
  SequenceRun r(false);
  const auto result = r.Go();
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(r.log, (Strings{"ShowProgressWindow", "CopyInstallTree", "WriteLanguage", "CopyExcludeFiles", "SwitchTree",
                            "InstallRegmeFiles", "CreateProgramShortcuts", "WriteUninstallInfo", "CreateMainShortcuts",
                            "DistributeLanguageFile", "InstallationKey", "WriteStandAlonePath", "ShowDoneDialog"}));
  EXPECT_EQ(r.gauge, kGauge);
  // Exactly one program is started, and it gets the installed copy of Qel.so, not the one in the
  // set.
  EXPECT_EQ(r.runs, (Strings{"regsvr -s " + (r.t / "opt/Fitting/lib/qel/Qel.so").string()}));
  // Joining with "" adds the trailing separator that the stored path carries.
  EXPECT_EQ(r.Value("StandAlonePath"), (r.Program() / "").string());
  EXPECT_EQ(r.Value("PrevStandAlonePath"), "");
  // The language chosen reaches the program folder and the user's data folder.
  const std::string user = ReadFile(r.t / "home/.local/share/veltaro/Data17/lang.ini");
  EXPECT_NE(user.find("language=7"), std::string::npos) << user;
  EXPECT_EQ(ReadFile(r.Program() / "lang.ini"), user);
}

TEST(InstallSequence, EarlierStandAlonePath) {
  for (const bool sameFolder : {true, false}) {
    SequenceRun r(false);
    const std::string now = (r.Program() / "").string();
    // Installing over the same folder must keep "/older/" as the previous path, or the value would
    // only repeat the current one. With another folder, "/old/place/" moves to PrevStandAlonePath
    // and the new path takes its place.
    r.Value("StandAlonePath") = sameFolder ? now : "/old/place/";
    r.Value("PrevStandAlonePath") = "/older/";
    ASSERT_TRUE(r.Go().completed);
    EXPECT_EQ(r.Value("PrevStandAlonePath"), sameFolder ? "/older/" : "/old/place/");
    EXPECT_EQ(r.Value("StandAlonePath"), now);
  }
}

TEST(InstallSequence, NoahGoldenRunWithoutAnswerFile) {
  SequenceRun r(true);
  const auto result = r.Go();
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(r.log,
            (Strings{"ShowProgressWindow", "CopyInstallTree", "WriteLanguage", "CopyExcludeFiles", "SwitchTree",
                     "InstallRegmeFiles", "CreateProgramShortcuts", "WriteUninstallInfo", "DistributeLanguageFile",
                     "InstallationKey", "RegisterModule", "WriteModulePath", "ShowDoneDialog"}));
  EXPECT_EQ(r.gauge, kGauge);
  // Entry 0 is the regsvr call for Qel.so, so the module registration comes second.
  EXPECT_EQ(r.runs.at(1),
            (r.t / "opt/Fitting/lib/modreg_17").string() + " -i " + (r.t / "opt/Fitting/lib/fitmod_17.so").string());
  // With no answer file at all there is nothing to wait for. An existing file without an answer is
  // what leads to polling, as the next test shows.
  EXPECT_EQ(r.pauses500, 0);
  EXPECT_EQ(r.Value("fitmod+path"), (r.Program() / "").string());
  EXPECT_FALSE(r.machine.count("SOFTWARE\\QUORIX\\CO_17|StandAlonePath"));
}

TEST(InstallSequence, NoahAnswerFile) {
  // A first poll that finds "ok" or "nogo" ends the waiting. Without an answer the run polls 21
  // times and then goes on as if accepted. A failing exit code outweighs an "ok": code 2 gives the
  // noahNg text and then a line with the code, while -1 means that the program was not started. If
  // noahNg is empty, the error consists of the line naming the program alone.
  struct Case {
    const char* name;
    std::string answer;  // "" : an answer file that stays empty
    int exitCode;
    std::string noahNg;
    bool completed;
    int polls;
    std::string error;  // "@" stands for the registration program
  } cases[] = {
      {"go", "ok", 0, "No go", true, 1, ""},
      {"nogo", "nogo", 0, "No go", false, 1, "No go"},
      {"nogo without its text", "nogo", 0, "", false, 1, "@ refused the registration."},
      {"no answer: 21 polls, then on", "", 0, "No go", true, 21, ""},
      {"failing registration", "ok", 2, "No go", false, 1, "No go\n@ failed (exit 2)."},
      {"registration not started", "ok", -1, "", false, 1, "@ could not be started."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceRun r(true);
    r.registerExit = c.exitCode;
    r.in.noahNg = c.noahNg;
    // The file is written during the registration, not before Go, so the run meets it only once
    // the program folder is in place.
    r.onRegister = [&] { WriteFile(r.Program() / "noahok.ini", "[msg]\nmsg2=" + c.answer + "\n"); };
    const auto result = r.Go();
    EXPECT_EQ(result.completed, c.completed);
    EXPECT_EQ(r.pauses500, c.polls);
    // The module path may be stored only after an accepted registration; otherwise the registry
    // would name a module that was refused.
    EXPECT_EQ(r.machine.count("SOFTWARE\\QUORIX\\CO_17|fitmod+path"), c.completed ? 1u : 0u);
    if (c.completed) continue;
    std::string error = c.error;
    // The full path depends on the temporary folder, so it can be filled in only after the run
    // object exists.
    if (const auto at = error.find('@'); at != std::string::npos)
      error.replace(at, 1, (r.Prefix() / "lib/modreg_17").string());
    EXPECT_TRUE(result.noRebootQuestion);
    EXPECT_EQ(result.error, error);
    // A stopped run closes its log with this entry where a completed one has ShowDoneDialog. The
    // copying and the InstallationKey step come before the registration, so files and a key
    // already exist and have to be in the record.
    EXPECT_EQ(r.log.back(), "Nogo");
    // The record lists what the stopped run made, for the uninstaller.
    const auto installed = ReadInstalled(r.Prefix() / "uninstall.ini");
    for (const InstalledItem& item : std::vector<InstalledItem>{
             {"folder", r.Prefix().string()},
             {"folder", (r.Prefix() / "share/veltaro").string()},
             {"datafolder", (r.t / "home/.local/share/veltaro").string()},
             {"datafolder", (r.t / "home/.local/share/veltaro/Data17").string()},
             {"datafolder", (r.t / "home/.local/share/Veltaro Fitting Data").string()},
             {"key", "SOFTWARE\\QUORIX\\CO_17"},
         })
      EXPECT_NE(std::find(installed.begin(), installed.end(), item), installed.end()) << item.kind << " " << item.path;
  }
}

TEST(InstallSequence, OnlyRegmeWithoutMainProgramAndBadBrandStopsBeforeCopying) {
  SequenceRun r(false);
  // Without a main program and an install folder only the Regme files are left to install. Qel.so
  // goes to the second folder given below, and opt must not appear.
  r.in.settings.appExeName.clear();
  r.in.places.installFolder.clear();
  r.in.regme = {r.t / "sys", r.t / "qel", std::nullopt};
  ASSERT_TRUE(r.Go().completed);
  EXPECT_EQ(ReadFile(r.t / "qel/Qel.so"), "runtime");
  EXPECT_FALSE(fs::exists(r.t / "opt"));

  SequenceRun bad(false);
  // A brand number that is no number has to be caught before the first copy, so neither files nor
  // registry values may exist afterwards.
  bad.in.settings.cidno = "x";
  const auto result = bad.Go();
  EXPECT_FALSE(result.completed);
  EXPECT_NE(result.error.find("CIDNO"), std::string::npos);
  EXPECT_FALSE(fs::exists(bad.t / "opt/Fitting"));
  EXPECT_TRUE(bad.machine.empty());
  EXPECT_FALSE(fs::exists(bad.t / "home"));
}

TEST(InstallSequence, RecordAndUninstallKeyOfAStandAloneRun) {
  SequenceRun r(false);
  ASSERT_TRUE(r.Go().completed);
  const fs::path record = r.Prefix() / "uninstall.ini";
  std::string text = ReadFile(record);
  // The installed items hold many absolute paths and are checked one by one further down, so only
  // the part before them is compared as a whole.
  text = text.substr(0, text.find("[INSTALLED]"));
  // Carriage returns are dropped, so the comparison covers the lines and not their endings.
  std::erase(text, '\r');
  const std::string pub = (r.t / "home/.local/share/Veltaro Fitting Data/").string();
  // All four program slots are written, though only the first is filled. PUBDATA stays empty for a
  // user's own installation and the folder goes to NEWPUBDATA; the system installation tested
  // below fills PUBDATA.
  EXPECT_EQ(text,
            "[TEXT]\ntitlebar=Uninstall\nothername=fitstation\napp_name=Veltaro Fit\ncidno=17\n"
            "uninstalldir=Veltaro-Harvell\n"
            "[Other_programs]\nexename1=scopeview.exe\nexefolder1=\nshortcutname1=Sound capture\nexename2=\n"
            "exefolder2=\nshortcutname2=\nexename3=\nexefolder3=\nshortcutname3=\nexename4=\nexefolder4=\n"
            "shortcutname4=\n"
            "[FILES]\ninstall.ini=\nlang.ini=\nfitstation.exe=\n"
            "[SUBFOLDERS]\nbin=\nlib=\n"
            "[PATHS]\nPUBDATA=\nNEWPUBDATA=" +
                pub + "\n");
  const auto installed = ReadInstalled(record);
  const std::string apps = (r.t / "home/.local/share/applications/Veltaro Fit/").string();
  for (const InstalledItem& item : std::vector<InstalledItem>{
           {"file", (r.Prefix() / "bin/fitstation").string()},
           {"file", (r.Prefix() / "lib/qel/Qel.so").string()},
           {"file", (r.Prefix() / "Veltaro-Harvell/uninstall").string()},
           {"folder", r.Prefix().string()},
           {"folder", (r.Prefix() / "lib/qel").string()},
           {"launcher", apps + "Veltaro Fit.desktop"},
           {"launcher", apps + "Uninstall Veltaro Fit.desktop"},
           {"launcher", (r.t / "home/Desktop/Sound capture.desktop").string()},
           {"datafolder", (r.t / "home/.local/share/veltaro").string()},
           {"datafolder", pub.substr(0, pub.size() - 1)},
           {"hive", (r.Prefix() / "etc/quorix/machine.reg").string()},
           {"key", "SOFTWARE\\QUORIX\\CO_17"},
           {"key", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltaro-Harvell"},
       })
    EXPECT_NE(std::find(installed.begin(), installed.end(), item), installed.end()) << item.kind << " " << item.path;
  // The record has to name the final places. A path with ".building" in it would not lead an
  // uninstaller to the installed files.
  for (const InstalledItem& item : installed) EXPECT_EQ(item.path.find(".building"), std::string::npos) << item.path;

  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltaro-Harvell|";
  EXPECT_EQ(r.machine[key + "DisplayName"], "Veltaro Fit");
  // The command is the installed uninstaller followed by the prefix in quotes, so a prefix with
  // spaces stays one argument.
  EXPECT_EQ(r.machine[key + "UninstallString"],
            (r.Prefix() / "Veltaro-Harvell/uninstall").string() + " \"" + r.Prefix().string() + "\"");
  EXPECT_EQ(r.machine[key + "DisplayIcon"], (r.Prefix() / "bin/fitstation").string());
  EXPECT_EQ(r.machine[key + "Publisher"], "QUORIX LLC");
  EXPECT_EQ(r.machine[key + "Version"], "");  // the fixture's program carries no stamp

  // The language chosen reads back as the program reads it.
  EXPECT_EQ(fitting::texts::ReadLangIni(r.t / "home/.local/share/veltaro/Data17/lang.ini", 1).langIdNo, 7);
}

TEST(InstallSequence, LaunchersNameInstalledProgramsAndTouchOnlyTheSuitesOwn) {
  SequenceRun r(false);
  const fs::path desktop = r.t / "home/Desktop";
  // RemLink1 names this launcher and it carries brand 17, so it is removed. The next one has the
  // very name of the new main launcher but no brand mark, so it must survive unchanged, and the
  // run still completes.
  WriteFile(desktop / "Old Fitting.desktop", "[Desktop Entry]\nExec=old\nX-Quorix-Brand=17\n");
  WriteFile(desktop / "Veltaro Fit.desktop", "[Desktop Entry]\nExec=another program\n");
  WriteFile(r.t / "home/.local/share/applications/Veltaro Fit/Foreign.desktop", "[Desktop Entry]\nExec=x\n");
  ASSERT_TRUE(r.Go().completed);
  EXPECT_FALSE(fs::exists(desktop / "Old Fitting.desktop"));
  EXPECT_EQ(ReadFile(desktop / "Veltaro Fit.desktop"), "[Desktop Entry]\nExec=another program\n");
  const fs::path group = r.t / "home/.local/share/applications/Veltaro Fit";
  EXPECT_TRUE(fs::exists(group / "Foreign.desktop"));
  for (const char* name : {"Veltaro Fit", "Sound capture", "Uninstall Veltaro Fit"}) {
    // The program named in each launcher must exist as a file, which catches a launcher pointing
    // to a name with .exe or to a folder that was never made.
    const fs::path file = group / (std::string(name) + ".desktop");
    EXPECT_TRUE(fs::is_regular_file(ExecTarget(file))) << name << ": " << ReadFile(file);
  }
  EXPECT_NE(ReadFile(group / "Uninstall Veltaro Fit.desktop").find(" \"" + r.Prefix().string() + "\""),
            std::string::npos);
  EXPECT_EQ(ExecTarget(desktop / "Sound capture.desktop"), (r.Prefix() / "bin/scopeview").string());
}

TEST(InstallSequence, WhatTheDisplayNameAndTheKindLeaveOut) {
  struct Case {
    const char* name;
    bool noah;
    std::string appName, uninstallDir;
    bool mainLaunchers, uninstallLauncher, record;
  } cases[] = {
      {"stand-alone", false, "Veltaro Fit", "Veltaro-Harvell", true, true, true},
      {"NOAH: no main launchers", true, "Veltaro Fit", "Veltaro-Harvell", false, true, true},
      {"one-character name", false, "V", "Veltaro-Harvell", false, false, true},
      {"no uninstall folder", false, "Veltaro Fit", "", true, false, false},
  };
  for (const Case& c : cases) {
    SequenceRun r(c.noah);
    // The settings were already read by the constructor, so editing install.ini now would change
    // nothing. The name is replaced in its parsed field and the uninstall folder in the loaded
    // file.
    r.in.settings.displayName = c.appName;
    r.in.settings.file.Write("TEXT", "uninstalldir", c.uninstallDir);
    ASSERT_TRUE(r.Go().completed) << c.name;
    const fs::path group = r.t / "home/.local/share/applications" / c.appName;
    EXPECT_EQ(fs::exists(group / (c.appName + ".desktop")), c.mainLaunchers) << c.name;
    EXPECT_EQ(fs::exists(r.t / "home/Desktop" / (c.appName + ".desktop")), c.mainLaunchers) << c.name;
    EXPECT_EQ(fs::exists(group / ("Uninstall " + c.appName + ".desktop")), c.uninstallLauncher) << c.name;
    // The set brings its own uninstall.ini, so the existence of the file proves little. The brand
    // number is not in that template and shows that the run filled in the record.
    EXPECT_EQ(fs::exists(r.Prefix() / "uninstall.ini") &&
                  ReadFile(r.Prefix() / "uninstall.ini").find("cidno=17") != std::string::npos,
              c.record)
        << c.name;
    EXPECT_EQ(r.machine.count("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltaro-Harvell|DisplayName"),
              c.record ? 1u : 0u)
        << c.name;
    // Only the presence of isFmMod is checked: a NOAH installation has it and a stand-alone one
    // lacks it.
    if (c.record)
      EXPECT_EQ(fitting::texts::IniFile::Load(r.Prefix() / "uninstall.ini").Read("TEXT", "isFmMod").has_value(), c.noah)
          << c.name;
  }
}

TEST(InstallSequence, SystemInstallNeedsTheDataGroup) {
  SequenceRun none(false);
  // No data group is given, so the run must stop before it creates the prefix or writes a value,
  // and the error has to name the group.
  none.in.systemInstall = true;
  const auto refused = none.Go();
  EXPECT_FALSE(refused.completed);
  EXPECT_NE(refused.error.find("\"quorix\""), std::string::npos) << refused.error;
  EXPECT_FALSE(fs::exists(none.Prefix()));
  EXPECT_TRUE(none.machine.empty());

  SequenceRun r(false);
  r.in.systemInstall = true;
  // The test uses the group it runs under, since a process may hand its files to that group
  // without special rights.
  r.in.dataGroup = static_cast<unsigned>(::getgid());
  r.in.commonDocuments = r.t / "var/opt/quorix";
  r.in.commonAppData = r.t / "var/opt/quorix";
  // Without a desktop folder no desktop launcher can be made, which the last check confirms.
  r.in.launchers.desktop.reset();
  ASSERT_TRUE(r.Go().completed);
  const fs::path pub = r.t / "var/opt/quorix/Veltaro Fitting Data";
  // The mask keeps the special bits in the comparison, so this expects 2770. The set-gid bit makes
  // new files inherit the folder's group, which lets its members share them; lang.ini itself is
  // expected to be 0660.
  EXPECT_EQ(fs::status(pub).permissions() & fs::perms::mask,
            fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid);
  EXPECT_EQ(fs::status(pub / "lang.ini").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  const std::string shell = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders|";
  EXPECT_EQ(r.machine[shell + "Common Documents"], (r.t / "var/opt/quorix").string());
  EXPECT_EQ(fitting::texts::IniFile::Load(r.Prefix() / "uninstall.ini").Read("PATHS", "PUBDATA"), (pub / "").string());
  EXPECT_FALSE(fs::exists(r.t / "home/Desktop"));
}

}  // namespace
}  // namespace setuptools
