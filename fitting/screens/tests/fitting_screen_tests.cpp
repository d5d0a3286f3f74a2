#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "../../data/clients/tests/client_fixture.h"
#include "dialogs/fitwiz.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "hx910_product.h"
#include "screens_test_support.h"
#include "testing/offscreen_app.h"
#include "ui/message_box.h"

namespace fitting::screens::testing {
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace fitting::screens::testing

namespace fitting::screens {
namespace {

using clients::testing::ScriptedPrompter;
using fitting::testing::ScriptedProduct;

constexpr int kHX910Code = 52;

// A main window with the fitting screen on it; device work and messages are
// recorded instead of run.
class FittingScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    ui::SetMessagePrompter(&answers);
    w = folder.Create();
    w->resize(1024, 738);
    w->FeatureSwitches[40] = false;
    s().CompanyIdNo = 17;
  }
  void TearDown() override {
    delete screen;
    s().SideProducts = {};
    w.reset();
    ui::SetMessagePrompter(nullptr);
  }
  FittingState& s() { return w->State; }

  // The screen, made and recording; not yet built.
  TFittingFrm& Make() {
    screen = new TFittingFrm(*w, w->pnl_screens);
    w->pnl_screens->addWidget(screen);
    w->pnl_screens->setCurrentWidget(screen);
    screen->resize(1000, 660);
    screen->PlainMessage = [this](const std::string& text) { plains.push_back(text); };
    screen->Message = [this](int id, int, int) {
      messages.push_back(id);
      return ui::mrYes;
    };
    screen->Device.writeSideToDevice = [this](int side, bool) { log.push_back("write " + std::to_string(side)); };
    screen->Device.programMemory = [this](int mode, int side, int memory, bool) {
      log.push_back((mode == 1 ? "burn " : "ram ") + std::to_string(side) + " " + std::to_string(memory));
    };
    screen->Device.selectMemory = [this](int side, int memory) {
      log.push_back("select " + std::to_string(side) + " " + std::to_string(memory));
    };
    screen->ImageValid = [this](int, int memory) { return valid.count(memory) > 0; };
    return *screen;
  }
  // A side with an HX860-family product as if it had been read.
  void GiveProduct(int side, int memories = 4, int lastIndex = -1) {
    products[side] = panels::testing::MakeHX910Product({.channels = 4});
    s().SideProducts[side] = products[side].As<IDispatch>();
    s().SessionImage.DeviceCodes[side] = {3, kHX910Code, kHX910Code};
    s().SideState[side] = 2;
    s().SessionImage.SideDeviceInfo[side][0] = memories;
    s().LastMemoryIndex[side] = static_cast<int16_t>(lastIndex >= 0 ? lastIndex : memories - 1);
  }
  void Audiogram(int side) {
    for (int i = 0; i < kFrequencyCount; ++i) s().SessionImage.Audiogram[side][0][i] = 40 + i;
    s().WorkAudiogram[side][0] = s().SessionImage.Audiogram[side][0];
  }
  TFittingFrm& Build() {
    Make();
    screen->CreateSidePanels(255);
    return *screen;
  }
  QWidget* Main(const char* name) { return w->Control(name); }
  int Count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
  void AddTargetMod(int catcode, int itemcode, int detailcode, int target, double value) {
    auto& mods = w->dm().Table("fwtargmod_");
    mods.Insert();
    mods.Set("COMPANYIDNO", 17);
    mods.Set("catcode", catcode);
    mods.Set("itemcode", itemcode);
    mods.Set("detailcode", detailcode);
    mods.Set("targetcode", target);
    for (int f = 0; f < kFrequencyCount; ++f) mods.Set("c" + std::to_string(f), value);
    mods.Post();
  }
  void SetRule(TFTopBin& top, int id) {
    top.lu_autofitto->clear();
    top.lu_autofitto->addItem("rule", id);
    top.lu_autofitto->setCurrentIndex(0);
  }

  testing::ProgramFolder folder;
  ScriptedPrompter answers;
  std::unique_ptr<TMainFrm> w;
  TFittingFrm* screen = nullptr;
  std::array<com::ComPtr<ScriptedProduct>, 2> products;
  std::vector<std::string> log, plains;
  std::vector<int> messages;
  std::set<int> valid;
};

TEST_F(FittingScreenTest, NoDeviceAndNoModelLeavesNoSideChosen) {
  Build();
  EXPECT_EQ(s().CurrentSide, 3);
  for (const char* name : {"btn_L", "btn_R", "btn_muteL", "btn_muteR"}) EXPECT_FALSE(Main(name)->isEnabled()) << name;
}

TEST_F(FittingScreenTest, RightSideFirstAndFormCodeZeroGetsATopPanelAlone) {
  GiveProduct(0);
  s().SessionImage.DeviceCodes[1] = {3, 0, 0};
  s().SideState[1] = 2;
  Build();
  ASSERT_GE(screen->CreationLog.size(), 3u);
  EXPECT_EQ(screen->CreationLog[0], "top 1");
  EXPECT_EQ(screen->CreationLog[1], "top 0");
  EXPECT_EQ(screen->CreationLog[2], "chip 0");
  EXPECT_NE(screen->TopBins[1], nullptr);
  EXPECT_EQ(screen->ChipWidgets[1], nullptr);
  EXPECT_EQ(s().SideState[1], 0);
  EXPECT_NE(s().HX910Panels[0], nullptr);
  EXPECT_EQ(s().CtrlPanels[0], nullptr);
  EXPECT_EQ(screen->TopBins[1]->x(), 0) << "the right ear on the left half";
  EXPECT_EQ(screen->TopBins[0]->x(), screen->pnl_->width() / 2);
}

TEST_F(FittingScreenTest, UnknownFamilyGetsTheUntranslatedNotice) {
  s().SessionImage.DeviceCodes[0] = {3, 77, 77};
  Build();
  EXPECT_NE(screen->TopBins[0], nullptr);
  EXPECT_EQ(screen->ChipWidgets[0], nullptr);
  EXPECT_EQ(std::count(plains.begin(), plains.end(), "Circuit selected not yet implemented.[1]"), 1);
}

// Quick fits and the burns of memories whose read image disagrees with the
// memory count; memories past the device images are never burned.
TEST_F(FittingScreenTest, QuickFitsAndBurnsAfterTheRead) {
  struct Case {
    int memories, last;
    std::set<int> valid;
    int quickFit;  // memory, -1 none
    std::vector<std::string> burns;
  };
  const std::vector<Case> cases = {
      {4, 3, {0, 1, 2, 3}, -1, {}},
      {4, 3, {0, 1}, -1, {"burn 0 2", "burn 0 3"}},
      {2, 3, {0, 1, 2}, -1, {"burn 0 2"}},
      {4, 3, {0, 1, 2, 3}, 1, {"burn 0 1"}},
      {6, 5, {0, 1, 2, 3}, -1, {"burn 0 4", "burn 0 5"}},
      {8, 7, {0, 1, 2, 3, 4, 5}, -1, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    delete std::exchange(screen, nullptr);
    GiveProduct(0, c.memories, c.last);
    valid = c.valid;
    s().QuickFitPrograms[0] = {-1, -1, -1, -1};
    if (c.quickFit >= 0) s().QuickFitPrograms[0][c.quickFit] = 5;
    Build();
    std::vector<std::string> burns;
    for (const auto& e : log)
      if (e.rfind("burn", 0) == 0) burns.push_back(e);
    EXPECT_EQ(burns, c.burns) << c.memories << " memories, quick fit " << c.quickFit;
    EXPECT_EQ(s().QuickFitPrograms[0], (std::array<int32_t, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(s().CurrentMemory[0], 0);
    EXPECT_EQ(Count("select 0 0"), 1);
  }
}

TEST_F(FittingScreenTest, AutofitRulesAndRefusals) {
  GiveProduct(0);
  Build();
  TFTopBin& top = *screen->TopBins[0];
  // Memory 0 is the master memory: a rule-0 fit of memory 2 copies it.
  w->FeatureSwitches[30] = true;
  w->Link->TransferSessionParams(0, 0, false, true);
  s().WorkParams[0][0][3] = 7;
  s().WorkParams[0][2] = s().WorkParams[0][0];
  s().WorkParams[0][2][3] = 2;
  s().CurrentMemory[0] = 2;
  SetRule(top, 0);
  screen->BurnIndicator[0] = 0;
  screen->AutofitTo(0, "", true);
  EXPECT_EQ(s().WorkParams[0][2], s().WorkParams[0][0]);
  EXPECT_EQ(screen->BurnIndicator[0], 0) << "no fit ran";
  w->FeatureSwitches[30] = false;

  // Rule 4 needs feature 4, rule 7 the DAI input.
  for (int rule : {4, 7}) {
    messages.clear();
    SetRule(top, rule);
    screen->AutofitTo(0, "", true);
    EXPECT_EQ(messages, std::vector<int>{64}) << rule;
    EXPECT_EQ(screen->BurnIndicator[0], 0) << rule;
  }
  s().DAIAvailable[0] = true;
  SetRule(top, 7);
  screen->AutofitTo(0, "", true);
  EXPECT_EQ(screen->BurnIndicator[0], 1);
}

TEST_F(FittingScreenTest, TargetCorrectionsLastForOneFit) {
  s().SessionImage.DeviceCodes[0] = {3, 0, 0};
  Audiogram(0);
  Build();
  TFTopBin& top = *screen->TopBins[0];
  SetRule(top, 3);
  AddTargetMod(60, 3, -11, 40, 0);
  s().CurrentSide = 0;
  screen->Autofitter().AutofitActive = false;
  screen->FitToTargets(false);
  EXPECT_FALSE(screen->Autofitter().AutofitActive) << "a row of zeros changes nothing";

  SetRule(top, 5);
  AddTargetMod(60, 5, -11, 65, 6);
  const TargetRows before = s().Targets[0];
  screen->FitToTargets(false);
  EXPECT_TRUE(screen->Autofitter().AutofitActive);
  EXPECT_EQ(s().Targets[0], before) << "the rule's own targets are drawn afterwards";
}

TEST_F(FittingScreenTest, ResizingToTheSameHalfDoesNothing) {
  GiveProduct(0);
  Build();
  screen->FormResize();
  TFTopBin& top = *screen->TopBins[0];
  top.resize(top.width(), 123);
  screen->FormResize();
  EXPECT_EQ(top.height(), 123);
  EXPECT_EQ(screen->SideFormWidth, screen->pnl_->width() / 2);
}

}  // namespace
}  // namespace fitting::screens
