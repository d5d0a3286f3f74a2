/*
 * Runs the main window offscreen against a copied program folder and a temporary registry, and
 * checks its start, closing, menus, skins and side bar. The fixture creates the window and then
 * replaces its hooks for dialogs, device reads and pauses, so that nothing waits for a person or
 * for hardware. Questions are answered from a script and recorded. Tests either call the window's
 * handlers directly or send real clicks and events, then compare window state, files and registry
 * values. Handlers are often called in place of waiting for a timer, so the order of the calls in
 * a test stands for the order of events in the program.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "../../data/clients/tests/client_fixture.h"
#include "client_finder.h"
#include "com/registry.h"
#include "counselling.h"
#include "mainwindow/sidebar/side_panel.h"
#include "patient_info.h"
#include "screens_test_support.h"
#include "startup/settings.h"
#include "temp_registry.h"
#include "ui/message_box.h"
#include "ui/url_opener.h"

namespace fitting::screens {
namespace {

namespace fs = std::filesystem;
using clients::testing::ScriptedPrompter;

// Returns from every pause at once, so the side bar's movements finish without real time passing.
// The count shows how many steps a movement took and lets a test set a limit on it.
struct CountingPauser : ui::IPauser {
  void Pause(int) override { ++pauses; }
  void ProcessMessages() override {}
  int pauses = 0;
};

// Read in binary mode so that comparing two results compares the files byte for byte.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Placed beside the build's own bin folder, not in the temporary one, so the pictures remain after
// the test has removed its folder.
fs::path Screenshots() { return testing::BuildBin().parent_path() / "screenshots"; }

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before any widget is created, so this comes ahead of the
    // window.
    testing::EnsureApp();
    ui::SetMessagePrompter(&answers);
    ui::SetUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    // Create already runs FormCreate, so the hooks below take effect only for what happens later:
    // showing, activation and the commands.
    w = folder.Create();
    w->pauser = &pauser;
    w->ReadDevicesForFitting = [] {};
    // Takes the place of reading the processors at the start. It reads the two fields when it is
    // called, so a test can change them right up to the activation.
    w->ReadDevicesAtStart = [this] {
      w->State.SerialNoL = serialL;
      w->State.SerialNoR = serialR;
    };
    // The splash closes on its timer's tick; every other dialog is recorded.
    w->ExecDialog = [this](QDialog& d) {
      // The name is recorded before the dialog is decided on, so dialogs keeps the order in which
      // they were asked for. Those other than the splash are never run and return 0.
      dialogs.push_back(d.objectName().toStdString());
      if (d.objectName() != "SplashFrm") return 0;
      // The tick is queued before exec because exec blocks; the dialog's own event loop then
      // delivers it and the handler closes the splash.
      QTimer::singleShot(0, w.get(), [this] { w->Timer1Timer(); });
      return d.exec();
    };
  }
  void TearDown() override {
    // The window goes first, while the prompter and the opener it may still use are in place. Both
    // are then cleared, because they refer to members of this fixture that are about to be
    // destroyed.
    w.reset();
    ui::SetUrlOpener(nullptr);
    ui::SetMessagePrompter(nullptr);
  }

  int32_t AddClient(const std::string& last, const std::string& left = "", const std::string& right = "") {
    return testing::AddStoredClient(*w, last, left, right);
  }
  // Takes the user's way: open the list, then press its patient button for the current client. A
  // client must have been added before. A failed ASSERT here leaves only this helper, and the
  // calling test goes on.
  void OpenClient() {
    w->btn_findClick();
    ASSERT_NE(w->ClientList(), nullptr);
    w->ClientList()->btn_patient->click();
    QApplication::processEvents();
    ASSERT_NE(w->ClientInfo(), nullptr);
  }
  // Calls the show and activate handlers itself, in the order in which the program runs them, so a
  // test does not depend on the platform sending an activation event.
  void Activate() {
    w->show();
    w->FormShow();
    w->FormActivate();
    QApplication::processEvents();
  }
  std::string Message(int id) { return w->Texts().GetMessageText(id); }
  // The window in the designed skin and in one other.
  void ShotInTwoSkins(const std::string& name) {
    // The file name takes the first four letters of the skin, so "shell_client_info" gives
    // shell_client_info_Zest.png and shell_client_info_Smok.png.
    fs::create_directories(Screenshots());
    for (const char* skin : {"Zest (internal)", "Smoky"}) {
      w->Skins.SetGlobalSkin(skin);
      QApplication::processEvents();
      w->grab().save(
          QString::fromStdString((Screenshots() / (name + "_" + std::string(skin).substr(0, 4) + ".png")).string()));
    }
  }

  // The hives stand first and the window after the objects it uses, so that the registry is
  // replaced before the window is created and is restored after it is gone.
  com::testing::TempRegistry hives;
  testing::ProgramFolder folder;
  ScriptedPrompter answers;
  CountingPauser pauser;
  std::unique_ptr<TMainFrm> w;
  // What the replaced start read reports for each side; both are empty unless a test sets them,
  // which means no serial numbers were read.
  std::string serialL, serialR;
  std::vector<std::string> dialogs;
  std::vector<QUrl> opened;
};

// --- Showing and the first activation.

TEST_F(ShellTest, FirstStartWithNoClientsShowsEmptyClientInformation) {
  Activate();
  EXPECT_EQ(w->ClientList(), nullptr);
  ASSERT_NE(w->ClientInfo(), nullptr);
  EXPECT_EQ(w->Screens.ScreenState, kClientInfoScreen);
  // The empty session made at the start already counts as changed, so closing straight after the
  // first start asks whether to keep it.
  EXPECT_TRUE(w->State.SessionModified);
  EXPECT_FALSE(w->Screens.NoClientOpenedYet);
  EXPECT_EQ(w->size(), QSize(1024, 738));
  EXPECT_FALSE(w->VersionText.empty());
  // Switch 50 and no account yet: the company contact follows the splash.
  EXPECT_EQ(dialogs, (std::vector<std::string>{"SplashFrm", "Tfrm_company_ct"}));
  EXPECT_TRUE(w->SideBarVisible());
  ASSERT_NE(w->SideBar(), nullptr);
  EXPECT_EQ(w->SideBar()->parentWidget(), w->pnl_sidebar);
  ShotInTwoSkins("shell_client_info");
}

TEST_F(ShellTest, TheProgramsWindowShowsAndActivatesOnItsOwnEvents) {
  auto env = folder.Env();
  // With this set, the window runs its show and activation steps from its own events, so the test
  // calls neither FormShow nor FormActivate.
  env.activateOnShow = true;
  auto program = std::make_unique<TMainFrm>(env);
  program->FormCreate();
  // Set before show, because the events that follow open the splash. This is a second window, and
  // the hooks SetUp placed on the fixture's window do not apply to it.
  program->ExecDialog = [&](QDialog& d) {
    dialogs.push_back(d.objectName().toStdString());
    if (d.objectName() == "SplashFrm") QTimer::singleShot(0, program.get(), [&] { program->Timer1Timer(); });
    return d.objectName() == "SplashFrm" ? d.exec() : 0;
  };
  program->show();
  program->activateWindow();
  // Stops as soon as client information is open and after five rounds at most, so a window that
  // never activates fails the checks below instead of hanging the test.
  for (int i = 0; i < 5 && !program->ClientInfo(); ++i) QApplication::processEvents();
  EXPECT_EQ(program->size(), QSize(1024, 738));
  EXPECT_TRUE(program->FirstActivationDone);
  EXPECT_NE(program->ClientInfo(), nullptr);
  EXPECT_EQ(dialogs.front(), "SplashFrm");
  answers.answers = {ui::mrNo};
  EXPECT_TRUE(program->close());
  EXPECT_EQ(answers.shown, std::vector<std::string>{Message(4)}) << "the empty first session asks to be kept";
}

TEST_F(ShellTest, SplashClosesOnItsTickAndOnADoubleClick) {
  for (const bool doubleClick : {false, true}) {
    SCOPED_TRACE(doubleClick);
    // The splash belongs to the first activation only, so the flag is cleared to make it appear
    // again in the second round.
    w->FirstActivationDone = false;
    bool seen = false;
    w->ExecDialog = [&](QDialog& d) {
      if (d.objectName() != "SplashFrm") return 0;
      // Runs inside the splash's own event loop, the only time at which it is visible. The result
      // is kept in seen and checked once exec has returned.
      QTimer::singleShot(0, &d, [&] {
        // The timer is set to four seconds, but the test does not wait for it: it checks the
        // interval and calls the tick's handler itself.
        seen = d.isVisible() && w->Timer1->isActive() && w->Timer1->interval() == 4000;
        if (!doubleClick) return w->Timer1Timer();
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&d, &click);
      });
      return d.exec();
    };
    w->FormActivate();
    EXPECT_TRUE(seen);
    // Objects given to deleteLater are destroyed only when such events are delivered. Sending them
    // here makes the null check below independent of a later event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->SplashFrm.isNull());
    if (!doubleClick) {
      EXPECT_FALSE(w->Timer1->isActive());
    }
  }
}

TEST_F(ShellTest, SerialNumbersOfTheProcessorsOpenTheirClient) {
  struct Case {
    const char* left;
    const char* right;
    int client;  // 0 first, 1 second, -1 none: the list opens
  };
  // Lookup starts with the left number. For 999 and 333 the left one is unknown, so 333 is
  // searched among the left numbers and finds the second client. The right numbers are searched
  // only when the left processor gives no number, either empty or "0", as with 222 in the second
  // and last cases.
  const Case cases[] = {
      {"111", "", 0},                      // left found
      {"", "222", 0},                      // right only: among the right numbers
      {"999", "333", 1},                   // right looked up among the left numbers
      {"222", "", -1},                     // a stored right number is no left one
      {"999", "888", -1}, {"0", "0", -1},  // blank processors: no serial numbers at all
      {"0", "222", 0},                     // a blank left one is no number to look for
  };
  const int32_t ids[] = {AddClient("Lovelace", "111", "222"), AddClient("Byron", "333", "444")};
  // This client would match a plain search for "0", so the case of two blank processors shows that
  // "0" is not searched for at all.
  AddClient("Blank", "0", "0");  // stored from blank processors
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + "/" + c.right);
    // The lookup works only while no client has been opened, so the flag is set again for each
    // case.
    w->Screens.NoClientOpenedYet = true;
    serialL = c.left;
    serialR = c.right;
    EXPECT_EQ(w->FindClientByDeviceSerials(), c.client >= 0);
    if (c.client >= 0) {
      EXPECT_EQ(w->Screens.CurrentClientId, ids[c.client]);
      // The table has to stand on the found client's record as well, since the screens read their
      // data from the current record.
      EXPECT_EQ(w->dm().Table("newclient_")["clientidno"].AsInteger(), ids[c.client]);
    }
  }
  w->Screens.NoClientOpenedYet = false;
  EXPECT_FALSE(w->FindClientByDeviceSerials()) << "only before the first client";

  // At the first activation: the found client's fitting, else the list.
  w->FeatureSwitches[48] = true;
  // 333 is the second client's left number and leads to the fitting screen; 999 belongs to nobody
  // and leads to the client list.
  for (const char* left : {"333", "999"}) {
    // Both flags have to be set back, as the round before used up the first activation and may
    // have opened a client.
    w->FirstActivationDone = false;
    w->Screens.NoClientOpenedYet = true;
    serialL = left;
    serialR.clear();
    Activate();
    EXPECT_EQ(w->FittingScreen() != nullptr, left == std::string("333"));
    EXPECT_EQ(w->ClientList() != nullptr, left == std::string("999"));
  }
}

TEST_F(ShellTest, BurnAlwaysSettingChecksTheProgrammingItems) {
  struct Case {
    const char* value;
    bool burn;
    bool error;
  };
  for (const Case& c : {Case{"1", true, false}, Case{"0", false, false}, Case{"x", false, true}}) {
    SCOPED_TRACE(c.value);
    answers.shown.clear();
    // Clears all four items first, so a check mark found afterwards was set by this case's
    // FormShow and not by an earlier one.
    for (const char* n : {"mnu_AlwaysBurn", "mnu_Burn2", "mnu_AlwaysWrite", "mnu_Write2"})
      w->Action(n)->setChecked(false);
    ASSERT_EQ(com::reg::WriteString(HKEY_CURRENT_USER, u"Software\\QUORIX\\CommonConfig", u"BURNALWAYS",
                                    QString(c.value).toStdU16String()),
              ERROR_SUCCESS);
    w->FeatureSwitches[84] = true;
    w->FormShow();
    EXPECT_TRUE(w->Action("mnu_BurnWrite")->isVisible());
    EXPECT_EQ(answers.shown.size(), c.error ? 1u : 0u);
    // A value that is no number brings exactly one message. The check marks are not looked at in
    // that case.
    if (c.error) continue;
    EXPECT_EQ(w->Action("mnu_AlwaysBurn")->isChecked(), c.burn);
    EXPECT_EQ(w->Action("mnu_Burn2")->isChecked(), c.burn);
    EXPECT_EQ(w->Action("mnu_AlwaysWrite")->isChecked(), !c.burn);
    EXPECT_EQ(w->Action("mnu_Write2")->isChecked(), !c.burn);
  }
}

TEST_F(ShellTest, ProgramsBesideTheProgramShowTheirItems) {
  fs::path bin = folder.root / "programs";
  fs::create_directories(bin);
  // The fixture's window is destroyed before its replacement is created. The new one has none of
  // the SetUp hooks, so the test stops at FormShow and does not activate it.
  w.reset();
  auto env = folder.Env();
  // Points the search for companion programs at an empty folder, so programs that happen to lie in
  // the build cannot show their items.
  env.binFolder = bin;
  w = std::make_unique<TMainFrm>(env);
  w->FormCreate();
  w->FormShow();
  EXPECT_FALSE(w->Action("mnu_scopeview")->isVisible());
  EXPECT_FALSE(w->Action("mnu_TV")->isVisible());
  std::ofstream(bin / "scopeview") << "x";
  // The second program's file name is taken from label text 2226, so the file has to be created
  // under that text.
  std::ofstream(bin / w->Texts().GetLabelText(2226)) << "x";
  // The folder is looked at on each show: the same window that hid the items a moment ago now
  // shows them.
  w->FormShow();
  EXPECT_TRUE(w->Action("mnu_scopeview")->isVisible());
  EXPECT_TRUE(w->Action("mnu_scopeview2")->isVisible());
  EXPECT_TRUE(w->Action("mnu_TV")->isVisible());
  EXPECT_TRUE(w->Action("mnu_webpage")->isVisible());
  std::vector<fs::path> started;
  // Takes the place of starting a process, so the path can be checked without running the dummy
  // file.
  w->StartProgram = [&](const fs::path& p, const QStringList&) {
    started.push_back(p);
    return true;
  };
  w->Action("mnu_scopeview")->trigger();
  EXPECT_EQ(started, std::vector<fs::path>{bin / "scopeview"});
}

// --- Timers.

TEST_F(ShellTest, TimersStopThemselvesWhenTheyTick) {
  EXPECT_TRUE(w->Timer7->isActive());
  // The flag holds the cursor for one tick and is used up by it: the first tick leaves the timer
  // running and the second stops it.
  w->Timer7KeepCursor = true;
  w->Timer7Timer();
  EXPECT_TRUE(w->Timer7->isActive()) << "the kept cursor waits another tick";
  w->Timer7Timer();
  EXPECT_FALSE(w->Timer7->isActive());
  w->Action("mnu_hints")->setChecked(false);
  w->StartHintTimer();
  w->tmr_HintsTimer();
  EXPECT_FALSE(w->ShowHints);
  EXPECT_FALSE(w->tmr_Hints->isActive());
  // Both are started so that the checks below prove a stop. Their handlers are then called
  // directly, without waiting for the intervals.
  for (QTimer* t : {w->tmr_menupaint, w->TMR_PostWrite}) t->start();
  w->tmr_menupaintTimer();
  w->TMR_PostWriteTimer();
  EXPECT_FALSE(w->tmr_menupaint->isActive());
  EXPECT_FALSE(w->TMR_PostWrite->isActive());
}

// --- Closing.

TEST_F(ShellTest, CancelKeepsTheWindowAndTheNextCloseAsksAgain) {
  AddClient("Lovelace");
  OpenClient();
  w->show();
  w->SetModified(true);
  answers.answers = {ui::mrCancel, ui::mrCancel};
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  // A cancelled close has to take the closing state back. If it stayed set, the window would go on
  // as if it were closing, and the second close could not ask again.
  EXPECT_FALSE(w->Screens.ProgramClosing);
  EXPECT_FALSE(w->close());
  ASSERT_EQ(answers.shown.size(), 2u);
  EXPECT_EQ(answers.shown[1], Message(4));
}

TEST_F(ShellTest, YesSavesTheClientAndAsksToWriteAnUnwrittenProcessor) {
  AddClient("Lovelace");
  OpenClient();
  w->show();
  // The change is posted to the table in memory only; it reaches the disk when the question about
  // saving is answered with yes.
  auto& clients = w->dm().Table("newclient_");
  clients.Edit();
  clients.Set("lastname", "Byron");
  clients.Post();
  w->SetModified(true);
  // A side in state 2 with an unburned change is what brings up the second question, message 2231.
  // Only the left side is set, and the burn of both sides is still called once.
  w->State.SideState[0] = 2;
  w->State.UnburnedChanges[0] = 1;
  int burns = 0;
  w->BurnBothSides = [&] { ++burns; };
  answers.answers = {ui::mrYes, ui::mrYes};
  EXPECT_TRUE(w->close());
  EXPECT_EQ(answers.shown, (std::vector<std::string>{Message(4), Message(2231)}));
  EXPECT_EQ(burns, 1);
  EXPECT_TRUE(w->dm().Table("newclient_").IsEmpty()) << "closing empties the tables in memory";
  // Loads the tables again from disk, so the name found below proves that the file was written,
  // and not just the memory.
  w->dm().LoadClientTables();
  EXPECT_EQ(w->dm().Table("newclient_")["lastname"].AsString(), "Byron");
}

TEST_F(ShellTest, NoLeavesEveryFileAsItWas) {
  AddClient("Lovelace");
  OpenClient();
  w->show();
  auto& clients = w->dm().Table("newclient_");
  clients.Edit();
  clients.Set("lastname", "Byron");
  clients.Post();
  w->SetModified(true);
  // Taken after the edit was posted and before the close, so any difference found later comes from
  // closing.
  std::map<fs::path, std::string> before;
  for (const auto& e : fs::directory_iterator(folder.UserData())) before[e.path()] = Bytes(e.path());
  answers.answers = {ui::mrNo};
  EXPECT_TRUE(w->close());
  for (const auto& [file, bytes] : before) EXPECT_EQ(Bytes(file), bytes) << file;
}

TEST_F(ShellTest, CloseDuringDeviceWorkWaitsForItsEnd) {
  w->show();
  // Without this the close would first ask about the changed session, and this test has no answer
  // scripted.
  w->State.SessionModified = false;
  bool closingSeen = true, ended = false;
  int guiCalls = 0;
  // The job reports to the window five times while the main thread is inside close. The count of 5
  // shows that close keeps serving those calls as it waits.
  ASSERT_TRUE(w->StartDeviceJob([&] {
    // A burn's steps, each reporting to the window; nothing is released meanwhile.
    for (int i = 0; i < 5; ++i) w->Worker().OnGui([&] { ++guiCalls; });
    // Read as the job's last step, after all its reports. Had the close begun to release things
    // early, one of the two flags would already be set here.
    closingSeen = w->Screens.ProgramClosing || w->State.ProgramClosing;
    ended = true;
  }));
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(ended);
  EXPECT_EQ(guiCalls, 5);
  EXPECT_FALSE(closingSeen) << "the close went on only after the work";
  EXPECT_TRUE(w->State.ProgramClosing);
}

// --- Menus.

TEST_F(ShellTest, TargetRulesStayInStepAcrossBothMenus) {
  // Both lists are in rule order: position i in either one is the number stored in
  // DeviceCodes[side][9], so an entry added to one needs its partner at the same place in the
  // other.
  const char* const popup[] = {"mnu_targ0",     "mnu_targ1", "mnu_nal",    "mnu_pogoII",  "mnu_plum",
                               "mnu_rtitarget", "mnu_nl2",   "mnu_dslmio", "mnu_MorlaFit"};
  const char* const main[] = {"mnu_targ0main",     "mnu_targ1main", "mnu_nalmain",    "mnu_pogoIImain",  "mnu_plummain",
                              "mnu_rtitargetmain", "mnu_NL2Main",   "mnu_dslmiomain", "mnu_MorlaFitMain"};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    w->Action(popup[i])->trigger();
    EXPECT_TRUE(w->Action(main[i])->isChecked());
    EXPECT_EQ(w->State.SessionImage.DeviceCodes[0][9], i);
    EXPECT_EQ(w->State.SessionImage.DeviceCodes[1][9], i);
    // The extra item belongs to rule 7, mnu_dslmio, alone and has to vanish again when rule 8 is
    // chosen next.
    EXPECT_EQ(w->Action("mnu_REM")->isVisible(), i == 7);
  }
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    // Starts each round from rule 8, so a main item that does nothing is recognised by the 8 that
    // remains: item 4 gives 4, while item 6 leaves 8.
    w->Action(popup[8])->trigger();
    w->Action(main[i])->trigger();
    // The main menu's last three have no command: the rule stays as it was.
    const int expected = i < 6 ? i : 8;
    EXPECT_TRUE(w->Action(popup[expected])->isChecked());
    EXPECT_EQ(w->State.SessionImage.DeviceCodes[1][9], expected);
  }
}

TEST_F(ShellTest, EveryNalVariantChoosesTheNalRule) {
  for (const char* n : {"mnu_reir", "mnu_rearnal", "mnu_2cc"}) {
    SCOPED_TRACE(n);
    // Goes back to rule 0 first, so the 2 found below was set by this variant and not left over
    // from the one before.
    w->Action("mnu_targ0")->trigger();
    w->Action(n)->trigger();
    EXPECT_TRUE(w->Action(n)->isChecked());
    EXPECT_TRUE(w->Action("mnu_nal")->isChecked());
    EXPECT_TRUE(w->Action("mnu_nalmain")->isChecked());
    EXPECT_EQ(w->State.SessionImage.DeviceCodes[0][9], 2);
    EXPECT_EQ(w->State.SessionImage.DeviceCodes[1][9], 2);
  }
}

TEST_F(ShellTest, ConfirmationOffTakesEffectAtOnce) {
  w->FeatureSwitches[40] = true;
  w->Action("mnu_display_confirmationMain")->setChecked(true);
  w->Action("mnu_display_confirmation")->setChecked(true);
  // Triggering a checked item unchecks it, so this is the step that turns confirmation off. The
  // main menu's item has to follow without being touched.
  w->Action("mnu_display_confirmation")->trigger();
  EXPECT_FALSE(w->Action("mnu_display_confirmationMain")->isChecked());
  EXPECT_FALSE(w->State.FeatureSwitch(40)) << "the Read confirmation reads switch 40";
  EXPECT_FALSE(w->ConfirmChanges());
  // The default passed is true, so a false result can only come from the stored value.
  EXPECT_FALSE(ReadDisplaySwitch("display_confirmation", true));
}

TEST_F(ShellTest, LanguageCommandWritesAndRetranslatesOnlyOnAChange) {
  // Adds three texts for language 2 to the table in memory: the window title, the options menu and
  // the client information heading. They have to differ from the first language for the change to
  // be visible.
  auto& labels = w->dm().Table("label_");
  for (auto [id, text] : {std::pair{1, "VELTARO Anpassung"}, {912, "Optionen"}, {27, "Kundendaten"}}) {
    labels.Insert();
    labels.Set("COMPANYIDNO", 17);
    labels.Set("LANGIDNO", 2);
    labels.Set("Code", id);
    labels.Set("item", std::string(text));
    labels.Post();
  }
  // Slot 1 of the language list becomes row 1 of the dialog, which is the row chosen further down.
  w->Languages.names[1] = "Deutsch";
  w->Languages.codes[1] = 2;
  w->Action("mnu_selectlang")->setEnabled(true);
  Activate();
  const fs::path ini = w->UserDataPath / "lang.ini";
  const std::string before = Bytes(ini);
  // Replaces the dialog hook with one that picks a row and presses the close button without
  // running the dialog, then triggers the menu command as a user would.
  auto choose = [this](int row) {
    w->ExecDialog = [row](QDialog& d) {
      d.findChild<QListWidget*>("lb_")->setCurrentRow(row);
      d.findChild<QPushButton*>("btnclose")->click();
      return 1;
    };
    w->Action("mnu_selectlang")->trigger();
  };
  // Row 0 is the language already in use, so the file must keep its exact bytes and the menu its
  // text.
  choose(0);
  EXPECT_EQ(Bytes(ini), before);
  EXPECT_EQ(w->Action("mnu_options")->text(), "Options");
  choose(1);
  EXPECT_EQ(w->LangIdNo, 2);
  EXPECT_EQ(texts::ReadLangIni(ini, 1).langIdNo, 2);
  EXPECT_EQ(w->Action("mnu_options")->text(), "Optionen");
  EXPECT_TRUE(w->windowTitle().startsWith("VELTARO Anpassung"));
  // The title also carries the name of the open screen, so that part has to be translated along
  // with the program's name.
  EXPECT_TRUE(w->windowTitle().contains("Kundendaten")) << w->windowTitle().toStdString();
}

TEST_F(ShellTest, CommonQuestionsOpenOnlyPlainDocumentsOfTheDataFolder) {
  std::ofstream(w->InstallDataPath / "faq.pdf") << "%PDF";
  std::ofstream(w->InstallDataPath / "tool.sh") << "#!/bin/sh";
  // The execute permission is what sets this file apart from a plain document; it exists in the
  // data folder and still has to be refused.
  fs::permissions(w->InstallDataPath / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
  std::ofstream(folder.root / "x") << "outside";
  auto& items = w->dm().Table("tsitem_");
  const std::pair<int, const char*> rows[] = {{1, ""}, {2, "missing.pdf"}, {3, "../x"}, {4, "tool.sh"}, {5, "faq.pdf"}};
  for (auto [id, name] : rows) {
    items.Insert();
    items.Set("COMPANYIDNO", 17);
    items.Set("LANGIDNO", 1);
    items.Set("TYPEIDNO", 101);
    items.Set("IDNO", id);
    items.Set("Name", std::string(name));
    items.Set("inactiveflag", 0);
    items.Post();
  }
  for (auto [id, name] : rows) {
    SCOPED_TRACE(name);
    answers.shown.clear();
    opened.clear();
    QAction item(QString("Question %1").arg(id));
    // The handler finds its row through the tag, which is 1700 plus the row's number: 1703 stands
    // for row 3.
    item.setProperty("tag", 1700 + id);
    w->CommonQuestionClick(&item);
    if (id == 5) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(fs::path(opened[0].toLocalFile().toStdString()), w->InstallDataPath / "faq.pdf");
      EXPECT_TRUE(answers.shown.empty());
      continue;
    }
    // A path that leaves the folder and an executable file get the same answer as a missing one,
    // so the message does not tell which check refused them. Only an empty name has its own text.
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(answers.shown.size(), 1u);
    if (id == 1)
      EXPECT_EQ(answers.shown[0], "No file specified for menu item Question 1");
    else
      EXPECT_EQ(answers.shown[0], "File " + (w->InstallDataPath / name).string() + " not found!");
  }
}

TEST_F(ShellTest, RemoteSupportStartsOnlyOnTheStoredCode) {
  std::vector<fs::path> started;
  int asked = 0;
  w->StartProgram = [&](const fs::path& p, const QStringList&) {
    started.push_back(p);
    return true;
  };
  QString entry;
  w->AskAccessText = [&](const QString&, const QString&) {
    ++asked;
    return entry;
  };
  // The program's file is put in place first, so a refusal below is due to the code and not to a
  // missing program.
  std::ofstream(w->RemoteSupportProgram()) << "x";
  // With no code stored the command ends before asking. Otherwise an empty entry could be compared
  // with an absent code.
  w->mnu_TVClick();
  EXPECT_EQ(asked, 0) << "no code set: nothing opens";
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"RemoteSupportCode", u"s3cret"),
            ERROR_SUCCESS);
  entry = "guess";
  w->mnu_TVClick();
  // The message is the fixed text 3081, and an exact comparison of the whole list shows that
  // nothing else was displayed.
  EXPECT_EQ(answers.shown, std::vector<std::string>{Message(3081)}) << "the entry is not echoed";
  EXPECT_TRUE(started.empty());
  entry = "s3cret";
  w->mnu_TVClick();
  EXPECT_EQ(started, std::vector<fs::path>{w->RemoteSupportProgram()});
}

// --- Skins.

TEST_F(ShellTest, SkinChooserListsTheBuiltInsThenTheFolder) {
  w->FeatureSwitches[38] = true;
  // Here "skins" is a plain file where a folder is expected. The list has to come up with the
  // built-in skins and not fail on it.
  std::ofstream(w->ExePath / "skins") << "";
  w->FormActivate();
  EXPECT_FALSE(w->lu_skins->isHidden());
  QStringList listed;
  for (int i = 0; i < w->lu_skins->count(); ++i) listed << w->lu_skins->itemText(i);
  EXPECT_EQ(listed, skins::Skins::BuiltInSkins());
  EXPECT_EQ(w->Skins.global.skinName, listed.front());

  fs::remove(w->ExePath / "skins");
  fs::create_directories(w->ExePath / "skins");
  std::ofstream(w->ExePath / "skins" / "a.qss") << "QWidget { color: red; }";
  // Fills the list a second time. The count of one more than before shows that the old entries
  // were replaced and not repeated.
  w->FillSkinList();
  ASSERT_EQ(w->lu_skins->count(), listed.size() + 1);
  EXPECT_EQ(w->lu_skins->itemText(listed.size()), "a");
  // Choosing an entry in the list applies it at once: both side managers take the name and the
  // window takes the file's text as its style sheet.
  w->lu_skins->setCurrentText("a");
  EXPECT_EQ(w->Skins.left.skinName, "a");
  EXPECT_EQ(w->Skins.right.skinName, "a");
  EXPECT_EQ(w->styleSheet(), "QWidget { color: red; }");
}

TEST_F(ShellTest, EachSkinTintsItsThreePalettes) {
  struct Case {
    const char* skin;
    skins::Tint global, left, right;
  };
  const Case cases[] = {
      {"Opus", {360, 0}, {0, 0}, {0, 0}},
      {"Smoky", {0, 58}, {0, 58}, {0, 58}},
      {"Zest (internal)", {160, 60}, {160, 60}, {315, 60}},
      {"Graphite (internal)", {0, -80}, {0, 0}, {155, 0}},
  };
  // The untinted button colour of a fresh set of skins is the base that each case's hue is added
  // to.
  const QColor base = skins::Skins().left.palette.color(QPalette::Button);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skin);
    ASSERT_TRUE(w->Skins.SetGlobalSkin(c.skin));
    EXPECT_EQ(w->Skins.global.tint, c.global);
    EXPECT_EQ(w->Skins.left.tint, c.left);
    EXPECT_EQ(w->Skins.right.tint, c.right);
    // Hues go round a circle of 360 degrees, hence the remainder: with a base hue of 100, a tint
    // of 315 gives 415, which is 55.
    for (auto [manager, tint] : {std::pair{&w->Skins.left, c.left}, {&w->Skins.right, c.right}})
      EXPECT_EQ(manager->palette.color(QPalette::Button).hsvHue(), (base.hsvHue() + tint.hue) % 360);
  }
}

TEST_F(ShellTest, SideSkinColoursTheFormsOwnControlsOnly) {
  QWidget form;
  auto* own = new QPushButton(&form);
  auto* frame = new QWidget(&form);
  auto* deeper = new QComboBox(frame);
  auto* nested = new QWidget(&form);
  auto* nestedButton = new QPushButton(nested);
  auto* label = new QLabel(&form);
  w->Skins.SetGlobalSkin("Zest (internal)");
  // The nested form gets its side before the outer one. The later pass over the outer form has to
  // stop at it, while going on through the plain frame to the combo box inside.
  w->ApplySideSkin(nested, 1);
  w->ApplySideSkin(&form, 0);
  EXPECT_EQ(own->property("skinSide").toString(), "left");
  EXPECT_EQ(deeper->property("skinSide").toString(), "left");
  EXPECT_EQ(own->palette().color(QPalette::Button), w->Skins.left.palette.color(QPalette::Button));
  EXPECT_EQ(nestedButton->property("skinSide").toString(), "right");
  EXPECT_EQ(nestedButton->palette().color(QPalette::Button), w->Skins.right.palette.color(QPalette::Button));
  EXPECT_FALSE(label->property("skinSide").isValid());
  // A side other than 0 or 1 selects the global skin, and applying it replaces the mark left by
  // the earlier call.
  w->ApplySideSkin(&form, 7);
  EXPECT_EQ(own->property("skinSide").toString(), "global");
}

// --- The side bar.

class SideBarTest : public ShellTest {
 protected:
  Tfrm_SidePanel2& Bar() { return *w->SideBar(); }
  int Bottom(QWidget* p) { return p->y() + p->height(); }
  // The side bar as client information left it.
  void OnClientInfo() {
    // The screen has to be set before the section is shown, since the layout of the side bar
    // depends on both.
    w->Screens.ScreenState = kClientInfoScreen;
    w->PlaceSideBar();
    Bar().FormShow();
    Bar().ShowSection(1);
  }
  void Shot(const std::string& name) {
    fs::create_directories(Screenshots());
    Bar().grab().save(QString::fromStdString((Screenshots() / ("sidebar_" + name + ".png")).string()));
  }
};

TEST_F(SideBarTest, CollapsedSectionsKeepTheirHeights) {
  OnClientInfo();
  Shot("patients");
  const std::array<int, 4> heights{Bar().pnl_Patient->height(), Bar().pnl_DevStat->height(),
                                   Bar().pnl_Fitting->height(), Bar().pnl_SaveClose->height()};
  // With section 1 open the patients panel is 140 high, and each collapsed panel keeps the 40 of
  // its heading.
  EXPECT_EQ(heights, (std::array<int, 4>{140, 40, 40, 40}));
  // Asking for section 2 or 4 must not stretch a panel: the three checked here stay at 40.
  for (int kind : {2, 4}) {
    Bar().ShowSection(kind);
    EXPECT_EQ(Bar().pnl_DevStat->height(), 40);
    EXPECT_EQ(Bar().pnl_SaveClose->height(), 40);
    EXPECT_EQ(Bar().pnl_Fitting->height(), 40);
  }
  Shot("collapsed");
}

TEST_F(SideBarTest, PatientsOpenOnTheFittingScreenLeaveFittingOpen) {
  OnClientInfo();
  // On the fitting screen two sections may be open at once: opening patients after fitting leaves
  // both at their full heights.
  w->Screens.ScreenState = kFittingScreen;
  Bar().ShowSection(3);
  EXPECT_EQ(Bar().pnl_Fitting->height(), Tfrm_SidePanel2::kFittingOpen);
  Shot("fitting");
  Bar().ShowSection(1);
  EXPECT_EQ(Bar().pnl_Patient->height(), Tfrm_SidePanel2::kPatientsOpen);
  EXPECT_EQ(Bar().pnl_Fitting->height(), Tfrm_SidePanel2::kFittingOpen);
}

TEST_F(SideBarTest, SideButtonsStandBelowOnlyOnCounselling) {
  OnClientInfo();
  // The same top edge means that the side buttons lie hidden behind the Save and Close panel;
  // standing below it makes them visible.
  EXPECT_EQ(Bar().pnl_Right->y(), Bar().pnl_SaveClose->y());
  w->Screens.ScreenState = kCounsellingScreen;
  Bar().ShowSection(1);
  EXPECT_EQ(Bar().pnl_Right->y(), Bottom(Bar().pnl_SaveClose));
  EXPECT_EQ(Bar().pnl_Left->y(), Bar().pnl_Right->y());
  Shot("counselling");
  // Then the client list: back behind Save and Close.
  w->Screens.ScreenState = clients::kClientListScreen;
  // Cleared so that the limit below covers this movement only. A panel that never reached its goal
  // would go past 60 steps.
  pauser.pauses = 0;
  Bar().ShowSection(1);
  EXPECT_EQ(Bar().pnl_Right->y(), Bar().pnl_SaveClose->y());
  EXPECT_LE(pauser.pauses, 60);
}

TEST_F(SideBarTest, FromClientInformationToFittingTheSideButtonsFollowDown) {
  OnClientInfo();
  w->Screens.ScreenState = kFittingScreen;
  pauser.pauses = 0;
  Bar().ShowSection(3);
  // The Save and Close panel moves down as fitting opens, and the side buttons have to end at its
  // new position, still hidden behind it.
  EXPECT_EQ(Bar().pnl_Right->y(), Bar().pnl_SaveClose->y());
  EXPECT_EQ(Bar().pnl_Patient->height(), 40);
  EXPECT_LE(pauser.pauses, 60);
}

TEST_F(SideBarTest, CurrentScreenButtonsDoNothing) {
  AddClient("Lovelace");
  OpenClient();
  // The counter rises when the window updates its controls for a screen, so an unchanged value
  // shows that the click on the current screen's button was ignored.
  const int updates = w->ScreenControlUpdates;
  Bar().btn_PInfo->click();
  EXPECT_EQ(w->ScreenControlUpdates, updates);
  w->btn_counselClick();
  // A guarded pointer becomes null when its widget is destroyed. A screen rebuilt at the same
  // address would therefore still be noticed.
  QPointer<QWidget> counselling = w->Counselling();
  Bar().btn_Counsel->click();
  EXPECT_EQ(w->Counselling(), counselling.data());
  w->btn_findClick();
  QPointer<QWidget> list = w->ClientList();
  ASSERT_NE(list, nullptr);
  Bar().btn_PFind->click();
  EXPECT_EQ(w->ClientList(), list.data());
  w->show();
  ShotInTwoSkins("shell_client_list");
}

TEST_F(SideBarTest, GlyphsMarkTheCurrentScreen) {
  struct Case {
    int state;
    // A pointer to a member, so the table names a button of the class and the loop looks it up in
    // the bar at hand.
    QPushButton* Tfrm_SidePanel2::*current;
  };
  OnClientInfo();
  const Case cases[] = {{kClientInfoScreen, &Tfrm_SidePanel2::btn_PInfo},
                        {kCounsellingScreen, &Tfrm_SidePanel2::btn_Counsel},
                        {clients::kClientListScreen, &Tfrm_SidePanel2::btn_PFind}};
  for (const Case& c : cases) {
    w->Screens.ScreenState = c.state;
    Bar().ShowSection(1);
    // Every button is checked, not just the expected one, so a mark left on the previous screen's
    // button is found as well.
    for (QPushButton* b : {Bar().btn_PFind, Bar().btn_PInfo, Bar().btn_Counsel, Bar().btn_InitialFit})
      EXPECT_EQ(Tfrm_SidePanel2::Glyph(b), b == Bar().*c.current ? 1 : 0)
          << c.state << " " << b->objectName().toStdString();
  }
  // On the fitting screen the page a chip panel shows marks its button.
  struct Pages : ui::ISidePanelsHost {
    void ShowSimulationLabel(int) override {}
    void ShowBurnIndicator(int, int) override {}
    bool IsPanelPageShown(int page) override { return page == 3; }
  } pages;
  // From here the link asks this local object which page is shown. It answers yes for page 3
  // alone, and that page belongs to the filters button.
  w->Link->Host().panels = &pages;
  w->Screens.ScreenState = kFittingScreen;
  Bar().ShowSection(3);
  for (QPushButton* b : {Bar().btn_InitialFit, Bar().btn_bands, Bar().btn_filters, Bar().btn_Features,
                         Bar().btn_Advanced, Bar().btn_PInfo})
    EXPECT_EQ(Tfrm_SidePanel2::Glyph(b), b == Bar().btn_filters ? 1 : 0) << b->objectName().toStdString();
  // The local object dies at the end of this test, so the link must let go of it before the window
  // is torn down.
  w->Link->Host().panels = nullptr;
}

TEST_F(SideBarTest, FontSizesFollowTheLanguage) {
  // Language 1 gets 14 points for headings and 12 for buttons; language 2 gets 11 and 8.
  for (auto [lang, label, button] : {std::tuple{1, 14, 12}, {2, 11, 8}}) {
    w->LangIdNo = lang;
    Bar().ApplyFontSizes();
    EXPECT_EQ(Bar().lbl_Patients->font().pointSize(), label);
    EXPECT_EQ(Bar().lbl_saveClose->font().pointSize(), label);
    EXPECT_EQ(Bar().btn_Advanced->font().pointSize(), button);
  }
  // A caption too wide for its button at 12 points takes the largest size it fits in.
  w->LangIdNo = 1;
  // The size is worked out from the caption at the time of the call, so the sizes have to be
  // applied again after a text changes.
  Bar().btn_PInfo->setText("Client information");
  Bar().ApplyFontSizes();
  const QFont& f = Bar().btn_PInfo->font();
  EXPECT_LT(f.pointSize(), 12);
  EXPECT_LE(QFontMetrics(f).horizontalAdvance("Client information"), Tfrm_SidePanel2::CaptionRoom(Bar().btn_PInfo));
}

}  // namespace
}  // namespace fitting::screens
