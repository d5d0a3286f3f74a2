// Undo steps per side, memory and view set, on the working tables alone.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <sstream>

#include "undo_steps.h"

namespace fitting::undo {
namespace {

class Screen : public ui::IFittingScreen {
 public:
  int undoButtons = 0;
  std::vector<std::pair<int, int>> shownTargets;
  void UpdateUndoButton() override { ++undoButtons; }
  bool ShowAutofitTarget(int side, int id) override {
    shownTargets.emplace_back(side, id);
    return true;
  }
  int ChartSet() override { return 0; }
  std::vector<ui::CurvePoint> TargetCurve(int, int) override { return {}; }
  void FitToTargets(int) override {}
};

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh() {
    state_ = FittingState();
    state_.FeatureSwitch = [this](int n) { return switches_.count(n) > 0; };
    steps_.emplace(state_, nullptr, UndoHost{&screen_, nullptr});
    steps_->CreateStore();
  }
  ParamRow& Row() { return state_.WorkParams[state_.CurrentSide][state_.CurrentMemory[state_.CurrentSide]]; }
  int ViewSet() const { return state_.ViewSet2Active[state_.CurrentSide] ? 1 : 0; }
  // A number changes value 0 of the current row and pushes; "sN" changes it
  // without a push; "=" pushes again; "u", "r" undo and redo; "M1" selects
  // memory 1; "V" turns to the other view set; "U" sets UpdatingControls;
  // "B" is a new session baseline.
  void Run(const std::string& script) {
    std::istringstream in(script);
    for (std::string op; in >> op;) {
      if (std::isdigit(static_cast<unsigned char>(op[0]))) {
        Row()[0] = std::stoi(op);
        Row()[400] = -std::stoi(op);
        steps_->PushUndoStep();
      } else if (op[0] == 's') {
        Row()[0] = std::stoi(op.substr(1));
      } else if (op == "=") {
        steps_->PushUndoStep();
      } else if (op == "u") {
        steps_->UndoStep();
      } else if (op == "r") {
        steps_->RedoStep();
      } else if (op[0] == 'M') {
        state_.CurrentMemory[state_.CurrentSide] = static_cast<int16_t>(std::stoi(op.substr(1)));
      } else if (op == "V") {
        state_.ViewSet2Active[state_.CurrentSide] = !state_.ViewSet2Active[state_.CurrentSide];
      } else if (op == "U") {
        state_.UpdatingControls = true;
      } else if (op == "B") {
        steps_->ResetRedo();
      } else {
        FAIL() << "unknown step " << op;
      }
    }
  }

  std::set<int> switches_{1, 2, 12};
  FittingState state_;
  Screen screen_;
  std::optional<UndoSteps> steps_;
};

TEST_F(UndoTest, StepsOfTheCurrentMemoryAndViewSet) {
  struct Case {
    const char* name;
    const char* script;
    std::set<int> switches;
    int value;  // value 0 of the current row afterwards
    int steps;  // steps of the current list
    int pos;    // its undo position
  };
  const Case cases[] = {
      {"two equal pushes record one step", "5 =", {12}, 5, 1, 0},
      {"two undos after three changes", "1 2 3 u u", {12}, 1, 3, 0},
      {"a redo after them", "1 2 3 u u r", {12}, 2, 3, 1},
      {"a second redo", "1 2 3 u u r r", {12}, 3, 3, 2},
      {"a redo at the last step does nothing", "1 2 3 u u r r s9 r", {12}, 9, 3, 2},
      {"a change after an undo drops the redo steps", "1 2 3 u 7 s9 r", {12}, 7, 3, 2},
      {"undo at step 0 copies step 0 again", "1 s9 u", {12}, 1, 1, 0},
      {"undo before any step changes nothing", "s9 u", {12}, 9, 0, -1},
      {"a baseline drops the pending redo", "1 2 u B r", {12}, 1, 2, 0},
      {"memories keep their own lists", "M1 1 2 M2 5 6 u M1 u", {12}, 1, 2, 0},
      {"view sets keep their own lists", "1 2 V 7 8 u V u", {12}, 1, 2, 0},
      {"switch 2 alone records", "1 2", {2}, 2, 2, 1},
      {"switches 12 and 2 off record nothing", "1 2", {1}, 2, 0, -1},
      {"nothing while controls are updated", "U 1 2", {12}, 2, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switches_ = c.switches;
    Fresh();
    Run(c.script);
    const int side = state_.CurrentSide, memory = state_.CurrentMemory[side];
    EXPECT_EQ(Row()[0], c.value);
    EXPECT_EQ(steps_->Steps(side, memory, ViewSet()).size(), std::size_t(c.steps));
    EXPECT_EQ(steps_->UndoPos(side, memory, ViewSet()), c.pos);
    // A restored step brings the whole row back, not just one value.
    if (c.steps > 0 && Row()[0] != 9) {
      EXPECT_EQ(Row()[400], -Row()[0]);
    }
  }
  // The other memory's list was left alone by the undo in memory 1.
  switches_ = {12};
  Fresh();
  Run("M1 1 2 M2 5 6 u M1 u");
  EXPECT_EQ(state_.WorkParams[0][2][0], 5);
  EXPECT_EQ(steps_->Steps(0, 2, 0).size(), 2u);
}

TEST_F(UndoTest, TheAutofitTargetTravelsWithTheStep) {
  state_.MemoryAutofitTargets[0][0] = 4;
  Run("1");
  state_.MemoryAutofitTargets[0][0] = 6;
  Run("=");  // same values, other target: a new step
  EXPECT_EQ(steps_->Steps(0, 0, 0).size(), 2u);
  screen_.shownTargets.clear();
  Run("u");
  EXPECT_EQ(state_.MemoryAutofitTargets[0][0], 4);
  ASSERT_EQ(screen_.shownTargets.size(), 1u);
  EXPECT_EQ(screen_.shownTargets[0], std::make_pair(0, 4));
}

TEST_F(UndoTest, NothingBeforeTheStoreOrOnNoSide) {
  UndoSteps early(state_, nullptr, {&screen_, nullptr});
  Row()[0] = 3;
  early.PushUndoStep();
  EXPECT_TRUE(early.Steps(0, 0, 0).empty());
  state_.CurrentSide = 3;
  steps_->PushUndoStep();
  steps_->UndoStep();
  steps_->RedoStep();
  state_.CurrentSide = 0;
  EXPECT_TRUE(steps_->Steps(0, 0, 0).empty());
}

TEST(UndoChecksTest, ReferenceAndDeviceTests) {
  FittingState st;
  st.CurrentMemory[1] = 2;
  EXPECT_FALSE(ParamsDifferFromReference(st, 1));
  st.WorkParams[1][2][201] = 5;  // beyond the values that count
  EXPECT_FALSE(ParamsDifferFromReference(st, 1));
  st.WorkParams[1][2][200] = -1;
  EXPECT_TRUE(ParamsDifferFromReference(st, 1));

  st.SessionImage.DeviceCodes[0] = {7, 6, 52, 1};
  st.SessionImage.DeviceCodes[1] = {7, 6, 52, 2};  // only the first three count
  EXPECT_TRUE(SameDeviceBothSides(st));
  st.SessionImage.DeviceCodes[1][1] = 5;
  EXPECT_FALSE(SameDeviceBothSides(st));
}

}  // namespace
}  // namespace fitting::undo
