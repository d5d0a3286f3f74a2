/*
 * Runs the [Regme] installation on a small set in a temporary folder and checks where the listed
 * files land, which ones are registered and what is reported. A test hands its lines to RegmeRun,
 * writes the source files, installs, then looks at the folders and at what the callbacks
 * collected. No real registering takes place: the run callback notes the file and answers 0.
 */
#include <gtest/gtest.h>

#include "regme.h"
#include "test_folder.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// t comes first because set and places are built from it. The callbacks hold this object's
// address, so a RegmeRun must not be copied or moved.
struct RegmeRun {
  TempFolder t;
  fs::path set = t / "set";
  RegmePlaces places{t / "lib", t / "lib/qel", t / "rules"};
  InstallLists lists;
  std::vector<std::pair<std::string, bool>> messages;
  std::vector<std::string> registered;
  SetupEnv env;
  explicit RegmeRun(const std::string& regme) {
    WriteFile(set / "install.ini", "[TEXT]\nCIDNO=17\n[Regme]\n" + regme);
    env.regsvr = "regsvr";
    env.message = [this](const std::string& m, bool always) { messages.emplace_back(m, always); };
    env.run = [this](const std::vector<std::string>& argv) {
      // The file to register is the third argument, after the tool and its switch; at() throws if
      // the command is shorter.
      registered.push_back(argv.at(2));
      return 0;
    };
  }
  void Install() { InstallRegmeFiles(set, {}, places, lists, env); }
};

TEST(InstallRegme, SubfolderToolIntoTheToolkitFolderAndRegistered) {
  RegmeRun r("sub/tool.so,qel,t,0\n");
  WriteFile(r.set / "sub/tool.so", "tool");
  r.Install();
  EXPECT_EQ(ReadFile(r.t / "lib/qel/tool.so"), "tool");
  EXPECT_EQ(r.registered, (std::vector<std::string>{(r.t / "lib/qel/tool.so").string()}));
  EXPECT_EQ(r.lists.copiedFiles, (std::vector<std::string>{"tool.so"}));
}

TEST(InstallRegme, FoldersMissingSourcesAndRegistration) {
  RegmeRun r(
      "first.so,odd,f,0\nmissing.so,qel,t,0\nqel/Qel.so,qel,f,1\nnext.so,other,f,0\nudev.rules,inf,f,0\n"
      "drv.sys,drivers,t,0\n../up.so,sys,f,0\n");
  for (const char* f : {"first.so", "qel/Qel.so", "next.so", "udev.rules", "drv.sys"}) WriteFile(r.set / f, f);
  r.Install();
  EXPECT_EQ(ReadFile(r.t / "lib/first.so"), "first.so");  // system folder first
  EXPECT_EQ(ReadFile(r.t / "lib/qel/Qel.so"), "qel/Qel.so");
  EXPECT_EQ(ReadFile(r.t / "lib/qel/next.so"), "next.so");  // the folder of the line before
  EXPECT_EQ(ReadFile(r.t / "rules/udev.rules"), "udev.rules");
  EXPECT_FALSE(fs::exists(r.t / "lib/drv.sys"));
  // A number other than 0 registers whatever the flag.
  EXPECT_EQ(r.registered, (std::vector<std::string>{(r.t / "lib/qel/Qel.so").string()}));
  std::vector<std::string> always;
  for (const auto& [m, a] : r.messages)
    if (a) always.push_back(m);
  // The path that leaves the set is reported before the missing source, although its line comes
  // last.
  ASSERT_EQ(always.size(), 2u);
  EXPECT_NE(always[0].find("../up.so"), std::string::npos);
  EXPECT_EQ(always[1], "Missing source file: " + (r.set / "missing.so").string());
}

TEST(InstallRegme, RulesNeedASystemInstallation) {
  RegmeRun r("udev.rules,inf,f,0\n");
  WriteFile(r.set / "udev.rules", "rules");
  // Without a rules folder the line is reported and nothing is written, not even the folder.
  r.places.inf.reset();
  r.Install();
  EXPECT_FALSE(fs::exists(r.t / "rules"));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(r.messages[0].second);
}

TEST(InstallRegme, OlderSourceIsNotCopiedButNumberedServerStillRegisters) {
  RegmeRun r("Qel.so,qel,f,2\n");
  WriteFile(r.set / "Qel.so", "old");
  // Fixed times make the source 1000 seconds older, so it is not copied; the number 2 still has
  // the file registered despite the flag f.
  fs::last_write_time(r.set / "Qel.so", fs::file_time_type(std::chrono::seconds(1000)));
  WriteFile(r.t / "lib/qel/Qel.so", "new");
  fs::last_write_time(r.t / "lib/qel/Qel.so", fs::file_time_type(std::chrono::seconds(2000)));
  r.Install();
  EXPECT_EQ(ReadFile(r.t / "lib/qel/Qel.so"), "new");
  EXPECT_EQ(r.registered.size(), 1u);
}

TEST(InstallRegme, TargetThatIsTheSourceOnlyRegisters) {
  RegmeRun r("Qel.so,qel,t,0\n");
  WriteFile(r.t / "lib/qel/Qel.so", "in place");
  // The set has no Qel.so; the second folder passed holds it and is also the target, so there is
  // nothing to copy.
  InstallRegmeFiles(r.set, r.t / "lib/qel", r.places, r.lists, r.env);
  EXPECT_EQ(ReadFile(r.t / "lib/qel/Qel.so"), "in place");
  EXPECT_EQ(r.registered.size(), 1u);
}

}  // namespace
}  // namespace setuptools
