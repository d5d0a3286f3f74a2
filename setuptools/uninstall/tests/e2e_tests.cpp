// Exactly what was installed: the set laid out from the build, installed by
// the installer's scripted driver into a temporary root, the program started
// once, then the uninstaller. The root is as before, but for the trash (the
// data folders) and the user hive, and what others put there survives.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "spawn.h"
#include "test_folder.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::Exited0;
using testing::ReadFile;
using testing::Spawn;
using testing::TempFolder;
using testing::WriteFile;
using Strings = std::vector<std::string>;

class UninstallEndToEnd : public ::testing::Test {
 protected:
  TempFolder t;
  fs::path set = t / "set";
  fs::path prefix = t / "opt/Veltaro Fit";
  fs::path home = t / "home";
  fs::path dataHome = home / ".local/share";

  void SetUp() override {
    ASSERT_TRUE(Exited0(Spawn({SETUP_CMAKE, "-DBUILD=" SETUP_BUILD_DIR, "-DSET=" + set.string(),
                               "-DSOURCE=" SETUP_SET_SOURCE, "-P", SETUP_SET_SOURCE "/make_set.cmake"},
                              {})));
    fs::create_directories(t / "run");
    fs::permissions(t / "run", fs::perms::owner_all);
    // Folders a machine has before any installation.
    fs::create_directories(t / "opt");
    fs::create_directories(home / "Desktop");
    // What others keep beside and around the installation.
    WriteFile(t / "temp/keep", "beside the prefix");
    WriteFile(dataHome / "Fit/keep", "named by the prefix's last word");
    WriteFile(dataHome / "Veltaro Fit/keep", "another program's, named like the prefix");
    WriteFile(dataHome / "applications/Veltaro Fitting/other.desktop", "[Desktop Entry]\nName=Other\n");
  }
  Strings Env() const {
    return {"HOME=" + home.string(),
            "XDG_DATA_HOME=" + dataHome.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DESKTOP_DIR=" + (home / "Desktop").string(),
            "XDG_RUNTIME_DIR=" + (t / "run").string(),
            "QT_QPA_PLATFORM=offscreen",
            "QEL_SIMULATED_DRIVERS=1"};
  }
  int Install(Strings options = {}) {
    Strings argv{SETUP_DRIVER, set.string(), prefix.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    return Spawn(argv, Env());
  }
  bool ProgramStarts() {
    Strings env = Env();
    env.push_back("QEL_FITSTATION_EXIT_AFTER_START=1");
    return Exited0(Spawn({(prefix / "bin/fitstation").string()}, env));
  }
  int Uninstall(Strings options = {}) {
    Strings argv{UNINSTALL_DRIVER, prefix.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    return Spawn(argv, Env());
  }
  // The root's tree, but the set, the trash and the user hive.
  std::set<std::string> Tree() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(*t)) {
      const std::string rel = fs::relative(e.path(), *t).string();
      if (rel.rfind("set", 0) == 0 || rel.rfind("home/.local/share/Trash", 0) == 0 || rel.rfind("home/.config", 0) == 0)
        continue;
      out.insert(rel);
    }
    return out;
  }
  std::set<std::string> Trashed() const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataHome / "Trash/files", ec)) out.insert(e.path().filename());
    return out;
  }
};

TEST_F(UninstallEndToEnd, StandAloneLeavesTheTreeAsBeforeButTheUsersFile) {
  const auto before = Tree();
  ASSERT_TRUE(Exited0(Install()));
  ASSERT_TRUE(fs::is_regular_file(prefix / "Veltaro-Harvell/uninstall"));
  ASSERT_TRUE(ProgramStarts());
  WriteFile(prefix / "share/veltaro/mine.txt", "the user's");
  EXPECT_TRUE(Exited0(Uninstall()));
  auto expected = before;
  for (const char* p : {"opt/Veltaro Fit", "opt/Veltaro Fit/share", "opt/Veltaro Fit/share/veltaro",
                        "opt/Veltaro Fit/share/veltaro/mine.txt"})
    expected.insert(p);
  EXPECT_EQ(Tree(), expected);
  // The user data folder, the tables placed in the program folder and the
  // shared data folder.
  EXPECT_EQ(Trashed(), (std::set<std::string>{"Data17", "Data17.2", "Veltaro Fitting Data"}));
}

TEST_F(UninstallEndToEnd, NoahUnregistersTheModuleAndLeavesTheTreeAsBefore) {
  const auto before = Tree();
  ASSERT_TRUE(Exited0(Install({"--noah"})));
  EXPECT_TRUE(Exited0(Uninstall()));
  EXPECT_EQ(Tree(), before);
}

// The registration program fails on a module it cannot load: the stopped
// installation says why, and its record takes everything it made.
TEST_F(UninstallEndToEnd, ANoahInstallationStoppedByTheRegistrationIsRemovedWhole) {
  const fs::path broken = t / "set-broken";
  fs::copy(set, broken, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  fs::remove(broken / "lib/fitmod_17.so");
  WriteFile(broken / "lib/fitmod_17.so", "no library");
  set = broken;
  const auto before = Tree();
  const fs::path err = broken / "stderr.txt";
  const int status = Spawn({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" --noah 2>\"$3\"", SETUP_DRIVER, set.string(),
                            prefix.string(), err.string()},
                           Env());
  EXPECT_FALSE(Exited0(status));
  EXPECT_NE(ReadFile(err).find((prefix / "lib/modreg_17").string() + " failed (exit"), std::string::npos)
      << ReadFile(err);
  // Its removal from the host fails the same way, and the removal goes on.
  Uninstall();
  EXPECT_EQ(Tree(), before);
}

// The folders setup made above the install folder go with it.
TEST_F(UninstallEndToEnd, TheParentsSetupMadeGoWhenEmpty) {
  prefix = home / ".local/opt/quorix/Fitting";
  const auto before = Tree();
  ASSERT_TRUE(Exited0(Install()));
  ASSERT_TRUE(fs::is_directory(home / ".local/opt/quorix"));
  EXPECT_TRUE(Exited0(Uninstall()));
  EXPECT_EQ(Tree(), before);
}

TEST_F(UninstallEndToEnd, SystemInstallLeavesTheInjectedSystemFoldersAsBefore) {
  const fs::path root = t / "root";
  // The system's own places exist before any installation.
  WriteFile(root / "etc/udev/rules.d/50-other.rules", "");
  fs::create_directories(root / "usr/local/share/applications");
  fs::create_directories(root / "var/opt/quorix");
  const auto before = Tree();
  ASSERT_TRUE(Exited0(Install({"--system", root.string(), std::to_string(::getgid())})));
  ASSERT_TRUE(ProgramStarts());
  EXPECT_TRUE(Exited0(Uninstall({"--system", root.string()})));
  EXPECT_EQ(Tree(), before);
}

TEST_F(UninstallEndToEnd, AfterAKilledInstallationWhatIsThereGoes) {
  // Re-installs killed at points spread over the whole run, each undone.
  for (const int after : {0, 15, 30, 45, 57, 60, 75}) {
    SCOPED_TRACE("killed after " + std::to_string(after) + " copies");
    const auto before = Tree();
    ASSERT_TRUE(Exited0(Install()));
    Install({"--die-after-copies", std::to_string(after)});
    EXPECT_TRUE(Exited0(Uninstall()));
    EXPECT_EQ(Tree(), before);
  }
}

}  // namespace
}  // namespace setuptools
