/*
 * Opens the device status dialog over a real main window and checks what it shows, what it lets
 * the user choose and what it leaves behind. A test prepares the shared state, opens the dialog on
 * it, drives the widgets as a user would, then reads the dialog's result or that same state.
 * Preparation comes before opening, because the starting choices depend on the devices, memories
 * and audiogram found there. Index 0 is the left ear and index 1 the right throughout.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

#include "dialogs/device_status.h"
#include "screens_test_support.h"

namespace fitting::screens {
namespace {

// The device codes of the product library's first device: model 7,
// technology 6, circuit 52.
constexpr TDeviceCodes kDevice{7, 6, 52};

class DeviceStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before the main window, since Qt cannot construct a
    // widget without one.
    testing::EnsureApp();
    w = folder.Create();
    s().SideSelection = {true, true};
  }
  FittingState& s() { return w->State; }
  // Both sides read with a device of their own, unfitted, with an audiogram.
  void TwoDevices() {
    s().SideState = {2, 2};
    s().SerialNoL = "12-345";
    s().SerialNoR = "12-346";
    for (int side = 0; side < 2; ++side) {
      s().SessionImage.DeviceCodes[side] = kDevice;
      s().BaselineDeviceCodes[side] = kDevice;
      s().SessionImage.SideDeviceInfo[side][0] = 4;
      for (auto& row : s().SessionImage.Audiogram[side]) row.fill(40);
    }
  }
  // The callbacks capture the fixture, so a test can change confirm or clear warnings while
  // keeping the same wiring. The dialog is a child of w but owned by the returned pointer, which
  // must be released before w is destroyed. Events are processed after show() so that positions
  // and visibility are settled when a test reads them.
  std::unique_ptr<Tfrm_DevStat> Open() {
    DeviceStatusContext context{s(),
                                w->Texts(),
                                w->dm(),
                                0,
                                [this](int) { return confirm; },
                                {},
                                [this](int id) { warnings.push_back(id); },
                                itemName};
    auto window = std::make_unique<Tfrm_DevStat>(context, w.get());
    window->show();
    QApplication::processEvents();
    return window;
  }
  void Shot(Tfrm_DevStat& window, const char* name) {
    const auto shots = std::filesystem::path(QEL_FITSTATION).parent_path().parent_path() / "screenshots";
    std::filesystem::create_directories(shots);
    window.grab().save(QString::fromStdString((shots / name).string()));
  }

  // Declared before w because members are destroyed in reverse order: the main window goes first,
  // then the folder it was created from.
  testing::ProgramFolder folder;
  std::unique_ptr<TMainFrm> w;
  bool confirm = true;
  std::vector<int> warnings;
  std::function<std::string(int, int)> itemName;
};

TEST_F(DeviceStatusTest, TwoDevicesOfferDeviceAndSimulateAndFitWithTheirPictures) {
  TwoDevices();
  auto window = Open();
  Shot(*window, "devstat_two_devices.png");
  for (int side = 0; side < 2; ++side) {
    const auto& u = window->Controls(side);
    EXPECT_TRUE(u.dev->isChecked());
    EXPECT_FALSE(u.dev->isHidden());
    EXPECT_TRUE(u.none->isHidden());
    EXPECT_EQ(window->ShownPicture(side), 84);
    EXPECT_TRUE(u.dev->text().endsWith(side == 0 ? ": 12-345" : ": 12-346")) << u.dev->text().toStdString();
    EXPECT_TRUE(u.mod->text().contains(" - "));
    // An unfitted side with an audiogram starts on the adult quick fit.
    EXPECT_TRUE(u.qf->isChecked());
    EXPECT_TRUE(u.adult->isChecked());
    EXPECT_EQ(u.lists[1]->currentIndex(), 2);
  }
  EXPECT_EQ(window->findChild<QWidget*>("pnl_R")->x() < window->findChild<QWidget*>("pnl_L")->x(), true)
      << "the right ear stands on the left";
  EXPECT_TRUE(window->pnl_top->isHidden());
  // Simulating changes only the right side here, so the result mixes both choices: 1 for the left
  // side's device and 2 for the simulated right side. A side without either gives 0.
  window->Controls(1).sim->click();
  EXPECT_EQ(window->ShownPicture(1), 99);
  EXPECT_TRUE(window->Controls(1).prog->isHidden());
  window->btn_OKFit->click();
  EXPECT_EQ(window->Result().choice, (std::array<int32_t, 2>{1, 2}));
  EXPECT_EQ(window->Result().afterReadChoice, 3);
}

TEST_F(DeviceStatusTest, WithoutDevicesOnlyCounselAndRetryRemain) {
  auto window = Open();
  Shot(*window, "devstat_no_devices.png");
  for (int side = 0; side < 2; ++side) {
    const auto& u = window->Controls(side);
    EXPECT_TRUE(u.none->isChecked());
    EXPECT_FALSE(u.none->isHidden());
    EXPECT_TRUE(u.dev->isHidden());
    EXPECT_TRUE(u.ptype->isHidden());
    EXPECT_EQ(window->ShownPicture(side), 83);
  }
  EXPECT_FALSE(window->btn_OKFit->isEnabled());
  EXPECT_TRUE(window->btn_OKCounsel->isEnabled());
  EXPECT_TRUE(window->btn_Retry->isEnabled());
  window->btn_Retry->click();
  EXPECT_TRUE(window->Result().reread);
}

TEST_F(DeviceStatusTest, AOneSideReadGivesTheHiddenSideWithoutDeviceModeNone) {
  TwoDevices();
  s().SideState = {2, 0};
  // The temporary dialog lives until the end of this statement, so it is gone before the state
  // changes for the second one.
  Shot(*Open(), "devstat_one_side_none.png");
  s().SideSelection = {true, false};
  s().SideState = {2, 0};
  auto window = Open();
  Shot(*window, "devstat_one_side.png");
  EXPECT_TRUE(window->Controls(1).pnl->isHidden());
  EXPECT_TRUE(window->Controls(1).none->isChecked());
  window->btn_OKFit->click();
  EXPECT_EQ(window->Result().choice, (std::array<int32_t, 2>{1, 0}));
}

TEST_F(DeviceStatusTest, OnlyTheButtonsCloseTheWindow) {
  TwoDevices();
  auto window = Open();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &escape);
  // QWidget::close() returns false when the close event is refused. The visibility check that
  // follows covers both this call and the Escape key sent before it.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
  window->btn_OKCounsel->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->Result().afterReadChoice, 1);
}

TEST_F(DeviceStatusTest, QuickFitOrManualByTheFirstMemoryAndTheAudiogram) {
  struct Case {
    const char* what;
    bool fitted, audiogram, confirm;
    bool startsManual, warned, endsManual;
  };
  const Case cases[] = {
      {"a fitted first memory", true, true, true, true, true, false},
      {"unfitted with an audiogram", false, true, true, false, false, false},
      {"no audiogram, the question declined", false, false, false, true, true, true},
  };
  // With a fitted first memory the side starts on manual; clicking quick fit reports 103 and the
  // confirmed answer leaves quick fit on. Declining, as in the last case, puts manual back and
  // keeps the patient types hidden. The second case already starts on quick fit, so the click
  // reports nothing.
  for (const Case& c : cases) {
    TwoDevices();
    s().WorkParams[0][0].fill(c.fitted ? 5 : 0);
    if (!c.audiogram)
      for (auto& row : s().SessionImage.Audiogram[0]) row.fill(-99);
    confirm = c.confirm;
    // The list belongs to the fixture and would otherwise carry warnings over from the previous
    // case.
    warnings.clear();
    auto window = Open();
    const auto& u = window->Controls(0);
    EXPECT_EQ(u.man->isChecked(), c.startsManual) << c.what;
    u.qf->click();
    EXPECT_EQ(warnings, c.warned ? std::vector<int>{103} : std::vector<int>{}) << c.what;
    EXPECT_EQ(u.man->isChecked(), c.endsManual) << c.what;
    EXPECT_EQ(u.ptype->isHidden(), c.endsManual) << c.what;
  }
}

TEST_F(DeviceStatusTest, PatientTypesSetMemoriesProgramsAndTheFmBox) {
  TwoDevices();
  auto window = Open();
  const auto& u = window->Controls(0);
  const int kept = 4;  // a list entry no type sets
  struct Case {
    const char* what;
    QRadioButton* type;
    bool fm;
    int memories;
    std::array<int, 4> lists;  // -1: unchanged
    int fmLabel;               // 0: hidden
  };
  const Case cases[] = {
      {"adult with FM", u.adult, true, 3, {0, 2, 5, 0}, 944},
      {"adult", u.adult, false, 2, {0, 2, -1, -1}, 944},
      {"paediatric with FM", u.ped, true, 1, {3, -1, -1, -1}, 895},
      {"paediatric", u.ped, false, 1, {2, -1, -1, -1}, 895},
      {"demonstration", u.demo, false, 1, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // No case expects entry 4, so a list still showing it was left untouched. Hidden lists are
    // checked too: adult with FM shows three memories, yet the fourth list must be reset to 0.
    for (QComboBox* list : u.lists) list->setCurrentIndex(kept);
    u.fm->setChecked(c.fm);
    c.type->setChecked(true);
    // setChecked() does not emit clicked(), so the handler is called directly, after both the FM
    // box and the type are in place.
    window->rg_ptypeClick(0);
    EXPECT_EQ(s().SessionImage.SideDeviceInfo[0][0], c.memories) << c.what;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(u.lists[k]->currentIndex(), c.lists[k] < 0 ? kept : c.lists[k]) << c.what << " list " << k + 1;
      EXPECT_EQ(u.lists[k]->isHidden(), k >= c.memories) << c.what << " list " << k + 1;
    }
    EXPECT_EQ(u.fm->isHidden(), c.fmLabel == 0) << c.what;
    EXPECT_TRUE(u.dev->isChecked() && u.qf->isChecked()) << c.what << ": each choice keeps its own group";
    if (c.fmLabel) {
      EXPECT_EQ(u.fm->text().toStdString(), w->Texts().GetLabelText(c.fmLabel)) << c.what;
    }
  }
  // Counsel keeps the count the last type set.
  u.adult->setChecked(true);
  u.fm->setChecked(true);
  window->rg_ptypeClick(0);
  window->btn_OKCounsel->click();
  EXPECT_EQ(window->Result().memoryCounts[0], 3);
}

TEST_F(DeviceStatusTest, FitTakesTheQuickFitProgramsOfTheShownMemories) {
  TwoDevices();
  auto window = Open();
  const auto& u = window->Controls(1);
  u.memItems[3]->click();
  Shot(*window, "devstat_quick_fit_four_memories.png");
  u.lists[0]->setCurrentIndex(4);
  u.lists[1]->setCurrentIndex(0);  // no program
  u.lists[2]->setCurrentIndex(1);
  u.lists[3]->setCurrentIndex(5);
  window->btn_OKFit->click();
  EXPECT_EQ(s().SessionImage.SideDeviceInfo[1][0], 4);
  // The first list has no empty entry, so its index is the program: 4 stays 4. The other lists
  // begin with "no program", which shifts them by one: 0 becomes -1, 1 becomes 0 and 5 becomes 4.
  EXPECT_EQ(s().QuickFitPrograms[1], (std::array<int32_t, 4>{4, -1, 0, 4}));
  EXPECT_EQ(window->Result().quickFitPrograms[1], s().QuickFitPrograms[1]);
  EXPECT_EQ(window->Result().memoryCounts[1], 4);
}

TEST_F(DeviceStatusTest, ProgramHintsFollowTheChosenEntry) {
  TwoDevices();
  auto window = Open();
  const auto& u = window->Controls(0);
  auto hint = [this](int id) { return QString::fromStdString(w->Texts().GetMessageText(id)); };
  // The same shift applies to the hints: for p = 2, entry 2 of the first list and entry 3 of the
  // second both show message 4803. Entry 0 of a later list has its own message, 4800.
  for (int p = 0; p < 5; ++p) {
    u.lists[0]->setCurrentIndex(p);
    EXPECT_EQ(u.lists[0]->toolTip(), hint(4801 + p));
    u.lists[1]->setCurrentIndex(p + 1);
    EXPECT_EQ(u.lists[1]->toolTip(), hint(4801 + p));
  }
  u.lists[2]->setCurrentIndex(0);
  EXPECT_EQ(u.lists[2]->toolTip(), hint(4800));
}

TEST_F(DeviceStatusTest, SimulatingASideChoosesItsDeviceAndBaseline) {
  struct Case {
    const char* what;
    uint16_t sessionCircuit, baselineCircuit;
    TDeviceCodes simulated;
    bool baselineZeroed;
  };
  // With no circuit in either place the simulation falls back to 7, 6, 52 and puts 3 in the ninth
  // code. If only the baseline has a circuit, its codes are taken and the baseline parameters are
  // cleared. If the session already holds that circuit, the parameters survive.
  const Case cases[] = {
      {"no circuit anywhere", 0, 0, {7, 6, 52, 0, 0, 0, 0, 0, 3}, false},
      {"the baseline's circuit", 0, 53, {8, 6, 53}, true},
      {"the session's own circuit", 53, 53, {8, 6, 53}, false},
  };
  for (const Case& c : cases) {
    s().SideState = {0, 0};
    s().SessionImage.DeviceCodes[0] = {};
    s().SessionImage.DeviceCodes[0][2] = c.sessionCircuit;
    if (c.sessionCircuit) s().SessionImage.DeviceCodes[0] = {8, 6, 53};
    s().BaselineDeviceCodes[0] = {};
    if (c.baselineCircuit) s().BaselineDeviceCodes[0] = {8, 6, 53};
    // Refilled for each case, because a simulation can zero them; a surviving 7 then proves they
    // were kept. One cell is sampled below for the whole block.
    for (auto& row : s().BaselineParams[0]) row.fill(7);
    auto window = Open();
    window->Controls(0).sim->click();
    window->btn_OKFit->click();
    EXPECT_EQ(window->Result().choice[0], 2) << c.what;
    EXPECT_EQ(window->Result().detectedCodes[0], c.simulated) << c.what;
    EXPECT_EQ(s().BaselineParams[0][5][100], c.baselineZeroed ? 0 : 7) << c.what;
  }
}

TEST_F(DeviceStatusTest, CircuitNamesStopAtTheirBracketOrAreCutOnTheRight) {
  TwoDevices();
  const std::string longName(60, 'C');
  // A 60-character name stays whole on the left but is cut to 49 characters on the right. A name
  // with a bracket ends just before it on both sides, and the space in front of the bracket
  // remains.
  for (auto [name, left, right] : {std::tuple{longName, longName, longName.substr(0, 49)},
                                   std::tuple{std::string("Orvia circuit (2 channels)"), std::string("Orvia circuit "),
                                              std::string("Orvia circuit ")}}) {
    // The name is captured by value because itemName outlives this round of the loop. Type 3 asks
    // for the circuit name; other types answer "item", which is why the model line reads "item -
    // item".
    itemName = [name](int type, int) { return type == 3 ? name : std::string("item"); };
    auto window = Open();
    EXPECT_EQ(window->Controls(0).circ->text().toStdString(), left);
    EXPECT_EQ(window->Controls(1).circ->text().toStdString(), right);
    EXPECT_EQ(window->Controls(0).mod->text(), "item - item");
  }
}

}  // namespace
}  // namespace fitting::screens
