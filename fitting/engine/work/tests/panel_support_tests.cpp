// Panel support on the real toolkit: view sets, a side's values when its
// panel is shown, the KC120 query, and the panels of both sides addressed at
// once.
#include <algorithm>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "simulated_sides.h"
//
#include "panel_support.h"
#include "undo_steps.h"

namespace fitting::work {
namespace {

// Stands in for the fitting screen: it counts undo button updates and lets a test choose the chart
// set. Chart set 0, the default, is the one in which a view-set switch reloads the panel.
class Screen : public ui::IFittingScreen {
 public:
  int undoButtons = 0, chartSet = 0;
  void UpdateUndoButton() override { ++undoButtons; }
  bool ShowAutofitTarget(int, int) override { return true; }
  int ChartSet() override { return chartSet; }
  std::vector<ui::CurvePoint> TargetCurve(int, int) override { return {}; }
  void FitToTargets(int) override {}
};

// Records the hooks the engine calls, in order, by the panel's name.
struct Calls {
  std::vector<std::string> log;
};
class ChipPanel : public TCtrlRurBin {
 public:
  ChipPanel(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  void LoadControls() override { calls_.log.push_back(name_ + ".load"); }
  void HideTabs() override { calls_.log.push_back(name_ + ".hide"); }
  void TranslateTexts() override { calls_.log.push_back(name_ + ".translate"); }

 private:
  Calls& calls_;
  std::string name_;
};
class HX910Panel : public THX910Bin {
 public:
  HX910Panel(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  // The argument is part of the logged text, so a reload of all controls can be told from a
  // partial one.
  void LoadControls(bool all) override { calls_.log.push_back(name_ + (all ? ".load(all)" : ".load")); }
  void TranslateTexts() override { calls_.log.push_back(name_ + ".translate"); }
  void HideHX910Tabs() override { calls_.log.push_back(name_ + ".hide"); }

 private:
  Calls& calls_;
  std::string name_;
};

// Gives each panel kind its own parent height, 600 for chip and 500 for HX910, so a mixed-up kind
// shows in the computed heights.
class PanelHost : public device::testing::ScriptedUi {
 public:
  struct Placed {
    int side;
    ui::PanelKind kind;
    ui::PanelGeometry geometry;
    bool suppressed, layout;
  };
  std::vector<Placed> placed;
  FittingState* state = nullptr;
  bool layout = false;
  int PanelParentHeight(int, ui::PanelKind kind) override { return kind == ui::PanelKind::kChip ? 600 : 500; }
  void PlacePanel(int side, ui::PanelKind kind, const ui::PanelGeometry& g) override {
    // Both flags are copied at the moment of placing, because PositionSidePanels has put them back
    // by the time a test can look.
    placed.push_back({side, kind, g, state->PanelResizeSuppressed, layout});
  }
  int SidePanelWidth() override { return 320; }
  bool LayoutInProgress() override { return layout; }
  void SetLayoutInProgress(bool on) override { layout = on; }
};

// Wires PanelSupport to a real DeviceLink on the simulated sides, with the scripted host answering
// for messages, waiting, pausing and panels. Tests that need a product call Read first.
class PanelTest : public device::testing::SimulatedSidesTest {
 protected:
  void SetUp() override {
    SimulatedSidesTest::SetUp();
    host_.state = &state_;
    device::DeviceHost host = Host();
    host.messages = &host_;
    host.waiter = &host_;
    host.pauser = &host_;
    host.panels = &host_;
    host.mainWindow = &window_;
    // Transfers push their undo steps into undo_, which lets a test count them.
    host.pushUndoStep = [this](int side) { undo_.PushFromTransfer(side); };
    link_ = std::make_unique<device::DeviceLink>(state_, host);
    panels_ = std::make_unique<PanelSupport>(*link_, &screen_);
    state_.FeatureSwitch = [](int n) { return n == 12; };
  }
  void TearDown() override {
    // PanelSupport holds a reference to the link, so it goes before the link, and both go before
    // the base class tears down the sides.
    panels_.reset();
    link_.reset();
    SimulatedSidesTest::TearDown();
  }
  // State 2 and an empty message list mean the side was read without trouble. The ASSERTs end only
  // this helper, not the calling test.
  void Read(int side) {
    link_->ReadDevices(side);
    ASSERT_EQ(state_.SideState[side], 2);
    ASSERT_TRUE(host_.messageIds.empty());
  }
  // Asks the product itself, not the working tables, so a test can see whether a transfer arrived
  // there.
  LONG ProductValue(int side, LONG position) {
    com::ComPtr<IParameters> ints;
    state_.SideProducts[side].As<IProduct>()->get_IntParameters(ints.Out());
    com::Variant key = com::Variant::I4(position);
    com::ComPtr<IParameter> item;
    ints->get_Item(&key, item.Out());
    LONG v = 0;
    item->get_Value(&v);
    return v;
  }
  // A position whose value can move, and a value other than the one it holds.
  std::pair<LONG, LONG> ChangeablePosition(int side, int memory) {
    return device::testing::ChangeablePosition(state_, side, memory);
  }

  PanelHost host_;
  device::testing::StubMainWindow window_;
  Screen screen_;
  undo::UndoSteps undo_{state_, nullptr, {&screen_, &window_}};
  std::unique_ptr<device::DeviceLink> link_;
  std::unique_ptr<PanelSupport> panels_;
};

TEST_F(PanelTest, ViewSetsKeepTheirOwnValuesPerMemory) {
  state_.CurrentMemory[0] = 1;
  auto& work = state_.WorkParams[0][1];
  work.fill(3);
  state_.MemoryAutofitTargets[0][1] = 4;

  panels_->SwitchViewSet(0, 2);
  EXPECT_TRUE(state_.ViewSet2Active[0]);
  // On the first switch set 1 is saved and set 2 is created as a copy, so both tables equal the
  // untouched working row.
  EXPECT_EQ(state_.ViewSet1Params[0][1], work);
  EXPECT_EQ(state_.ViewSet2Params[0][1], work);
  EXPECT_EQ(work[0], 3);
  EXPECT_TRUE(state_.ViewSet1Stored[0][1] && state_.ViewSet2Stored[0][1]);
  // Storing is tracked per memory: switching memory 1 leaves memory 0 without a stored set.
  EXPECT_FALSE(state_.ViewSet2Stored[0][0]);
  EXPECT_EQ(screen_.undoButtons, 1);

  // Set 2 now differs from set 1 in every value, with one odd value at 400 to show that the whole
  // row comes back and not just its start.
  work.fill(8);
  work[400] = 9;
  state_.MemoryAutofitTargets[0][1] = 5;
  panels_->SwitchViewSet(0, 1);
  // All values are 3 again, so nothing of set 2 leaked into set 1.
  EXPECT_EQ(std::count(work.begin(), work.end(), 3), kRowValues);
  EXPECT_EQ(state_.MemoryAutofitTargets[0][1], 4);
  panels_->SwitchViewSet(0, 2);
  EXPECT_EQ(work[0], 8);
  EXPECT_EQ(work[400], 9);
  EXPECT_EQ(state_.MemoryAutofitTargets[0][1], 5);
  EXPECT_EQ(window_.modified, 3);

  // The active set again, and a memory without view sets: only the mark.
  const auto before = state_.WorkParams;
  // Memory 1 asks for set 2, which is already active. Memory 5 asks for a real change, but lies
  // beyond memories 0 to 4.
  for (int memory : {1, 5}) {
    state_.CurrentMemory[0] = static_cast<int16_t>(memory);
    panels_->SwitchViewSet(0, memory == 1 ? 2 : 1);
  }
  // Three real switches and two refused ones make five marks, while the undo button below stays at
  // three because the refusals return before it.
  EXPECT_EQ(window_.modified, 5);
  EXPECT_TRUE(state_.ViewSet2Active[0]);
  EXPECT_EQ(state_.WorkParams, before);
  EXPECT_EQ(screen_.undoButtons, 3);
}

TEST_F(PanelTest, AShownPanelTakesItsValuesFromDeviceStoreOrDefaults) {
  Read(0);
  undo_.CreateStore();
  // A device: memory 0 comes from the product, and is an undo step.
  state_.WorkParams[0][0].fill(-5);
  // Memory 2 is requested, yet memory 0 is filled, since a side with a device ignores the
  // requested memory. The -5 filler would remain if nothing were read.
  panels_->InitSideParams(0, 2);
  EXPECT_EQ(state_.WorkParams[0][0][0], ProductValue(0, 0));
  EXPECT_EQ(undo_.Steps(0, 0, 0).size(), 1u);

  // Stored values without a device go into the product.
  state_.SideState[0] = 0;
  // Memory 1 starts from values the product has just supplied, and one position is then changed to
  // a value it can take, so the transfer has a single visible effect.
  state_.WorkParams[0][1] = state_.WorkParams[0][0];
  const auto [position, value] = ChangeablePosition(0, 1);
  state_.WorkParams[0][1][position] = value;
  panels_->InitSideParams(0, 1);
  EXPECT_EQ(ProductValue(0, position), value);

  // Nothing stored: the defaults of every memory, kept as the baseline.
  for (auto& row : state_.WorkParams[0]) row.fill(kNoParamValue);
  // A differing row on the other side shows that the baseline is copied as a whole table, not just
  // for side 0.
  state_.BaselineParams[1][0].fill(1);
  panels_->InitSideParams(0, 0);
  for (int m = 0; m <= state_.LastMemoryIndex[0]; ++m) EXPECT_TRUE(state_.MemoryInUse(0, m)) << m;
  EXPECT_EQ(state_.BaselineParams, state_.WorkParams);

  // One memory, and memory 3 as well on a side with detail 43.
  for (auto& row : state_.WorkParams[0]) row.fill(kNoParamValue);
  state_.SideHasDetail43[0] = true;
  // The request covers memory 1 and the detail adds memory 3; memories 0 and 2 must stay unused.
  panels_->InitSideParams(0, 1);
  EXPECT_FALSE(state_.MemoryInUse(0, 0));
  EXPECT_TRUE(state_.MemoryInUse(0, 1));
  EXPECT_FALSE(state_.MemoryInUse(0, 2));
  EXPECT_TRUE(state_.MemoryInUse(0, 3));
  EXPECT_EQ(state_.BaselineParams, state_.WorkParams);
}

TEST_F(PanelTest, OnlyAKC120ProductHasTrimmerFlags) {
  // Before any read the side has no product, and the query must answer with false flags instead of
  // failing.
  EXPECT_FALSE(GetKC120TrimmerFlags(state_, 0).kc120Product);
  Read(0);
  const auto flags = GetKC120TrimmerFlags(state_, 0);
  EXPECT_FALSE(flags.kc120Product);
  EXPECT_FALSE(flags.noTrimmerParams);
}

TEST_F(PanelTest, ASwitchWritesTheSideAndAnUnpluggedBoxKeepsBothSets) {
  Read(0);
  state_.CurrentMemory[0] = 0;
  panels_->SwitchViewSet(0, 2);
  ASSERT_TRUE(host_.messageIds.empty());
  // Both sets are still equal here, so this row also serves as the expected content of set 1 after
  // the change below.
  const auto first = state_.WorkParams[0][0];
  const auto [position, value] = ChangeablePosition(0, 0);
  state_.WorkParams[0][0][position] = value;
  const auto second = state_.WorkParams[0][0];

  wire_->Unplug();
  // The write to the unplugged box raises message 37, and the scripted answer cancels it.
  host_.answers = {ui::mrCancel};
  panels_->SwitchViewSet(0, 1);
  EXPECT_EQ(host_.messageIds, std::vector<int>{37});
  // The tables are swapped before the device is written, so a failed write loses neither set.
  EXPECT_EQ(state_.WorkParams[0][0], first);
  EXPECT_EQ(state_.ViewSet2Params[0][0], second);
  // The flag must be down again although the write did not succeed.
  EXPECT_FALSE(state_.UpdatingControls);
}

TEST_F(PanelTest, PanelsOfBothSidesAtOnce) {
  Calls calls;
  ChipPanel leftChip(calls, "L");
  HX910Panel rightHx(calls, "R910");
  state_.CtrlPanels = {&leftChip, nullptr};
  state_.HX910Panels = {nullptr, &rightHx};
  panels_->HidePanelTabs();
  panels_->RetranslatePanels();
  // Each call goes through side 0 and then side 1, and missing panels leave no entry.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"L.hide", "R910.hide", "L.translate", "R910.translate"}));

  // Side 0 now has both kinds of panel, and both must be placed.
  HX910Panel leftHx(calls, "L910");
  state_.HX910Panels[0] = &leftHx;
  // Starting with the flag on tells restoring from clearing: a plain reset to false would fail the
  // last layout check.
  host_.layout = true;
  panels_->PositionSidePanels(0, 120);
  ASSERT_EQ(host_.placed.size(), 2u);
  EXPECT_EQ(host_.placed[0].kind, ui::PanelKind::kChip);
  EXPECT_EQ(host_.placed[0].geometry.top, 120);
  // The height is what remains below the top: 600 - 120 = 480 for the chip panel and 500 - 120 =
  // 380 for the HX910.
  EXPECT_EQ(host_.placed[0].geometry.height, 480);
  EXPECT_EQ(host_.placed[1].geometry.height, 380);
  EXPECT_EQ(host_.placed[1].geometry.width, 320);
  for (const auto& p : host_.placed) EXPECT_TRUE(p.suppressed && p.layout);
  EXPECT_TRUE(host_.layout);  // as it was before
  EXPECT_FALSE(state_.PanelResizeSuppressed);
}

}  // namespace
}  // namespace fitting::work
