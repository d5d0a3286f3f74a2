// The installer end to end, as a new user meets it: the project's set laid
// out from the build, the scripted driver installing it into a temporary
// prefix (its hive, launchers and data folders in a temporary home), and the
// installed program started from there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include <QLabel>
#include <QPushButton>

#include "dialogs.h"
#include "record.h"
#include "set_config.h"
#include "spawn.h"
#include "test_folder.h"
#include "testing/offscreen_app.h"
#include "texts/ini_file.h"
#include "versions.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ExecTarget;
using testing::Exited0;
using testing::ReadFile;
using testing::Spawn;
using testing::TempFolder;
using testing::WriteFile;
using Strings = std::vector<std::string>;

// Files are linked, not copied, unless they are to change.
void LinkTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(e.path(), from);
    if (e.is_directory())
      fs::create_directories(target);
    else
      fs::create_hard_link(e.path(), target);
  }
}

// Gives a file another version stamp (a copy of it; the set's others stay).
void Restamp(const fs::path& file, const FileVersion& v) {
  std::string data = ReadFile(file);
  static const char kNote[] = "\x04\0\0\0\x08\0\0\0\x01\0\0\0QEL\0";
  const auto at = data.find(std::string(kNote, 16));
  ASSERT_NE(at, std::string::npos) << file;
  std::memcpy(data.data() + at + 16, v.data(), 8);
  fs::remove(file);
  WriteFile(file, data);
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

class SetupEndToEnd : public ::testing::Test {
 protected:
  TempFolder t;
  fs::path set = t / "set";
  fs::path prefix = t / "opt/Fitting";
  fs::path home = t / "home";

  void SetUp() override {
    const int status = Spawn({SETUP_CMAKE, "-DBUILD=" SETUP_BUILD_DIR, "-DSET=" + set.string(),
                              "-DSOURCE=" SETUP_SET_SOURCE, "-P", SETUP_SET_SOURCE "/make_set.cmake"},
                             {});
    ASSERT_TRUE(Exited0(status)) << "the set could not be laid out";
  }
  Strings Env() const {
    return {"HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DESKTOP_DIR=" + (home / "Desktop").string(),
            "XDG_RUNTIME_DIR=" + (t / "run").string(),
            "QT_QPA_PLATFORM=offscreen",
            "QEL_SIMULATED_DRIVERS=1"};
  }
  int Install(const fs::path& from, Strings options = {}) {
    Strings argv{SETUP_DRIVER, from.string(), prefix.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    return Spawn(argv, Env());
  }
  bool ProgramStarts() {
    Strings env = Env();
    env.push_back("QEL_FITSTATION_EXIT_AFTER_START=1");
    fs::create_directories(t / "run");
    fs::permissions(t / "run", fs::perms::owner_all);
    return Exited0(Spawn({(prefix / "bin/fitstation").string()}, env));
  }
  // The installed program's start check on the demo processors: what it
  // found, as it reports it.
  std::string StartCheck() {
    Strings env = Env();
    const fs::path report = t / "start-check.txt";
    env.push_back("QEL_FITSTATION_EXIT_AFTER_START=" + report.string());
    env.push_back("QEL_SIMULATED_LEFT=" SETUP_DEMO_DIR "/left.proc");
    env.push_back("QEL_SIMULATED_RIGHT=" SETUP_DEMO_DIR "/right.proc");
    fs::create_directories(t / "run");
    fs::permissions(t / "run", fs::perms::owner_all);
    if (!Exited0(Spawn({(prefix / "bin/fitstation").string()}, env))) return "did not end cleanly";
    return ReadFile(report);
  }
  std::string Hive() const { return ReadFile(prefix / "etc/quorix/machine.reg"); }
  std::vector<fs::path> Launchers() const {
    std::vector<fs::path> out;
    for (const fs::path& folder : {home / ".local/share/applications", home / "Desktop"}) {
      std::error_code ec;
      for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.path().extension() == ".desktop") out.push_back(e.path());
    }
    return out;
  }
  // Nothing the run left names the building folder, and no leftover of it.
  void ExpectNothingStray() {
    EXPECT_FALSE(fs::exists(t / "opt/.Fitting.building"));
    EXPECT_FALSE(fs::exists(t / "opt/.Fitting.retired"));
    EXPECT_EQ(Hive().find(".building"), std::string::npos);
    for (const fs::path& l : Launchers()) EXPECT_EQ(ReadFile(l).find(".building"), std::string::npos) << l;
  }
};

TEST_F(SetupEndToEnd, StandAloneInstallStartsAndItsLaunchersNameItsPrograms) {
  ASSERT_TRUE(Exited0(Install(set)));
  EXPECT_TRUE(ProgramStarts());
  EXPECT_EQ(StartCheck(), "left: detected\nright: detected\nmnu_scopeview: shown\n");
  const auto launchers = Launchers();
  // The program and the sound capture, each on the desktop and in the menu,
  // and the uninstaller in the menu.
  EXPECT_EQ(launchers.size(), 5u);
  for (const fs::path& l : launchers) {
    const fs::path target = ExecTarget(l);
    EXPECT_TRUE(fs::is_regular_file(target) && ::access(target.c_str(), X_OK) == 0) << l << " names " << target;
    const std::string folder = fs::relative(target, prefix).begin()->string();
    EXPECT_TRUE(folder == "bin" || target == prefix / "Veltaro-Harvell/uninstall") << l;
  }
  const std::string hive = Hive();
  EXPECT_NE(hive.find("\"StandAlonePath\"=s:\"" + (prefix / "share/veltaro/").string() + "\""), std::string::npos);
  EXPECT_NE(hive.find("@=s:\"" + (prefix / "lib/qel/Qel.so").string() + "\""), std::string::npos);
  EXPECT_NE(hive.find("\"DisplayVersion\"=s:\"" SETUP_PROJECT_VERSION), std::string::npos);
  // The record lists what is there.
  const auto installed = ReadInstalled(prefix / "uninstall.ini");
  ASSERT_FALSE(installed.empty());
  for (const InstalledItem& item : installed)
    if (item.kind != "key") {
      EXPECT_TRUE(fs::exists(item.path)) << item.kind << " " << item.path;
    }
  // The data folders are the user's alone.
  EXPECT_EQ(fs::status(home / ".local/share/veltaro").permissions() & fs::perms::mask, fs::perms::owner_all);
  ExpectNothingStray();
}

// The installed program opens counselling, whose chart shows the speech-area
// picture from the program folder: a picture it cannot read would bring up
// a message naming the file.
TEST_F(SetupEndToEnd, TheInstalledProgramFindsThePicturesItShows) {
  ASSERT_TRUE(Exited0(Install(set)));
  // What the program reads from its folder in the build is there installed.
  const fs::path built = fs::path(SETUP_BUILD_DIR) / "bin";
  for (const char* name : {"lang.ini", "banana0-115.png", "banana0-120.png", "banana2.JPG", "DataC17", "exclude"}) {
    EXPECT_TRUE(fs::exists(built / name)) << name;
    EXPECT_TRUE(fs::exists(prefix / "share/veltaro" / name)) << name;
    EXPECT_FALSE(fs::exists(prefix / name)) << name;
  }
  const fs::path script = t / "counselling.txt", err = t / "stderr.txt";
  // A fresh program asks for the company first, then shows a new client.
  WriteFile(script,
            "wait-for Tfrm_company_ct\nset wwDBEdit3x Clinic\nclick btn_save_n_exit\nwait-for PatientInfoFrm\n"
            "wait 500\nset ed_lname Doe\npress btn_counsel\nwait-for CounselingFrm\nwait 1000\n"
            "wait-for Message 3000\nquit\n");
  Strings env = Env();
  env.push_back("FITSTATION_UI_SCRIPT=" + script.string());
  fs::create_directories(t / "run");
  fs::permissions(t / "run", fs::perms::owner_all);
  // A message box waits for an answer the script does not give: the time
  // limit ends that run.
  Spawn({"/bin/sh", "-c", "exec timeout 120 \"$0\" 2>\"$1\"", (prefix / "bin/fitstation").string(), err.string()}, env);
  // The script stops only where no message came up.
  EXPECT_NE(ReadFile(err).find("UI script stopped at wait-for Message 3000: did not show"), std::string::npos)
      << ReadFile(err);
}

// Each language of the set names the kind-of-installation dialog's texts,
// so its two buttons are never blank.
TEST_F(SetupEndToEnd, EveryLanguageOfTheSetCarriesTheInstallersTexts) {
  charts::testing::OffscreenApp();
  const auto languages = ReadInstallerLanguages(set, "", "");
  ASSERT_TRUE(languages);
  ASSERT_GE(languages->Count(), 1);
  for (int i = 0; i < languages->Count(); ++i) {
    const LanguageEntry& e = languages->entries[i];
    SCOPED_TRACE(e.name);
    for (const std::string* text : {&e.installFile, &e.continueText, &e.caption, &e.cancel, &e.noahOk, &e.noahName,
                                    &e.standAloneName, &e.noahNg, &e.uninstallFile})
      EXPECT_FALSE(text->empty());
    EXPECT_TRUE(fs::is_regular_file(set / e.installFile));
    // The dialog as the installer shows it, to be looked at.
    Tfrm_NoahPopup kind(e);
    kind.show();
    EXPECT_FALSE(kind.lbl_message->text().isEmpty());
    EXPECT_FALSE(kind.btn_NOAH->text().isEmpty());
    EXPECT_FALSE(kind.btn_StandAlone->text().isEmpty());
    EXPECT_TRUE(kind.btn_StandAlone->isDefault());
    fs::create_directories(fs::path(SETUP_BUILD_DIR) / "screenshots");
    kind.grab().save(QString::fromStdString(
        (fs::path(SETUP_BUILD_DIR) / "screenshots" / ("setup-kind-" + std::to_string(i + 1) + ".png")).string()));
  }
  // The program's own rows stay as the program wrote them.
  const std::string lang = ReadFile(set / "lang.ini");
  const std::string own = ReadFile(fs::path(SETUP_BUILD_DIR) / "bin/lang.ini");
  EXPECT_EQ(lang.substr(0, own.size()), own);
}

TEST_F(SetupEndToEnd, NoahInstallRegistersTheModuleWithTheHost) {
  ASSERT_TRUE(Exited0(Install(set, {"--noah"})));
  const std::string hive = Hive();
  // The module's class, registered from its installed file, and the host's
  // list of modules naming it.
  const auto clsid = hive.find("[SOFTWARE\\Classes\\CLSID\\{3EA834B7-CA6C-4220-B596-E420629DA6B7}\\InprocServer32]");
  ASSERT_NE(clsid, std::string::npos);
  EXPECT_EQ(hive.find("@=s:\"" + (prefix / "lib/fitmod_17.so").string() + "\"", clsid), hive.find("\n", clsid) + 1);
  EXPECT_NE(hive.find("[SOFTWARE\\NoahStandIn\\Modules\\196-196]"), std::string::npos);
  EXPECT_NE(hive.find("\"fitmod+path\"=s:\"" + (prefix / "share/veltaro/").string() + "\""), std::string::npos);
  EXPECT_EQ(hive.find("StandAlonePath"), std::string::npos);
  for (const fs::path& l : Launchers()) EXPECT_NE(ExecTarget(l), (prefix / "bin/fitstation").string()) << l;
  EXPECT_EQ(fitting::texts::IniFile::Load(prefix / "uninstall.ini").Read("TEXT", "isFmMod"), "1");
  ExpectNothingStray();
}

TEST_F(SetupEndToEnd, ReinstallKeepsTheNewerServersAndTheUsersData) {
  const FileVersion older{6, 4, 1, 0};
  const fs::path v1 = t / "set-v1";
  LinkTree(set, v1);
  for (const fs::path& f : {v1 / "bin/fitstation", v1 / "qel/Qel.so", v1 / "qel/KwoHiPro.so"}) Restamp(f, older);
  ASSERT_TRUE(Exited0(Install(v1)));
  EXPECT_EQ(GetFileVersionText(prefix / "bin/fitstation"), "6.4.1.0");
  const fs::path clients = prefix / "share/veltaro/Data17/clientdata_.cds";
  ASSERT_TRUE(fs::exists(clients));
  WriteFile(clients, "the practice's clients");
  WriteFile(prefix / "share/veltaro/Data17/notes.txt", "mine");

  ASSERT_TRUE(Exited0(Install(set)));  // v2 over v1
  EXPECT_EQ(GetFileVersionText(prefix / "bin/fitstation"), SETUP_PROJECT_VERSION ".0");
  EXPECT_EQ(GetFileVersionText(prefix / "lib/qel/Qel.so"), SETUP_PROJECT_VERSION ".0");
  EXPECT_TRUE(ProgramStarts());

  ASSERT_TRUE(Exited0(Install(v1)));  // v1 over v2: its programs, the newer servers
  EXPECT_EQ(GetFileVersionText(prefix / "bin/fitstation"), "6.4.1.0");
  EXPECT_EQ(GetFileVersionText(prefix / "lib/qel/Qel.so"), SETUP_PROJECT_VERSION ".0");
  EXPECT_EQ(GetFileVersionText(prefix / "lib/qel/KwoHiPro.so"), SETUP_PROJECT_VERSION ".0");
  EXPECT_TRUE(ProgramStarts());
  EXPECT_EQ(ReadFile(clients), "the practice's clients");
  EXPECT_EQ(ReadFile(prefix / "share/veltaro/Data17/notes.txt"), "mine");
  ExpectNothingStray();
}

TEST_F(SetupEndToEnd, AKilledInstallationLeavesAUsableOne) {
  // A first installation killed anywhere leaves a folder the next one takes.
  for (const int after : {5, 40, 85}) {
    SCOPED_TRACE("first installation killed after " + std::to_string(after) + " copies");
    fs::remove_all(prefix);
    Install(set, {"--die-after-copies", std::to_string(after)});
    ASSERT_TRUE(Exited0(Install(set)));
  }
  ASSERT_TRUE(Exited0(Install(set)));
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // About as many copies as a run makes: the tree, the protected files, [Regme].
  std::uniform_int_distribution<int> copies(0, 75);
  for (int kill = 0; kill < 20; ++kill) {
    const int after = copies(random);
    const int status = Install(set, {"--die-after-copies", std::to_string(after)});
    SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(after) + " copies");
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
    ASSERT_TRUE(ProgramStarts());
    EXPECT_EQ(Hive().find(".building"), std::string::npos);
    for (const fs::path& l : Launchers()) EXPECT_EQ(ReadFile(l).find(".building"), std::string::npos) << l;
  }
  ASSERT_TRUE(Exited0(Install(set)));
  EXPECT_TRUE(ProgramStarts());
  ExpectNothingStray();
}

TEST_F(SetupEndToEnd, SystemInstallPlacesTheDeviceRulesAndTheSharedData) {
  const fs::path root = t / "root";
  ASSERT_FALSE(Exited0(Install(set, {"--system", root.string(), "-1"})));  // no data group
  EXPECT_FALSE(fs::exists(prefix / "bin"));
  ASSERT_TRUE(Exited0(Install(set, {"--system", root.string(), std::to_string(::getgid())})));
  EXPECT_TRUE(fs::is_regular_file(root / "etc/udev/rules.d/60-qel-usbbox.rules"));
  EXPECT_TRUE(fs::is_regular_file(root / "usr/local/share/applications/Veltaro Fitting/Veltaro Fitting.desktop"));
  EXPECT_FALSE(fs::exists(home / "Desktop"));
  const fs::path pub = root / "var/opt/quorix/Veltaro Fitting Data";
  EXPECT_TRUE(fs::is_regular_file(pub / "lang.ini"));
  EXPECT_EQ(fs::status(pub).permissions() & fs::perms::mask,
            fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid);
  EXPECT_NE(Hive().find("\"Common Documents\"=s:\"" + (root / "var/opt/quorix").string() + "\""), std::string::npos);
  EXPECT_TRUE(ProgramStarts());
}

}  // namespace
}  // namespace setuptools
