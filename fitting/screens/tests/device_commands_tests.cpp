// The main window's device commands on the real toolkit, with a simulated
// KC101 of the product library on each side of the simulated box: what they
// program, the choices they store, and the faults of a box on the way, all
// through the device worker.
#include <atomic>
#include <deque>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

#include "client_finder.h"
#include "com/object.h"
#include "com/registry.h"
#include "counselling.h"
#include "device_fixture.h"
#include "dialogs/device_status.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "patient_info.h"
#include "processor_description.h"
#include "screens_test_support.h"
#include "session_state.h"
#include "target_errors.h"
#include "testing/offscreen_app.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace testing {
// Qt needs an application object before the first widget, so the fixture's SetUp calls this before
// anything else.
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace testing
namespace {

// Answers message boxes in order (Yes once they run out) and records their texts.
struct Prompter : ui::MessagePrompter {
  // Nothing is displayed; the answer returns at once. onShow runs after the text is recorded and
  // before the answer is taken, so a test can change something while the question is up, such as
  // plugging the box in again before Retry.
  int Run(ui::TMessageForm_& box) override {
    auto* message = box.findChild<QLabel*>("Message");
    // A box without a "Message" label still adds an empty text, so the size of shown is the number
    // of boxes.
    shown.push_back(message ? message->text().toStdString() : std::string());
    if (onShow) onShow();
    if (answers.empty()) return ui::mrYes;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<int> answers;
  std::vector<std::string> shown;
  std::function<void()> onShow;
};

// A KC101 whose next single-wire transfer can be held: the wire stays busy
// until the test lets it go.
class GatedChip final : public sim::SimulatedChip {
 public:
  explicit GatedChip(const sim::ProcessorDescription& d) : chip_(d) {}
  // The wire owns the gated chip; the fixture reads the memory images of the chip inside through
  // this reference.
  sim::KC101Chip& Inner() { return chip_; }
  std::string Controller() const override { return chip_.Controller(); }
  bool ExchangeSda(const sim::SdaTransfer& transfer) override {
    // exchange tests and clears the gate in one step, so one transfer is held and later ones pass.
    // entered tells the test that the transfer has arrived, and the wait then blocks the thread
    // that carries it until release is counted down.
    if (armed.exchange(false)) {
      entered = true;
      release.wait();
    }
    return chip_.ExchangeSda(transfer);
  }
  bool MeasureTiming(std::uint32_t* bitTime) override { return chip_.MeasureTiming(bitTime); }
  std::uint32_t SdaBitRate() const override { return chip_.SdaBitRate(); }
  bool I2CWrite(const std::uint8_t* data, std::size_t count) override { return chip_.I2CWrite(data, count); }
  bool I2CRead(std::uint8_t* data, std::size_t count) override { return chip_.I2CRead(data, count); }
  sim::FrameClass Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const override {
    return chip_.Classify(frame, bytes, i2c);
  }
  // Atomic because the test sets armed and polls entered on the GUI thread while the worker is
  // inside ExchangeSda.
  std::atomic<bool> armed = false, entered = false;
  // A latch cannot be closed again: once counted down, arming the same chip a second time would
  // not hold the wire.
  std::latch release{1};

 private:
  sim::KC101Chip chip_;
};

// The fitting screen as the commands drive it: what was asked, and two top
// panels with their write buttons.
class RecordingScreen : public FittingScreenStandIn {
 public:
  // The buttons carry the object name "btn_write", the name under which the write button tests
  // look them up after a menu choice.
  RecordingScreen(QWidget* parent, TMainFrm& w) : FittingScreenStandIn(parent), w_(w) {
    for (int side = 0; side < 2; ++side) {
      top[side] = new QWidget(this);
      (new QPushButton(top[side]))->setObjectName("btn_write");
    }
  }
  struct Fit {
    // The memory is the side's current one at the time of the call, not an argument, so an entry
    // also shows whether the window had selected that memory before asking for the fit.
    int side, memory;
    bool write;
    bool operator==(const Fit&) const = default;
  };
  std::vector<Fit> fits;
  std::vector<int> rules, fittedSides;
  // Changes one value of the memory being fitted, as a fit does, and writes
  // it when asked.
  std::function<void(int side)> change;
  // The entry is made before the change and the write, so fits keeps the order of the requests.
  // The write goes through the window's real link, which lets a test compare the request with what
  // ends up on the chip.
  void AutofitTo(int side, const std::string&, bool write) override {
    fits.push_back({side, w_.State.CurrentMemory[side], write});
    if (change) change(side);
    if (write) w_.Link->WriteSideToDevice(side, false);
  }
  void SelectAutofitRule(int, int rule) override { rules.push_back(rule); }
  // The call names no side, so the current side is recorded; the list then shows which side the
  // window had switched to for each fit.
  void FitToTargets(bool) override { fittedSides.push_back(w_.State.CurrentSide); }
  QWidget* SideTopPanel(int side) const override { return top[side]; }
  std::array<QWidget*, 2> top{};

 private:
  TMainFrm& w_;
};

// Keeps the order in which sides are marked as simulated; burn indicators are ignored.
struct PanelsRecorder : ui::ISidePanelsHost {
  std::vector<int> simulationLabels;
  void ShowSimulationLabel(int side) override { simulationLabels.push_back(side); }
  void ShowBurnIndicator(int, int) override {}
};

// The fixture puts product 0 with serial 258 on the left and product 1 with serial 259 on the
// right. The swap tests use product 0 with serial 999, so that only the serial differs from the
// left processor.
sim::ProcessorDescription Kc101(int product, std::uint32_t serial) {
  sim::ProcessorDescription d;
  d.serial = serial;
  d.library = 9;
  d.product = product;
  return d;
}

using Memories = std::array<ParamRow, 4>;

// The window, its worker and the COM servers are the real ones; chips, message boxes and pauses
// are simulated. A test usually calls ReadBoth, changes values, runs a command and calls
// WaitForDevice before it looks at anything, because a command can return while the worker is
// still busy. Links made with Host are separate from the window's, so ReadBack judges the chips
// without relying on the window's tables.
class DeviceCommandsTest : public ::testing::Test {
 protected:
  // The tables, the wire with both chips and the servers are in place before the window is
  // created. The window's sleep, panels and screen factory are replaced afterwards, before a
  // command can use them.
  void SetUp() override {
    testing::EnsureApp();
    device::testing::LoadReferenceTables(dm_);
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    for (int side = 0; side < 2; ++side) {
      auto chip = std::make_unique<GatedChip>(Kc101(side, 258 + side));
      // The plain pointers are taken before the move hands the chip to the wire. They do not own
      // it, so a test that attaches another chip to the side must stop using them.
      gated_[side] = chip.get();
      chips_[side] = &chip->Inner();
      wire_->Attach(side, std::move(chip));
    }
    qel::testing::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
    qel::testing::AllowAnyLocation();
    ui::SetMessagePrompter(&prompter);
    w = folder.Create();
    w->FeatureSwitches[40] = false;
    // Pauses are noted instead of slept, which keeps the unplug tests quick and still lets them
    // see that the engine paused.
    w->Worker().sleep = [this](int ms) { sleeps.push_back(ms); };
    w->DeviceSinks().panels = &panels;
    // The factory runs when the window needs its fitting screen, so screen stays null until a
    // command has led there.
    w->MakeFittingScreen = [this](QWidget* parent) { return screen = new RecordingScreen(parent, *w); };
  }
  void TearDown() override {
    // The window goes first, while the prompter, the servers and the wire are still there for it.
    // COM can then unload servers that are no longer in use, and the simulated box lets go of the
    // wire last.
    w.reset();
    ui::SetMessagePrompter(nullptr);
    CoFreeUnusedLibraries();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }

  // One scripted object plays the messages, the waiter, the pauser and the panels, so the helper
  // links leave no entries in the prompter or the panels recorder that a test checks.
  device::DeviceHost Host() {
    device::DeviceHost host;
    host.relations = &relations_;
    host.messages = &ui_;
    host.waiter = &ui_;
    host.pauser = &ui_;
    host.panels = &ui_;
    return host;
  }
  // The products' starting settings in every memory of both processors.
  void BurnStartingSettings() {
    // The chips are filled through a state and link of their own, so the window later learns their
    // contents only by reading them.
    FittingState setup;
    setup.CompanyIdNo = 17;
    device::DeviceLink link(setup, Host());
    link.ReadDevices(-1);
    setup.BurnFlag = setup.ProgramAllMemories = true;
    for (int side = 0; side < 2; ++side) {
      // A failed ASSERT leaves this helper only; the calling test carries on unless it checks for
      // fatal failures.
      ASSERT_EQ(setup.SideState[side], 2);
      link.SetupSideDefaults(side, 0, 3, true);
      link.ProgramSide(side);
    }
    // The toolkit objects held by this local state are released before the window's own link works
    // with the same processors.
    device::testing::ReleaseToolkitObjects(setup);
  }
  // What a fresh read of a side finds in its four memories.
  Memories ReadBack(int side) {
    // The new state holds no values of its own, so what comes back was read over the wire. Call
    // this only when no command is running, as both use the same wire.
    FittingState fresh;
    fresh.CompanyIdNo = 17;
    device::DeviceLink link(fresh, Host());
    link.ReadDevices(side);
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_EQ(fresh.SideState[side], 2);
    Memories m{};
    for (int i = 0; i < 4; ++i) m[i] = fresh.DeviceParams[side][i];
    device::testing::ReleaseToolkitObjects(fresh);
    return m;
  }
  // A client on client information, then the fitting command's read of both
  // sides onto the fitting screen.
  void ReadBoth() {
    // The client must be open first, since the fit command starts from client information.
    // WaitForDevice must come before the checks because the read runs on the worker.
    OpenClient();
    w->btn_fitClick();
    w->WaitForDevice();
    ASSERT_EQ(w->State.SideState, (std::array<int32_t, 2>{2, 2}));
    ASSERT_NE(screen, nullptr);
    // Boxes from the opening read are dropped, so a test can compare shown with exactly the boxes
    // of its own command.
    prompter.shown.clear();
  }
  void OpenClient() {
    // Both chips get their starting settings before the window can read them, and the client's row
    // is posted and saved before the client list opens.
    BurnStartingSettings();
    auto& clients = w->dm().Table("newclient_");
    clients.Insert();
    clients.Set("lastname", "Lovelace");
    clients.Post();
    w->dm().SaveTable(clients);
    w->btn_findClick();
    ASSERT_NE(w->ClientList(), nullptr);
    w->ClientList()->btn_patient->click();
    // Work queued by the click has to run before the client information is looked for.
    QApplication::processEvents();
    ASSERT_NE(w->ClientInfo(), nullptr);
  }
  // Changes one value of the side's current memory, as a panel does: the
  // table and the product.
  void ChangeOneValue(int side) {
    // Takes the first parameter that has more than one possible value and sets it to its minimum,
    // or to one above if it is already there. With a range of 0 to 10, a 7 becomes 0 and a 0
    // becomes 1, so the new value differs from the old one.
    const int memory = w->State.CurrentMemory[side];
    auto product = w->State.SideProducts[side].As<IProduct>();
    com::ComPtr<IParameters> ints;
    product->get_IntParameters(ints.Out());
    LONG n = 0;
    ints->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      com::Variant key = com::Variant::I4(i);
      com::ComPtr<IParameter> item;
      ints->get_Item(&key, item.Out());
      LONG lo = 0, hi = 0, v = 0;
      item->get_Min(&lo);
      item->get_Max(&hi);
      item->get_Value(&v);
      // A parameter with a single possible value cannot be changed.
      if (hi <= lo) continue;
      // The product's parameter index is also the position in the row of working values; Values
      // relies on the same order.
      w->State.WorkParams[side][memory][i] = v == lo ? lo + 1 : lo;
      w->Link->TransferSessionParams(side, memory, true, true);
      return;
    }
    ADD_FAILURE() << "no parameter to change";
  }
  // Expected texts are fetched by number from the window's own texts, so the tests do not depend
  // on the wording.
  std::string Message(int id) { return w->Texts().GetMessageText(id); }
  // The values of a row that the side's product has.
  std::vector<int32_t> Values(int side, const ParamRow& row) {
    // A row can have more places than the product has parameters, so only the first n are
    // compared. The side must already have a product, as the count comes from it.
    com::ComPtr<IParameters> ints;
    w->State.SideProducts[side].As<IProduct>()->get_IntParameters(ints.Out());
    LONG n = 0;
    ints->get_Count(&n);
    return {row.begin(), row.begin() + n};
  }
  QToolButton* Button(const char* name) { return w->findChild<QToolButton*>(name); }

  // Members are destroyed in reverse order, so the temporary registry and the environment setting
  // outlast the window and the tables declared below them.
  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv drivers_{"QEL_SIMULATED_DRIVERS", nullptr};
  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  std::array<GatedChip*, 2> gated_{};
  std::array<sim::KC101Chip*, 2> chips_{};
  testing::ProgramFolder folder;
  Prompter prompter;
  PanelsRecorder panels;
  device::testing::ScriptedUi ui_;
  std::unique_ptr<TMainFrm> w;
  store::Tdm dm_;
  device::TdmRelations relations_{dm_};
  // Not an owner: the screen belongs to its Qt parent inside the window.
  RecordingScreen* screen = nullptr;
  // Filled by the worker's pauses, so it is read after WaitForDevice.
  std::vector<int> sleeps;
};

// A write and a burn are told apart by two images of each chip. A write has to change the RAM and
// leave the non-volatile memory alone; a burn has to change the non-volatile memory.
TEST_F(DeviceCommandsTest, WriteBothWritesFromTheWriteButtonAndBurnsOtherwise) {
  ReadBoth();
  // The handler goes by the sender's object name, so a bare QObject with that name can stand for a
  // top panel's button.
  QObject writeButton;
  writeButton.setObjectName("btn_write");
  struct Case {
    const char* how;
    std::function<void()> run;
    bool burns;
  };
  const Case cases[] = {
      {"btn_write", [&] { w->mnu_writebothClick(&writeButton); }, false},
      {"btn_Burn", [&] { w->mnu_writebothClick(Button("btn_Burn")); }, true},
      {"mnu_writebothmain", [&] { w->Action("mnu_writebothmain")->trigger(); }, true},
      {"mnu_writeboth", [&] { w->Action("mnu_writeboth")->trigger(); }, true},
  };
  for (const Case& c : cases) {
    std::array<std::array<sim::KC101Chip::Page, 128>, 2> nv, ram;
    for (int side = 0; side < 2; ++side) {
      ChangeOneValue(side);
      // The images are taken after the value was changed, so a difference found later comes from
      // the command alone.
      nv[side] = chips_[side]->NvImage();
      ram[side] = chips_[side]->RamImage();
    }
    c.run();
    w->WaitForDevice();
    EXPECT_TRUE(prompter.shown.empty()) << c.how << ": " << ::testing::PrintToString(prompter.shown);
    for (int side = 0; side < 2; ++side) {
      if (c.burns) {
        EXPECT_NE(chips_[side]->NvImage(), nv[side]) << c.how;
      } else {
        EXPECT_EQ(chips_[side]->NvImage(), nv[side]) << c.how << ": a write leaves the non-volatile memory";
        EXPECT_NE(chips_[side]->RamImage(), ram[side]) << c.how;
      }
    }
    EXPECT_FALSE(w->State.UpdatingControls);
  }
  // A read of what the last burn left.
  for (int side = 0; side < 2; ++side)
    EXPECT_EQ(Values(side, ReadBack(side)[0]), Values(side, w->State.WorkParams[side][0]));
}

TEST_F(DeviceCommandsTest, AnEngineErrorInWriteBothReachesTheErrorBoxAndRestoresProgramming) {
  ReadBoth();
  // setChecked does not emit triggered, so the click handler is called by hand. Automatic
  // programming is switched off first because a command that forgot to restore it would go
  // unnoticed if it had been on.
  w->Action("mnu_autoprogram")->setChecked(false);
  w->mnu_autoprogramClick();
  ASSERT_FALSE(w->State.AutoProgram);
  // A memory without a device image: the engine raises.
  w->State.CurrentMemory[0] = kImageMemories;
  w->mnu_writebothClick(Button("btn_Burn"));
  w->WaitForDevice();
  EXPECT_EQ(prompter.shown.size(), 1u) << "the error box";
  EXPECT_FALSE(w->State.AutoProgram) << "automatic programming stays off";
  EXPECT_FALSE(w->State.UpdatingControls);
  EXPECT_FALSE(w->DeviceBusy());
}

// The flag is set by hand, as if a panel were in the middle of applying its values to the other
// side. The two write commands and the two mute commands must then leave the chips and the mute
// flags as they were.
TEST_F(DeviceCommandsTest, WriteBothAndMuteWaitWhileAPanelAppliesToTheLinkedSide) {
  ReadBoth();
  std::array<std::array<sim::KC101Chip::Page, 128>, 2> nv, ram;
  for (int side = 0; side < 2; ++side) {
    ChangeOneValue(side);
    nv[side] = chips_[side]->NvImage();
    ram[side] = chips_[side]->RamImage();
  }
  QObject writeButton;
  writeButton.setObjectName("btn_write");
  w->State.LinkedApplyInProgress = true;
  w->Action("mnu_writeboth")->trigger();
  w->mnu_writebothClick(&writeButton);
  w->btn_muteLClick();
  w->btn_muteRClick();
  // Waiting first lets a command that did start finish, so that its effect would be seen by the
  // checks.
  w->WaitForDevice();
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(chips_[side]->NvImage(), nv[side]) << side;
    EXPECT_EQ(chips_[side]->RamImage(), ram[side]) << side;
    EXPECT_FALSE(w->State.SideMuted[side]) << side;
  }
  EXPECT_FALSE(w->State.UpdatingControls);
  // Once the panel is done both commands act again.
  w->State.LinkedApplyInProgress = false;
  // The changed values are still unburned, so the same command now alters the memory. This shows
  // that the flag was what held it back before.
  w->Action("mnu_writeboth")->trigger();
  w->WaitForDevice();
  w->btn_muteLClick();
  w->WaitForDevice();
  for (int side = 0; side < 2; ++side) EXPECT_NE(chips_[side]->NvImage(), nv[side]) << side;
  EXPECT_TRUE(w->State.SideMuted[0]);
  EXPECT_TRUE(prompter.shown.empty()) << ::testing::PrintToString(prompter.shown);
}

// On counselling the read button sends nothing to the device: it only uses up AfterReadChoice and
// sets it back to 0. Choice 3 leads to the fitting screen, while 1 and 0 stay on counselling.
TEST_F(DeviceCommandsTest, ReadOnCounsellingActsOnlyOnThePreviousChoice) {
  ReadBoth();
  for (int choice : {3, 1, 0}) {
    w->btn_counselClick();
    ASSERT_EQ(w->Screens.ScreenState, kCounsellingScreen);
    // Counted once counselling is open, so traffic from getting there does not disturb the
    // comparison.
    const auto transfers = wire_->Transfers();
    w->Screens.AfterReadChoice = choice;
    w->btn_readClick();
    w->WaitForDevice();
    EXPECT_EQ(wire_->Transfers(), transfers) << "counselling reads nothing";
    EXPECT_EQ(w->Screens.AfterReadChoice, 0);
    if (choice == 3) {
      EXPECT_EQ(w->Screens.ScreenState, kFittingScreen);
      EXPECT_NE(w->FittingScreen(), nullptr);
    } else {
      EXPECT_EQ(w->Screens.ScreenState, kCounsellingScreen) << choice;
      EXPECT_NE(w->Counselling(), nullptr) << choice;
    }
  }
}

TEST_F(DeviceCommandsTest, AutofitAllFitsEveryMemoryAndWritesOnlyTheShownOne) {
  ReadBoth();
  Memories before;
  // What the opening read found on the device, copied before the fit changes anything.
  for (int m = 0; m < 4; ++m) before[m] = w->State.DeviceParams[0][m];
  // A side of six memories: the fifth and sixth take the first memory's rule.
  w->State.LastMemoryIndex[0] = 5;
  // Memory 2 becomes the shown one; it is the one memory the fit may write to the device.
  w->Link->SelectMemory(0, 2);
  w->State.SidesLinked = true;
  screen->change = [this](int side) { ChangeOneValue(side); };
  w->btn_AutofitClick(Button("btn_AFL"));
  using Fit = RecordingScreen::Fit;
  EXPECT_EQ(
      screen->fits,
      (std::vector<Fit>{{0, 0, false}, {0, 1, false}, {0, 2, true}, {0, 3, false}, {0, 4, false}, {0, 5, false}}));
  // Memories 0 to 3 have the rules 0, 2, 3 and 1, and the fifth and sixth take 0. The last 3
  // selects the rule of memory 2 again, so the display ends where it started.
  EXPECT_EQ(screen->rules, (std::vector<int>{0, 2, 3, 1, 0, 0, 3}));
  EXPECT_EQ(w->State.CurrentMemory[0], 2);
  EXPECT_TRUE(w->State.SidesLinked);
  EXPECT_FALSE(w->AutofitDeferred);
  const Memories after = ReadBack(0);
  for (int m : {0, 1, 3})
    EXPECT_EQ(Values(0, after[m]), Values(0, before[m])) << "memory " << m << " stays as it was on the device";
  EXPECT_EQ(Values(0, after[2]), Values(0, w->State.WorkParams[0][2]));
  // Without this check the equality above would also hold if the fit had changed nothing at all.
  EXPECT_NE(Values(0, after[2]), Values(0, before[2]));
  // The product shows memory 2 again.
  const ParamRow shown = w->State.WorkParams[0][2];
  // This transfer goes from the product into the table, so a product left on another memory's
  // values would change the row.
  w->Link->TransferSessionParams(0, 2, false, false);
  EXPECT_EQ(w->State.WorkParams[0][2], shown);
}

// The starting side is fitted last, so the current side ends where it began: start 1 gives 0, 1
// and start 0 gives 1, 0. A locked side is left out, which leaves only 1 when the left side is
// locked.
TEST_F(DeviceCommandsTest, AutofitBothFitsTheOtherSideFirstAndEndsOnTheStartingSide) {
  ReadBoth();
  struct Case {
    uint8_t start;
    bool leftLocked;
    std::vector<int> fitted;
  };
  for (const Case& c : {Case{1, false, {0, 1}}, Case{0, false, {1, 0}}, Case{1, true, {1}}}) {
    // The rounds share one screen, so its record is emptied before each of them.
    screen->fittedSides.clear();
    w->State.CurrentSide = c.start;
    w->State.SideFitLocked = {c.leftLocked, false};
    w->State.SidesLinked = true;
    w->btn_AutofitClick(Button("btn_Autofit"));
    EXPECT_EQ(screen->fittedSides, c.fitted);
    EXPECT_EQ(w->State.CurrentSide, c.start);
    EXPECT_TRUE(w->State.SidesLinked);
    EXPECT_TRUE(w->State.SessionModified);
  }
}

// Choosing the side that is already current takes a short path: the two side buttons are enabled
// and nothing else is refreshed. The disabled menu action and the unchanged update count show
// this, and choosing the other side then brings the full refresh.
TEST_F(DeviceCommandsTest, SelectingTheCurrentSideOnlyEnablesTheSideButtons) {
  ReadBoth();
  w->State.CurrentSide = 0;
  Button("btn_L")->setEnabled(false);
  Button("btn_R")->setEnabled(false);
  w->Action("mnu_writeboth")->setEnabled(false);
  const int updates = w->ScreenControlUpdates;
  // The handler is called directly because click() does nothing on a disabled button.
  w->btn_RLClick(Button("btn_L"));
  EXPECT_TRUE(Button("btn_L")->isEnabled());
  EXPECT_TRUE(Button("btn_R")->isEnabled());
  EXPECT_FALSE(w->Action("mnu_writeboth")->isEnabled());
  EXPECT_EQ(w->ScreenControlUpdates, updates);
  w->btn_RLClick(Button("btn_R"));
  EXPECT_EQ(w->State.CurrentSide, 1);
  EXPECT_TRUE(w->Action("mnu_writeboth")->isEnabled()) << "both sides have a device";
}

// Each choice exists as two menu actions, mnu_AlwaysBurn with mnu_Burn2 and mnu_AlwaysWrite with
// mnu_Write2. Triggering one has to check its twin and uncheck the other pair.
TEST_F(DeviceCommandsTest, AlwaysBurnAndAlwaysWriteAreStoredAndShowTheWriteButtons) {
  ReadBoth();
  auto stored = [] {
    return com::reg::ReadString(HKEY_CURRENT_USER, u"Software\\QUORIX\\CommonConfig", u"BURNALWAYS");
  };
  // isHidden looks at the button's own state. isVisible would be false throughout, as the window
  // is not shown in this test.
  auto writeShown = [this](int side) { return !screen->top[side]->findChild<QWidget*>("btn_write")->isHidden(); };
  // Cleared first, so that the true expected below can only come from the command.
  w->State.BurnFlag = false;
  w->Action("mnu_AlwaysBurn")->trigger();
  EXPECT_EQ(stored(), std::u16string(u"1"));
  EXPECT_TRUE(w->State.BurnFlag);
  EXPECT_TRUE(w->Action("mnu_Burn2")->isChecked());
  EXPECT_FALSE(writeShown(0));
  EXPECT_FALSE(writeShown(1));
  w->Action("mnu_Write2")->trigger();
  EXPECT_EQ(stored(), std::u16string(u"0"));
  EXPECT_TRUE(w->Action("mnu_AlwaysWrite")->isChecked());
  EXPECT_FALSE(w->Action("mnu_AlwaysBurn")->isChecked());
  EXPECT_FALSE(w->Action("mnu_Burn2")->isChecked());
  EXPECT_TRUE(writeShown(0));
  EXPECT_TRUE(writeShown(1));
  EXPECT_TRUE(w->State.BurnFlag) << "always write leaves the burn flag";
}

TEST_F(DeviceCommandsTest, ShowTimeMarkerPutsTheReadStepsOnTheClipboard) {
  ReadBoth();
  // The file only has to exist; it stays empty. The temporary stream closes it at the end of the
  // statement, before the read starts.
  std::ofstream(folder.root / "ShowTime.txt") << "";
  double now = 100;
  // Each call moves the clock on by a quarter second, so step lengths are exact multiples of 0.25
  // and the first line can be compared as text.
  w->Link->Host().clock = [&now] { return now += 0.25; };
  w->btn_readClick();
  w->WaitForDevice();
  const auto steps = w->State.ReadTiming.Intervals();
  ASSERT_GT(steps.size(), 2u);
  ASSERT_LT(steps.size(), 19u) << "the rest of the 19 lines are zero";
  const QStringList lines = QApplication::clipboard()->text().split("\r\n");
  ASSERT_EQ(lines.size(), 21);
  EXPECT_EQ(lines[0], "0.250");
  EXPECT_EQ(lines[18], "0.000");
  EXPECT_EQ(lines[19], "");
  double total = 0;
  for (double step : steps) total += step;
  const QString sum = QString::number(total, 'f', 3);
  EXPECT_EQ(lines[20], sum);
  ASSERT_FALSE(prompter.shown.empty());
  EXPECT_EQ(prompter.shown.back(), ("SDA :: Total time :: " + sum + " (sec)").toStdString());
}

// Both sides are written by one command, so the unplugged box leads to one question for each side,
// first left, then right. Cancel takes a side offline, from state 2 to 0, but keeps its changed
// working values.
TEST_F(DeviceCommandsTest, UnplugDuringWriteBothAsksOncePerSideAndCancelKeepsTheChange) {
  ReadBoth();
  for (int side = 0; side < 2; ++side) ChangeOneValue(side);
  // A copy, because the live table is what the command could alter.
  const auto work = w->State.WorkParams;
  // The unplug is tied to a block write, so it strikes while the command is sending data.
  wire_->InjectFault({sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite});
  // One answer for each side. A third box would be answered Yes and show up as an extra text.
  prompter.answers = {ui::mrCancel, ui::mrCancel};
  w->Action("mnu_writeboth")->trigger();
  w->WaitForDevice();
  EXPECT_EQ(prompter.shown, (std::vector<std::string>{Message(37), Message(38)}));
  EXPECT_EQ(w->State.SideState, (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(panels.simulationLabels, (std::vector<int>{0, 1}));
  EXPECT_EQ(w->State.WorkParams, work);
  EXPECT_FALSE(sleeps.empty()) << "the engine's pauses sleep the worker";
  wire_->Replug();
  for (int side = 0; side < 2; ++side) {
    // A cancelled burn must leave neither a quiet chip nor a side that counts as muted.
    EXPECT_FALSE(chips_[side]->Quiet()) << side;
    EXPECT_FALSE(w->State.SideMuted[side]) << side;
  }
}

// The box is plugged in again before Retry is returned, so the retry finds it and both sides are
// burned. That is why one question is enough and the right side asks nothing.
TEST_F(DeviceCommandsTest, RetryAfterReplugDuringWriteBothBurnsBothSides) {
  ReadBoth();
  for (int side = 0; side < 2; ++side) ChangeOneValue(side);
  wire_->InjectFault({sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite});
  prompter.answers = {ui::mrRetry};
  // The question is where the user plugs the box in again.
  prompter.onShow = [this] { wire_->Replug(); };
  w->Action("mnu_writeboth")->trigger();
  w->WaitForDevice();
  EXPECT_EQ(prompter.shown, std::vector<std::string>{Message(37)});
  EXPECT_EQ(w->State.SideState, (std::array<int32_t, 2>{2, 2}));
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(Values(side, ReadBack(side)[0]), Values(side, w->State.WorkParams[side][0])) << side;
    EXPECT_FALSE(chips_[side]->Quiet()) << side;
  }
}

TEST_F(DeviceCommandsTest, AProcessorSwappedBeforeTheBurnIsRefusedAndKeepsItsMemory) {
  ReadBoth();
  ChangeOneValue(0);
  auto other = std::make_unique<sim::KC101Chip>(Kc101(0, 999));
  // The reference is taken before the chip moves to the wire. From here on chips_[0] no longer
  // stands for the processor on the left side, so the checks use swapped.
  sim::KC101Chip& swapped = *other;
  wire_->Attach(0, std::move(other));
  const auto nv = swapped.NvImage();
  prompter.answers = {ui::mrCancel};
  w->Action("mnu_writeboth")->trigger();
  w->WaitForDevice();
  // Preparing the side finds the other serial before anything is sent.
  EXPECT_EQ(prompter.shown, std::vector<std::string>{Message(device::kOtherProcessorMessage)});
  EXPECT_EQ(w->State.SideState[0], 0);
  // The swapped-in processor has to keep its own contents although it is of the same product.
  EXPECT_EQ(swapped.NvImage(), nv);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  // Returning false lets the event go on to the widget, so counting does not stop the painting.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

TEST_F(DeviceCommandsTest, TheWindowPaintsDuringABurnAndASecondCommandDoesNothing) {
  ReadBoth();
  w->resize(1000, 700);
  // A hidden widget receives no paint events, so the window has to be shown.
  w->show();
  ChangeOneValue(0);
  // The gate is armed before the command; the first transfer to the left chip then stops and the
  // burn stays unfinished for as long as the test needs.
  gated_[0]->armed = true;
  w->mnu_writebothClick(Button("btn_Burn"));
  // The burn is on the wire now; the GUI thread serves the worker's calls meanwhile.
  while (!gated_[0]->entered) QApplication::processEvents();
  // Counting starts only once the burn is held, so earlier paints do not count.
  PaintCounter counter(screen);
  for (int i = 0; i < 3; ++i) {
    // update only queues a paint; processEvents delivers it, which also shows that the GUI thread
    // is not blocked by the worker.
    screen->update();
    QApplication::processEvents();
  }
  EXPECT_GT(counter.paints, 0);
  // While the transfer is held, the three commands below must add nothing to this count.
  const auto transfers = wire_->Transfers();
  w->mnu_writebothClick(Button("btn_Burn"));
  w->btn_readClick();
  w->mnu_readbothClick();
  EXPECT_EQ(wire_->Transfers(), transfers);
  EXPECT_TRUE(w->DeviceBusy());
  // The worker is still blocked in the held transfer, so the wait below could not end without
  // this.
  gated_[0]->release.count_down();
  w->WaitForDevice();
  EXPECT_FALSE(w->DeviceBusy());
  EXPECT_EQ(Values(0, ReadBack(0)[0]), Values(0, w->State.WorkParams[0][0]));
  EXPECT_TRUE(prompter.shown.empty()) << ::testing::PrintToString(prompter.shown);
}

// The runner stands in for the user at the status window that follows the read. ReadBoth would not
// do here, since it insists on reaching the fitting screen.
TEST_F(DeviceCommandsTest, CounselInTheStatusWindowOpensCounselling) {
  w->FeatureSwitches[82] = true;
  SetDeviceStatusRunner([](Tfrm_DevStat& d) { d.btn_OKCounsel->click(); });
  OpenClient();
  w->btn_fitClick();
  w->WaitForDevice();
  // The runner is not part of the fixture, so it is removed before another test could meet it.
  SetDeviceStatusRunner({});
  EXPECT_EQ(w->Screens.ScreenState, kCounsellingScreen);
  EXPECT_NE(w->Counselling(), nullptr);
  EXPECT_EQ(w->FittingScreen(), nullptr);
  EXPECT_EQ(w->Screens.AfterReadChoice, 0);
}

TEST_F(DeviceCommandsTest, ASideSimulatedInTheStatusWindowWorksOnItsBaseline) {
  w->FeatureSwitches[82] = true;
  SetDeviceStatusRunner([](Tfrm_DevStat& d) {
    // The right side is set to simulated and fitting is chosen, so the right side ends in state 0
    // although its processor was readable.
    d.Controls(1).sim->click();
    d.btn_OKFit->click();
  });
  OpenClient();
  // The baseline gets values that are easy to recognise: 53 as the third device code and 3 in
  // every parameter. Finding them in the session shows that the side works on the baseline and not
  // on what was read.
  w->State.BaselineDeviceCodes[1] = {8, 6, 53};
  for (auto& row : w->State.BaselineParams[1]) row.fill(3);
  w->btn_fitClick();
  w->WaitForDevice();
  SetDeviceStatusRunner({});
  EXPECT_EQ(w->Screens.ScreenState, kFittingScreen);
  EXPECT_EQ(w->State.SideState, (std::array<int32_t, 2>{2, 0}));
  EXPECT_EQ(w->State.SessionImage.DeviceCodes[1][2], 53);
  EXPECT_EQ(w->State.WorkParams[1][0][0], 3) << "the baseline of the same circuit";
  // A simulated side still needs a product, since the working values are interpreted through it.
  EXPECT_TRUE(w->State.SideProducts[1]);
}

// The picture is meant for looking at; the test checks only that it could be saved and that the
// fitting screen is the page on show.
TEST_F(DeviceCommandsTest, ScreenshotOfTheMainWindowAfterARead) {
  w->resize(1000, 700);
  w->show();
  ReadBoth();
  QApplication::processEvents();
  const auto shots = std::filesystem::path(QEL_FITSTATION).parent_path().parent_path() / "screenshots";
  std::filesystem::create_directories(shots);
  EXPECT_TRUE(w->grab().save(QString::fromStdString((shots / "mainwindow_after_read.png").string())));
  EXPECT_EQ(w->pnl_screens->currentWidget(), screen);
}

TEST_F(DeviceCommandsTest, SaveOnTheFittingScreenStoresBothSidesWorkingValues) {
  ReadBoth();
  for (int side = 0; side < 2; ++side) ChangeOneValue(side);
  // A copy, because ClearSessionData empties the state before the comparison.
  const ParamTable work = w->State.WorkParams;
  w->SetModified(true);
  ASSERT_TRUE(w->State.SessionRecordReady);
  w->SaveCommand();
  EXPECT_FALSE(w->State.SessionModified);
  EXPECT_FALSE(w->State.SessionRecordReady);
  EXPECT_TRUE(w->dm().Table("clientdata_")["MRFlag"].AsBoolean()) << "the sitting's later changes go into this row";
  // With the state cleared, the values compared below can only come from the stored session.
  ClearSessionData(w->State);
  ASSERT_TRUE(w->Storage().LoadSession(true));
  for (int side = 0; side < 2; ++side)
    EXPECT_EQ(Values(side, w->State.WorkParams[side][0]), Values(side, work[side][0])) << side;
}

TEST_F(DeviceCommandsTest, SaveAndCloseAfterAWriteAsksToBurnBeforeClosingAndYesBurnsBoth) {
  ReadBoth();
  QObject writeButton;
  writeButton.setObjectName("btn_write");
  for (int side = 0; side < 2; ++side) ChangeOneValue(side);
  w->mnu_writebothClick(&writeButton);
  w->WaitForDevice();
  // A write without a burn leaves one unburned change on each side, and this is what makes the
  // command ask about burning.
  ASSERT_EQ(w->State.UnburnedChanges, (std::array<int16_t, 2>{1, 1}));
  prompter.shown.clear();
  prompter.answers = {ui::mrYes, ui::mrNo};  // burn, but stay
  w->SaveAndCloseCommand(nullptr);
  w->WaitForDevice();
  ASSERT_EQ(prompter.shown.size(), 2u) << ::testing::PrintToString(prompter.shown);
  // The burn question, 2231, comes before the closing question, 2232. Yes to the first burns both
  // sides and No to the second keeps the program open.
  EXPECT_EQ(prompter.shown[0], Message(2231));
  EXPECT_EQ(prompter.shown[1], Message(2232));
  EXPECT_FALSE(w->Screens.ProgramClosing);
  for (int side = 0; side < 2; ++side)
    EXPECT_EQ(Values(side, ReadBack(side)[0]), Values(side, w->State.WorkParams[side][0])) << side;
}

// ---------------------------------------------------------------- the fitting screen's own device work

// Qt's warnings that name a thread: an object of the GUI thread touched from
// the device worker.
std::mutex threadWarningsLock;
std::vector<std::string> threadWarnings;
QtMessageHandler otherMessages = nullptr;
// Qt can call a message handler from any thread, hence the lock around the list. Texts that do not
// mention a thread go on to the handler that was installed before.
void RecordThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!text.contains("thread", Qt::CaseInsensitive)) {
    if (otherMessages) otherMessages(type, context, text);
    return;
  }
  std::lock_guard lock(threadWarningsLock);
  threadWarnings.push_back(text.toStdString());
}

// The real fitting screen on the same processors: the left KC101 shows the
// HX910 panel, and the screen's own device work (a slider's release burn, a
// memory choice, undo) meets the box's faults.
class FittingScreenDeviceTest : public DeviceCommandsTest {
 public:
  void SetUp() override {
    // The base creates the window and installs the recording screen's factory; the real screen's
    // factory replaces it below, before a screen has been opened.
    DeviceCommandsTest::SetUp();
    w->FeatureSwitches[12] = true;  // a transfer from the product pushes an undo step
    w->MakeFittingScreen = [this](QWidget* parent) { return fit = new TFittingFrm(*w, parent); };
    otherMessages = qInstallMessageHandler(RecordThreadWarnings);
    threadWarnings.clear();
  }
  void TearDown() override {
    // The earlier handler goes back first. The lock is held until this method ends, so a thread
    // warning recorded during the base's TearDown would try to take it a second time.
    qInstallMessageHandler(otherMessages);
    std::lock_guard lock(threadWarningsLock);
    EXPECT_TRUE(threadWarnings.empty()) << ::testing::PrintToString(threadWarnings);
    DeviceCommandsTest::TearDown();
  }
  // The client, and the fitting command's read onto the fitting screen.
  void OpenScreen() {
    OpenClient();
    w->resize(1024, 738);
    w->show();
    w->btn_fitClick();
    w->WaitForDevice();
    ASSERT_EQ(w->State.SideState, (std::array<int32_t, 2>{2, 2}));
    ASSERT_NE(fit, nullptr);
    top = fit->TopBins[0];
    ASSERT_NE(top, nullptr);
  }
  // The same, on the left side's HX910 panel and its gain slider.
  void Open() {
    OpenScreen();
    // A failed ASSERT in OpenScreen returns only from there, so this stops before the null screen
    // would be used.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_NE(fit->ChipWidgets[0], nullptr) << "the left side's HX910 panel";
    slider = fit->ChipWidgets[0]->findChild<QAbstractSlider*>("sld_wbg");
    ASSERT_NE(slider, nullptr);
    prompter.shown.clear();
  }
  // Arrow steps of the slider, then its release, which burns.
  void StepAndRelease(int steps) {
    // Each step changes the working value without burning; the burn comes with the release event.
    for (int i = 0; i < steps; ++i) slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), slider->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the release has been handled on return. The burn it starts
    // runs on the worker, and callers wait for it.
    QApplication::sendEvent(slider, &release);
  }
  // The working value the slider drives, in the side's current memory.
  int32_t Work() const {
    // The slider's tag is a control number. ParamIndexMap turns it into the product's parameter
    // index, which is the position in the row of working values.
    const int index = w->State.ParamIndexMap[0][static_cast<std::size_t>(slider->property("tag").toInt())];
    return w->State.WorkParams[0][w->State.CurrentMemory[0]][index];
  }
  void Choose(int memory) {
    // Puts the memory choice in place and then calls the click handler by hand, as a user's choice
    // would.
    top->SetMemoryItemIndex(memory);
    top->rg_memsClick();
  }

  TFittingFrm* fit = nullptr;
  TFTopBin* top = nullptr;
  QAbstractSlider* slider = nullptr;
};

// An unplug during the screen's device work, answered Cancel or Retry (the box
// plugged in again while the question is up).
struct ScreenFault {
  // Also used as the suffix of the test's name, so it must be unique and hold only characters that
  // GoogleTest accepts there.
  const char* what;
  sim::Fault fault;
  bool memoryChoice;  // else three steps of a slider and its release
  int answer;
};

// GoogleTest finds this by its name and prints the case's label instead of the raw bytes of the
// struct.
void PrintTo(const ScreenFault& c, std::ostream* os) { *os << c.what; }

class ScreenFaultTest : public FittingScreenDeviceTest, public ::testing::WithParamInterface<ScreenFault> {};

// Each case runs one piece of device work into an unplug. It must ask once for the left side, keep
// what the user did on the screen, and then end offline after Cancel or with a working device
// after Retry.
TEST_P(ScreenFaultTest, AsksOnceAndKeepsTheScreenAndTheWorkingValues) {
  const ScreenFault& c = GetParam();
  Open();
  const int positionBefore = slider->value();
  const int32_t workBefore = Work();
  const auto nv = chips_[0]->NvImage();
  wire_->InjectFault(c.fault);
  prompter.answers = {c.answer};
  // The box is back for Cancel too, so a side that is offline afterwards is offline because of the
  // answer and not because the box is missing.
  prompter.onShow = [this] { wire_->Replug(); };
  c.memoryChoice ? Choose(1) : StepAndRelease(3);
  w->WaitForDevice();
  EXPECT_EQ(prompter.shown, std::vector<std::string>{Message(37)});
  EXPECT_FALSE(w->DeviceBusy());
  if (c.memoryChoice) {
    EXPECT_EQ(w->State.CurrentMemory[0], 1);
    EXPECT_EQ(top->MemoryItemIndex(), 1);
  } else {
    // Three single steps move the slider by 3, and neither the unplug nor the answer may take them
    // back.
    EXPECT_EQ(slider->value(), positionBefore + 3);
    EXPECT_NE(Work(), workBefore) << "the step reached the working values";
  }
  // What the screen shows is what the working values hold.
  const int shown = slider->value();
  const ParamTable work = w->State.WorkParams;
  if (c.answer == ui::mrCancel) {
    EXPECT_EQ(w->State.SideState[0], 0);
    EXPECT_TRUE(top->lbl_sim->isVisibleTo(top)) << "the side is offline";
    EXPECT_EQ(chips_[0]->NvImage(), nv) << "nothing burned";
  } else {
    EXPECT_EQ(w->State.SideState[0], 2);
    EXPECT_FALSE(top->lbl_sim->isVisibleTo(top));
    // Only the slider cases change a value, so only their burn is sure to alter the memory image.
    if (!c.memoryChoice) {
      EXPECT_NE(chips_[0]->NvImage(), nv) << "burned after the replug";
    }
  }
  EXPECT_EQ(slider->value(), shown);
  EXPECT_EQ(w->State.WorkParams, work);
  EXPECT_FALSE(chips_[0]->Quiet());
  EXPECT_FALSE(w->State.SideMuted[0]);
}

// The slider cases tie the unplug to a block write, while the memory cases leave the target at its
// default.
const ScreenFault kScreenFaults[] = {
    {"ReleaseBurnCancel", {sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite}, false, ui::mrCancel},
    {"ReleaseBurnRetry", {sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite}, false, ui::mrRetry},
    {"MemoryChoiceCancel", {sim::FaultKind::kUnplug, 0}, true, ui::mrCancel},
    {"MemoryChoiceRetry", {sim::FaultKind::kUnplug, 0}, true, ui::mrRetry},
};
// The label becomes the end of the name, as in
// Unplug/ScreenFaultTest.AsksOnceAndKeepsTheScreenAndTheWorkingValues/ReleaseBurnCancel.
INSTANTIATE_TEST_SUITE_P(Unplug, ScreenFaultTest, ::testing::ValuesIn(kScreenFaults),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(FittingScreenDeviceTest, ChoosingAMemorySelectsAndBurnsIt) {
  Open();
  // Memory 1 gets a working value that differs from what the read found in it.
  const auto& read = w->State.DeviceParams[0];
  const auto [index, value] = device::testing::ChangeablePosition(w->State, 0, 1);
  // Only the table is changed, not the product, so choosing the memory has to carry the value all
  // the way to the device.
  w->State.WorkParams[0][1][index] = value;
  ASSERT_NE(w->State.WorkParams[0][1], read[1]);
  // read refers to the live table, so memory 0 is copied before the choice can change it.
  const ParamRow memory0 = read[0];
  const auto nv = chips_[0]->NvImage();
  Choose(1);
  w->WaitForDevice();
  EXPECT_TRUE(prompter.shown.empty()) << ::testing::PrintToString(prompter.shown);
  EXPECT_EQ(w->State.CurrentMemory[0], 1);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole memory images.
  EXPECT_TRUE(chips_[0]->NvImage() != nv) << "burned";
  const Memories after = ReadBack(0);
  EXPECT_EQ(Values(0, after[1]), Values(0, w->State.WorkParams[0][1])) << "memory 1 burned";
  EXPECT_EQ(Values(0, after[0]), Values(0, memory0)) << "memory 0 untouched";
}

// Save and close stays on No; a tip changed afterwards makes the next save and
// close save again and ask again.
TEST_F(FittingScreenDeviceTest, ATipChangeAfterStayingIsSavedByTheNextSaveAndClose) {
  Open();
  prompter.answers = {ui::mrNo};
  w->SaveAndCloseCommand(nullptr);
  w->WaitForDevice();
  // Nothing is waiting to be burned here, so the closing question comes alone, without the burn
  // question 2231.
  ASSERT_EQ(prompter.shown, std::vector<std::string>{Message(2232)});
  ASSERT_FALSE(w->State.SessionModified);
  auto& sessions = w->dm().Table("clientdata_");
  const auto savedRows = sessions.RecordCount();
  prompter.shown.clear();
  top->lu_tips->addItem("tip", 4);
  // Selecting the new entry is what marks the session as modified, which the next line requires
  // before the second save.
  top->lu_tips->setCurrentIndex(top->lu_tips->count() - 1);
  ASSERT_TRUE(w->State.SessionModified);
  prompter.answers = {ui::mrNo};
  w->SaveAndCloseCommand(nullptr);
  w->WaitForDevice();
  EXPECT_EQ(prompter.shown, std::vector<std::string>{Message(2232)});
  EXPECT_FALSE(w->State.SessionModified) << "saved";
  // The second save may reuse the sitting's row or add one; it must not lose any.
  EXPECT_GE(sessions.RecordCount(), savedRows);
  ClearSessionData(w->State);
  ASSERT_TRUE(w->Storage().LoadSession(true));
  EXPECT_EQ(w->State.SessionImage.DeviceCodes[0][3], 4) << "the tip is in the saved session";
}

// The real product behind a wrapper whose first parameter write, once armed,
// raises.
class FailingParameter final : public com::Object<FailingParameter, IParameter> {
 public:
  // The flag and the counter are references to members of the FailingProduct, shared by the lists
  // and items made from it. The product must therefore outlive them.
  FailingParameter(com::ComPtr<IParameter> inner, bool& failNext, int& writes)
      : inner_(std::move(inner)), failNext_(failNext), writes_(writes) {}
  HRESULT get_Name(BSTR* r) override { return inner_->get_Name(r); }
  HRESULT get_Type(ParameterConstants* r) override { return inner_->get_Type(r); }
  HRESULT get_Value(LONG* r) override { return inner_->get_Value(r); }
  HRESULT put_Value(LONG v) override {
    // Counted before the refusal, so the failed write is included. exchange clears the flag, so
    // one write fails and the following ones reach the real parameter.
    ++writes_;
    if (std::exchange(failNext_, false)) return com::ReportError(E_FAIL, u"Write refused.", IID_IParameter);
    return inner_->put_Value(v);
  }
  HRESULT get_Min(LONG* r) override { return inner_->get_Min(r); }
  HRESULT get_Max(LONG* r) override { return inner_->get_Max(r); }
  HRESULT get_List(IValueList** r) override { return inner_->get_List(r); }
  HRESULT get_Units(BSTR* r) override { return inner_->get_Units(r); }
  void* QueryExtraInterface(REFIID iid) { return Forward(inner_.Get(), iid); }
  // Hands out a borrowed pointer: the reference added by QueryInterface is given back at once, and
  // the wrapped object must stay alive through its holder. Calls through such an interface go
  // straight to the wrapped object and bypass the wrapper.
  static void* Forward(IUnknown* inner, REFIID iid) {
    void* p = nullptr;
    if (FAILED(inner->QueryInterface(iid, &p)) || !p) return nullptr;
    static_cast<IUnknown*>(p)->Release();
    return p;
  }

 private:
  com::ComPtr<IParameter> inner_;
  bool& failNext_;
  int& writes_;
};

class FailingParameters final : public com::Object<FailingParameters, IParameters> {
 public:
  FailingParameters(com::ComPtr<IParameters> inner, bool& failNext, int& writes)
      : inner_(std::move(inner)), failNext_(failNext), writes_(writes) {}
  HRESULT get_Count(LONG* r) override { return inner_->get_Count(r); }
  // Each request wraps the item anew; the shared flag and counter make the separate wrappers act
  // as one.
  HRESULT get_Item(VARIANT* index, IParameter** r) override {
    com::ComPtr<IParameter> item;
    const HRESULT hr = inner_->get_Item(index, item.Out());
    if (FAILED(hr)) return hr;
    return com::ComPtr<IParameter>(com::Make<FailingParameter>(item, failNext_, writes_)).CopyTo(r);
  }
  // The enumerator is the real list's own, so items reached through it are not wrapped and their
  // writes are neither counted nor refused.
  HRESULT get__NewEnum(IUnknown** r) override { return inner_->get__NewEnum(r); }
  void* QueryExtraInterface(REFIID iid) { return FailingParameter::Forward(inner_.Get(), iid); }

 private:
  com::ComPtr<IParameters> inner_;
  bool& failNext_;
  int& writes_;
};

class FailingProduct final : public com::Object<FailingProduct, IProduct2> {
 public:
  explicit FailingProduct(com::ComPtr<IProduct2> inner) : inner_(std::move(inner)) {}
  HRESULT get_Name(BSTR* r) override { return inner_->get_Name(r); }
  HRESULT get_Title(BSTR* r) override { return inner_->get_Title(r); }
  // Only these parameters are wrapped. The other members, the external parameters included, pass
  // straight through to the real product.
  HRESULT get_IntParameters(IParameters** r) override {
    com::ComPtr<IParameters> list;
    const HRESULT hr = inner_->get_IntParameters(list.Out());
    if (FAILED(hr)) return hr;
    return com::ComPtr<IParameters>(com::Make<FailingParameters>(list, failNext, writes)).CopyTo(r);
  }
  HRESULT get_ExtParameters(IParameters** r) override { return inner_->get_ExtParameters(r); }
  HRESULT get_ControllerMemory(IMemory** r) override { return inner_->get_ControllerMemory(r); }
  HRESULT put_ControllerMemory(IMemory* v) override { return inner_->put_ControllerMemory(v); }
  HRESULT get_ControllerInfo(IControllerInfo** r) override { return inner_->get_ControllerInfo(r); }
  HRESULT get_Graphs(IGraphs** r) override { return inner_->get_Graphs(r); }
  HRESULT get_Hybrid(BSTR* r) override { return inner_->get_Hybrid(r); }
  HRESULT get_IsAcoustic(VARIANT_BOOL* r) override { return inner_->get_IsAcoustic(r); }
  HRESULT get_HasWDRC(VARIANT_BOOL* r) override { return inner_->get_HasWDRC(r); }
  HRESULT get_MaxOutput(DOUBLE* r) override { return inner_->get_MaxOutput(r); }
  HRESULT GetFull(MemoryConstants type, IMemory** r) override { return inner_->GetFull(type, r); }
  HRESULT GetControllerMemoryEx(LocationConstants l, MemoryConstants type, IMemory** since, IMemory** r) override {
    return inner_->GetControllerMemoryEx(l, type, since, r);
  }
  HRESULT SetControllerMemoryEx(IMemory* m) override { return inner_->SetControllerMemoryEx(m); }
  HRESULT get_MaxGain(DOUBLE* r) override { return inner_->get_MaxGain(r); }
  HRESULT get_ParamGroups(IParamGroups** r) override { return inner_->get_ParamGroups(r); }
  HRESULT get_ChannelHeadings(ITextList** r) override { return inner_->get_ChannelHeadings(r); }
  HRESULT get_NumChannels(LONG* r) override { return inner_->get_NumChannels(r); }
  HRESULT get_ParameterMap(BSTR* r) override { return inner_->get_ParameterMap(r); }
  void* QueryExtraInterface(REFIID iid) { return FailingParameter::Forward(inner_.Get(), iid); }

  // The next parameter write raises; every write is counted.
  bool failNext = false;
  int writes = 0;

 private:
  com::ComPtr<IProduct2> inner_;
};

// A write that raises while the full-on gain band is drawn: the product goes
// back to the working values, and a burn afterwards writes the fitted memory.
TEST_F(FittingScreenDeviceTest, FullOnGainBandWriteThatRaisesLeavesTheFittedMemoryForTheBurn) {
  Open();
  w->FeatureSwitches[87] = true;
  top->BandTool = true;
  // The real product is kept for two reasons: it goes back into the state after the drawing, and
  // the checks read their values from it directly.
  const com::ComPtr<IDispatch> real = w->State.SideProducts[0];
  auto wrapper = com::Make<FailingProduct>(real.As<IProduct2>());
  w->State.SideProducts[0] = wrapper.As<IDispatch>();
  wrapper->failNext = true;
  top->DrawFOG();
  w->State.SideProducts[0] = real;
  // The flag is cleared only by a refused write, so this proves that the drawing ran into the
  // error.
  EXPECT_FALSE(wrapper->failNext) << "a write raised";
  // More than one write means that writing went on after the refusal, as it must to bring the
  // values back.
  EXPECT_GT(wrapper->writes, 1);
  const ParamRow fitted = w->State.WorkParams[0][0];
  // The values are read from the real product itself, since a row in the table would not show what
  // the drawing left behind in the product.
  com::ComPtr<IParameters> ints;
  real.As<IProduct>()->get_IntParameters(ints.Out());
  LONG n = 0;
  ints->get_Count(&n);
  std::vector<int32_t> product;
  for (LONG i = 0; i < n; ++i) {
    com::Variant key = com::Variant::I4(i);
    com::ComPtr<IParameter> item;
    ints->get_Item(&key, item.Out());
    LONG v = 0;
    item->get_Value(&v);
    product.push_back(v);
  }
  EXPECT_EQ(product, Values(0, fitted)) << "the product is back at the working values";
  fit->Device.programMemory(1, 0, 0, true);
  w->WaitForDevice();
  EXPECT_TRUE(prompter.shown.empty()) << ::testing::PrintToString(prompter.shown);
  EXPECT_EQ(Values(0, ReadBack(0)[0]), Values(0, fitted)) << "the burn wrote the fitted memory";
}

TEST_F(FittingScreenDeviceTest, ReleaseBurnAfterASwapIsRefusedAndLeavesTheNewProcessor) {
  Open();
  auto other = std::make_unique<sim::KC101Chip>(Kc101(0, 999));
  sim::KC101Chip& swapped = *other;
  wire_->Attach(0, std::move(other));
  // Both images are taken after the swap, so they show what the new processor held before the
  // release.
  const auto nv = swapped.NvImage();
  const auto ram = swapped.RamImage();
  prompter.answers = {ui::mrCancel};
  StepAndRelease(3);
  w->WaitForDevice();
  const int32_t stepped = Work();
  // A release burn reports the swap with the same question as an unplugged box, unlike the write
  // command, which names the other processor.
  EXPECT_EQ(prompter.shown, std::vector<std::string>{Message(37)});
  EXPECT_EQ(w->State.SideState[0], 0);
  EXPECT_EQ(swapped.NvImage(), nv) << "nothing burned into the other processor";
  EXPECT_EQ(swapped.RamImage(), ram);
  EXPECT_EQ(Work(), stepped) << "the step stays in the working values";
}

TEST_F(FittingScreenDeviceTest, UndoWithTheBoxUnpluggedShowsTheUndoneValues) {
  Open();
  const int positionBefore = slider->value();
  const int32_t workBefore = Work();
  // This burn runs with the box in place and leaves an undo step, which the fixture's feature
  // switch 12 allows.
  StepAndRelease(3);
  w->WaitForDevice();
  ASSERT_TRUE(prompter.shown.empty()) << ::testing::PrintToString(prompter.shown);
  ASSERT_NE(slider->value(), positionBefore);
  ASSERT_TRUE(top->btn_undo->isEnabled());
  // The box is gone before the undo begins, not in the middle of a transfer as in the tests with
  // an injected unplug.
  wire_->Unplug();
  prompter.answers = {ui::mrCancel};
  top->btn_undo->click();
  w->WaitForDevice();
  EXPECT_EQ(prompter.shown, std::vector<std::string>{Message(37)});
  // One undo takes back all three steps, and the screen follows the working values although the
  // device could not be reached.
  EXPECT_EQ(slider->value(), positionBefore);
  EXPECT_EQ(Work(), workBefore);
  EXPECT_EQ(w->State.SideState[0], 0);
}

// The top panel's autofit button on an HX860 side: VeltaroLibrary1's
// milestone KC155 on the left, fitted by the program to a sloping loss.
TEST_F(FittingScreenDeviceTest, AutofitButtonBringsAnHX860SideCloserToItsTargets) {
  sim::ProcessorDescription left;
  std::string error;
  ASSERT_TRUE(sim::LoadProcessorDescription(VARIANTS_FIXTURE_DIR "/VeltaroLibrary1_left.txt", &left, &error)) << error;
  auto chip = sim::MakeSimulatedChip(left, &error);
  ASSERT_TRUE(chip) << error;
  wire_->Attach(0, std::move(chip));
  // The chips from SetUp no longer serve the left side, so their pointers are cleared.
  gated_[0] = nullptr;
  chips_[0] = nullptr;
  // The left processor needs a library server that SetUp does not register.
  qel::testing::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO1_SERVER_PATH});
  ASSERT_NO_FATAL_FAILURE(OpenScreen());
  ASSERT_EQ(w->State.ProductFormCode[0], 10) << "the HX860 panel";
  TFTopBin* left0 = top;
  prompter.shown.clear();

  // A sloping loss, and the targets the session's rule gives for it.
  for (int i = 0; i < kFrequencyCount; ++i)
    for (auto& row : w->State.SessionImage.Audiogram[0]) row[i] = 20 + 4 * i;  // air and bone
  // The loss starts at 20 and rises by 4 with each frequency: 20, 24, 28 and so on. The targets
  // are calculated from it for the left side only.
  w->State.CalcTargets(0);
  // The audiogram was set behind the panel's back, so the button's state has to be worked out
  // again.
  left0->UpdateAutofitButton();
  ASSERT_TRUE(left0->btn_autofit->isEnabled());
  // Starting on the right side makes the check below meaningful: the left panel's button has to
  // change the current side by itself.
  ASSERT_EQ(w->State.CurrentSide, 1) << "the start side is the right one";
  const auto targets = w->State.Targets[0];
  const auto before = autofit::testing::TargetErrors(w->State, 0);
  const auto right = w->State.WorkParams[1];
  left0->btn_autofit->click();
  w->WaitForDevice();
  EXPECT_TRUE(prompter.shown.empty()) << ::testing::PrintToString(prompter.shown);
  // The errors before and after can be compared only if both are measured against the same
  // targets.
  ASSERT_EQ(w->State.Targets[0], targets) << "the fit's corrections are undone";
  const auto after = autofit::testing::TargetErrors(w->State, 0);
  std::printf("L0 %.1f -> %.1f, L1 %.1f -> %.1f, L2 %.1f -> %.1f dB\n", before[0], after[0], before[1], after[1],
              before[2], after[2]);
  EXPECT_EQ(w->State.CurrentSide, 0) << "the left panel's command works on the left side";
  EXPECT_EQ(w->State.WorkParams[1], right) << "the right side is not fitted";
  // A single level may end up to 0.5 worse, as 6.0 to 6.4 would pass and 6.0 to 6.6 would not. The
  // overall error still has to fall.
  for (int r = 0; r < 3; ++r) EXPECT_LE(after[r], before[r] + 0.5) << "L" << r;
  EXPECT_LT(autofit::testing::Overall(after), autofit::testing::Overall(before));
  // The fit is the session's: the working values are the product's.
  const int memory = w->State.CurrentMemory[0];
  // Read directly from the product, so that a fit which changed only the table, or only the
  // product, would be noticed.
  auto ints = calls::IntParameters(calls::ProductOf(w->State.SideProducts[0]).Get());
  LONG n = 0;
  ASSERT_EQ(ints->get_Count(&n), S_OK);
  for (LONG i = 0; i < n; ++i)
    EXPECT_EQ(w->State.WorkParams[0][memory][i], calls::ValueOf(calls::Item(ints.Get(), i).Get())) << i;
}

}  // namespace
}  // namespace fitting::screens
