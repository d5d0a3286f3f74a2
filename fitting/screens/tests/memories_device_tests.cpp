// Apply of the memories manager through the device link, on simulated
// processors of the product library on both sides.
#include "simulated_sides.h"
//
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <thread>

#include "mainwindow/device_worker.h"
#include "memories_manager.h"
#include "panel_support.h"
#include "testing/offscreen_app.h"

namespace fitting::memories {
namespace {

// Notes the thread each burn runs on.
class ThreadNotingEngine : public LinkMemoryEngine {
 public:
  using LinkMemoryEngine::LinkMemoryEngine;
  // Both lists grow together in BurnMemory, so entry i of each belongs to the same call. The
  // memory list leaves out the side.
  std::vector<std::thread::id> burns;
  std::vector<int> burnedMemories;
  bool BurnMemory(int side, int memory, bool showWait) override {
    // Noted before the base call, so a burn that fails still counts. The unplug test relies on
    // this when it expects three entries.
    burns.push_back(std::this_thread::get_id());
    burnedMemories.push_back(memory);
    return LinkMemoryEngine::BurnMemory(side, memory, showWait);
  }
};

// link_ refers to state_, panels_ to link_, and engine_ to both. context_ holds plain pointers to
// state_ and the engine, so it must not be used once TearDown has begun.
class MemoriesDeviceTest : public device::testing::SimulatedSidesTest {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    SimulatedSidesTest::SetUp();
    // The processors get their settings before the link reads them, so the read below finds both
    // sides in state 2.
    BurnStartingSettings();
    device::DeviceHost host = Host();
    host.mainWindow = &window_;
    link_ = std::make_unique<device::DeviceLink>(state_, host);
    panels_ = std::make_unique<work::PanelSupport>(*link_, nullptr);
    engine_ = std::make_unique<ThreadNotingEngine>(*link_, *panels_);
    state_.FeatureSwitch = [](int n) { return n == 7 || n == 8; };
    link_->ReadDevices(-1);
    ASSERT_EQ(state_.SideState, (std::array<int32_t, 2>{2, 2}));
    // No message may be left over from the start. The tests compare messageIds with exact lists
    // afterwards.
    ASSERT_TRUE(ui_.messageIds.empty());
    state_.CurrentSide = 0;
    context_.state = &state_;
    context_.engine = engine_.get();
    context_.label = [](int id) { return std::to_string(id); };
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, because each object refers to the ones built before
    // it. The base class goes last, as the link was made from its host.
    engine_.reset();
    panels_.reset();
    link_.reset();
    SimulatedSidesTest::TearDown();
  }
  void BurnStartingSettings() { device::testing::BurnStartingSettings(Host()); }
  // A changed value in the memory: the product takes it, the processor not yet.
  LONG ChangeInProduct(int side, int memory) {
    // Returns the position it changed, so a test can look at the same place after reading the
    // processor back. The value has to be in WorkParams before the transfer.
    const auto [position, value] = device::testing::ChangeablePosition(state_, side, memory);
    state_.WorkParams[side][memory][position] = value;
    link_->TransferSessionParams(side, memory, true, true);
    return position;
  }
  MemoriesResult Apply(MemoriesRequest request, const std::function<void(TManageMemsFrm&)>& choose) {
    // The handler is called directly, which would also work with a disabled button, hence the
    // check first. A failed ASSERT leaves just this lambda, so the calling test still runs its own
    // checks.
    return ShowMemoryManager(context_, request, [&](TManageMemsFrm& f) {
      choose(f);
      ASSERT_TRUE(f.btn_applynclose->isEnabled());
      f.btn_applyClick();
    });
  }

  device::testing::StubMainWindow window_;
  std::unique_ptr<device::DeviceLink> link_;
  std::unique_ptr<work::PanelSupport> panels_;
  std::unique_ptr<ThreadNotingEngine> engine_;
  MemoriesContext context_;
};

TEST_F(MemoriesDeviceTest, RaisingTheCountBurnsOnlyTheAddedMemory) {
  // Two memories are in use and all of 0, 1 and 2 get a product change. Going to three adds memory
  // 2, so its change alone may reach the processor.
  state_.SessionImage.SideDeviceInfo[0][0] = 2;
  std::array<LONG, 3> changed{};
  for (int m = 0; m < 3; ++m) changed[m] = ChangeInProduct(0, m);
  // Copied before the apply: the later read overwrites DeviceParams, and these copies are what it
  // is compared with.
  const auto before = state_.DeviceParams[0];
  const auto work = state_.WorkParams[0];
  Apply({}, [](TManageMemsFrm& f) {
    // The list index is the count minus one, so 2 selects three memories. The program-all box is
    // expected to be on without being touched.
    f.SetMemsIndex(2);
    EXPECT_TRUE(f.cb_progall->isChecked());
  });
  EXPECT_TRUE(ui_.messageIds.empty());
  // Reading back makes DeviceParams show what the processor really holds.
  link_->ReadDevices(0);
  ASSERT_EQ(state_.SideState[0], 2);
  EXPECT_EQ(state_.DeviceParams[0][2][changed[2]], work[2][changed[2]]);
  for (int m : {0, 1}) EXPECT_EQ(state_.DeviceParams[0][m], before[m]) << m;
}

// Each count change burns the memories it adds or removes, marked in use or not.
TEST_F(MemoriesDeviceTest, CountChangesMarkTheMemoriesOnTheProcessor) {
  state_.SessionImage.SideDeviceInfo[0][0] = 4;
  struct Step {
    int index;
    std::array<bool, 4> valid;
  };
  for (int m = 0; m < 4; ++m) ASSERT_TRUE(chips_[0]->Valid(m)) << m;
  // The steps build on each other. From four memories, index 1 takes 2 and 3 out of use, index 2
  // brings 2 back, and index 3 brings 3 back.
  const Step steps[] = {{1, {true, true, false, false}}, {2, {true, true, true, false}}, {3, {true, true, true, true}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    Apply({}, [&](TManageMemsFrm& f) { f.SetMemsIndex(step.index); });
    EXPECT_EQ(state_.SessionImage.SideDeviceInfo[0][0], step.index + 1);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(chips_[0]->Valid(m), step.valid[m]) << m;
  }
  EXPECT_TRUE(ui_.messageIds.empty());
}

TEST_F(MemoriesDeviceTest, RestoringBothSidesBurnsTheirCommonSettingsNext) {
  const MemoriesResult r = Apply({.bothSides = true}, [](TManageMemsFrm& f) {
    f.OpenPage(2);
    // Qt's setChecked does not emit clicked, so the handler call that follows plays the user's
    // click.
    f.btn_read->setChecked(true);
    f.btn_readClick();
    f.RestoreBoxes[1]->setChecked(true);
    f.cb_resClick(f.RestoreBoxes[1]);
    // With program-all off the apply burns nothing, which leaves the common settings pending for
    // the burns below.
    f.cb_progall->setChecked(false);
  });
  EXPECT_TRUE(r.appliedBoth);
  EXPECT_EQ(state_.CommonSettingsPending, (std::array<bool, 2>{true, true}));
  for (int side = 0; side < 2; ++side) {
    // Burning memory 0 is enough to clear the side's flag, although memory 1 was the one restored.
    EXPECT_TRUE(link_->ProgramMemory(1, side, 0, false));
    EXPECT_FALSE(state_.CommonSettingsPending[side]) << side;
  }
  EXPECT_TRUE(ui_.messageIds.empty());
}

// Apply cases on the same product on both sides, each on fresh processors:
// what reaches the chips.
class MemoriesApplyOnDeviceTest;
// A case runs setup before the window opens, choose inside it, and check after the burned list is
// compared. The fixture is declared ahead because these functions take it, while it needs
// ApplyCase as its parameter type.
struct ApplyCase {
  const char* name;
  std::function<void(MemoriesApplyOnDeviceTest&)> setup;
  std::function<void(TManageMemsFrm&)> choose;
  std::vector<int> burned;  // memories burned, in order
  std::function<void(MemoriesApplyOnDeviceTest&, const MemoriesResult&)> check;
};

// googletest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make protected members public, because the case lambdas stand outside the
// class.
class MemoriesApplyOnDeviceTest : public MemoriesDeviceTest, public ::testing::WithParamInterface<ApplyCase> {
 public:
  MemoriesApplyOnDeviceTest() {
    // googletest constructs the fixture before it calls SetUp, so the description is already set
    // when SetUp runs.
    describe_ = [](sim::ProcessorDescription& d) { d.product = 0; };
  }
  using MemoriesDeviceTest::chips_;
  using MemoriesDeviceTest::link_;
  using MemoriesDeviceTest::state_;
  // A value changed in the side's memory, remembered for the check.
  void Mark(int side, int memory) {
    position = ChangeInProduct(side, memory);
    value = state_.WorkParams[side][memory][position];
  }
  LONG position = 0;
  int32_t value = 0;
  ParamRow before{};
};

TEST_P(MemoriesApplyOnDeviceTest, ReachesTheProcessors) {
  const ApplyCase& k = GetParam();
  k.setup(*this);
  const MemoriesResult r = Apply({}, k.choose);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(engine_->burnedMemories, k.burned);
  EXPECT_TRUE(ui_.messageIds.empty());
  k.check(*this, r);
}

using T = MemoriesApplyOnDeviceTest;

const ApplyCase kApplyCases[] = {
    {"CopyToTheOtherSide",
     [](T& t) {
       t.Mark(0, 0);
       // Side 1's memory 0 as last read. The copy goes to memory 1, so this one has to come back
       // unchanged.
       t.before = t.state_.DeviceParams[1][0];
     },
     [](TManageMemsFrm& f) {
       f.OpenPage(1);
       f.btn_to_R->setChecked(true);
       f.btn_fromto_Click();
       f.FromButtons[0]->setChecked(true);
       f.rb_copyClick();
       f.ToBoxes[1]->setChecked(true);
       f.cb_cClick();
       f.cb_progall->setChecked(true);
     },
     {1},
     [](T& t, const MemoriesResult& r) {
       EXPECT_TRUE(r.appliedOther);
       EXPECT_EQ(t.state_.CurrentSide, 0);
       t.link_->ReadDevices(1);
       ASSERT_EQ(t.state_.SideState[1], 2);
       EXPECT_EQ(t.state_.DeviceParams[1][1][t.position], t.value);
       EXPECT_EQ(t.state_.DeviceParams[1][0], t.before) << "the other memories stay";
     }},
    {"CountThreeToTwo",
     [](T& t) {
       t.state_.SessionImage.SideDeviceInfo[0][0] = 3;
       // All four start marked in use, even with a count of 3. Going to 2 burns memory 2 alone, so
       // memory 3 keeps its mark and the check expects m != 2.
       for (int m = 0; m < 4; ++m) ASSERT_TRUE(t.chips_[0]->Valid(m)) << m;
     },
     [](TManageMemsFrm& f) { f.SetMemsIndex(1); },
     {2},
     [](T& t, const MemoriesResult&) {
       EXPECT_EQ(t.state_.SessionImage.SideDeviceInfo[0][0], 2);
       for (int m = 0; m < 4; ++m) EXPECT_EQ(t.chips_[0]->Valid(m), m != 2) << m;
     }},
    // Every memory is burned again, each with its own values.
    {"AutoTelecoilOn",
     [](T& t) {
       t.state_.SessionImage.SideDeviceInfo[0][0] = 3;
       t.state_.SideHasDetail43[0] = true;
       // The change sits in memory 1, so a burn that reused memory 0's values for all four would
       // show up.
       t.Mark(0, 1);
     },
     [](TManageMemsFrm& f) {
       ASSERT_FALSE(f.cb_atc->isHidden());
       f.cb_atc->setChecked(true);
       f.cb_atcClick();
     },
     {0, 1, 2, 3},
     [](T& t, const MemoriesResult& r) {
       EXPECT_EQ(t.state_.SessionImage.SideDeviceInfo[0][1], 1);
       EXPECT_EQ(r.applyKind, 1);
       t.link_->ReadDevices(0);
       ASSERT_EQ(t.state_.SideState[0], 2);
       EXPECT_EQ(t.state_.DeviceParams[0][1][t.position], t.value);
     }},
};

// The case name becomes part of the test name, so it must be unique and made of letters and digits
// without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, MemoriesApplyOnDeviceTest, ::testing::ValuesIn(kApplyCases),
                         [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// Through the device worker, as the program runs it.
TEST_F(MemoriesDeviceTest, AnUnplugDuringAThreeMemoryCopyAsksOnceAndKeepsTheValues) {
  screens::DeviceWorker worker;
  // Waits return at once, so the retries and pauses of the worker cost no time.
  worker.sleep = [](int) {};
  // The worker and this wrapper are locals, so context_.engine is valid just until the test body
  // ends.
  DeviceWorkEngine onWorker(*engine_, RunOnWorker(worker));
  context_.engine = &onWorker;
  state_.SessionImage.SideDeviceInfo[0][0] = 4;
  // Makes memory 0 differ from its three targets, so the comparison after the copy means
  // something.
  ChangeInProduct(0, 0);
  wire_->InjectFault({sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite});
  // One answer is queued for the one question expected, although three burns are asked for.
  ui_.answers = {ui::mrCancel};
  Apply({}, [](TManageMemsFrm& f) {
    f.OpenPage(1);
    f.FromButtons[0]->setChecked(true);
    f.rb_copyClick();
    for (int t : {1, 2, 3}) {
      f.ToBoxes[t]->setChecked(true);
      f.cb_cClick();
    }
    f.cb_progall->setChecked(true);
  });
  EXPECT_EQ(ui_.messageIds, std::vector<int>{37});
  EXPECT_EQ(state_.SideState[0], 0);
  ASSERT_EQ(engine_->burns.size(), 3u);
  for (auto id : engine_->burns) EXPECT_NE(id, std::this_thread::get_id());
  // The copied values stay in the session even though the burns did not go through.
  for (int m : {1, 2, 3}) EXPECT_EQ(state_.WorkParams[0][m], state_.WorkParams[0][0]) << m;

  wire_->Replug();
  link_->ReadDevices(0);
  ASSERT_EQ(state_.SideState[0], 2);
  // After replugging and reading, neither the processor nor the session may be left muted by the
  // broken-off burn.
  EXPECT_FALSE(chips_[0]->Quiet());
  EXPECT_FALSE(state_.SideMuted[0]);
}

}  // namespace
}  // namespace fitting::memories
