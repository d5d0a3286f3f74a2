/*
 * Drives the program's main window through its public commands, menu actions and buttons, then
 * checks the screen state, the session state, the tables and the messages shown. The fixture
 * builds a window on a program folder of its own, replaces the device read with a counter and
 * answers message boxes from a script. A typical test stores a client, opens it through the client
 * list and then issues the command under test. Device reads run beside the window's event loop, so
 * a test calls WaitForDevice before it looks at what a read led to. Tests that depend on switches
 * read at creation, or on failing writes, build their own windows.
 */
#include <gtest/gtest.h>

#include "exchange/exchange.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <latch>
#include <map>

#include "../../data/clients/tests/client_fixture.h"
#include "../../data/store/testing/failing_vfs.h"
#include "client_finder.h"
#include "counselling.h"
#include "dialogs/memories_manager.h"
#include "fitting/fitting_frm.h"
#include "mainwindow/sidebar/side_panel.h"
#include "patient_info.h"
#include "screens_test_support.h"
#include "session_state.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace {

using clients::testing::ScriptedPrompter;

// Message boxes raised by the window end up in `answers`: a test puts the replies in
// `answers.answers` beforehand and reads the texts from `answers.shown` afterwards.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    // Set before the window exists, so a message raised during creation already reaches the
    // script. The prompter is held by address, which is why TearDown takes it out again before the
    // fixture's members go.
    ui::SetMessagePrompter(&answers);
    w = folder.Create();
    // A test that assigns its own read replaces this counter, so `reads` then stays at 0 unless
    // that read counts as well.
    w->ReadDevicesForFitting = [this] { ++reads; };
  }
  void TearDown() override {
    // The window goes first, while the prompter is still installed, in case its closing raises a
    // message.
    w.reset();
    ui::SetMessagePrompter(nullptr);
  }

  void AddClient(const std::string& last) { testing::AddStoredClient(*w, last); }
  // The client list, then the chosen client on client information.
  void OpenClient() {
    // An ASSERT that fails in here leaves this helper and not the calling test, which then runs on
    // without an open client.
    w->btn_findClick();
    ASSERT_NE(w->ClientList(), nullptr);
    w->ClientList()->btn_patient->click();
    // Lets the events queued by the click run before the screen is looked at; the list gives way
    // to client information during this.
    QApplication::processEvents();
    ASSERT_NE(w->ClientInfo(), nullptr);
  }
  // Looks the button up by object name. An unknown name gives null, and the callers use the result
  // without a check, so a renamed button ends the test run with a crash.
  QToolButton* Button(const char* name) { return w->findChild<QToolButton*>(name); }
  // An unsaved change of the open client.
  void RenameClient(const std::string& last) {
    // Changes the row in the window's own table without saving it to the file, so a cancel or a
    // reload can bring the stored name back. The edit bypasses the screen's controls, hence the
    // explicit SetModified.
    auto& clients = w->dm().Table("newclient_");
    clients.Edit();
    clients.Set("lastname", last);
    clients.Post();
    w->SetModified(true);
  }

  // Declared before the window so that it is destroyed after it; the window's files live in this
  // folder.
  testing::ProgramFolder folder;
  ScriptedPrompter answers;
  std::unique_ptr<TMainFrm> w;
  int reads = 0;
};

TEST_F(MainWindowTest, EmptyClientTableLeavesTheListOpeningAndShowsNothing) {
  // With no rows to list, the command gets as far as the opening state and creates no list form.
  w->btn_findClick();
  EXPECT_EQ(w->Screens.ScreenState, kClientListOpening);
  EXPECT_EQ(w->ClientList(), nullptr);
}

TEST_F(MainWindowTest, ClientListOpensTheChosenClientOnItsPage) {
  AddClient("Lovelace");
  w->resize(1000, 700);
  w->show();
  w->Action("mnu_clients")->trigger();
  ASSERT_NE(w->ClientList(), nullptr);
  EXPECT_EQ(w->Screens.ScreenState, clients::kClientListScreen);
  EXPECT_EQ(w->pnl_screens->currentWidget(), w->ClientList());
  EXPECT_FALSE(w->ClientList()->btn_cancel->isEnabled()) << "no client was open yet";
  // Goes two levels up from the configured path: /x/y/z gives /x/screenshots. The picture is for
  // people to look at; whether it was saved is not checked.
  const auto shots = std::filesystem::path(QEL_FITSTATION).parent_path().parent_path() / "screenshots";
  std::filesystem::create_directories(shots);
  QApplication::processEvents();
  w->grab().save(QString::fromStdString((shots / "mainwindow_client_list.png").string()));

  // The list form is gone once the events have run, so a pointer to it must not be kept across
  // this click.
  w->ClientList()->btn_patient->click();
  QApplication::processEvents();
  ASSERT_NE(w->ClientInfo(), nullptr);
  EXPECT_EQ(w->ClientList(), nullptr);
  EXPECT_EQ(w->Screens.ScreenState, kClientInfoScreen);
  EXPECT_EQ(w->pnl_screens->currentWidget(), w->ClientInfo());
  EXPECT_FALSE(w->Screens.NoClientOpenedYet);
  EXPECT_TRUE(w->windowTitle().contains("Lovelace"));
}

TEST_F(MainWindowTest, OnlyTheFirstChangeOfASessionRecomputesTheCommands) {
  AddClient("Lovelace");
  OpenClient();
  // Opening the client may already have recomputed the commands, so the test compares with this
  // count and not with 0.
  const int before = w->ScreenControlUpdates;
  w->SetModified(true);
  EXPECT_EQ(w->ScreenControlUpdates, before + 1);
  EXPECT_TRUE(Button("btn_save")->isEnabled());
  EXPECT_TRUE(w->State.SavePending);
  // The session is already modified, so the count stays at before + 1. Recomputing on each
  // keystroke of an edit would be wasted work.
  w->SetModified(true);
  EXPECT_EQ(w->ScreenControlUpdates, before + 1);
}

TEST_F(MainWindowTest, NoToTheSaveQuestionDropsTheUnsavedChange) {
  AddClient("Lovelace");
  OpenClient();
  RenameClient("Byron");
  // Leaving a modified session raises the save question; this is the reply it will get.
  answers.answers = {ui::mrNo};
  w->btn_findClick();
  ASSERT_EQ(answers.shown.size(), 1u);
  // The rename was already posted to the table, so the old name can be here only if the row was
  // brought back as well as the flag cleared.
  EXPECT_EQ(w->dm().Table("newclient_")["lastname"].AsString(), "Lovelace");
  EXPECT_FALSE(w->State.SessionModified);
  EXPECT_NE(w->ClientList(), nullptr);
}

TEST_F(MainWindowTest, CancelToTheSaveQuestionStaysOnTheScreen) {
  AddClient("Lovelace");
  OpenClient();
  w->SetModified(true);
  answers.answers = {ui::mrCancel};
  w->btn_findClick();
  EXPECT_EQ(w->ClientList(), nullptr);
  EXPECT_NE(w->ClientInfo(), nullptr);
  // The request for the list must be taken back too. Otherwise the window would still hold a
  // pending move that the user has refused.
  EXPECT_EQ(w->Screens.RequestedScreenState, kClientInfoScreen);
  EXPECT_TRUE(w->State.SessionModified);
}

TEST_F(MainWindowTest, FittingFromCounsellingResetsTheSideWhoseCircuitChanged) {
  AddClient("Lovelace");
  OpenClient();
  w->btn_counselClick();
  ASSERT_NE(w->Counselling(), nullptr);
  // Gives the form its device codes, which the test then uses as the starting point for both
  // sides.
  w->Counselling()->ApplyChosenModels();
  const auto chosen = w->Counselling()->FormDeviceCodes();
  // The left side keeps what counselling chose; the right had another circuit.
  w->State.SessionImage.DeviceCodes = chosen;
  // Only side 1 now differs from what counselling chose, and by one in its third code. The cast is
  // needed because the sum is an int.
  w->State.SessionImage.DeviceCodes[1][2] = static_cast<uint16_t>(chosen[1][2] + 1);
  // 12 is a marker in the first memory of both sides; a reset overwrites it with -99.
  for (int side = 0; side < 2; ++side) w->State.WorkParams[side][0][7] = 12;
  std::array<int32_t, 2> atRead{};
  // Copies the markers while the read runs. Looking at them after the read would not show whether
  // the reset came before it, which is the order this test pins down.
  w->ReadDevicesForFitting = [&] {
    for (int side = 0; side < 2; ++side) atRead[side] = w->State.WorkParams[side][0][7];
  };
  w->btn_fitClick();
  w->WaitForDevice();
  EXPECT_EQ(atRead[0], 12);
  EXPECT_EQ(atRead[1], -99);
  // A far corner of the array, fourth memory and index 400, shows that the reset covers the
  // baseline too and more than the first memory.
  EXPECT_EQ(w->State.BaselineParams[1][3][400], -99);
  EXPECT_FALSE(w->State.SideProducts[1]);
  EXPECT_NE(w->FittingScreen(), nullptr);
  EXPECT_EQ(w->Screens.ScreenState, kFittingScreen);
}

TEST_F(MainWindowTest, EachFittingScreenIsANewForm) {
  AddClient("Lovelace");
  OpenClient();
  w->btn_fitClick();
  w->WaitForDevice();
  // A QPointer turns null when its widget is destroyed, so the check further down proves that the
  // old form is gone and was not merely hidden.
  QPointer<QWidget> first = w->FittingScreen();
  ASSERT_TRUE(first);
  w->btn_fit2Click();
  w->WaitForDevice();
  EXPECT_EQ(reads, 2) << "the fitting screen always opens through a read";
  EXPECT_FALSE(first);
  ASSERT_NE(w->FittingScreen(), nullptr);
  EXPECT_EQ(w->pnl_screens->currentWidget(), w->FittingScreen());
}

TEST_F(MainWindowTest, CounselChosenAfterTheReadOpensCounselling) {
  AddClient("Lovelace");
  OpenClient();
  // Stands for a user who picks counselling while the read is under way. The window looks at the
  // choice when the read has ended.
  w->ReadDevicesForFitting = [this] { w->Screens.AfterReadChoice = 1; };
  w->btn_fitClick();
  w->WaitForDevice();
  EXPECT_EQ(w->FittingScreen(), nullptr);
  EXPECT_NE(w->Counselling(), nullptr);
  EXPECT_EQ(w->Screens.ScreenState, kCounsellingScreen);
  // The choice is used up; left at 1 it would send the next fitting command to counselling as
  // well.
  EXPECT_EQ(w->Screens.AfterReadChoice, 0);
}

TEST_F(MainWindowTest, CounsellingAndFittingCommandsRepaintTheMenuBarOnce) {
  AddClient("Lovelace");
  OpenClient();
  int ticks = 0;
  QObject::connect(w->tmr_menupaint, &QTimer::timeout, w.get(), [&] { ++ticks; });
  // Waits up to two seconds for the first tick. The loop ends at that tick, so a repeating timer
  // is caught by the second condition: it would still be active. The count goes back to 0 for the
  // next command.
  auto ticked = [&] {
    QElapsedTimer clock;
    clock.start();
    while (ticks == 0 && clock.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const bool once = ticks == 1 && !w->tmr_menupaint->isActive();
    ticks = 0;
    return once;
  };
  ASSERT_FALSE(w->tmr_menupaint->isActive());
  w->btn_counselClick();
  ASSERT_EQ(w->Screens.ScreenState, kCounsellingScreen);
  EXPECT_TRUE(ticked()) << "counselling";
  w->btn_fitClick();
  w->WaitForDevice();
  ASSERT_NE(w->FittingScreen(), nullptr);
  EXPECT_TRUE(ticked()) << "fitting";
}

// Two sides of one four-memory processor on the fitting screen; the manager
// the screen opens is looked at and cancelled.
TEST_F(MainWindowTest, MemoriesCommandsOpenTheManagerOnBothSidesOrTheFactoryDefaults) {
  AddClient("Lovelace");
  OpenClient();
  w->btn_fitClick();
  w->WaitForDevice();
  auto* screen = dynamic_cast<TFittingFrm*>(w->FittingScreen());
  ASSERT_NE(screen, nullptr);
  w->FeatureSwitches[7] = w->FeatureSwitches[8] = true;
  FittingState& s = w->State;
  s.ProductFormCode = {12, 12};
  s.SideState = {2, 2};
  // The index of the last memory, so 3 means four memories, 0 to 3, on either side.
  s.LastMemoryIndex = {3, 3};
  // One side is current, yet the commands below must open the manager with side 2, which stands
  // for both.
  s.CurrentSide = 0;
  for (int side = 0; side < 2; ++side) {
    s.SessionImage.DeviceCodes[side] = {7, 6, 52};
    s.SessionImage.SideDeviceInfo[side][0] = 2;
  }
  // What the manager looked like when it opened. The default side of -1 matches none of the
  // expected values, so an entry left unfilled cannot pass.
  struct Start {
    int side = -1;
    bool onDefaults = false;
    bool operator==(const Start&) const = default;
  };
  std::vector<Start> opened;
  // Takes the place of showing the dialog. Rejecting it at once keeps the test from waiting for a
  // user and leaves the session's memories as they are for the next case.
  screen->ShowMemories = [&](memories::TManageMemsFrm& f) {
    // The factory defaults count as chosen only if the restore page is in front and its defaults
    // button is checked; either one alone gives false.
    opened.push_back({f.SideIndex(), f.pg_ctrl->currentWidget() == f.tb_restore && f.btn_defaults->isChecked()});
    f.reject();
  };
  auto menu = [&](const char* name) { return [this, name] { w->Action(name)->trigger(); }; };
  struct Case {
    const char* how;
    std::function<void()> open;
    Start start;
  };
  const Case cases[] = {
      {"side bar", [&] { w->SideBar()->findChild<QPushButton*>("btn_ManageMems")->click(); }, {2, false}},
      {"mnu_managemems", menu("mnu_managemems"), {2, false}},
      {"mnu_managemems2", menu("mnu_managemems2"), {2, false}},
      {"mnu_fact_defaults", menu("mnu_fact_defaults"), {2, true}},
      {"mnu_fact_defs2", menu("mnu_fact_defs2"), {2, true}},
      // Opened by the screen itself: the side it is given.
      {"fitting screen", [&] { screen->ManageMemories(1); }, {1, false}},
  };
  for (const Case& c : cases) {
    opened.clear();
    c.open();
    EXPECT_EQ(opened, std::vector<Start>{c.start}) << c.how;
    // Both flags carry the command's wish to the manager. One that stayed set would change how the
    // next case opens, for instance side 1 from the screen itself.
    EXPECT_FALSE(w->MemsBothRequest) << c.how;
    EXPECT_FALSE(w->FactoryDefaultsMode) << c.how;
  }
  // No side chosen (neither a device nor a model): nothing opens.
  opened.clear();
  // Stops the menu and the side bar alike, so `opened` stays empty after two commands.
  s.CurrentSide = 3;
  w->Action("mnu_managemems")->trigger();
  w->SideBar()->findChild<QPushButton*>("btn_ManageMems")->click();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(w->Action("mnu_managemems")->text().toStdString(), w->Texts().GetLabelText(176));
}

TEST_F(MainWindowTest, FlipSidesShowsOnlyOnClientInfoAndTheClientList) {
  w->FeatureSwitches[72] = true;
  for (auto [state, shown] :
       std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {3, false}, {157, true}, {254, true}}) {
    // Sets the state directly instead of opening the screens, so that the visibility rule is
    // tested without clients or devices.
    w->Screens.ScreenState = state;
    w->UpdateScreenControls();
    EXPECT_EQ(w->Action("mnu_flip_sides")->isVisible(), shown) << "state " << state;
  }
  w->FeatureSwitches[72] = false;
  // State 0 showed the action while the switch was on, so now the switch alone can be what hides
  // it.
  w->Screens.ScreenState = 0;
  w->UpdateScreenControls();
  EXPECT_FALSE(w->Action("mnu_flip_sides")->isVisible());
}

TEST_F(MainWindowTest, ToolbarVisibilityFollowsScreenAndSwitches) {
  struct Row {
    int feature;
    const char* button;
    std::array<bool, 4> shown;  // states 0, 1, 3, 254
  };
  const Row rows[] = {
      {10, "btn_link", {false, false, true, false}}, {13, "btn_viewboth", {false, false, true, false}},
      {14, "btn_order", {true, true, false, false}}, {15, "btn_service", {true, false, false, false}},
      {27, "btn_read", {false, true, true, false}},
  };
  const int states[] = {0, 1, 3, 254};
  // Both sides have circuits, so only the switch and the screen decide.
  w->State.SessionImage.DeviceCodes[0][2] = w->State.SessionImage.DeviceCodes[1][2] = 5;
  for (const Row& row : rows) {
    for (bool on : {false, true}) {
      // Clears the switches first so that a button cannot appear because of another row's switch.
      w->FeatureSwitches.fill(false);
      w->FeatureSwitches[row.feature] = on;
      for (int i = 0; i < 4; ++i) {
        w->Screens.ScreenState = states[i];
        w->UpdateScreenControls();
        // This window is never shown, so isVisible would be false for every button. isHidden tells
        // whether the button itself was hidden. With switch 14 on, btn_order is expected in states
        // 0 and 1 and not in 3 and 254.
        EXPECT_EQ(!Button(row.button)->isHidden(), on && row.shown[i])
            << row.button << " switch " << row.feature << (on ? " on" : " off") << " state " << states[i];
      }
    }
  }
}

// The brand's switch rows replaced by the one switch `n` (none for 0).
void OnlySwitch(const std::filesystem::path& data, int n) {
  // Rewrites the switch table in the data folder, so it has to run before the window is created
  // from that folder.
  store::Dataset items(store::SchemaOf("tsitem_").def);
  store::TableFiles files;
  files.Load(items, data / "tsitem_.cds", store::Access::ReadWrite);
  items.SetIndexFieldNames("");
  // Steps on only when nothing was deleted, because a delete leaves the cursor on the following
  // row; stepping after it would pass that row over.
  for (items.First(); !items.Eof();)
    if (items["TYPEIDNO"].AsInteger() == 99)
      items.Delete();
    else
      items.Next();
  // Has to come before the append, which works on the stored file and not on this dataset.
  files.Save(items);
  // For n = 44 the added row is {17, 1, 99, 44, 0, 0}; type 99 marks the switch rows that the loop
  // above removed. For 0 the table keeps no such row.
  if (n)
    store::testing::AppendRows(data, "tsitem_", "COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO;inactiveflag;SortView",
                               {{17, 1, 99, n, 0, 0}});
}

TEST(MainWindowCreationTest, MenusFollowTheirSwitchesRowByRow) {
  testing::EnsureApp();
  struct Row {
    int feature;
    std::vector<const char*> items;
    bool checked = false;  // the switch checks the items instead of showing them
  };
  const Row rows[] = {
      {44, {"mnu_sounds", "mnu_sounds2"}},
      {69, {"mnu_adaption_level"}},
      {67, {"mnu_linkMems"}},
      {50, {"mnu_company_ct"}},
      {49, {"mnu_import1", "mnu_export1"}},
      {51, {"mnu_contact_support"}},
      {66, {"mnu_audiogram_form"}},
      {40, {"mnu_display_confirmation", "mnu_display_confirmationMain"}},
      {75, {"mnu_AlwaysBurn", "mnu_Burn2"}, true},
  };
  // Each switch gets a fresh folder and window, since the rows are read at creation. All rows are
  // then checked, so an item that follows the wrong switch fails too.
  for (const Row& on : rows) {
    SCOPED_TRACE(on.feature);
    testing::ProgramFolder folder;
    OnlySwitch(folder.exe / "DataC17", on.feature);
    const auto w = folder.Create();
    for (const Row& row : rows)
      for (const char* item : row.items) {
        QAction* a = w->Action(item);
        ASSERT_NE(a, nullptr) << item;
        // Compares addresses: true only when `row` is the very element whose switch is on. Both
        // loops must therefore take their rows by reference. An action's visibility is its own
        // property and does not need a shown window.
        EXPECT_EQ(row.checked ? a->isChecked() : a->isVisible(), &row == &on) << item;
      }
    // Never shown, whatever the switches.
    for (const char* item : {"mnu_fact_defaults", "mnu_fact_defs2"}) EXPECT_FALSE(w->Action(item)->isVisible());
    EXPECT_EQ(w->lu_adaption_level->count(), on.feature == 69 ? 3 : 0);
  }
}

TEST(MainWindowCreationTest, AdaptionLevelChooserAndMenuWriteTheSessionWord) {
  testing::EnsureApp();
  // The start-up step as switch 69 runs it, and the fitting screen's rule.
  testing::ProgramFolder on;
  OnlySwitch(on.exe / "DataC17", 69);
  auto level = on.Create();
  const std::string caption = level->Texts().GetLabelText(2090) + ": ";
  ASSERT_EQ(level->lu_adaption_level->count(), 3);
  // The label numbers run against the index: item 0 has label 2093, item 1 has 2092 and item 2 has
  // 2091.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(level->lu_adaption_level->itemText(i).toStdString(), caption + level->Texts().GetLabelText(2093 - i));
  EXPECT_EQ(level->lu_adaption_level->parentWidget(), level->pnl_top);

  struct Case {
    uint16_t word;
    int item;  // chosen in the chooser: 0 initial, 1 intermediate, 2 final
    uint16_t after;
    // It is -1 where the word is none of 2, 3 and 4, as with 8 and 9: the chooser has no entry for
    // those and shows no choice.
    int shown;  // the chooser's index on the fitting screen afterwards
  } const cases[] = {
      {0, 0, 2, 0},  {4, 1, 3, 1}, {3, 2, 4, 2}, {8, 2, 8, -1},  // final keeps single-sided deafness
      {9, 2, 9, -1}, {9, 0, 2, 0},                               // initial cannot: the word is one value
  };
  level->Screens.ScreenState = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.word) + " item " + std::to_string(c.item));
    level->State.SessionImage.ClientFlags = c.word;
    // Called with the index directly, as if the user had closed the list on it. From word 4, item
    // 1 gives 3; from word 9, item 2 leaves 9 and item 0 gives 2.
    level->lu_adaption_levelCloseUp(c.item);
    EXPECT_EQ(level->State.SessionImage.ClientFlags, c.after);
    level->UpdateScreenControls();
    EXPECT_FALSE(level->lu_adaption_level->isHidden());
    EXPECT_EQ(level->lu_adaption_level->x(), level->ToolbarButtons[0]->x() + 40);
    EXPECT_EQ(level->lu_adaption_level->currentIndex(), c.shown);
    // The menu gives the same words, and checks the level it holds.
    level->State.SessionImage.ClientFlags = c.word;
    // Puts the menu items in the chooser's order, so that one case index serves both ways of
    // choosing.
    QAction* item = level->Action(std::array{"mnu_initial", "mnu_intermediate", "mnu_final"}[c.item]);
    // One handler serves the three items and learns from the action passed to it which level is
    // meant.
    level->mnu_initialClick(item);
    EXPECT_EQ(level->State.SessionImage.ClientFlags, c.after);
    level->mnu_adaption_levelClick();
    // For words 8 and 9 no level is held, so there is no check mark to expect.
    if (c.shown >= 0) {
      EXPECT_TRUE(item->isChecked());
    }
  }
  // Without the switch the fitting screen hides it.
  level->FeatureSwitches[69] = false;
  level->UpdateScreenControls();
  EXPECT_TRUE(level->lu_adaption_level->isHidden());
}

TEST_F(MainWindowTest, CommandsFollowTheModifiedSession) {
  AddClient("Lovelace");
  OpenClient();
  // Recomputes the commands for a session without changes: save and cancel have nothing to work
  // on, while delete and print are open.
  w->EnableCommands();
  EXPECT_FALSE(Button("btn_save")->isEnabled());
  EXPECT_FALSE(Button("btn_cancel")->isEnabled());
  EXPECT_TRUE(Button("btn_delete")->isEnabled());
  EXPECT_TRUE(Button("btn_print")->isEnabled());
  w->SetModified(true);
  EXPECT_TRUE(Button("btn_save")->isEnabled());
  EXPECT_TRUE(Button("btn_cancel")->isEnabled());
  // Deleting or adding a client would leave the changed one, so both wait until the change is
  // saved or dropped.
  EXPECT_FALSE(Button("btn_delete")->isEnabled());
  EXPECT_FALSE(Button("btn_add")->isEnabled());
  w->SaveCommand();
  EXPECT_FALSE(w->State.SessionModified);
  EXPECT_FALSE(Button("btn_save")->isEnabled());
}

TEST_F(MainWindowTest, CancelReloadsTheStoredClientAndStaysOnItsScreen) {
  AddClient("Lovelace");
  OpenClient();
  RenameClient("Byron");
  QPointer<QWidget> info = w->ClientInfo();
  Button("btn_cancel")->click();
  EXPECT_EQ(w->dm().Table("newclient_")["lastname"].AsString(), "Lovelace");
  EXPECT_FALSE(w->State.SessionModified);
  EXPECT_FALSE(Button("btn_save")->isEnabled());
  // The form must be the same object as before: cancel refills it and does not build a new one.
  EXPECT_EQ(w->ClientInfo(), info.data());
  EXPECT_FALSE(w->Screens.ProgramClosing);
}

// A stored session of no known length, opened the three ways the window
// loads a session: told once with the client and date, nothing of the session
// shown before stays, the row is left as it is and the program goes on.
TEST_F(MainWindowTest, ASessionThatCannotBeReadIsToldAndTheProgramGoesOn) {
  AddClient("Lovelace");
  // The third argument is the serial number that the device read below reports, so the search by
  // serials finds this client and not Lovelace.
  const int32_t id = testing::AddStoredClient(*w, "Babbage", "555");
  auto& clients = w->dm().Table("newclient_");
  auto& sessions = w->dm().Table("clientdata_");
  ASSERT_TRUE(clients.Locate("clientidno", {id}));
  sessions.First();
  sessions.Edit();
  // 241 bytes, a length that no known session layout has, so loading must fail.
  sessions.Set("patientdata", std::string(241, '\x01'));
  sessions.Post();
  w->dm().SaveTable(sessions);
  // Formatted by the same function as the program's, so the message can be searched for the exact
  // text.
  const std::string date = clients::SessionDateOf(sessions.Get("sessiondate").AsFloat()).toStdString();
  w->ReadDevicesAtStart = [this] { w->State.SerialNoL = "555"; };
  struct Path {
    const char* name;
    std::function<void()> run;
  };
  // The order matters: cancel reloads the client that the first path opened.
  const Path paths[] = {
      {"client list",
       [&] {
         clients.Locate("clientidno", {id});
         w->btn_findClick();
         ASSERT_NE(w->ClientList(), nullptr);
         w->ClientList()->btn_patient->click();
         QApplication::processEvents();
       }},
      {"cancel",
       [&] {
         w->SetModified(true);
         // False leaves out the confirming question, so the one message counted below is the one
         // about the unreadable session.
         w->CancelCommand(false);
       }},
      {"processor serials",
       [&] {
         // The paths before have opened a client; this puts the window back to its state at
         // program start, where the serials are looked up.
         w->Screens.NoClientOpenedYet = true;
         EXPECT_TRUE(w->FindClientByDeviceSerials());
       }},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    answers.shown.clear();
    // A marker in the shown session. It must be gone after the failed load, or one client's
    // audiogram would appear under another's name.
    w->State.SessionImage.Audiogram[0][0][0] = 40;  // left from the session shown before
    p.run();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_NE(answers.shown[0].find("Babbage, Ada"), std::string::npos) << answers.shown[0];
    EXPECT_NE(answers.shown[0].find(date), std::string::npos) << answers.shown[0];
    EXPECT_NE(w->State.SessionImage.Audiogram[0][0][0], 40);
    EXPECT_EQ(clients["clientidno"].AsInteger(), id);
    // A session that cannot be read must not be written over: the bytes are all that is left of
    // it.
    EXPECT_EQ(sessions.Get("patientdata").AsString(), std::string(241, '\x01'));
    EXPECT_EQ(w->Screens.ScreenState, kClientInfoScreen);
  }
}

// A second program on the data folder renames the open client: the save of
// this program's change is refused, and the window shows the name stored.
TEST_F(MainWindowTest, ASaveOverAnotherProgramsChangeIsRefusedAndTheClientShownAgain) {
  AddClient("Lovelace");
  OpenClient();
  // A second data module on the same folder plays the other program. Each keeps its own copy of
  // the tables and they meet only in the files.
  store::Tdm other(17);
  other.UserDataPath = w->dm().UserDataPath;
  other.LoadTable("counter_");
  other.LoadClientTables();
  auto& theirs = other.Table("newclient_");
  ASSERT_TRUE(theirs.Locate("lastname", {std::string("Lovelace")}));
  theirs.Edit();
  theirs.Set("lastname", std::string("Byron"));
  theirs.Post();
  // From here on the file says Byron while the window's copy still says Lovelace, which is the
  // conflict the save has to notice.
  other.SaveTable(theirs);

  RenameClient("Babbage");
  answers.shown.clear();
  w->SaveCommand();
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_NE(answers.shown[0].find("changed by another program"), std::string::npos) << answers.shown[0];
  EXPECT_EQ(w->dm().Table("newclient_")["lastname"].AsString(), "Byron");
  EXPECT_EQ(w->ClientInfo()->ed_lname->text(), "Byron");
  EXPECT_TRUE(w->State.SessionModified) << "nothing counts as saved";
  // Reads the files again; the copy in memory would say Byron even if the refused save had been
  // written.
  other.LoadClientTables();
  EXPECT_EQ(other.Table("newclient_")["lastname"].AsString(), "Byron");
}

TEST_F(MainWindowTest, PrintNeedsAFirstMemoryInUseOnEitherSide) {
  AddClient("Lovelace");
  OpenClient();
  const std::string nothingToPrint = w->Texts().GetMessageText(2025);
  // The new client has no memory in use on either side, so the command stops with a message and
  // opens no preview.
  Button("btn_print")->click();
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.shown[0], nothingToPrint);
  EXPECT_FALSE(w->Printing().PreviewOpen());

  // Only the right side holds a fitting, in its first memory.
  answers.shown.clear();
  // Side 1, memory 0: one side is enough for printing, and it need not be the first.
  w->State.WorkParams[1][0][5] = 4;
  Button("btn_print")->click();
  // Other messages may appear on the way to the preview; only the refusal is ruled out.
  for (const std::string& text : answers.shown) EXPECT_NE(text, nothingToPrint);
  EXPECT_TRUE(w->Printing().PreviewOpen());
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the widget still paints as usual.
    return false;
  }
  int paints = 0;
};

TEST_F(MainWindowTest, TheWindowPaintsWhileTheReadRunsAndOtherCommandsWait) {
  AddClient("Lovelace");
  OpenClient();
  w->resize(1000, 700);
  w->show();
  // Keeps the read from ending until the test lets it, so the checks in between do not depend on
  // timing.
  std::latch release(1);
  w->ReadDevicesForFitting = [&] {
    ++reads;
    release.wait();
  };
  w->btn_fitClick();
  ASSERT_TRUE(w->DeviceBusy());
  PaintCounter counter(w->ClientInfo());
  // update() only queues a paint; it is delivered by processEvents. Paints arriving while the read
  // is held show that the read does not block the window's thread.
  for (int i = 0; i < 3; ++i) {
    w->ClientInfo()->update();
    QApplication::processEvents();
  }
  EXPECT_GT(counter.paints, 0);
  // Three different commands, none of which may start a second read or leave the screen; `reads`
  // is still 1 at the end.
  w->btn_fit2Click();
  w->btn_findClick();
  w->btn_counselClick();
  EXPECT_EQ(w->Screens.ScreenState, kClientInfoScreen) << "every command returns at once meanwhile";
  EXPECT_EQ(w->ClientList(), nullptr);
  // Must come before WaitForDevice, which would otherwise wait for a read that is itself waiting
  // for this.
  release.count_down();
  w->WaitForDevice();
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(w->DeviceBusy());
  EXPECT_NE(w->FittingScreen(), nullptr);
}

// The stored table files' bytes, by name.
using FileBytes = std::map<std::string, std::string>;
// Takes a snapshot to compare with a later one. Binary mode keeps the bytes as stored, without
// line-end translation.
FileBytes TableFilesIn(const std::filesystem::path& folder) {
  FileBytes files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".cds") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}
// The names of the files that differ. The id counter may have moved on: a
// number is never handed out twice, so one skipped harms nothing.
std::vector<std::string> Changed(const FileBytes& before, const FileBytes& now) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : now) {
    if (name == "counter_.cds") continue;
    auto it = before.find(name);
    // A file that was not there before counts as changed too, so a leftover new table would be
    // noticed.
    if (it == before.end() || it->second != bytes) names.push_back(name);
  }
  return names;
}

TEST_F(MainWindowTest, SaveThatCannotBeWrittenKeepsTheSessionAndEveryFile) {
  using store::testing::FailingVfs;
  // Failing at the first write, inside the session rows, and around the counter.
  for (int n : {0, 1, 10, 36, 37, 40}) {
    // Closes the fixture's window, whose tables do not go through the failing store. Each round
    // then starts on a fresh folder, so no earlier failure can affect it.
    w.reset();
    testing::ProgramFolder fresh;
    CreationEnvironment env = fresh.Env();
    // Routes the table files through a store whose writes can be made to fail; this is why the
    // window is built by hand here.
    env.tableFiles = {FailingVfs::Name()};
    w = std::make_unique<TMainFrm>(env);
    w->FormCreate();
    AddClient("Lovelace");
    OpenClient();
    RenameClient("Byron");
    // Taken after the client was stored and before the failure is armed, so it holds the complete
    // files with the name Lovelace.
    const auto stored = TableFilesIn(fresh.UserData());
    answers.shown.clear();
    // Lets n writes through and fails after that: 0 fails the first one, 10 fails only after ten
    // have succeeded. A save broken off halfway must still leave the files as they were.
    FailingVfs::FailAfter(n);
    w->SaveCommand();
    FailingVfs::Heal();
    EXPECT_EQ(answers.shown.size(), 1u) << "write " << n << ": the error";
    EXPECT_TRUE(w->State.SessionModified) << "write " << n;
    EXPECT_EQ(Changed(stored, TableFilesIn(fresh.UserData())), std::vector<std::string>{}) << "write " << n;
    // Save and close stays in the program.
    FailingVfs::FailAfter(n);
    w->SaveAndCloseCommand(nullptr);
    FailingVfs::Heal();
    EXPECT_TRUE(w->State.SessionModified) << "write " << n;
    EXPECT_FALSE(w->Screens.ProgramClosing) << "write " << n;
    EXPECT_EQ(Changed(stored, TableFilesIn(fresh.UserData())), std::vector<std::string>{}) << "write " << n;
    // Done in the last round only: the same window can save its kept change once writing works,
    // and the files then do differ.
    if (n == 40) {
      w->SaveCommand();
      EXPECT_FALSE(w->State.SessionModified) << "saved once the store writes again";
      EXPECT_FALSE(Changed(stored, TableFilesIn(fresh.UserData())).empty());
    }
    // `fresh` ends with this round while `w` belongs to the fixture, so the window must be closed
    // before its folder goes.
    w.reset();
  }
}

// A fitting screen that counts its shows and, when armed, cancels from inside one.
class CancellingScreen : public FittingScreenStandIn {
 public:
  CancellingScreen(QWidget* parent, TMainFrm& w) : FittingScreenStandIn(parent), w_(w) {}
  // Counts the show first, then cancels from within it. As the outer cancel is what shows the
  // screen, this is a cancel inside a cancel; without a guard it would show the screen again and
  // recurse.
  void FormShow() override {
    FittingScreenStandIn::FormShow();
    if (armed) w_.CancelCommand(false);
  }
  bool armed = false;

 private:
  TMainFrm& w_;
};

TEST_F(MainWindowTest, CancelShowsTheStoredSessionAgainAndASecondCancelMeanwhileDoesNothing) {
  CancellingScreen* screen = nullptr;
  // Keeps a pointer to the form for the test; the form itself belongs to its Qt parent.
  w->MakeFittingScreen = [&](QWidget* parent) { return screen = new CancellingScreen(parent, *w); };
  AddClient("Lovelace");
  OpenClient();
  w->btn_fitClick();
  w->WaitForDevice();
  ASSERT_NE(screen, nullptr);
  RenameClient("Byron");
  // Drops the shows from opening the screen, so the 1 expected below is the re-show by the cancel
  // alone.
  screen->shows = 0;
  screen->armed = true;
  answers.answers = {ui::mrYes};
  w->CancelCommand(true);
  screen->armed = false;
  // Exactly one question: the outer call passes true and asks, the inner one passes false.
  EXPECT_EQ(answers.shown, std::vector<std::string>{w->Texts().GetMessageText(2)});
  EXPECT_EQ(screen->shows, 1) << "the cancel from inside the re-show did nothing";
  EXPECT_EQ(w->dm().Table("newclient_")["lastname"].AsString(), "Lovelace");
  EXPECT_FALSE(w->State.SessionModified);
  EXPECT_FALSE(w->Screens.ProgramClosing);
  // No to the question keeps the change.
  RenameClient("Byron");
  answers.answers = {ui::mrNo};
  w->CancelCommand(true);
  EXPECT_TRUE(w->State.SessionModified);
}

TEST_F(MainWindowTest, DeletingAClientFromTheMenuAsksFirst) {
  AddClient("Lovelace");
  AddClient("Byron");
  w->btn_findClick();
  ASSERT_NE(w->ClientList(), nullptr);
  // No must leave both clients, and the Yes that follows must remove just one. Two messages in all
  // show that the question came both times.
  answers.answers = {ui::mrNo};
  w->mnu_delete_patientClick();
  EXPECT_EQ(w->dm().Table("newclient_").RecordCount(), 2);
  answers.answers = {ui::mrYes};
  w->mnu_delete_patientClick();
  EXPECT_EQ(w->dm().Table("newclient_").RecordCount(), 1);
  EXPECT_EQ(answers.shown.size(), 2u);
}

// Folder and file choices answered by the test.
struct ChosenFolder : exchange::ExchangeDialogs {
  std::filesystem::path folder;
  int asked = 0;
  std::optional<std::filesystem::path> ChooseFolder(const exchange::FolderChoice&) override {
    ++asked;
    return folder;
  }
  std::optional<std::filesystem::path> ChooseFile(const std::string&, const std::string&) override {
    ++asked;
    // An empty result is the same as a user who closes the file dialog without choosing.
    return std::nullopt;
  }
};

TEST_F(MainWindowTest, TheFileMenuExportsTheDatabaseAndAnotherProgramMergesIt) {
  AddClient("Lovelace");
  AddClient("Byron");
  w->btn_findClick();
  ASSERT_NE(w->ClientList(), nullptr);
  QAction* exportAll = w->Action("mnu_exportall");
  ASSERT_NE(exportAll, nullptr);
  EXPECT_TRUE(exportAll->isVisible()) << "the client list shows the database commands";

  store::testing::TempFolder sets;
  // Shared with the window, so the test can still read the count after the command has run.
  auto choice = std::make_shared<ChosenFolder>();
  choice->folder = sets.Path();
  w->ExchangeChoices = choice;
  exportAll->trigger();
  EXPECT_EQ(choice->asked, 1);
  std::filesystem::path set;
  // The export makes a folder of its own inside the chosen one, under a name the test does not
  // know; it is the single entry here.
  for (const auto& e : std::filesystem::directory_iterator(sets.Path())) set = e.path();
  ASSERT_TRUE(std::filesystem::exists(set / "newclient_.cds")) << "one set folder with the client tables";

  // A second installation merges the set into its own, empty database.
  testing::ProgramFolder other;
  auto second = other.Create();
  auto merge = std::make_shared<ChosenFolder>();
  // The import is given the set folder itself, not the folder around it that the export was given.
  merge->folder = set;
  second->ExchangeChoices = merge;
  second->Action("mnu_importall")->trigger();
  EXPECT_EQ(second->dm().Table("newclient_").RecordCount(), 2);
  // Nothing is asked while the device is busy or the window closes.
  second->Screens.ProgramClosing = true;
  second->Action("mnu_importall")->trigger();
  // Still the 1 from the import above, so the second trigger ended before the folder choice.
  EXPECT_EQ(merge->asked, 1);
  second.reset();
}

}  // namespace
}  // namespace fitting::screens
