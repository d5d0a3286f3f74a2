// The fitting screen on a main window, with device work and messages
// recorded instead of run; shared by the fitting screen's test files.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../data/clients/tests/client_fixture.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "hx910_product.h"
#include "screens_test_support.h"
#include "ui/message_box.h"

namespace fitting::screens {

using clients::testing::ScriptedPrompter;
using fitting::testing::ScriptedProduct;

// Used both in the device codes of a product and in the wizard's parameter rows; the two must
// agree for a row to apply to the product.
inline constexpr int kHX910Code = 52;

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
    // The screen refers to the main window and sits in its panel, so it goes first. A test that
    // rebuilds the screen sets the pointer to null when deleting, which makes this delete harmless
    // after a rebuild that did not finish. The prompter is removed last, so questions raised while
    // closing are still answered.
    delete screen;
    s().SideProducts = {};
    w.reset();
    ui::SetMessagePrompter(nullptr);
  }
  FittingState& s() { return w->State; }

  // The screen, made and recording; not yet built.
  TFittingFrm& Make() {
    w->show();
    screen = new TFittingFrm(*w, w->pnl_screens);
    w->pnl_screens->addWidget(screen);
    w->pnl_screens->setCurrentWidget(screen);
    screen->PlainMessage = [this](const std::string& text) { plains.push_back(text); };
    // Keeps the message id alone and answers yes, so a flow that asks a question goes on without a
    // user.
    screen->Message = [this](int id, int, int) {
      messages.push_back(id);
      return ui::mrYes;
    };
    screen->Device.writeSideToDevice = [this](int side, bool) { log.push_back("write " + std::to_string(side)); };
    // Mode 1 is logged as "burn" and any other mode as "ram", followed by side and memory, as in
    // "burn 0 2".
    screen->Device.programMemory = [this](int mode, int side, int memory, bool) {
      log.push_back((mode == 1 ? "burn " : "ram ") + std::to_string(side) + " " + std::to_string(memory));
    };
    screen->Device.selectMemory = [this](int side, int memory) {
      log.push_back("select " + std::to_string(side) + " " + std::to_string(memory));
    };
    // The valid set holds memory numbers for both sides alike. It starts empty, so unless a test
    // fills it no memory counts as having a valid image.
    screen->ImageValid = [this](int, int memory) { return valid.count(memory) > 0; };
    return *screen;
  }
  // A side with an HX860-family product as if it had been read.
  void GiveProduct(int side, int memories = 4, int lastIndex = -1) {
    panels::testing::HX910Options options;
    options.channels = 4;
    options.exts = 40;
    products[side] = panels::testing::MakeHX910Product(options);
    // The session and the products array refer to the same object, so a test can script or read
    // the product the screen is working on.
    s().SideProducts[side] = products[side].As<IDispatch>();
    s().SessionImage.DeviceCodes[side] = {3, kHX910Code, kHX910Code};
    s().SideState[side] = 2;
    s().ExtParamSlots[side].fill(-1);
    s().SessionImage.SideDeviceInfo[side][0] = memories;
    // Without an explicit last index it follows the count: 4 memories give 3. Passing both lets a
    // test describe a side where they disagree, such as 2 memories with last index 3.
    s().LastMemoryIndex[side] = static_cast<int16_t>(lastIndex >= 0 ? lastIndex : memories - 1);
  }
  void Audiogram(int side) {
    for (int i = 0; i < kFrequencyCount; ++i) s().SessionImage.Audiogram[side][0][i] = 40 + i;
    // The working copy must match the session's audiogram, so both hold the same rising values 40,
    // 41, 42 and so on.
    s().WorkAudiogram[side][0] = s().SessionImage.Audiogram[side][0];
  }
  // Both sides with products; the left one is current.
  TFTopBin& TwoSides(int leftMemories = 4, int rightMemories = 4) {
    GiveProduct(0, leftMemories);
    GiveProduct(1, rightMemories);
    s().CurrentSide = 0;
    Build();
    // Building already selects and may burn memories; clearing leaves the log with the test's own
    // actions.
    log.clear();
    return *screen->TopBins[0];
  }
  void Choose(TFTopBin& top, int item) {
    top.SetMemoryItemIndex(item);
    top.rg_memsClick();
  }
  std::vector<long> Values(int side) {
    // A snapshot of P0 to P699 lets a test compare the whole product before and after, and so
    // notice a change in a parameter it did not expect.
    std::vector<long> v;
    for (long id = 0; id < 700; ++id) v.push_back(products[side]->Value("P" + std::to_string(id)));
    return v;
  }
  TFittingFrm& Build() {
    // The recorders are installed before the panels are created, so the device calls made during
    // creation land in the log too.
    Make();
    screen->CreateSidePanels(255);
    return *screen;
  }
  QWidget* Main(const char* name) { return w->Control(name); }
  int Count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
  void AddTargetMod(int catcode, int itemcode, int detailcode, int target, double value) {
    auto& mods = w->dm().Table("fwtargmod_");
    mods.Insert();
    // Must equal the company number that SetUp puts in the session.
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
    // The rule is carried as the item's data, not its text, and as the sole entry it is certain to
    // be the current one.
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

}  // namespace fitting::screens
