#include <gtest/gtest.h>

#include "sequence.h"
#include "test_folder.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using Strings = std::vector<std::string>;

struct SequenceRun {
  TempFolder t;
  fs::path set = t / "set";
  SequenceInput in;
  SequenceHooks hooks;
  Strings log, runs;
  std::vector<int> gauge;
  std::map<std::string, std::string> machine;
  int pauses500 = 0;
  std::function<void()> onRegister = [] {};
  int registerExit = 0;

  explicit SequenceRun(bool noah) {
    WriteFile(set / "install.ini", "[TEXT]\nCIDNO=17\napp_exename=fitstation\n[Regme]\nqel/Qel.so,qel,t,1\n");
    WriteFile(set / "bin/fitstation", "program");
    WriteFile(set / "lib/fitmod_17.so", "module");
    WriteFile(set / "lib/modreg_17", "registration");
    WriteFile(set / "qel/Qel.so", "runtime");
    WriteFile(set / "lang.ini", "[language]\nl1=English\n");
    in.installerFolder = set;
    in.places.installFolder = t / "opt/Fitting";
    in.settings = *ReadInstallSettings(set, "").settings;
    in.noahMode = noah;
    if (noah) in.settings.appExeName = "fitmod_17.so";
    in.chosenLangCode = 7;
    in.noahNg = "No go";
    in.regme = {t / "opt/Fitting/lib", t / "opt/Fitting/lib/qel", std::nullopt};
    in.appDataFolder = t / "home/.local/share";
    hooks.log = [this](const std::string& s) { log.push_back(s); };
    hooks.gauge = [this](int at) { gauge.push_back(at); };
    hooks.pause = [this](int ms) { pauses500 += ms == 500; };
    hooks.machine.read = [this](const std::string& n) -> std::optional<std::string> {
      if (!machine.count(n)) return std::nullopt;
      return machine[n];
    };
    hooks.machine.write = [this](const std::string& n, const std::string& v) { machine[n] = v; };
    hooks.env.run = [this](const Strings& argv) {
      runs.push_back(argv.at(0) + " " + argv.at(1) + " " + argv.at(2));
      if (argv.at(1) == "-i") onRegister();
      return argv.at(1) == "-i" ? registerExit : 0;
    };
    hooks.env.regsvr = "regsvr";
  }
  fs::path Program() const { return t / "opt/Fitting/share/veltaro"; }
  SequenceResult Go() { return RunInstallSequence(in, hooks); }
};

const std::vector<int> kGauge = {1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14};

TEST(InstallSequence, StandAloneGoldenRun) {
  SequenceRun r(false);
  const auto result = r.Go();
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(r.log, (Strings{"ShowProgressWindow", "CopyInstallTree", "WriteLanguage", "CopyExcludeFiles", "SwitchTree",
                            "InstallRegmeFiles", "DistributeLanguageFile", "InstallationKey", "WriteStandAlonePath",
                            "ShowDoneDialog"}));
  EXPECT_EQ(r.gauge, kGauge);
  EXPECT_EQ(r.runs, (Strings{"regsvr -s " + (r.t / "opt/Fitting/lib/qel/Qel.so").string()}));
  EXPECT_EQ(r.machine["StandAlonePath"], (r.Program() / "").string());
  EXPECT_EQ(r.machine["PrevStandAlonePath"], "");
  // The language chosen reaches the program folder and the user's data folder.
  const std::string user = ReadFile(r.t / "home/.local/share/veltaro/Data17/lang.ini");
  EXPECT_NE(user.find("language=7"), std::string::npos) << user;
  EXPECT_EQ(ReadFile(r.Program() / "lang.ini"), user);
}

TEST(InstallSequence, EarlierStandAlonePath) {
  for (const bool sameFolder : {true, false}) {
    SequenceRun r(false);
    const std::string now = (r.Program() / "").string();
    r.machine["StandAlonePath"] = sameFolder ? now : "/old/place/";
    r.machine["PrevStandAlonePath"] = "/older/";
    ASSERT_TRUE(r.Go().completed);
    EXPECT_EQ(r.machine["PrevStandAlonePath"], sameFolder ? "/older/" : "/old/place/");
    EXPECT_EQ(r.machine["StandAlonePath"], now);
  }
}

TEST(InstallSequence, NoahGoldenRunWithoutAnswerFile) {
  SequenceRun r(true);
  const auto result = r.Go();
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(r.log, (Strings{"ShowProgressWindow", "CopyInstallTree", "WriteLanguage", "CopyExcludeFiles", "SwitchTree",
                            "InstallRegmeFiles", "DistributeLanguageFile", "InstallationKey", "RegisterModule",
                            "WriteModulePath", "ShowDoneDialog"}));
  EXPECT_EQ(r.gauge, kGauge);
  EXPECT_EQ(r.runs.at(1),
            (r.t / "opt/Fitting/lib/modreg_17").string() + " -i " + (r.t / "opt/Fitting/lib/fitmod_17.so").string());
  EXPECT_EQ(r.pauses500, 0);
  EXPECT_EQ(r.machine["fitmod+path"], (r.Program() / "").string());
  EXPECT_FALSE(r.machine.count("StandAlonePath"));
}

TEST(InstallSequence, NoahAnswerFile) {
  struct Case {
    const char* name;
    std::string answer;  // "" : an answer file that stays empty
    int exitCode;
    bool completed;
    int polls;
  } cases[] = {
      {"go", "ok", 0, true, 1},
      {"nogo", "nogo", 0, false, 1},
      {"no answer: 21 polls, then on", "", 0, true, 21},
      {"failing registration", "ok", 2, false, 1},
  };
  for (const Case& c : cases) {
    SequenceRun r(true);
    r.registerExit = c.exitCode;
    r.onRegister = [&] { WriteFile(r.Program() / "noahok.ini", "[msg]\nmsg2=" + c.answer + "\n"); };
    const auto result = r.Go();
    EXPECT_EQ(result.completed, c.completed) << c.name;
    EXPECT_EQ(r.pauses500, c.polls) << c.name;
    EXPECT_EQ(r.machine.count("fitmod+path"), c.completed ? 1u : 0u) << c.name;
    if (!c.completed) {
      EXPECT_TRUE(result.noRebootQuestion) << c.name;
      EXPECT_EQ(result.error, "No go") << c.name;
      EXPECT_EQ(r.log.back(), "Nogo") << c.name;
    }
  }
}

TEST(InstallSequence, OnlyRegmeWithoutMainProgramAndBadBrandStopsBeforeCopying) {
  SequenceRun r(false);
  r.in.settings.appExeName.clear();
  r.in.places.installFolder.clear();
  r.in.regme = {r.t / "sys", r.t / "qel", std::nullopt};
  ASSERT_TRUE(r.Go().completed);
  EXPECT_EQ(ReadFile(r.t / "qel/Qel.so"), "runtime");
  EXPECT_FALSE(fs::exists(r.t / "opt"));

  SequenceRun bad(false);
  bad.in.settings.cidno = "x";
  const auto result = bad.Go();
  EXPECT_FALSE(result.completed);
  EXPECT_NE(result.error.find("CIDNO"), std::string::npos);
  EXPECT_FALSE(fs::exists(bad.t / "opt/Fitting"));
  EXPECT_TRUE(bad.machine.empty());
}

}  // namespace
}  // namespace setuptools
