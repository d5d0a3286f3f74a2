// The memories manager's rules and its apply, on a state without devices and
// an engine that records what apply asks of the side's product and processor.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

#include "memories_manager.h"
#include "session_image.h"
#include "session_storage.h"
#include "session_tables.h"
#include "testing/offscreen_app.h"
#include "texts/texts.h"

namespace fitting::memories {
namespace {

// A call is noted as a letter, the side and the memory: "B0.2" is a burn of side 0, memory 2,
// counted from zero. Tests compare the whole list, so an extra, missing or reordered call fails
// them.
class RecordingEngine : public MemoryEngine {
 public:
  std::vector<std::string> calls;
  void TransferToProduct(int side, int memory) override { Add("T", side, memory); }
  bool BurnMemory(int side, int memory, bool) override {
    // Reports success without doing anything. The wait argument is not recorded.
    Add("B", side, memory);
    return true;
  }
  void WriteSideToDevice(int side) override { Add("W", side, -1); }
  void SelectMemory(int side, int memory) override { Add("S", side, memory); }
  void InitSideParams(int side, int memory) override { Add("I", side, memory); }
  void SetupSideDefaults(int side, int memory) override { Add("D", side, memory); }
  void ShowWait() override { ++waitDepth; }
  // Sets the depth to zero instead of counting down, so one hide ends any number of shows.
  void HideWait() override { waitDepth = 0; }
  int waitDepth = 0;

 private:
  void Add(const char* what, int side, int memory) {
    // A memory of -1 stands for the whole side and is left out, so WriteSideToDevice(1) gives
    // "W1".
    calls.push_back(what + std::to_string(side) + (memory >= 0 ? "." + std::to_string(memory) : ""));
  }
};

using Calls = std::vector<std::string>;

// Two sides of the same four-memory device, two memories in use, both
// extra programs offered.
class MemoriesTest : public ::testing::Test {
 public:
  // The table tests call this again for each case. What it does not assign, such as recorded
  // calls, switches and most callbacks, carries over, so their loops reset what they depend on.
  void SetUp() override {
    charts::testing::OffscreenApp();
    // The set is looked up at call time, so a case may add a switch after SetUp.
    s.FeatureSwitch = [this](int n) { return switches.count(n) != 0; };
    s.CurrentSide = 0;
    s.ProductFormCode = {12, 12};
    // This is the index of the last memory, counted from zero, so 3 means four memories.
    // SideDeviceInfo[side][0] below is a plain count, so 2 there means two in use.
    s.LastMemoryIndex = {3, 3};
    s.SideState = {2, 2};
    s.SideHasDetail43 = {true, true};
    s.SideHasDetail82 = {true, true};
    for (int side = 0; side < 2; ++side) {
      s.SessionImage.DeviceCodes[side] = {7, 6, 52};
      s.SessionImage.SideDeviceInfo[side][0] = 2;
      for (int m = 0; m < 4; ++m)
        for (int i = 0; i < 60; ++i) {
          // The three sources never share a value, so a check can tell where a memory came from.
          // Side 1, memory 1 holds 12 as work, 101 as baseline and 201 as device value.
          s.WorkParams[side][m][i] = 10 * side + m + 1;
          s.BaselineParams[side][m][i] = 100 + m;
          s.DeviceParams[side][m][i] = 200 + m;
        }
    }
    s.SessionDateText = "05.03.2024";
    c.state = &s;
    c.engine = &engine;
    c.label = [](int id) { return "L" + std::to_string(id); };
    // The window writes here as soon as an option is clicked, before any apply, and the tests read
    // it through extra.
    c.extraProgramActive = &extra;
  }
  // Builds the window and runs its show handler without a modal loop, so a test can look at it
  // between steps. The apply tests go through ShowMemoryManager instead.
  std::unique_ptr<TManageMemsFrm> Open(MemoriesRequest request = {}) {
    s.UpdatingControls = true;  // as the fitting screen holds it while the window opens
    auto form = std::make_unique<TManageMemsFrm>(c, request);
    form->FormShow();
    return form;
  }
  static void Click(QAbstractButton* b, const std::function<void()>& handler) {
    // The state changes first because the handlers act on what the button shows. Since the state
    // is flipped, a second Click on a check box turns it off again.
    b->setChecked(!b->isChecked());
    handler();
  }

  FittingState s;
  RecordingEngine engine;
  MemoriesContext c;
  std::array<bool, 2> extra{};
  std::set<int> switches{7, 8};
};

// Fills in just side 0's codes and one position of its memory 0. A value of 0 makes a session that
// has the right device but nothing to restore.
std::vector<uint8_t> StoredImage(std::array<uint16_t, 3> codes, int32_t value) {
  TSessionImage image;
  image.Version = 3;
  std::copy(codes.begin(), codes.end(), image.DeviceCodes[0].begin());
  image.MemoryParams[0][0][5] = value;
  return EncodeSessionImage(image);
}

TEST_F(MemoriesTest, WindowRules) {
  struct Case {
    const char* name;
    std::function<void(MemoriesTest&)> setup;
    MemoriesRequest request;
    std::function<void(MemoriesTest&, TManageMemsFrm&)> check;
  } cases[] = {
      {"a KC120 side keeps its count, its extra programs still change",
       [](MemoriesTest& t) { t.c.controllerName = [](int) { return std::string("KC120"); }; },
       {},
       [](MemoriesTest&, TManageMemsFrm& f) {
         EXPECT_FALSE(f.rg_mems->isEnabled());
         EXPECT_FALSE(f.btn_applynclose->isEnabled());
         // The count is locked, but an option alone is enough to give apply something to do.
         Click(f.cb_AP, [&] { f.cb_APClick(); });
         EXPECT_TRUE(f.btn_applynclose->isEnabled());
       }},
      {"auto telecoil and autophone exclude each other, and either takes memory 4",
       [](MemoriesTest&) {},
       {},
       [](MemoriesTest& t, TManageMemsFrm& f) {
         // Autophone on takes button 3, the fourth memory. Auto telecoil then replaces it and
         // keeps the button off, autophone replaces that in turn, and switching autophone off
         // leaves neither, which frees the memory again.
         Click(f.cb_AP, [&] { f.cb_APClick(); });
         EXPECT_FALSE(f.memsGroup->button(3)->isEnabled());
         EXPECT_TRUE(t.extra[0]);
         Click(f.cb_atc, [&] { f.cb_atcClick(); });
         EXPECT_TRUE(f.cb_atc->isChecked());
         EXPECT_FALSE(f.cb_AP->isChecked());
         EXPECT_FALSE(f.memsGroup->button(3)->isEnabled());
         Click(f.cb_AP, [&] { f.cb_APClick(); });
         EXPECT_FALSE(f.cb_atc->isChecked());
         Click(f.cb_AP, [&] { f.cb_APClick(); });
         EXPECT_TRUE(f.memsGroup->button(3)->isEnabled());
         EXPECT_FALSE(t.extra[0]);
         f.SetMemsIndex(3);
         EXPECT_EQ(f.MemsIndex(), 3);
       }},
      {"a count change hides the copy page until it is undone",
       [](MemoriesTest&) {},
       {},
       [](MemoriesTest&, TManageMemsFrm& f) {
         EXPECT_TRUE(f.CopyPageVisible());
         // The stored count is 2, which is index 1. Index 2 is a change; going back to 1 leaves
         // nothing to apply, so the button goes off again.
         f.SetMemsIndex(2);
         EXPECT_TRUE(f.btn_applynclose->isEnabled());
         EXPECT_FALSE(f.CopyPageVisible());
         f.SetMemsIndex(1);
         EXPECT_FALSE(f.btn_applynclose->isEnabled());
         EXPECT_TRUE(f.CopyPageVisible());
       }},
      {"sides with different devices offer only the current side",
       [](MemoriesTest& t) {
         // One differing code is enough to make the devices different. Side 1 is current, so the
         // right-hand buttons stay on and the left-hand ones go off.
         t.s.SessionImage.DeviceCodes[1][2] = 53;
         t.s.CurrentSide = 1;
       },
       {},
       [](MemoriesTest&, TManageMemsFrm& f) {
         f.OpenPage(1);
         EXPECT_TRUE(f.btn_from_R->isEnabled());
         EXPECT_TRUE(f.btn_to_R->isEnabled());
         EXPECT_FALSE(f.btn_from_L->isEnabled());
         EXPECT_FALSE(f.btn_to_L->isEnabled());
       }},
      {"the session list holds same-device sessions with values; its first entry keeps apply off",
       [](MemoriesTest& t) {
         t.switches.insert(78);
         TSessionHeader header;
         header.DeviceCodes[0] = {7, 6, 52};
         const auto rowForm = EncodeSessionHeader(header);
         // Of the six, the first and the last are offered. The others fall out in turn for a
         // different device code, no values, bytes that are no session, and the date of the open
         // session set in SetUp.
         t.c.storedSessions = [rowForm] {
           return std::vector<StoredSession>{
               {0, "01.02.2024", StoredImage({7, 6, 52}, 4)}, {0, "02.02.2024", StoredImage({7, 6, 53}, 4)},
               {0, "03.02.2024", StoredImage({7, 6, 52}, 0)}, {0, "04.02.2024", std::vector<uint8_t>(1000, 1)},
               {0, "05.03.2024", StoredImage({7, 6, 52}, 4)}, {0, "06.02.2024", rowForm}};
         };
         // The row form here is just a header without memory values, so this callback has to say
         // whether memories exist for it.
         t.c.rowFormHasMemories = [](const StoredSession& session, int) { return session.dateText == "06.02.2024"; };
       },
       {},
       [](MemoriesTest&, TManageMemsFrm& f) {
         f.OpenPage(2);
         QStringList listed;
         for (int i = 0; i < f.lu_session->count(); ++i) listed << f.lu_session->itemText(i);
         EXPECT_EQ(listed, (QStringList{"L1002", "01.02.2024", "06.02.2024"}));
         f.btn_db->setChecked(true);
         f.btn_dbClick();
         EXPECT_FALSE(f.lu_session->isHidden());
         // A memory is checked, but the list still stands on entry 0, which is a label and no
         // session. Apply comes on once entry 1 is chosen and the close-up handler has run.
         Click(f.RestoreBoxes[0], [&] { f.cb_resClick(f.RestoreBoxes[0]); });
         EXPECT_FALSE(f.btn_applynclose->isEnabled());
         f.lu_session->setCurrentIndex(1);
         f.lu_sessionCloseUp();
         EXPECT_TRUE(f.btn_applynclose->isEnabled());
       }},
      {"factory defaults start on restore with every available memory checked",
       [](MemoriesTest&) {},
       {.factoryDefaults = true},
       [](MemoriesTest&, TManageMemsFrm& f) {
         EXPECT_EQ(f.pg_ctrl->currentIndex(), 2);
         EXPECT_TRUE(f.btn_defaults->isChecked());
         EXPECT_FALSE(f.CopyPageVisible());
         // Two memories are in use, so boxes 0 and 1 are checked and boxes 2 and 3 are not.
         for (int i = 0; i < 4; ++i) EXPECT_EQ(f.RestoreBoxes[i]->isChecked(), i < 2) << i;
         EXPECT_TRUE(f.btn_applynclose->isEnabled());
       }},
      {"both sides without a chosen count keep apply off, options or not",
       [](MemoriesTest& t) { t.s.LastMemoryIndex[1] = 2; },
       {.bothSides = true},
       [](MemoriesTest&, TManageMemsFrm& f) {
         EXPECT_EQ(f.SideIndex(), 2);
         EXPECT_EQ(f.MemsIndex(), -1);
         EXPECT_FALSE(f.btn_applynclose->isEnabled());
         Click(f.cb_AP, [&] { f.cb_APClick(); });
         EXPECT_FALSE(f.btn_applynclose->isEnabled());
         // Index 2 means three memories, which both sides can hold.
         f.SetMemsIndex(2);
         EXPECT_TRUE(f.btn_applynclose->isEnabled());
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Runs again because earlier cases change codes, limits and the current side. The callbacks
    // and switches after it are not covered by SetUp.
    SetUp();
    c.controllerName = nullptr;
    c.storedSessions = nullptr;
    switches = {7, 8};
    k.setup(*this);
    auto form = Open(k.request);
    // Open raised this flag, and the show handler has to lower it.
    EXPECT_FALSE(s.UpdatingControls);
    k.check(*this, *form);
  }
}

TEST_F(MemoriesTest, ApplyCalls) {
  struct Case {
    const char* name;
    std::function<void(MemoriesTest&)> setup;
    MemoriesRequest request;
    std::function<void(TManageMemsFrm&)> choose;
    Calls calls;
    std::function<void(MemoriesTest&, const MemoriesResult&)> check;
  } cases[] = {
      {"copying 2 to 3 and 4 with 3 current moves 4 at once and 3 after the loop",
       [](MemoriesTest& t) {
         t.s.SessionImage.SideDeviceInfo[0][0] = 4;
         // Counted from zero, so the third memory is current. Index 3 is transferred and burned
         // within the loop, while index 2 waits until after it: "T0.2", "T0.2", "B0.2" close the
         // list.
         t.s.CurrentMemory[0] = 2;
       },
       {},
       [](TManageMemsFrm& f) {
         f.OpenPage(1);
         Click(f.FromButtons[1], [&] { f.rb_copyClick(); });
         for (int t : {2, 3}) Click(f.ToBoxes[t], [&] { f.cb_cClick(); });
         f.cb_progall->setChecked(true);
       },
       {"T0.3", "B0.3", "T0.2", "T0.2", "B0.2"},
       [](MemoriesTest& t, const MemoriesResult& r) {
         EXPECT_EQ(t.s.WorkParams[0][2], t.s.WorkParams[0][1]);
         EXPECT_EQ(t.s.WorkParams[0][3], t.s.WorkParams[0][1]);
         EXPECT_EQ(t.s.CurrentMemory[0], 2);
         EXPECT_EQ(r.applyKind, 1);
         EXPECT_FALSE(r.appliedOther);
       }},
      {"copying to the other side marks that side",
       [](MemoriesTest&) {},
       {},
       [](TManageMemsFrm& f) {
         f.OpenPage(1);
         Click(f.btn_to_R, [&] { f.btn_fromto_Click(); });
         Click(f.FromButtons[0], [&] { f.rb_copyClick(); });
         Click(f.ToBoxes[1], [&] { f.cb_cClick(); });
         // With program-all off no "B" appears. "T1.1" moves the copied memory and "T1.0" the
         // current memory of side 1.
         f.cb_progall->setChecked(false);
       },
       {"T1.1", "T1.0"},
       [](MemoriesTest& t, const MemoriesResult& r) {
         EXPECT_TRUE(r.appliedOther);
         EXPECT_EQ(t.s.WorkParams[1][1], t.s.WorkParams[0][0]);
         // The apply works on side 1 for a while, and the current side has to be back at 0
         // afterwards.
         EXPECT_EQ(t.s.CurrentSide, 0);
       }},
      {"restoring both sides marks their common settings",
       [](MemoriesTest&) {},
       {.bothSides = true},
       [](TManageMemsFrm& f) {
         f.OpenPage(2);
         f.btn_db->setChecked(true);
         f.btn_dbClick();
         // Memory 1 is restored, but each side's current memory is 0, so the transfers are "T0.0"
         // and "T1.0".
         Click(f.RestoreBoxes[1], [&] { f.cb_resClick(f.RestoreBoxes[1]); });
         f.cb_progall->setChecked(false);
       },
       {"T0.0", "T1.0"},
       [](MemoriesTest& t, const MemoriesResult& r) {
         EXPECT_TRUE(r.appliedBoth);
         EXPECT_EQ(t.s.CommonSettingsPending, (std::array<bool, 2>{true, true}));
         // No stored sessions are bound here, so the values come from BaselineParams, 101 for
         // memory 1 on both sides.
         EXPECT_EQ(t.s.WorkParams[0][1], t.s.BaselineParams[0][1]);
         EXPECT_EQ(t.s.WorkParams[1][1], t.s.BaselineParams[1][1]);
         EXPECT_EQ(r.applyKind, 2);
       }},
      {"count 2 to 3 burns memory 3 only",
       [](MemoriesTest&) {},
       {},
       [](TManageMemsFrm& f) { f.SetMemsIndex(2); },
       {"B0.2", "T0.0"},
       [](MemoriesTest& t, const MemoriesResult&) { EXPECT_EQ(t.s.SessionImage.SideDeviceInfo[0][0], 3); }},
      {"count 3 to 2 sets memory 3 up again and burns it",
       [](MemoriesTest& t) { t.s.SessionImage.SideDeviceInfo[0][0] = 3; },
       {},
       [](TManageMemsFrm& f) { f.SetMemsIndex(1); },
       {"I0.2", "B0.2", "T0.0"},
       nullptr},
      {"auto telecoil sets up and burns every memory with its own values",
       [](MemoriesTest& t) { t.s.SessionImage.SideDeviceInfo[0][0] = 3; },
       {},
       [](TManageMemsFrm& f) { Click(f.cb_atc, [&] { f.cb_atcClick(); }); },
       {"S0.0", "I0.0", "T0.0", "B0.0", "S0.0", "I0.1", "T0.1", "B0.1", "S0.0", "I0.2", "T0.2", "B0.2", "S0.0", "I0.3",
        "T0.3", "B0.3", "T0.0"},
       [](MemoriesTest& t, const MemoriesResult& r) {
         EXPECT_EQ(t.s.SessionImage.SideDeviceInfo[0][1], 1);
         EXPECT_EQ(r.applyKind, 1);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    // SetUp does not clear the calls, and the list is compared exactly, so leftovers of the
    // previous case would fail this one.
    engine.calls.clear();
    s.CurrentMemory = {0, 0};
    s.CommonSettingsPending = {false, false};
    k.setup(*this);
    const MemoriesResult r = ShowMemoryManager(c, k.request, [&](TManageMemsFrm& f) {
      k.choose(f);
      ASSERT_TRUE(f.btn_applynclose->isEnabled());
      f.btn_applyClick();
    });
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(engine.calls, k.calls);
    // The flag must be down after the apply, whatever was burned.
    EXPECT_FALSE(s.BurnFlag);
    // A case may leave its check null when the call list says enough.
    if (k.check) k.check(*this, r);
  }
}

// No way through the pages stores a memory count below 1 or above what the
// side holds, and a copy keeps the target side's count.
TEST_F(MemoriesTest, MemoryCountsStayWithinEachSidesLimits) {
  // lastMemory counts from zero and counts from one, so {3, 1} with {4, 2} describes sides of four
  // and two memories that are all in use.
  struct Case {
    const char* name;
    std::array<int16_t, 2> lastMemory;
    std::array<int32_t, 2> counts;
    MemoriesRequest request;
    std::function<void(TManageMemsFrm&)> choose;
    std::array<int32_t, 2> after;
  } cases[] = {
      {"both sides of different limits: a copy on the page the empty count list shows",
       {3, 1},
       {4, 2},
       {.bothSides = true},
       [](TManageMemsFrm& f) {
         // Nothing is selected, and index -1 plus one would be a count of 0. The expected {4, 2}
         // shows that this apply leaves the counts alone.
         ASSERT_EQ(f.MemsIndex(), -1);
         f.OpenPage(1);
         Click(f.FromButtons[0], [&] { f.rb_copyClick(); });
         Click(f.ToBoxes[1], [&] { f.cb_cClick(); });
       },
       {4, 2}},
      {"a copy to the other side, which has fewer memories",
       {3, 1},
       {4, 2},
       {},
       [](TManageMemsFrm& f) {
         f.OpenPage(1);
         Click(f.btn_to_R, [&] { f.btn_fromto_Click(); });
         Click(f.FromButtons[0], [&] { f.rb_copyClick(); });
         // The offered targets follow the side copied to: its last index is 1, so box 2 is off
         // although the source side has that memory.
         EXPECT_FALSE(f.ToBoxes[2]->isEnabled()) << "the right side has no memory 3";
         Click(f.ToBoxes[1], [&] { f.cb_cClick(); });
       },
       {4, 2}},
      {"a copy to the other side, which has more memories",
       {3, 3},
       {2, 4},
       {},
       [](TManageMemsFrm& f) {
         f.OpenPage(1);
         Click(f.btn_to_R, [&] { f.btn_fromto_Click(); });
         Click(f.FromButtons[1], [&] { f.rb_copyClick(); });
         // Memory 3 is beyond the two in use on the source side but within the target's four.
         // Carrying the source's count over would turn {2, 4} into {2, 2}.
         Click(f.ToBoxes[3], [&] { f.cb_cClick(); });
       },
       {2, 4}},
      {"a new count for one side", {3, 1}, {2, 2}, {}, [](TManageMemsFrm& f) { f.SetMemsIndex(3); }, {4, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    s.CurrentMemory = {0, 0};
    // Set after SetUp, which would otherwise put both limits back to 3 and both counts to 2.
    s.LastMemoryIndex = k.lastMemory;
    for (int side = 0; side < 2; ++side) s.SessionImage.SideDeviceInfo[side][0] = k.counts[side];
    const MemoriesResult r = ShowMemoryManager(c, k.request, [&](TManageMemsFrm& f) {
      k.choose(f);
      ASSERT_TRUE(f.btn_applynclose->isEnabled());
      f.btn_applyClick();
    });
    EXPECT_FALSE(r.cancelled);
    // Both sides are compared, so a change meant for one side that reaches the other is noticed.
    for (int side = 0; side < 2; ++side) EXPECT_EQ(s.SessionImage.SideDeviceInfo[side][0], k.after[side]) << side;
  }
}

// A session that cannot be loaded is named and nothing is applied; an error
// of the device work part-way is shown and what was applied stays.
TEST_F(MemoriesTest, ApplyErrors) {
  std::vector<std::string> shown;
  c.showError = [&](const std::string& text) { shown.push_back(text); };
  switches.insert(78);
  TSessionHeader header;
  header.DeviceCodes[0] = {7, 6, 52};
  const auto rowForm = EncodeSessionHeader(header);
  // The list holds one row-form session that is offered as having memories, but loading them
  // throws. The failure therefore comes at apply and not when the list is filled.
  c.storedSessions = [rowForm] { return std::vector<StoredSession>{{1, "06.02.2024", rowForm}}; };
  c.rowFormHasMemories = [](const StoredSession&, int) { return true; };
  c.loadOtherSessionMemories = [](const StoredSession&, int) { throw std::runtime_error("its rows are damaged"); };
  // Kept for comparison: a failed load must leave the work values exactly as they were.
  const auto work = s.WorkParams;
  {
    auto form = Open();
    form->OpenPage(2);
    form->btn_db->setChecked(true);
    form->btn_dbClick();
    // Entry 0 is the label, so the single stored session is entry 1.
    form->lu_session->setCurrentIndex(1);
    Click(form->RestoreBoxes[0], [&] { form->cb_resClick(form->RestoreBoxes[0]); });
    form->lu_sessionCloseUp();
    form->btn_applyClick();
    // One message, holding both the session's date and the text of the exception.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("06.02.2024"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("damaged"), std::string::npos) << shown[0];
    // The window is not accepted, so the user can choose again. The load has to come before any
    // engine call or change of the state for the checks below to hold.
    EXPECT_NE(form->result(), QDialog::Accepted);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(s.WorkParams, work);
    EXPECT_FALSE(s.CommonSettingsPending[0]);
  }
  struct FailingEngine : RecordingEngine {
    bool BurnMemory(int side, int memory, bool show) override {
      // Recorded before the throw, so the attempted burn can be seen in the list.
      RecordingEngine::BurnMemory(side, memory, show);
      throw std::runtime_error("The box went away.");
    }
  } failing;
  c.engine = &failing;
  // Going from three to four adds memory 3, so the first burn is "B0.3". It throws, and the
  // closing "T0.0" seen in the other count changes never comes.
  s.SessionImage.SideDeviceInfo[0][0] = 3;
  const MemoriesResult r = ShowMemoryManager(c, {}, [](TManageMemsFrm& f) {
    f.SetMemsIndex(3);
    f.btn_applyClick();
  });
  // An error during the device work still counts as an apply and not as a cancel.
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(failing.calls, Calls{"B0.3"});
  EXPECT_EQ(shown.back(), "The box went away.");
  // The wait notice has to be taken down on the way out of the error too.
  EXPECT_EQ(failing.waitDepth, 0);
  // The new count is not rolled back when the burn fails.
  EXPECT_EQ(s.SessionImage.SideDeviceInfo[0][0], 4);
}

TEST_F(MemoriesTest, CancelAppliesNothing) {
  const auto work = s.WorkParams;
  const MemoriesResult r = ShowMemoryManager(c, {}, [](TManageMemsFrm& f) {
    // The choice lives in the window until apply, so cancelling leaves the stored count at 2.
    f.SetMemsIndex(3);
    f.btn_cancelncloseClick();
  });
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_EQ(s.WorkParams, work);
  EXPECT_EQ(s.SessionImage.SideDeviceInfo[0][0], 2);
}

// The client's sessions as the data module keeps them: an image-form and a
// row-form session are both offered, and the row-form one restores its memories.
TEST_F(MemoriesTest, StoredSessionsOfTheClientRestoreFromTheirRows) {
  // The process id keeps test runs at the same time apart. A folder left by an earlier run with
  // the same id is removed first.
  const auto dir = std::filesystem::temp_directory_path() / ("memories-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    fitting::testing::SessionTablesFixture t(dir, false);
    t.AddClient(10001, "Doe", "Jane");
    // The sessions are saved from a state of their own, so their values cannot already be in s
    // before the restore.
    FittingState saver;
    SessionStorage saving(saver, t.Tables());
    auto save = [&](int seed) {
      // Moves the clock on by one day, so the two sessions get the dates 13.03.2026 and
      // 14.03.2026.
      t.clock += 1.0;
      saving.EnsureSessionRecord(false);
      fitting::testing::FillSession(saver, seed);
      saving.SaveSession();
    };
    save(10);
    // The new data file between the saves is what makes the second session row-form, while the
    // first stays image-form.
    t.CreateNewDataFile();
    save(20);
    // Taken after the second save, so these are the values the restore has to bring back.
    const auto rowForm = saver.WorkParams[0][0];

    switches.insert(78);
    // The codes have to match for the sessions to be offered. The date below differs from both, so
    // neither is taken for the open session.
    s.SessionImage.DeviceCodes[0] = saver.SessionImage.DeviceCodes[0];
    s.SessionDateText = "01.01.2026";
    SessionStorage storage(s, t.Tables());
    // Ties the window's callbacks to the data module and the storage, so both must outlive the
    // form. The form is declared after them and is destroyed first.
    BindStoredSessions(c, *t.dm, storage);
    auto form = Open();
    form->OpenPage(2);
    // The label entry and the two sessions.
    ASSERT_EQ(form->lu_session->count(), 3);
    EXPECT_EQ(form->lu_session->itemText(1).toStdString(), "13.03.2026");
    EXPECT_EQ(form->lu_session->itemText(2).toStdString(), "14.03.2026");
    form->btn_db->setChecked(true);
    form->btn_dbClick();
    form->lu_session->setCurrentIndex(2);
    Click(form->RestoreBoxes[0], [&] { form->cb_resClick(form->RestoreBoxes[0]); });
    form->lu_sessionCloseUp();
    ASSERT_TRUE(form->btn_applynclose->isEnabled());
    form->cb_progall->setChecked(false);
    form->btn_applyClick();
    // Compares the first 120 positions of the memory, not the whole row.
    EXPECT_TRUE(std::equal(rowForm.begin(), rowForm.begin() + 120, s.WorkParams[0][0].begin()));
  }
  // Stands outside the block, so the tables and the storage are gone before their folder is
  // deleted.
  std::filesystem::remove_all(dir);
}

// Every page, for one side and for both, to be looked at.
TEST_F(MemoriesTest, Screenshots) {
  store::Tdm dm;
  dm.InstallDataPath = QEL_INSTALL_DATA_DIR;
  dm.LoadTextTables();
  texts::Texts texts(dm);
  // The real texts replace the "L" numbers. The lambda refers to the local texts object, which
  // outlives the forms opened below.
  c.label = [&texts](int id) { return texts.GetLabelText(id); };
  const QString dir = QString(QEL_BUILD_DIR) + "/screenshots";
  QDir().mkpath(dir);
  for (bool both : {false, true}) {
    // A product code of 0 leaves side 1 without a device for the one-side pictures. It is set back
    // to 12 at the end of the round, before the round for both sides.
    if (!both) s.ProductFormCode[1] = 0;
    auto form = Open({.bothSides = both});
    form->resize(560, 360);
    for (int page = 0; page < 3; ++page) {
      form->OpenPage(page);
      // The page's object name and the round make up the file name, so the six pictures do not
      // overwrite each other as long as the pages are named differently.
      const QString name = QString("%1/memories_%2_%3.png")
                               .arg(dir, form->pg_ctrl->widget(page)->objectName(), both ? "both" : "one-side");
      // Nothing is compared with an earlier picture: the test fails just when a file cannot be
      // written.
      EXPECT_TRUE(form->grab().save(name)) << name.toStdString();
    }
    s.ProductFormCode[1] = 12;
  }
}

}  // namespace
}  // namespace fitting::memories
