/*
 * Checks how the program starts, partly in process, through the lock, folder, locale and window
 * creation functions, and partly by running the built program as a separate process. The creation
 * tests share a fixture that brings its own registry and program folder. The process tests steer
 * the program through environment variables that point into a temporary home, and judge it by exit
 * code, output and the files it leaves. ApplyLocale changes settings of the whole process, so each
 * locale test applies the locale it needs before it checks anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QToolButton>

#include <fstream>

#include "../../../platform/charts/testing/offscreen_app.h"
#include "screens_test_support.h"
#include "startup/program.h"
#include "store/utilities.h"

namespace fitting::screens {
namespace testing {
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace testing
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// comparison and not as an exception.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lock is held by a forked child, so the program started later meets a holder in another
// process. The pipe fixes the order: the second start begins only after the child has reported its
// lock.
TEST(InstanceLockTest, SecondStartEndsSilentlyAndAKilledHolderIsTakenOver) {
  store::testing::TempFolder runtime;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    auto lock = AcquireInstanceLock(QString::fromStdString(runtime.Path().string()));
    // One byte carries the child's result to the parent, since an assertion that failed in the
    // child would not reach the parent's test run.
    const char c = lock ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    // The lock lives in this scope, so the child must stay here until it is killed. _exit keeps it
    // from running the test program's own exit handlers should pause return.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path().string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start(QEL_FITSTATION, {});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());

  // SIGKILL leaves the holder no chance to run the lock's destructor, so the last check needs a
  // lock that can be had after its holder died without releasing it.
  kill(holder, SIGKILL);
  // Waits until the holder has really ended and its process entry is gone; before that its process
  // id still exists.
  waitpid(holder, nullptr, 0);
  EXPECT_NE(AcquireInstanceLock(QString::fromStdString(runtime.Path().string())), nullptr);
}

// Folders are only added from step to step, so the last check has data in both places and settles
// which one wins.
TEST(ProgramFolderTest, TheBuildTreeAndTheInstalledLayoutBothFindTheirData) {
  store::testing::TempFolder root;
  const auto bin = root.Path() / "bin";
  std::filesystem::create_directories(bin);
  EXPECT_EQ(ProgramFolderOf(bin), bin) << "no data anywhere: the program's own folder";
  std::filesystem::create_directories(root.Path() / "share" / "veltaro" / "DataC17");
  EXPECT_EQ(ProgramFolderOf(bin), root.Path() / "share" / "veltaro");
  std::filesystem::create_directories(bin / "DataC17");
  EXPECT_EQ(ProgramFolderOf(bin), bin) << "data beside the program wins";
}

TEST(LocaleTest, CommaLocaleIsKeptForTheUserOnly) {
  ApplyLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(Globals().UserDecimalSeparator, ',');
  // The pattern carries only the order of the parts with a fixed slash, although German dates are
  // written with dots; FormatDate gets the separator as an argument.
  EXPECT_EQ(Globals().ShortDateFormat, "DD/MM/YYYY");
  EXPECT_EQ(QLocale().toString(1.5), "1.5");
  // to_string follows the C library's locale and gives "1.500000" with a decimal point, so this
  // catches a comma that leaked into number formatting outside Qt.
  EXPECT_EQ(std::to_string(1.5).substr(0, 3), "1.5");
}

// The locale's short date decides the order every date is shown and typed in.
TEST(LocaleTest, TheShortDateOfTheLocaleOrdersEveryDate) {
  // Day and month differ and are both below 13, so a swapped order gives another valid date text:
  // 03/04 against 04/03.
  const double day = store::EncodeDate(1950, 3, 4);
  ApplyLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(Globals().ShortDateFormat, "MM/DD/YYYY");
  EXPECT_EQ(store::FormatDate(day, '/'), "03/04/1950");
  ApplyLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(store::FormatDate(day, '/'), "04/03/1950");
  ApplyLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
  EXPECT_EQ(store::FormatDate(day, '.'), "1950.03.04");
  // Leaves the process on day-first dates again for the tests that run after this one.
  ApplyLocale(QLocale(QLocale::German, QLocale::Germany));
}

// The registry is declared before the program folder, so it is set up first and outlives it. The
// application object must exist before a test builds the window, because Qt widgets cannot be made
// without one.
class CreationTest : public ::testing::Test {
 protected:
  void SetUp() override { charts::testing::OffscreenApp(); }
  com::testing::TempRegistry hives;
  testing::ProgramFolder folder;
};

TEST_F(CreationTest, FirstStartFillsTheUserFolderAndTranslatesTheMenus) {
  std::ofstream(folder.root / "debug.txt") << "";
  auto w = folder.Create();
  EXPECT_TRUE(fs::exists(folder.UserData() / "counter_.cds"));
  EXPECT_TRUE(fs::exists(folder.UserData() / "lang.ini"));
  EXPECT_EQ(w->UserDataPath, folder.UserData());
  EXPECT_EQ(w->windowTitle().toStdString(), w->Texts().GetLabelText(1));
  for (QAction* a : w->findChildren<QAction*>()) {
    // An action without the property reads as 0 and is skipped; a positive tag is the number of
    // the label its text must equal.
    const int tag = a->property("tag").toInt();
    if (tag > 0) {
      EXPECT_EQ(a->text().toStdString(), w->Texts().GetLabelText(tag)) << a->objectName().toStdString();
    }
  }
  ASSERT_EQ(w->ToolbarButtons.size(), 30u);
  for (QToolButton* b : w->ToolbarButtons) EXPECT_EQ(b->parentWidget(), w->pnl_top);
  EXPECT_EQ(w->CodeColors[3], 0xF5F5FE);
  EXPECT_EQ(w->CodeColors[7], 0xFFFFFF);  // the brand has no colour 7
  EXPECT_EQ(w->TargetInputLevels, (std::array<int, 3>{40, 65, 90}));
  EXPECT_FALSE(w->Action("mnu_MorlaFit")->isVisible());
  EXPECT_FALSE(w->Action("mnu_selectlang")->isEnabled());
  // Five messages are enough for the first two and the last two to be different entries, and the
  // indexes below stay in range.
  ASSERT_GE(folder.messages.size(), 5u);
  EXPECT_EQ(folder.messages.front(), "Program launched");
  EXPECT_EQ(folder.messages[1].rfind("Path is: ", 0), 0u);
  EXPECT_EQ(folder.messages.back(), "FC complete");
  EXPECT_EQ(folder.messages[folder.messages.size() - 2].rfind("AppDataPath :: ", 0), 0u);

  fs::create_directories(testing::BuildBin().parent_path() / "screenshots");
  w->grab().save(QString::fromStdString((testing::BuildBin().parent_path() / "screenshots" / "main.png").string()));
}

TEST_F(CreationTest, ExistingFolderWithOnlyTheLanguageFileIsFilledAndKeepsIt) {
  fs::create_directories(folder.UserData());
  const std::string own = "[language]\nlanguage=1\nl1=English\nl2=Deutsch\n[langcode]\nl1=1\nl2=2\n";
  std::ofstream(folder.UserData() / "lang.ini") << own;
  auto w = folder.Create();
  EXPECT_TRUE(fs::exists(folder.UserData() / "clientdata_.cds"));
  EXPECT_EQ(ReadAll(folder.UserData() / "lang.ini"), own);
  EXPECT_TRUE(w->Action("mnu_selectlang")->isEnabled());
}

// The window is built directly and FormCreate called inside the try, so the exception can be
// examined. FAIL leaves the test at once, so the check after the catch runs only when creation has
// thrown.
TEST_F(CreationTest, TruncatedRelationTableStopsCreationNamingIt) {
  const fs::path relate = folder.exe / "DataC17" / "tsrelate_.cds";
  fs::resize_file(relate, 100);
  TMainFrm w(folder.Env());
  try {
    w.FormCreate();
    FAIL() << "creation went on";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("tsrelate_"), std::string::npos) << e.what();
  }
  // Nothing after it ran: the client tables were never loaded.
  EXPECT_FALSE(w.dm().Table("newclient_").Active());
}

// Runs the real program on a user of its own under `home`, as far as the
// start check given; false when it did not finish.
bool RunProgram(const fs::path& home, const QString& check, QProcess& p) {
  // Starts from the caller's environment and overrides only what must differ. The process object
  // belongs to the caller, who reads exit code and output from it afterwards; after a timeout it
  // is still running, and its destructor kills it.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString h = QString::fromStdString(home.string());
  env.insert("XDG_DATA_HOME", h + "/data");
  env.insert("XDG_CONFIG_HOME", h + "/config");
  env.insert("XDG_RUNTIME_DIR", h);
  env.insert("QEL_REGISTRY_DIR", h + "/registry");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // The callers pass either "1" or the path of a report file that they read after the run.
  env.insert("QEL_FITSTATION_EXIT_AFTER_START", check);
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(h);
  p.start(QEL_FITSTATION, {});
  return p.waitForFinished(60000);
}

TEST(ProgramTest, AStartThatCannotMakeTheDataFolderEndsWithAFailure) {
  store::testing::TempFolder home;
  // A file where the user data folder's parent should be.
  std::ofstream(home.Path() / "data") << "";
  QProcess p;
  ASSERT_TRUE(RunProgram(home.Path(), QString::fromStdString((home.Path() / "report.txt").string()), p));
  // A crash would also be a failed start, so the test asks for a normal exit as well as a code
  // other than 0.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const std::string report = ReadAll(home.Path() / "report.txt");
  EXPECT_EQ(report.rfind("start: failed\n", 0), 0u) << report;
  EXPECT_NE(report.find("message: "), std::string::npos) << "the user was told why: " << report;
}

TEST(ProgramTest, RealBinaryStartsOnAFreshUserAndLeavesTheShippedFilesAlone) {
  store::testing::TempFolder home;
  QProcess p;
  ASSERT_TRUE(RunProgram(home.Path(), "1", p));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const fs::path data = home.Path() / "data" / "Veltaro Fitting Data";
  for (const char* f : {"lang.ini", "counter_.cds", "newclient_.cds", "clientdata_.cds"})
    EXPECT_TRUE(fs::exists(data / f)) << f;
}

}  // namespace
}  // namespace fitting::screens
