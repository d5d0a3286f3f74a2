// The real fitstation end to end: a seeded client, copies of the demo
// processors on the simulated drivers, a UI script that moves a slider of
// the left HX910 panel, burns, saves and exits; then a second run reads the
// burned value back.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_link.h"
#include "com/activation.h"
#include "screens_test_support.h"
#include "testing/offscreen_app.h"

namespace fitting::screens {
namespace testing {
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace testing
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The processor's non-volatile pages: what a burn changes.
std::string NvPages(const fs::path& p) {
  std::istringstream in(ReadAll(p));
  std::string line, pages;
  while (std::getline(in, line))
    if (line.rfind("nv-page", 0) == 0) pages += line + "\n";
  return pages;
}

// Memory 0 of both processors as a read of their description files finds
// it, decoded by the product library.
std::array<ParamRow, 2> ReadMemoryZero(const fs::path& left, const fs::path& right) {
  com::testing::TempRegistry hives;
  fs::copy_file(fs::path(QEL_BUILD_DIR) / "registry/machine.reg", hives.Dir() / "machine.reg");
  com::testing::ScopedEnv drivers("QEL_SIMULATED_DRIVERS", "1");
  com::testing::ScopedEnv l("QEL_SIMULATED_LEFT", left.c_str()), r("QEL_SIMULATED_RIGHT", right.c_str());
  com::testing::ScopedEnv ls("QEL_SIMULATED_LEFT_SAVE", nullptr), rs("QEL_SIMULATED_RIGHT_SAVE", nullptr);
  std::array<ParamRow, 2> memories{};
  {
    device::bench::BenchLink b;
    b.link.ReadDevices(-1);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(b.state.SideState[side], 2) << side;
      memories[side] = b.state.DeviceParams[side][0];
    }
  }
  CoFreeUnusedLibraries();
  return memories;
}

struct SliderValue {
  int position = 0, memory = -1, index = -1, work = 0;
};

struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
  std::map<std::string, std::vector<SliderValue>> values;  // by "L sld_wbg"
};

class SmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    fs::create_directories(demo);
    for (const char* f : {"left.proc", "right.proc"})
      fs::copy_file(fs::path(QEL_SOURCE_DIR) / "data/demo" / f, demo / f);
    fs::create_directories(home / "registry");
    fs::copy_file(fs::path(QEL_BUILD_DIR) / "registry/machine.reg", home / "registry/machine.reg");
    Seed();
  }

  // The program's folders under the test's home, as the runs see them.
  CreationEnvironment Env() {
    auto env = folder.Env();
    env.roots = [this](const fs::path& exePath) {
      store::FolderRoots r;
      r.exePath = exePath;
      r.commonAppData = home / "common";
      r.commonDocuments = r.userAppData = home / "data";
      return r;
    };
    return env;
  }

  // One client, and the company's account so that no contact form asks for it.
  void Seed() {
    com::testing::TempRegistry hives;
    auto env = Env();
    auto w = std::make_unique<TMainFrm>(env);
    w->FormCreate();
    clientId = testing::AddStoredClient(*w, "Smoke");
    auto& account = w->dm().Table("taccount_");
    account.Insert();
    account.Set("accountname", "Clinic");
    account.Post();
    w->dm().SaveTable(account);
  }

  ProgramRun Start(const std::string& script) {
    const fs::path file = home / "script.txt";
    std::ofstream(file) << script;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto q = [](const fs::path& path) { return QString::fromStdString(path.string()); };
    env.insert("XDG_DATA_HOME", q(home / "data"));
    env.insert("XDG_CONFIG_HOME", q(home / "config"));
    env.insert("XDG_RUNTIME_DIR", q(home.Path()));
    env.insert("QEL_REGISTRY_DIR", q(home / "registry"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QEL_SIMULATED_DRIVERS", "1");
    env.insert("QEL_SIMULATED_LEFT", q(demo / "left.proc"));
    env.insert("QEL_SIMULATED_LEFT_SAVE", q(demo / "left.proc"));
    env.insert("QEL_SIMULATED_RIGHT", q(demo / "right.proc"));
    env.insert("QEL_SIMULATED_RIGHT_SAVE", q(demo / "right.proc"));
    env.insert("FITSTATION_UI_SCRIPT", q(file));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(q(home.Path()));
    p.start(QEL_FITSTATION, {});
    ProgramRun r;
    if (!p.waitForFinished(300000)) {  // a hang guard, not a pace
      p.kill();
      p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    std::istringstream lines(r.out);
    std::string word, side, name;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      SliderValue v;
      if (in >> word >> side >> name >> v.position >> v.memory >> v.index >> v.work && word == "value")
        r.values[side + " " + name].push_back(v);
    }
    return r;
  }

  store::testing::TempFolder home;
  fs::path demo = home / "data" / "Veltaro Fitting Data" / "demo";
  testing::ProgramFolder folder;
  int32_t clientId = 0;
};

// Opens the client from the list once the program has started and the list
// has settled (a click while the start still shows the list, or its side bar
// still slides, would pull it away under itself), reads both sides and fits.
// Each line waits for what it needs, never for a time.
constexpr const char* kOpenAndFit = R"(wait-for FindPtntFrm
started
settle
click btn_patient
wait-for ed_lname
settle
click btn_fit
wait-job
wait-for sld_wbg
settle
)";

TEST_F(SmokeTest, SliderStepIsBurnedSavedAndReadBackInTheNextRun) {
#if defined(__SANITIZE_THREAD__)
  // The system's Qt is not instrumented and locks its paint thread pool with
  // futexes the sanitizer does not see, so the raster threads' work in the
  // program reads as races and it ends with the sanitizer's exit code.
  GTEST_SKIP() << "runs on the plain build";
#endif
  const std::string leftBefore = NvPages(demo / "left.proc");
  const auto memoriesBefore = ReadMemoryZero(demo / "left.proc", demo / "right.proc");
  const ProgramRun first = Start(std::string(kOpenAndFit) + R"(side L value sld_wbg
side R value sld_wbg
side L step sld_wbg 3
side L release sld_wbg
idle
side L value sld_wbg
press mnu_writeboth
wait-for Message
answer 5003 Yes
wait-job
click btn_save
quit
)");
  ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
  const auto& left = first.values.at("L sld_wbg");
  ASSERT_EQ(left.size(), 2u) << first.out;
  ASSERT_EQ(first.values.at("R sld_wbg").size(), 1u) << first.out;
  EXPECT_NE(left[1].position, left[0].position);
  EXPECT_NE(left[1].work, left[0].work);
  EXPECT_NE(NvPages(demo / "left.proc"), leftBefore) << "the left side was not burned";
  // Both burned processors read back in memory 0: the left one with the new
  // value, the right one as it was.
  ASSERT_EQ(left[1].memory, 0);
  const auto memoriesAfter = ReadMemoryZero(demo / "left.proc", demo / "right.proc");
  EXPECT_NE(memoriesBefore[0][left[1].index], left[1].work);
  EXPECT_EQ(memoriesAfter[0][left[1].index], left[1].work) << "the left processor's memory 0";
  EXPECT_EQ(memoriesAfter[1], memoriesBefore[1]) << "the right processor's memory 0";

  {
    // The saved session, through the store.
    com::testing::TempRegistry hives;
    auto env = Env();
    TMainFrm w(env);
    w.FormCreate();
    auto& clients = w.dm().Table("newclient_");
    ASSERT_TRUE(clients.Locate("clientidno", {clientId}));
    auto& sessions = w.dm().Table("clientdata_");
    bool loaded = false;
    for (sessions.First(); !sessions.Eof() && !loaded; sessions.Next()) loaded = w.Storage().LoadSession(true);
    ASSERT_TRUE(loaded) << "no stored session of the client";
    EXPECT_EQ(w.State.WorkParams[0][left[1].memory][left[1].index], left[1].work);
  }

  const ProgramRun second =
      Start(std::string(kOpenAndFit) + "side L value sld_wbg\nside R value sld_wbg\nclick btn_save\nquit\n");
  ASSERT_EQ(second.exitCode, 0) << second.err << second.out;
  ASSERT_EQ(second.values.at("L sld_wbg").size(), 1u) << second.out;
  EXPECT_EQ(second.values.at("L sld_wbg")[0].position, left[1].position);
  EXPECT_EQ(second.values.at("L sld_wbg")[0].work, left[1].work);
  // The right side was burned unchanged: it reads back as it was.
  EXPECT_EQ(second.values.at("R sld_wbg")[0].position, first.values.at("R sld_wbg")[0].position);
  EXPECT_EQ(second.values.at("R sld_wbg")[0].work, first.values.at("R sld_wbg")[0].work);
}

}  // namespace
}  // namespace fitting::screens
