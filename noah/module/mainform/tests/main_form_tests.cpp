#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audiogram_builder.h"
#include "chart_widget.h"
#include "counselling.h"
#include "dialogs/small_windows.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "hx910_panel.h"
#include "hx910_product.h"
#include "module_main_form.h"
#include "noah_connection.h"
#include "noah_main_form.h"
#include "standin_host.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"
#include "ui/message_box.h"
#include "ui/testing/layout_check.h"

namespace noah::module {
namespace {

namespace fs = std::filesystem;
using standin::ActionRecord;
using standin::Host;

// Answers every box with the next of its answers (then Yes) and keeps texts.
class Prompter final : public fitting::ui::MessagePrompter {
 public:
  // Stands in for showing the box, so no test waits for a user. The label texts of one box are
  // joined into one entry, which makes the size of texts the number of boxes shown. Answers are
  // used up from front to back.
  int Run(fitting::ui::TMessageForm_& box) override {
    QString text;
    for (QLabel* l : box.findChildren<QLabel*>())
      if (!l->text().isEmpty()) text += l->text();
    texts << text;
    if (answers.empty()) return fitting::ui::mrYes;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  QStringList texts;
  std::vector<int> answers;
};

// Notes the requested pauses instead of sleeping, so code that waits runs through at once.
class CountingPauser final : public fitting::ui::IPauser {
 public:
  void Pause(int ms) override { pauses.push_back(ms); }
  void ProcessMessages() override {}
  std::vector<int> pauses;
};

// The way from the embedding site to the module's server: besides the client site interface it
// answers for IModuleServer only, and it holds a reference so that the server lives as long as the
// site.
struct Site final : com::Object<Site, IOleClientSite> {
  explicit Site(com::ComPtr<IModuleServer> s) : server(std::move(s)) {}
  void* QueryExtraInterface(REFIID iid) { return iid == IModuleServer::kIID ? server.Get() : nullptr; }
  HRESULT ShowObject() override { return S_OK; }
  com::ComPtr<IModuleServer> server;
};

// A program folder as the installer lays it out: the reference tables and
// "lang.ini" of the build.
class MainFormTest : public ::testing::Test {
 protected:
  // The global session is set back to its defaults, since an earlier test may have left changed
  // state or a raised modified flag. The tables are linked rather than copied, while lang.ini is a
  // copy in the program folder.
  void SetUp() override {
    fitting::ui::SetMessagePrompter(&prompter_);
    program_ = fs::path(dir_.path().toStdString()) / "Veltaro" / "Fitting";
    fs::create_directories(program_);
    fs::create_directory_symlink(fs::path(QEL_BUILD_DIR) / "bin" / "DataC17", program_ / "DataC17");
    fs::copy_file(fs::path(QEL_BUILD_DIR) / "bin" / "lang.ini", program_ / "lang.ini");
    userRoot_ = fs::path(dir_.path().toStdString()) / "user";
    Session().State = fitting::FittingState();
    Session().Globals = ModuleGlobals();
    Session().ModuleModified = false;
  }
  // The form goes first because its environment still uses the fixture's members and the host
  // connection. The prompter is a member too, so the global pointer to it must be cleared before
  // the fixture is destroyed.
  void TearDown() override {
    form_.reset();
    ReleaseNoah();
    SetHostSite(nullptr);
    site_.Reset();
    ReleaseGlobals();
    fitting::ui::SetMessagePrompter(nullptr);
  }
  // The callbacks capture the fixture and read its members when called, so a test may change
  // folderValue_ or accessAnswer_ after this returns. Plain messages land in notices_, apart from
  // the boxes kept by prompter_; programs and documents are only recorded and reported as started.
  ModuleEnvironment Env() {
    ModuleEnvironment env;
    env.programFolder = [this] { return folderValue_; };
    env.roots = [this](const fs::path& exe) {
      fitting::store::FolderRoots r;
      r.exePath = exe;
      r.userAppData = userRoot_;
      r.companyIdNo = 17;
      return r;
    };
    env.plainMessage = [this](const std::string& t) { notices_.push_back(t); };
    env.runProgram = [this](const fs::path& p) {
      started_.push_back(p);
      return true;
    };
    env.openDocument = [this](const fs::path& p) {
      opened_.push_back(p);
      return true;
    };
    env.printerAvailable = [] { return true; };
    env.askAccessText = [this](const QString&, const QString&) { return accessAnswer_; };
    env.binFolder = program_;
    env.pauser = &pauser_;
    return env;
  }
  // Set folderValue_ before calling this, as its initial text names no real folder. The form is
  // stored before FormCreate runs, so TearDown still cleans it up when the start throws.
  TMainFrm& Create() {
    form_ = std::make_unique<TMainFrm>(Env(), nullptr);
    form_->FormCreate();
    return *form_;
  }
  // Connects the module to the stand-in host as the embedding object would.
  void ConnectHost() {
    // The site must be set before GetNoah, which takes no argument and so depends on the site to
    // reach the host. The callback counts into closeRequests_, which shows whether the module
    // asked to be closed.
    site_ = com::ComPtr<IOleClientSite>(com::Make<Site>(host_.NewModuleServer([this] { ++closeRequests_; })).Get());
    SetHostSite(site_.Get());
    GetNoah();
  }
  // Adds to the last session of client 0, so a client with a session must exist already. The host
  // keeps the record by id, and the session lists only the id.
  int AddAction(SHORT code, DATE date, std::optional<QByteArray> pub = std::nullopt, LONG format = 0) {
    ActionRecord r;
    r.code = code;
    r.date = date;
    r.format = format;
    r.publicData = std::move(pub);
    const int id = host_.NewActionId();
    host_.actions[id] = r;
    host_.clients[0].sessions.back().actions.push_back(id);
    return id;
  }
  // The curve has a single point, 400 at 1000 Hz. Record levels are ten times those of the session
  // image, so it reads as 40. The action's date, 46000.1, lies 2 hours 24 minutes into the
  // session's day 46000.
  void ClientWithAudiogram() {
    host_.clients.push_back({"Ada", "Lovelace", 46000, {{46000, {}}}});
    host_.currentClient = 0;
    host_.currentSession = 0;
    const auto curves = records::testing::CurveBuilder().Curve(0, 2, {{1000, 400}}).Bytes();
    AddAction(kAudiogram, 46000.1, QByteArray(reinterpret_cast<const char*>(curves.data()), qsizetype(curves.size())),
              kAudiogramFormat);
  }
  std::vector<int> SessionCodes() {
    std::vector<int> out;
    for (int id : host_.clients[0].sessions.back().actions) out.push_back(host_.actions[id].code);
    return out;
  }
  QString Text(int message) { return QString::fromStdString(form_->Texts().GetMessageText(message)); }

  // Must stay the first member: members are initialised in this order, and no widget may be made
  // before the application exists. The temporary registry follows, ahead of anything that could
  // read settings.
  QApplication& app_ = charts::testing::OffscreenApp();
  com::testing::TempRegistry registry_;
  QTemporaryDir dir_;
  fs::path program_, userRoot_;
  std::string folderValue_ = "set in SetUp";
  Prompter prompter_;
  CountingPauser pauser_;
  std::vector<std::string> notices_;
  std::vector<fs::path> started_, opened_;
  QString accessAnswer_;
  std::unique_ptr<TMainFrm> form_;
  Host host_;
  com::ComPtr<IOleClientSite> site_;
  int closeRequests_ = 0;
};

TEST_F(MainFormTest, StartsFromTheProgramFolderWithTheModulesDefaults) {
  // The trailing slash is part of the check: in std::filesystem the last component of such a path
  // is empty, yet the user folder below must still come out as "Fitting".
  folderValue_ = program_.string() + "/";
  // An empty file is enough: its presence alone brings the four path notices, and the next test,
  // without it, expects none.
  std::ofstream(program_ / "debug.txt") << "";
  TMainFrm& f = Create();
  EXPECT_EQ(f.size(), QSize(1008, 700));
  for (const char* name :
       {"tb_menu",        "tbtn_file",      "btn_journal",  "tbtn_options",   "tbtn_help", "pnl_sidebar",
        "lbl_counseling", "lbl_DevStat",    "lbl_fitting",  "btn_InitialFit", "btn_bands", "btn_filters",
        "btn_Features",   "btn_ManageMems", "btn_Advanced", "lbl_saveClose",  "pnl_Right", "pnl_Left",
        "imgr",           "tmr_hints",      "Timer1"})
    EXPECT_NE(f.findChild<QObject*>(name), nullptr) << name;
  EXPECT_FALSE(f.findChild<QAction*>("mnu_save")->text().isEmpty());
  EXPECT_TRUE(f.pnl_sidebar->isHidden());
  EXPECT_EQ(f.State().ProgrammerKind, 6);
  EXPECT_FALSE(f.State().ProgramAllMemories);
  EXPECT_EQ(f.State().CompanyIdNo, 17);
  EXPECT_TRUE(f.FeatureSwitches[19]);
  // "debug.txt" in the program folder: the four paths.
  ASSERT_EQ(notices_.size(), 4u);
  EXPECT_EQ(notices_[0].rfind("Path :: ", 0), 0u);
  EXPECT_EQ(notices_[2], "AppDataPath :: " + f.UserDataPath.string());
  // The user folder is named after the program folder and takes only the
  // module's files.
  EXPECT_EQ(f.UserDataPath, userRoot_ / "Fitting" / "Data17");
  EXPECT_TRUE(fs::exists(f.UserDataPath / "lang.ini"));
  EXPECT_FALSE(fs::exists(f.UserDataPath / "newclient_.cds"));
}

TEST_F(MainFormTest, ProgrammerSettingsOfTheUserHive) {
  folderValue_ = program_.string();
  com::reg::WriteDword(HKEY_CURRENT_USER, u"SOFTWARE\\QUORIX\\Quorix_programmer\\", u"programmer", 2);
  com::reg::WriteDword(HKEY_CURRENT_USER, u"SOFTWARE\\QUORIX\\Quorix_programmer\\", u"programall", 1);
  TMainFrm& f = Create();
  EXPECT_EQ(f.State().ProgrammerKind, 2);
  EXPECT_TRUE(f.State().ProgramAllMemories);
  EXPECT_TRUE(notices_.empty());
}

// The host's folder holds tables and the module's files, as if the module
// had been installed there: without the program folder none of them is read,
// and every file step refuses with its own error.
TEST_F(MainFormTest, WithoutTheProgramFolderNothingIsReadFromOrWrittenIntoTheHostsFolder) {
  // An empty folder name would make the table names relative, and those resolve against the
  // current directory. That is why the host's folder is made current below and filled with files
  // such a lookup would find.
  folderValue_.clear();
  const fs::path hostFolder = fs::path(dir_.path().toStdString()) / "host";
  const fs::path data = fs::path(QEL_BUILD_DIR) / "bin" / "DataC17";
  fs::create_directories(hostFolder / "Data17");
  for (const char* t : {"errorhin_.cds", "label_.cds", "lang_.cds"}) fs::copy_file(data / t, hostFolder / t);
  std::ofstream(hostFolder / "Data17" / "n2e.dat") << "x";
  const auto entries = [&] {
    std::vector<fs::path> e;
    for (const auto& x : fs::recursive_directory_iterator(hostFolder)) e.push_back(x.path());
    std::sort(e.begin(), e.end());
    return e;
  };
  const auto before = entries();
  const fs::path cwd = fs::current_path();
  fs::current_path(hostFolder);
  // The current directory belongs to the whole process. The destructor puts it back even when a
  // failed assertion leaves the test early, and before the temporary folder is removed.
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{cwd};

  std::string error;
  try {
    Create();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The start stops at the table errorhin_ with an error about the unknown folder, although a file
  // of that name lies in the current directory.
  EXPECT_EQ(error, "Table errorhin_: the data folder is not known");
  EXPECT_EQ(notices_, std::vector<std::string>{kPathNull});

  // The user folder and the copy of an empty name.
  notices_.clear();
  fitting::store::FolderRoots roots = Env().roots({});
  roots.userAppData = hostFolder;
  roots.plainMessage = [this](const std::string& t) { notices_.push_back(t); };
  bool failed = false;
  EXPECT_EQ(fitting::store::MakeAppDataFolder(roots, "", false, &failed), fs::path());
  EXPECT_TRUE(failed);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("program folder is not known"), std::string::npos);
  EXPECT_NE(CopyModuleDataFiles(hostFolder / "Data17", {}, hostFolder), "");
  EXPECT_NE(CopyModuleDataFiles({}, {}, {}), "");
  EXPECT_EQ(fs::current_path(), hostFolder);
  EXPECT_EQ(entries(), before);
}

TEST_F(MainFormTest, WithoutAnAudiogramSavingIsOffAndClosingAsksNothing) {
  folderValue_ = program_.string();
  host_.clients.push_back({"Ada", "Lovelace", 46000, {{46000, {}}}});
  host_.currentClient = 0;
  host_.currentSession = 0;
  ConnectHost();
  MainForms forms([this] { return Env(); });
  forms.LoadNoahSession(true);
  EXPECT_TRUE(forms.NoAudiogram());
  auto main = forms.CreateMainForm(nullptr);
  auto& f = *forms.Last();
  EXPECT_FALSE(f.lbl_saveClose->isEnabled());
  EXPECT_FALSE(f.mnu_save->isEnabled());
  EXPECT_EQ(f.ClientDisplayName, "Lovelace, Ada");
  // 1 lets the host close. The empty texts below show that no box was needed for it, unlike the
  // question that comes once an audiogram is loaded.
  EXPECT_EQ(main->CloseQuestion(), 1);
  bool canClose = false;
  f.FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(prompter_.texts.isEmpty());
}

TEST_F(MainFormTest, UpdatedActionsTellOnceAndReloadEachTime) {
  folderValue_ = program_.string();
  ClientWithAudiogram();
  ConnectHost();
  TMainFrm& f = Create();
  f.Exchange().LoadNoahSession(true);
  // The host form raises the counter for each event of a burst.
  for (int i = 1; i <= 2; ++i) {
    // The counter goes from 1 to 2 without being set back, so the second event belongs to the same
    // burst: it must reload, but without another message.
    f.EventCounter() = i;
    // Each reload reads the audiogram again: a changed level shows it.
    host_.actions[host_.clients[0].sessions[0].actions[0]].publicData = [&] {
      const auto b = records::testing::CurveBuilder().Curve(0, 2, {{1000, 100 * (i + 4)}}).Bytes();
      return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    }();
    f.HandleNoahEvent(2);
    // Index 4 is 1000 Hz. In the first round the record holds 100 * 5 = 500 and the image 50, in
    // the second 600 and 60, so a skipped reload would leave the old number.
    EXPECT_EQ(f.State().SessionImage.Audiogram[0][0][4], 10 * (i + 4));
  }
  EXPECT_EQ(prompter_.texts, QStringList{Text(kActionUpdatedMessage)});
}

TEST_F(MainFormTest, SaveAfterARemovedActionIsRefusedAndKeepsTheChange) {
  folderValue_ = program_.string();
  ClientWithAudiogram();
  AddAction(7, 46000.2);  // an unrelated action
  ConnectHost();
  TMainFrm& f = Create();
  f.Exchange().LoadNoahSession(true);
  f.State().SessionImage.DeviceCodes[0] = {12, 3, 51, 2};
  f.SetModified(true);
  f.EventCounter() = 1;
  // Losing an unrelated action is enough for the module to drop its loaded audiogram, although the
  // host still has it. The save below is therefore refused with the no-audiogram text.
  f.HandleNoahEvent(1);  // the unrelated action went
  prompter_.texts.clear();
  f.lbl_saveCloseClick();
  EXPECT_EQ(prompter_.texts, QStringList{Text(kNoAudiogramMessage)});
  EXPECT_TRUE(Session().ModuleModified);
  EXPECT_FALSE(f.ModuleClosing());
  EXPECT_EQ(closeRequests_, 0);
  EXPECT_EQ(SessionCodes(), (std::vector<int>{1, 7}));
}

TEST_F(MainFormTest, SaveAndCloseWritesTheFittingThenAsksTheHostToClose) {
  folderValue_ = program_.string();
  ClientWithAudiogram();
  ConnectHost();
  TMainFrm& f = Create();
  f.Exchange().LoadNoahSession(true);
  f.State().SessionImage.DeviceCodes[0] = {12, 3, 51, 2};
  f.SetModified(true);
  f.lbl_saveCloseClick();
  // A left side with a device adds two actions, 129 and 131, behind the audiogram's 1. After both
  // are stored the modified flag falls and the host is asked once to close.
  EXPECT_EQ(SessionCodes(), (std::vector<int>{1, 129, 131}));
  EXPECT_FALSE(Session().ModuleModified);
  EXPECT_TRUE(f.ModuleClosing());
  EXPECT_EQ(closeRequests_, 1);
  // The close question comes even without changes; No closes without saving.
  prompter_.answers = {fitting::ui::mrNo};
  // No also gives 1, so the host may close, and the unchanged count of three actions shows that
  // nothing was written again.
  EXPECT_EQ(f.CloseQuestion(), 1);
  EXPECT_EQ(prompter_.texts.size(), 1);
  EXPECT_EQ(SessionCodes().size(), 3u);
}

// The host refuses the second record: the user sees its error, the fitting
// stays changed and the form open, and the next save writes both ears.
TEST_F(MainFormTest, AFailedAddIsShownAndTheNextSaveWritesBothEars) {
  folderValue_ = program_.string();
  ClientWithAudiogram();
  ConnectHost();
  TMainFrm& f = Create();
  f.Exchange().LoadNoahSession(true);
  f.State().SessionImage.DeviceCodes[0] = {12, 3, 51, 2};
  f.State().SessionImage.DeviceCodes[1] = {14, 3, 51, 2};
  f.SetModified(true);
  // The host takes one add and refuses the next, so 129 is stored and 131 is not. The save stops
  // there: no record of the right ear and no close request follow.
  host_.addsBeforeFailure = 1;
  f.lbl_saveClose->click();
  ASSERT_EQ(prompter_.texts.size(), 1);
  EXPECT_TRUE(prompter_.texts[0].contains("cannot take another action")) << prompter_.texts[0].toStdString();
  EXPECT_TRUE(Session().ModuleModified);
  EXPECT_FALSE(f.ModuleClosing());
  EXPECT_EQ(closeRequests_, 0);
  EXPECT_EQ(SessionCodes(), (std::vector<int>{1, 129}));

  prompter_.texts.clear();
  f.mnu_save->trigger();
  EXPECT_TRUE(prompter_.texts.isEmpty()) << prompter_.texts.join('|').toStdString();
  EXPECT_FALSE(Session().ModuleModified);
  // 129 from the first try is not added a second time. The save goes on with 131 and then writes
  // 130 and 132 for the right ear, so the order shows where it resumed.
  EXPECT_EQ(SessionCodes(), (std::vector<int>{1, 129, 131, 130, 132}));
}

TEST_F(MainFormTest, JournalAndPrintCommands) {
  folderValue_ = program_.string();
  ClientWithAudiogram();
  ConnectHost();
  TMainFrm& f = Create();
  f.btn_journalClick();
  EXPECT_EQ(host_.requests, QStringList{"open 0-0"});
  host_.withJournal = false;
  f.btn_journalClick();
  EXPECT_EQ(prompter_.texts.back(), kJournalMissing);

  f.btn_printClick();
  EXPECT_EQ(prompter_.texts.back(), Text(kNothingToPrint));
  EXPECT_FALSE(f.Printing().PreviewOpen());
  f.State().WorkParams[1][0][3] = 5;  // a memory in use, on the codes it was read with
  f.btn_printClick();
  ASSERT_TRUE(f.Printing().PreviewOpen()) << prompter_.texts.join('|').toStdString();
  f.Printing().Preview()->close();
}

TEST_F(MainFormTest, ScreensFollowTheDeviceStatusChoice) {
  folderValue_ = program_.string();
  TMainFrm& f = Create();
  for (int side = 0; side < 2; ++side) {
    f.State().SessionImage.Audiogram[side][0] = {20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70};
    f.State().SessionImage.Audiogram[side][1].fill(records::kNoLevel);
    f.State().WorkAudiogram[side][0] = f.State().SessionImage.Audiogram[side][0];
  }
  int reads = 0, choice = 1;
  // Replaces the device read and its status window: 1 leads to counselling, 3 to the fitting
  // screen. The lambda holds choice by reference, so assigning it later steers the next read.
  f.ReadDevices = [&] {
    ++reads;
    return choice;
  };
  int fittingScreens = 0;
  // A QPointer turns null when its widget is deleted, so testing it further down proves that the
  // form still keeps the screen alive.
  QPointer<fitting::screens::FittingScreenStandIn> screen;
  f.MakeFittingScreen = [&](QWidget* parent) {
    ++fittingScreens;
    screen = new fitting::screens::FittingScreenStandIn(parent);
    return screen.data();
  };
  // The status window chose counselling: the shared counselling screen,
  // owned by the form, with the side buttons.
  f.ShowFittingScreen();
  EXPECT_EQ(reads, 1);
  ASSERT_NE(f.Counselling(), nullptr);
  EXPECT_EQ(f.Counselling()->parent(), &f);
  EXPECT_EQ(f.Screen(), 1);
  EXPECT_FALSE(f.pnl_lr->isHidden());
  EXPECT_EQ(f.pnl_top->height(), 115);
  EXPECT_EQ(fittingScreens, 0);
  f.btn_RClick();
  EXPECT_EQ(f.State().CurrentSide, 1);
  std::filesystem::create_directories(SCREENSHOT_DIR);
  f.grab().save(QStringLiteral(SCREENSHOT_DIR "/noah-module-counselling.png"));
  // The fitting command reads again and replaces it with the fitting screen.
  choice = 3;
  f.lbl_fitting->click();
  EXPECT_EQ(reads, 2);
  // The two screens exclude each other: counselling is gone, the side buttons hide and the top
  // area grows from 115 to 374 pixels.
  EXPECT_EQ(f.Counselling(), nullptr);
  EXPECT_EQ(fittingScreens, 1);
  EXPECT_EQ(f.Screen(), 3);
  EXPECT_TRUE(f.pnl_lr->isHidden());
  EXPECT_EQ(f.pnl_top->height(), 374);
  EXPECT_FALSE(f.pnl_sidebar->isHidden());
  // The fitting screen opens on the first page; the side bar marks the page.
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->shows, 1);
  EXPECT_EQ(screen->shownPage, 0);
  EXPECT_TRUE(f.btn_InitialFit->isChecked());
  f.btn_filters->click();
  EXPECT_EQ(screen->shownPage, 3);
  EXPECT_TRUE(f.btn_filters->isChecked());
  EXPECT_FALSE(f.btn_InitialFit->isChecked());
  // The memories manager takes the side with a product when none is chosen.
  std::vector<int> managed;
  f.ManageMemories = [&](int side) { managed.push_back(side); };
  // Side 3 means that no side is chosen. Only side 1 has a product form code here, 51 against 0,
  // so the manager must open for side 1.
  f.State().CurrentSide = 3;
  f.State().ProductFormCode = {0, 51};
  f.btn_ManageMems->click();
  EXPECT_EQ(managed, std::vector<int>{1});
}

// The counselling chart draws the host's codes through the series' own
// symbols: air points by their pointer, bone points by strokes and bracket.
TEST_F(MainFormTest, CounsellingChartDrawsTheHostsMarkers) {
  folderValue_ = program_.string();
  TMainFrm& f = Create();
  f.ReadDevices = [] { return 1; };
  f.ShowFittingScreen();
  auto* counsel = dynamic_cast<fitting::clients::TCounselingFrm*>(f.Counselling());
  ASSERT_NE(counsel, nullptr);
  // The installed chart, emptied, with one point in the series under test.
  charts::Chart chart = counsel->AudRightChart->chart();
  chart.areas.clear();
  chart.bands.clear();
  chart.plotPicture = QImage();
  for (auto& s : chart.series) s.points.clear();
  auto series = [&](const char* name) -> charts::Series& {
    for (auto& s : chart.series)
      if (s.name == name) return s;
    ADD_FAILURE() << name;
    return chart.series[0];
  };
  const QRectF rect(0, 0, 300, 200);
  auto render = [&](const std::function<void(QPainter&)>& extra = {}) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    chart.paint(p, rect);
    if (extra) extra(p);
    return image;
  };
  ModuleSessionFields& codes = Session().Globals.Session;
  const QImage empty = render();

  // Right bone code 50: only the plain bracket, 4 px either way.
  charts::Series& bone = series("LS_BCLR");
  bone.color = Qt::blue;
  bone.points = {{2.0, 40}};
  codes.BoneMarkerCodes[1].fill(records::kNoMarker);
  const QImage bracket = render();
  bone.points.clear();
  const QPointF at = chart.toPixel({2.0, 40}, rect);
  const QImage drawn = render([&](QPainter& p) {
    p.setPen(QPen(Qt::blue, 2));
    // With the point at (100, 80) the line runs (102, 84), (98, 80), (102, 76): a bracket with its
    // tip to the left.
    p.drawPolyline(QPolygonF{at + QPointF(2, 4), at + QPointF(-2, 0), at + QPointF(2, -4)});
  });
  EXPECT_EQ(bracket, drawn);
  bone.points = {{2.0, 40}};
  codes.BoneMarkerCodes[1].fill(1);
  EXPECT_NE(render(), bracket) << "a masked bone point has strokes of its own";
  bone.points.clear();

  // Left air code 2: no pointer on counselling (its strokes are the top
  // panel's); code 0 has one.
  charts::Series& air = series("LS_HTLL");
  air.points = {{2.0, 40}};
  codes.AirMarkerCodes[0].fill(2);
  // The series has a single point and so no line, which leaves the symbol as the only thing that
  // could differ from the empty chart.
  EXPECT_EQ(render(), empty);
  codes.AirMarkerCodes[0].fill(0);
  EXPECT_NE(render(), empty);
}

// Inside the host the wait window centres on the host form; on its own the
// form keeps the program's place at its top edge.
TEST_F(MainFormTest, WaitWindowCentresOnTheHostForm) {
  folderValue_ = program_.string();
  auto host = std::make_unique<TNoahMainFrm>(nullptr, &pauser_);
  host->resize(1200, 800);
  host->HostWindowLeft = 120;
  host->HostWindowTop = 40;
  form_ = std::make_unique<TMainFrm>(Env(), host->pnl_main);
  form_->FormCreate();
  auto* waiter = dynamic_cast<fitting::screens::WaitIndicator*>(form_->DeviceSinks().waiter);
  ASSERT_NE(waiter, nullptr);
  waiter->ShowWaitIndicator();
  ASSERT_NE(waiter->Window(), nullptr);
  const QSize size = waiter->Window()->size();
  // For a wait window of 200 x 100 this gives x = 120 + (1200 - 200) / 2 = 620 and y = 40 + (800 -
  // 100) / 2 = 390.
  EXPECT_EQ(waiter->Window()->pos(), QPoint(120 + (1200 - size.width()) / 2, 40 + (800 - size.height()) / 2));
  waiter->HideWaitIndicator();
  // The form is a child of the host's panel. Deleting the host first would delete the form with it
  // and leave form_ holding a pointer it would delete again.
  form_.reset();
  host.reset();

  TMainFrm& alone = Create();
  alone.move(10, 20);
  alone.pnl_sidebar->hide();
  auto* own = dynamic_cast<fitting::screens::WaitIndicator*>(alone.DeviceSinks().waiter);
  own->ShowWaitIndicator();
  ASSERT_NE(own->Window(), nullptr);
  const QPoint origin = alone.mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(own->Window()->pos(), QPoint(origin.x() + (alone.width() - own->Window()->width()) / 2, origin.y()));
  own->HideWaitIndicator();
}

TEST_F(MainFormTest, SideFormsTakeTheRightSkinOnlyForSideOne) {
  folderValue_ = program_.string();
  TMainFrm& f = Create();
  struct Case {
    int side;
    const char* skin;
  } const cases[] = {{1, "right"}, {0, "left"}, {3, "left"}, {255, "left"}};
  for (const Case& c : cases) {
    QWidget form;
    auto* button = new QPushButton(&form);
    f.ApplySideSkin(&form, c.side);
    EXPECT_EQ(button->property("skinSide").toString(), c.skin) << c.side;
  }
  EXPECT_EQ(f.Skins.right.tint, (fitting::screens::skins::Tint{155, 0}));
  // The start's hues: only a skin named "Zest" turns them.
  f.ApplySkinHues();
  EXPECT_EQ(f.State().CurrentSide, 3);
  EXPECT_EQ(f.Skins.right.tint.hue, 155);
  f.Skins.global.skinName = "Zest (internal)";
  f.ApplySkinHues();
  EXPECT_EQ(f.Skins.global.tint, (fitting::screens::skins::Tint{160, 60}));
  EXPECT_EQ(f.Skins.left.tint, (fitting::screens::skins::Tint{160, 60}));
  // The right side keeps its own 155 on top of the global hue: 160 + 155 = 315, with the same
  // second value of 60. The left side takes the global tint unchanged.
  EXPECT_EQ(f.Skins.right.tint, (fitting::screens::skins::Tint{315, 60}));
}

TEST_F(MainFormTest, ProgramsOfTheHelpMenu) {
  folderValue_ = program_.string();
  TMainFrm& f = Create();
  // scopeview only when it is installed.
  f.mnu_scopeview->trigger();
  EXPECT_TRUE(started_.empty());
  std::ofstream(program_ / "scopeview") << "x";
  f.mnu_scopeview->trigger();
  EXPECT_EQ(started_, std::vector<fs::path>{program_ / "scopeview"});
  // Remote support: only the installation's code starts it; a wrong entry
  // is not echoed.
  started_.clear();
  const std::string name = f.Texts().GetLabelText(2226);
  ASSERT_FALSE(name.empty());
  std::ofstream(program_ / name) << "x";
  accessAnswer_ = "guess";
  f.mnu_tv->trigger();
  EXPECT_TRUE(prompter_.texts.isEmpty()) << "no code installed: nothing is asked";
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"RemoteSupportCode", u"s3cret"),
            ERROR_SUCCESS);
  f.mnu_tv->trigger();
  ASSERT_EQ(prompter_.texts.size(), 1);
  EXPECT_FALSE(prompter_.texts[0].contains("guess"));
  EXPECT_TRUE(started_.empty());
  accessAnswer_ = "s3cret";
  f.mnu_tv->trigger();
  EXPECT_EQ(started_, std::vector<fs::path>{program_ / name});
}

// The program's fitting screen inside the module's form, on scripted HX910
// products as if both sides had been read.
// The read runs on the device worker; what it shows runs on the GUI thread,
// which meanwhile handles those calls.
TEST_F(MainFormTest, DeviceReadRunsOnTheWorkerAndShowsOnTheGuiThread) {
  folderValue_ = program_.string();
  TMainFrm& f = Create();
  // Notes the thread of each call, as the clock below does. The clock is asked during the read and
  // so tells where the read runs; the waiter tells where its display calls arrive.
  struct Waiter final : fitting::ui::IWaiter {
    std::vector<std::thread::id> threads;
    void ShowWaitIndicator() override { threads.push_back(std::this_thread::get_id()); }
    void HideWaitIndicator() override { threads.push_back(std::this_thread::get_id()); }
    void BusyCursor(bool) override {}
  } waiter;
  f.DeviceSinks().waiter = &waiter;
  std::vector<std::thread::id> readThreads;
  f.Link().Host().clock = [&] {
    readThreads.push_back(std::this_thread::get_id());
    return 0.0;
  };
  EXPECT_EQ(f.ReadDevices(), 3);
  // With the worker idle, nothing adds to the vectors while they are examined. The checks that
  // they are not empty keep the loops below from passing without a single comparison.
  EXPECT_FALSE(f.Worker().Busy());
  const std::thread::id gui = std::this_thread::get_id();
  ASSERT_FALSE(readThreads.empty());
  for (std::thread::id t : readThreads) EXPECT_NE(t, gui);
  ASSERT_FALSE(waiter.threads.empty());
  for (std::thread::id t : waiter.threads) EXPECT_EQ(t, gui);
  // The waiter is a local object and the form lives on until TearDown, so the form must let go of
  // it here.
  f.DeviceSinks().waiter = nullptr;
}

// Opens the fitting screen with a scripted HX910 product on each side, so tests can work its
// controls and compare the device calls, which are logged as short texts in device_.
class ModuleFittingTest : public MainFormTest {
 protected:
  static constexpr int kHX910Code = 52;
  fitting::screens::TFittingFrm& Open() {
    folderValue_ = program_.string();
    TMainFrm& f = Create();
    fitting::FittingState& st = f.State();
    st.CompanyIdNo = 17;
    for (int side = 0; side < 2; ++side) {
      products_[side] = fitting::panels::testing::MakeHX910Product({.channels = 4, .exts = 40});
      st.SideProducts[side] = products_[side].As<IDispatch>();
      st.SessionImage.DeviceCodes[side] = {3, kHX910Code, kHX910Code};
      // 2 marks a side as sitting on a processor. With 0 a side counts as having no device and
      // gets nothing written, as the undo test shows.
      st.SideState[side] = 2;
      st.ExtParamSlots[side].fill(-1);
      // Four memories per side, so the last index, counted from 0, is the 3 set below.
      st.SessionImage.SideDeviceInfo[side][0] = 4;
      st.LastMemoryIndex[side] = 3;
      st.SessionImage.Audiogram[side][0] = {20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70};
      st.WorkAudiogram[side][0] = st.SessionImage.Audiogram[side][0];
    }
    f.ReadDevices = [] { return 3; };
    // The scripted processors answer from the screen's start on, as read
    // ones would: the screen selects and burns memories while it starts.
    f.MakeFittingScreen = [this, make = f.MakeFittingScreen](QWidget* parent) {
      auto* screen = dynamic_cast<fitting::screens::TFittingFrm*>(make(parent));
      screen->PlainMessage = [this](const std::string& text) { notices_.push_back(text); };
      screen->Device.programMemory = [this](int mode, int side, int memory, bool) {
        device_.push_back((mode == 1 ? "burn " : "ram ") + std::to_string(side) + " " + std::to_string(memory));
      };
      screen->Device.selectMemory = [this](int side, int memory) {
        device_.push_back("select " + std::to_string(side) + " " + std::to_string(memory));
      };
      screen->Device.writeSideToDevice = [this](int side, bool) { device_.push_back("write " + std::to_string(side)); };
      return screen;
    };
    f.show();
    f.ShowFittingScreen();
    auto* screen = dynamic_cast<fitting::screens::TFittingFrm*>(f.FittingScreen());
    EXPECT_NE(screen, nullptr);
    return *screen;
  }
  // The form is destroyed while the session still has the products it works on. Then the session
  // drops its references, which would otherwise last until the next SetUp, and the base class does
  // the rest.
  void TearDown() override {
    form_.reset();
    Session().State.SideProducts = {};
    MainFormTest::TearDown();
  }
  std::array<com::ComPtr<fitting::testing::ScriptedProduct>, 2> products_;
  std::vector<std::string> device_;
};

TEST_F(ModuleFittingTest, SidePanelsSitBesideTheSideBarAndTakeTheModulesRoles) {
  fitting::screens::TFittingFrm& screen = Open();
  TMainFrm& f = *form_;
  // Sides on processors stay on them through the screen's start.
  EXPECT_EQ(f.State().SideState, (std::array<int32_t, 2>{2, 2})) << prompter_.texts.join('|').toStdString();
  EXPECT_TRUE(prompter_.texts.isEmpty()) << prompter_.texts.join('|').toStdString();
  EXPECT_NE(std::find(device_.begin(), device_.end(), "select 0 0"), device_.end());
  ASSERT_NE(screen.TopBins[0], nullptr);
  ASSERT_NE(screen.TopBins[1], nullptr);
  // The right ear on the left, at the side bar's edge, under the toolbar.
  const QPoint right = screen.TopBins[1]->mapTo(&f, QPoint(0, 0));
  const QPoint left = screen.TopBins[0]->mapTo(&f, QPoint(0, 0));
  EXPECT_EQ(right.x(), kSideBarWidth);
  EXPECT_EQ(right.y(), f.tb_menu->height());
  EXPECT_GE(left.x(), right.x() + screen.TopBins[1]->width());
  // The HX910 panels start 20 px below their top panels, also after the
  // screen lays them out again.
  for (int side : {0, 1}) {
    ASSERT_NE(screen.ChipWidgets[side], nullptr);
    ASSERT_NE(f.State().HX910Panels[side], nullptr);
    const QPoint panel = screen.ChipWidgets[side]->mapTo(&f, QPoint(0, 0));
    const QPoint top = screen.TopBins[side]->mapTo(&f, QPoint(0, 0));
    EXPECT_EQ(panel, top + QPoint(0, screen.TopBins[side]->height() + kHX910PanelDrop)) << side;
  }
  screen.CreateSidePanels(1);
  // The call makes the right side's forms anew, so the widgets are taken from the screen again;
  // only the point in right is reused from before.
  EXPECT_EQ(screen.ChipWidgets[1]->mapTo(&f, QPoint(0, 0)).y(),
            right.y() + screen.TopBins[1]->height() + kHX910PanelDrop);
  // The side forms take the module's skin managers; a change marks the module.
  EXPECT_EQ(screen.TopBins[1]->findChild<QAbstractButton*>()->property("skinSide").toString(), "right");
  EXPECT_EQ(screen.TopBins[0]->findChild<QAbstractButton*>()->property("skinSide").toString(), "left");
  Session().ModuleModified = false;
  screen.SetModified(true);
  EXPECT_TRUE(Session().ModuleModified);
}

// The module's fit checks no rule and asks nothing; the fitted values go
// into the session, and nothing is written to the processor.
// At the host's 1024 x 738 every caption of the module's screens reads whole,
// and no chart's scale numbers run together or hide under a control.
TEST_F(ModuleFittingTest, EveryCaptionFitsAtTheDesignSize) {
  fitting::screens::TFittingFrm& screen = Open();
  TMainFrm& f = *form_;
  f.resize(1024, 738);
  QApplication::processEvents();
  fitting::ui::testing::LayoutCheck check;
  check.chartOf = [](QWidget* w) -> const charts::Chart* {
    if (auto* c = dynamic_cast<fitting::screens::TopChart*>(w)) return &c->chart();
    if (auto* c = dynamic_cast<charts::ChartWidget*>(w)) return &c->chart();
    return nullptr;
  };
  for (auto* tabs : screen.findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i) {
      // Each tab is brought to the front and its events are handled before the check, because a
      // page that is not shown may not have its final layout yet.
      tabs->setCurrentIndex(i);
      QApplication::processEvents();
      check.Check(&f);
    }
  f.ShowCounselling();
  QApplication::processEvents();
  ASSERT_NE(f.Counselling(), nullptr);
  check.Check(&f);
  std::string all;
  for (const auto& fault : check.faults) all += fault + "\n";
  EXPECT_TRUE(check.faults.empty()) << all;
}

TEST_F(ModuleFittingTest, FitsGoIntoTheSessionWithoutRuleChecksOrDeviceWrites) {
  fitting::screens::TFittingFrm& screen = Open();
  TMainFrm& f = *form_;
  fitting::FittingState& st = f.State();
  fitting::screens::TFTopBin& top = *screen.TopBins[0];
  std::vector<int> messages;
  // Replaces the screen's question with a recorder that says Yes, so a rule check would not stop
  // the fit but would leave its id in messages.
  screen.Message = [&](int id, int, int) {
    messages.push_back(id);
    return fitting::ui::mrYes;
  };
  // The rules the program refuses without the side's feature or input.
  st.SideHasFeature4[0] = false;
  st.DAIAvailable[0] = false;
  struct Case {
    const char* name;
    int rule;
    std::function<void()> run;
  } const cases[] = {
      {"autofit button, rule 4", 4, [&] { top.btn_autofitClick(); }},
      {"rule list, rule 7", 7, [&] { top.lu_autofittoCloseUp(); }},
      {"wizard's fit", 4, [&] { screen.FitToTargets(true); }},
  };
  for (const Case& c : cases) {
    top.lu_autofitto->clear();
    top.lu_autofitto->addItem("rule", c.rule);
    top.lu_autofitto->setCurrentIndex(0);
    st.CurrentSide = 0;
    // -99 is a mark that the fit must overwrite. Together with the lowered indicator and modified
    // flag it makes each case prove its own effect and not that of the case before.
    st.WorkParams[0][0].fill(-99);
    screen.BurnIndicator[0] = 0;
    Session().ModuleModified = false;
    messages.clear();
    device_.clear();
    c.run();
    EXPECT_TRUE(messages.empty()) << c.name;
    EXPECT_TRUE(prompter_.texts.isEmpty()) << c.name << ": " << prompter_.texts.join('|').toStdString();
    // GoogleTest evaluates the streamed part only when the check fails, which means that device_
    // has an entry, so front() is not called on an empty vector.
    EXPECT_TRUE(device_.empty()) << c.name << ": " << device_.front();
    EXPECT_NE(st.WorkParams[0][0][0], -99) << c.name << ": the session holds the product's values";
    EXPECT_EQ(screen.BurnIndicator[0], 1) << c.name;
    EXPECT_TRUE(Session().ModuleModified) << c.name;
  }
}

// A removed action clears the audiogram; the charts of both screens follow.
TEST_F(ModuleFittingTest, HostEventsRedrawTheAudiogramCharts) {
  fitting::screens::TFittingFrm& screen = Open();
  TMainFrm& f = *form_;
  auto points = [](const charts::Chart& chart, const char* name) {
    for (const auto& s : chart.series)
      if (s.name == name) return s.points.size();
    // A missing series is reported as a failure; the 0 alone would look like a chart that was
    // rightly cleared.
    ADD_FAILURE() << name;
    return size_t{0};
  };
  // Kept as a copy because the event below clears the original; the second half puts it back so
  // that the counselling chart has points to lose.
  const auto audiogram = f.State().SessionImage.Audiogram;
  // The charts must have points before the event, otherwise a count of 0 afterwards would prove
  // nothing.
  ASSERT_GT(points(screen.TopBins[0]->audiochart->chart(), "LS_HTLL"), 0u);
  ASSERT_GT(points(screen.TopBins[1]->audiochart->chart(), "LS_HTLR"), 0u);
  f.HandleNoahEvent(1);
  EXPECT_EQ(points(screen.TopBins[0]->audiochart->chart(), "LS_HTLL"), 0u);
  EXPECT_EQ(points(screen.TopBins[1]->audiochart->chart(), "LS_HTLR"), 0u);

  f.State().SessionImage.Audiogram = audiogram;
  f.ReadDevices = [] { return 1; };
  f.ShowFittingScreen();
  auto* counsel = dynamic_cast<fitting::clients::TCounselingFrm*>(f.Counselling());
  ASSERT_NE(counsel, nullptr);
  ASSERT_GT(points(counsel->AudRightChart->chart(), "LS_HTLL"), 0u);
  f.HandleNoahEvent(1);
  EXPECT_EQ(points(counsel->AudRightChart->chart(), "LS_HTLL"), 0u);
}

TEST_F(ModuleFittingTest, UndoWritesTheCurrentMemoryToTheProcessor) {
  Open();
  TMainFrm& f = *form_;
  f.State().CurrentSide = 0;
  f.State().CurrentMemory[0] = 1;
  // Opening the screen has already logged device calls; they are dropped so that only those of the
  // undo remain.
  device_.clear();
  ASSERT_NE(f.Undo, nullptr);
  EXPECT_EQ(f.State().ProductFormCode[0], kHX910Code);
  f.UndoRedo();
  EXPECT_EQ(device_, std::vector<std::string>{"ram 0 1"});
  // A side without a device gets nothing written.
  f.State().SideState[0] = 0;
  device_.clear();
  f.UndoRedo();
  EXPECT_TRUE(device_.empty());
}

TEST_F(ModuleFittingTest, MemoriesManagerRefillsTheSidesItAppliedTo) {
  fitting::screens::TFittingFrm& screen = Open();
  TMainFrm& f = *form_;
  // A panel reload shows the product's values again over a scribbled slider.
  std::array<QScrollBar*, 2> bars{};
  for (int side : {0, 1}) {
    auto* panel = dynamic_cast<fitting::panels::THX910Bin*>(screen.ChipWidgets[side]);
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->ScrollBars.empty());
    bars[side] = panel->ScrollBars.begin()->second;
    ASSERT_LT(bars[side]->minimum(), bars[side]->maximum());
  }
  // Moves the slider to one of its ends, always away from the shown value, with signals blocked so
  // that no handler of the slider passes the change on. A reload then puts the product's value
  // back.
  auto scribble = [&](QScrollBar* bar) {
    const QSignalBlocker quiet(bar);
    bar->setValue(bar->value() == bar->minimum() ? bar->maximum() : bar->minimum());
    return bar->value();
  };
  // countAfter is the memory count the manager leaves behind, against the 4 set before each case.
  // For the active set, 4 to 4 refills only the left list, while 4 to 3 also reloads the panels of
  // both sides.
  struct Case {
    const char* name;
    fitting::screens::MemoriesOutcome outcome;
    int countAfter;
    bool leftRefilled, rightRefilled, reloaded;
  } const cases[] = {
      {"cancel", {true, false, false, 1}, 4, false, false, false},
      {"other", {false, true, false, 1}, 4, false, true, true},
      {"both", {false, false, true, 1}, 4, true, true, true},
      {"active set, same count", {false, false, false, 0}, 4, true, false, false},
      {"active set, new count", {false, false, false, 0}, 3, true, false, true},
  };
  for (const Case& c : cases) {
    f.State().SessionImage.SideDeviceInfo[0][0] = 4;
    int shownFor = -1;
    screen.Memories = [&](int side) {
      shownFor = side;
      f.State().SessionImage.SideDeviceInfo[side][0] = c.countAfter;
      return c.outcome;
    };
    for (auto* top : screen.TopBins) top->ListFilled = false;
    const std::array<int, 2> scribbled{scribble(bars[0]), scribble(bars[1])};
    f.State().CurrentSide = 3;
    f.btn_ManageMems->click();
    EXPECT_EQ(shownFor, 0) << c.name;
    EXPECT_EQ(screen.TopBins[0]->ListFilled, c.leftRefilled) << c.name;
    EXPECT_EQ(screen.TopBins[1]->ListFilled, c.rightRefilled) << c.name;
    // A slider still at its scribbled value means that its panel was left alone; a reload has to
    // show on both sides.
    for (int side : {0, 1}) EXPECT_EQ(bars[side]->value() != scribbled[side], c.reloaded) << c.name << " " << side;
  }
}

TEST_F(ModuleFittingTest, TopPanelsDrawTheHostsMarkersAndClicksChooseTheSide) {
  fitting::screens::TFittingFrm& screen = Open();
  TMainFrm& f = *form_;
  // A click on the right panel's serial box makes the right side current.
  f.State().CurrentSide = 0;
  auto* serial = screen.TopBins[1]->findChild<QFrame*>("pnl_SN");
  ASSERT_NE(serial, nullptr);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers at once and through the event filters, so the side has changed by the time
  // it is checked. The release is what counts; the press comes before it as in a real click.
  QApplication::sendEvent(serial, &press);
  QApplication::sendEvent(serial, &release);
  EXPECT_EQ(f.State().CurrentSide, 1);
  // The left air points follow the host's marker code: code 2 (no response)
  // draws another symbol than the plain one.
  auto* chart = screen.TopBins[0]->audiochart;
  chart->resize(300, 200);
  for (auto& s : chart->chart().series)
    if (s.name == "LS_HTLL") s.points = {{2.0, 40}};
  Session().Globals.Session.AirMarkerCodes[0].fill(0);
  const QImage plain = chart->Render();
  Session().Globals.Session.AirMarkerCodes[0].fill(2);
  const QImage noResponse = chart->Render();
  EXPECT_NE(plain, noResponse);

  // The screen makes the left side's forms anew (as after a read): the new
  // top panel draws the markers too.
  screen.CreateSidePanels(0);
  // The old chart belonged to the replaced panel, so the pointer, the size and the single point
  // are all set up again.
  chart = screen.TopBins[0]->audiochart;
  chart->resize(300, 200);
  for (auto& s : chart->chart().series)
    if (s.name == "LS_HTLL") s.points = {{2.0, 40}};
  const QImage rebuiltNoResponse = chart->Render();
  Session().Globals.Session.AirMarkerCodes[0].fill(0);
  // Only the code has gone back to 0 since the last rendering, so a different image proves that
  // the new panel also reads the codes at paint time.
  EXPECT_NE(chart->Render(), rebuiltNoResponse);
}

}  // namespace
}  // namespace noah::module
