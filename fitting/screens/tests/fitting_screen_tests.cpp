/*
 * Drives the fitting screen, its top panels and the fitting wizard on a main window, with scripted
 * products in place of devices. A test first sets the session state and the product, then builds
 * the screen, then calls the handlers behind the controls and checks the state, the drawn series
 * and the recorded device calls. That order matters, because building reads the device codes,
 * memory counts and images and already selects and burns memories. The wizard fixture adds table
 * rows and opens a wizard on the same screen. Fits change targets and parameters only for a while
 * in several cases, so some tests capture values at the moment of a device write or a notice.
 */
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "dialogs/fitwiz.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "fitting/ui_script_steps.h"
#include "fitting_screen_fixture.h"
#include "hx910_product.h"
#include "screens_test_support.h"
#include "testing/offscreen_app.h"
#include "ui/message_box.h"

namespace fitting::screens::testing {
// The single definition behind the EnsureApp calls of the test files here; they need to be linked
// together with this one.
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace fitting::screens::testing

namespace fitting::screens {
namespace {

TEST_F(FittingScreenTest, NoDeviceAndNoModelLeavesNoSideChosen) {
  Build();
  // With neither side usable the current side becomes 3, a value outside the side indexes 0 and 1,
  // so code that indexes by side has to check for it.
  EXPECT_EQ(s().CurrentSide, 3);
  for (const char* name : {"btn_L", "btn_R", "btn_muteL", "btn_muteR"}) EXPECT_FALSE(Main(name)->isEnabled()) << name;
}

TEST_F(FittingScreenTest, RightSideFirstAndFormCodeZeroGetsATopPanelAlone) {
  GiveProduct(0);
  // A form code of 0 gets a top panel but no chip panel, and building resets the side's state from
  // 2 to 0.
  s().SessionImage.DeviceCodes[1] = {3, 0, 0};
  s().SideState[1] = 2;
  Build();
  // Stops the test here when the log is too short, since the next lines index into it.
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
  // The notice arrives as plain text and not through a message id, and it must come once, not
  // again for a later step of the build.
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
  // A memory is burned when its image and the count disagree. With count 4 and images 0 and 1,
  // memories 2 and 3 lack an image and are burned. With count 2 and images 0 to 2, memory 2 has an
  // image too many and is burned, while 3 agrees. With count 8, memories 6 and 7 lack images but
  // lie past the device images, so nothing is burned.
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
    // Each case needs a fresh screen. The exchange nulls the pointer before the delete, so
    // TearDown cannot delete the same screen again if the case stops early.
    delete std::exchange(screen, nullptr);
    GiveProduct(0, c.memories, c.last);
    valid = c.valid;
    s().QuickFitPrograms[0] = {-1, -1, -1, -1};
    // A pending quick fit burns its memory even though all images agree. Building uses the request
    // up, so the slots are back at -1 afterwards and a second build would not fit again.
    if (c.quickFit >= 0) s().QuickFitPrograms[0][c.quickFit] = 5;
    Build();
    // The log also holds selects and writes, so the burns are picked out by their prefix while
    // their order is kept.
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
  // Memory 2 now differs from memory 0 in one value, 2 against 7, so the equality below can come
  // only from the copy.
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
    // The refusal shows message 64 once and leaves the burn indicator at 0, which tells that no
    // fit ran.
    EXPECT_EQ(messages, std::vector<int>{64}) << rule;
    EXPECT_EQ(screen->BurnIndicator[0], 0) << rule;
  }
  // The same rule 7 that was refused above now goes through and raises the indicator, so the input
  // was what held it back.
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
  // The item code of the row is the rule, 3 here and 5 below, so a correction applies to fits by
  // that rule.
  AddTargetMod(60, 3, -11, 40, 0);
  s().CurrentSide = 0;
  // The fit sets this flag when it runs, so it has to start false for the next check to mean
  // anything.
  screen->Autofitter().AutofitActive = false;
  screen->FitToTargets(false);
  EXPECT_FALSE(screen->Autofitter().AutofitActive) << "a row of zeros changes nothing";

  SetRule(top, 5);
  AddTargetMod(60, 5, -11, 65, 6);
  // The correction of 6 is applied to the targets for the fit alone; comparing with this copy
  // shows that it was taken out again.
  const TargetRows before = s().Targets[0];
  screen->FitToTargets(false);
  EXPECT_TRUE(screen->Autofitter().AutofitActive);
  EXPECT_EQ(s().Targets[0], before) << "the rule's own targets are drawn afterwards";
}

// Switch 47 checks the audiogram against the device's range when the screen
// opens, and a fit of a side past it warns with 28 + side; switch 60 with the
// session's in-situ choice checks the in-situ item.
TEST_F(FittingScreenTest, OpeningChecksTheAudiogramRangeAndTheInSituChoice) {
  w->FeatureSwitches[47] = w->FeatureSwitches[60] = true;
  auto& limits = w->dm().Table("tsall_range_");
  limits.Insert();
  limits.Set("companyidno", 17);
  // The id joins the device codes {3, 52, 52} that GiveProduct sets; a row under another id would
  // not limit these sides.
  limits.Set("id", "3_52_52");
  limits.Set("minormax", 1);
  limits.Set("index", 2);
  // The fixture's audiogram starts at 40 and rises, so every value of it lies above this limit of
  // 30.
  limits.Set("val", 30);
  limits.Post();
  for (int side = 0; side < 2; ++side) {
    GiveProduct(side);
    Audiogram(side);
  }
  s().InSituValues[0][0][8] = 1;
  Make();
  // Calls the handler that runs when the screen opens, because Build creates the panels without
  // it.
  screen->FormShow();
  EXPECT_TRUE(w->Action("mnu_use_insitu_4targets")->isChecked());
  for (int side = 0; side < 2; ++side) {
    messages.clear();
    s().CurrentSide = static_cast<uint8_t>(side);
    screen->FitToTargets(false);
    // Side 0 gives message 28 and side 1 gives 29, one warning for each fit.
    EXPECT_EQ(messages, std::vector<int>{28 + side}) << side;
  }
  w->FeatureSwitches[47] = false;
  messages.clear();
  screen->FitToTargets(false);
  EXPECT_TRUE(messages.empty()) << "without the switch no warning";
}

TEST_F(FittingScreenTest, InSituItemStaysAsItWasWithoutItsSwitchOrChoice) {
  for (bool switchOn : {false, true}) {
    delete std::exchange(screen, nullptr);
    w->FeatureSwitches[60] = switchOn;
    // Each pass has one condition and lacks the other: first the choice without the switch, then
    // the switch without the choice. The item must stay unchecked in both, so neither is enough
    // alone.
    s().InSituValues[0][0][8] = switchOn ? 0 : 1;
    w->Action("mnu_use_insitu_4targets")->setChecked(false);
    Make();
    screen->FormShow();
    EXPECT_FALSE(w->Action("mnu_use_insitu_4targets")->isChecked()) << switchOn;
  }
}

// While the controls are being set up, the HX910 panel's hidden page gets the
// device link's pause before the chosen page shows.
TEST_F(FittingScreenTest, PanelPageWaitsThroughTheLinksPauser) {
  struct Pauser : ui::IPauser {
    std::vector<std::string> calls;
    void Pause(int ms) override { calls.push_back("pause " + std::to_string(ms)); }
    void ProcessMessages() override { calls.push_back("messages"); }
  } pauser;
  GiveProduct(0);
  Build();
  // The pauser is a local while the link lives until TearDown, so the old one has to be put back
  // before the test ends.
  ui::IPauser* before = std::exchange(w->Link->Host().pauser, &pauser);
  s().UpdatingControls = false;
  screen->ShowPanelPage(0);
  EXPECT_TRUE(pauser.calls.empty());
  s().UpdatingControls = true;
  // With the flag set the same call now pauses 100 ms and then processes messages, in that order,
  // before the page shows.
  screen->ShowPanelPage(0);
  s().UpdatingControls = false;
  w->Link->Host().pauser = before;
  EXPECT_EQ(pauser.calls, (std::vector<std::string>{"pause 100", "messages"}));
  auto* tabs = screen->ChipWidgets[0]->findChild<QTabWidget*>("pg_ctrl");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_TRUE(tabs->isTabVisible(0));
}

TEST_F(FittingScreenTest, ResizingToTheSameHalfDoesNothing) {
  GiveProduct(0);
  Build();
  screen->FormResize();
  TFTopBin& top = *screen->TopBins[0];
  // The height is changed by hand while the width stays. As the half width has not changed, the
  // second FormResize leaves the panel alone and 123 survives; a real layout would overwrite it.
  top.resize(top.width(), 123);
  screen->FormResize();
  EXPECT_EQ(top.height(), 123);
  EXPECT_EQ(screen->SideFormWidth, screen->pnl_->width() / 2);
}

TEST_F(FittingScreenTest, MemoryListByCountAndExtraProgram) {
  TFTopBin& top = TwoSides(4);
  ASSERT_EQ(top.MemoryItemCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(top.MemoryItemText(i).toStdString(), w->Texts().GetLabelText(167 + i)) << i;
  EXPECT_EQ(top.MemoryItemIndex(), 0);

  // The same memory again does nothing; another one is selected and written.
  Choose(top, 0);
  EXPECT_TRUE(log.empty());
  Choose(top, 1);
  EXPECT_EQ(s().CurrentMemory[0], 1);
  // The device is switched to the new memory before the side is written, so the values go to the
  // memory just chosen.
  EXPECT_EQ(log, (std::vector<std::string>{"select 0 1", "write 0"}));
}

// After the memories manager each side it names shows its new memory count,
// and a side it did not touch keeps its list.
TEST_F(FittingScreenTest, MemoriesManagerRefreshesTheSidesItApplied) {
  struct Case {
    const char* name;
    MemoriesOutcome outcome;
    std::array<int32_t, 2> countsAfterApply;
    std::array<int, 2> listed;
  } cases[] = {
      {"cancelled", {}, {2, 2}, {4, 4}},
      {"this side", {.cancelled = false, .applyKind = 0}, {2, 4}, {2, 4}},
      {"the other side", {.cancelled = false, .appliedOther = true}, {4, 3}, {4, 3}},
      {"both sides", {.cancelled = false, .appliedBoth = true}, {3, 2}, {3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFTopBin& left = TwoSides(4, 4);
    screen->Memories = [&](int) {
      // The counts change even in the cancelled case, so a refresh that should not happen would
      // show 2 entries instead of the 4 that are expected.
      for (int side = 0; side < 2; ++side) s().SessionImage.SideDeviceInfo[side][0] = c.countsAfterApply[side];
      return c.outcome;
    };
    screen->ManageMemories(0);
    EXPECT_EQ(left.MemoryItemCount(), c.listed[0]);
    EXPECT_EQ(screen->TopBins[1]->MemoryItemCount(), c.listed[1]);
    EXPECT_GE(left.MemoryItemIndex(), 0) << "a memory stays chosen";
    EXPECT_FALSE(s().UpdatingControls);
    // The next case starts from a new screen with 4 memories on both sides, untouched by the
    // counts set here.
    delete std::exchange(screen, nullptr);
  }
}

// Memories 5 and 6 are not named by the captions that follow the four
// memory headers; the chart pages are named by their tags.
TEST_F(FittingScreenTest, CaptionsOfSixMemoriesAndTheChartPages) {
  TFTopBin& top = TwoSides(6);
  ASSERT_EQ(top.MemoryItemCount(), 6);
  EXPECT_EQ(top.MemoryItemText(3).toStdString(), w->Texts().GetLabelText(170));
  // The fifth entry is the general caption with its number counted from 1, so index 4 reads "5".
  EXPECT_EQ(top.MemoryItemText(4).toStdString(), w->Texts().GetLabelText(166) + " 5");
  EXPECT_EQ(top.MemoryItemText(5).toStdString(), w->Texts().GetLabelText(166) + " 6");
  const int tags[] = {172, 102, 174};
  ASSERT_EQ(top.pg_ctrl->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(top.pg_ctrl->tabText(i).toStdString(), w->Texts().GetLabelText(tags[i])) << i;
}

TEST_F(FittingScreenTest, ExtraProgramOfForm253AndEmptyList) {
  s().SessionImage.DeviceCodes[0] = {3, 253, 253};
  s().SessionImage.DeviceCodes[1] = {3, 0, 0};
  Build();
  TFTopBin& top = *screen->TopBins[0];
  s().SessionImage.SideDeviceInfo[0][0] = 4;
  // The extra program adds one entry after the counted memories: 4 + 1 = 5, and its index 4 is
  // also its memory number.
  s().SessionImage.SideDeviceInfo[0][1] = 1;
  // Building filled the list before these counts were set; clearing the mark lets the direct call
  // fill it anew.
  top.ListFilled = false;
  top.FillMemoryList();
  ASSERT_EQ(top.MemoryItemCount(), 5);
  EXPECT_EQ(top.MemoryItemText(4).toStdString(), w->Texts().GetLabelText(1522));
  Choose(top, 4);
  EXPECT_EQ(s().CurrentMemory[0], 4);

  TFTopBin& none = *screen->TopBins[1];
  none.ListFilled = false;
  // Set beforehand to show that filling clears the flag even on the path where there is nothing to
  // list and the group is hidden.
  s().UpdatingControls = true;
  none.FillMemoryList();
  EXPECT_FALSE(none.rg_mems->isVisible());
  EXPECT_FALSE(s().UpdatingControls);
}

TEST_F(FittingScreenTest, ViewSetTwoIsCopiedOnAMemorysFirstVisit) {
  TFTopBin& top = TwoSides();
  int32_t selected = 0;
  // Records parameter 5 as it stands when the device is told to select, which shows that the
  // working values were exchanged before the device call and not after it.
  screen->Device.selectMemory = [&](int side, int memory) { selected = s().WorkParams[side][memory][5]; };
  s().ViewSet2Active[0] = true;
  s().WorkParams[0][1][5] = 7;
  Choose(top, 1);
  EXPECT_TRUE(s().ViewSet2Stored[0][1]);
  EXPECT_EQ(s().ViewSet2Params[0][1][5], 7);
  EXPECT_EQ(selected, 7);
  // From here the value is edited to 3, the memory is left, which stores 3, and the working value
  // is spoiled with 9. Coming back must bring 3, so the kept set wins over whatever the working
  // row holds.
  s().WorkParams[0][1][5] = 3;
  Choose(top, 0);
  EXPECT_EQ(s().ViewSet2Params[0][1][5], 3) << "the memory left keeps its values";
  s().WorkParams[0][1][5] = 9;
  Choose(top, 1);
  EXPECT_EQ(selected, 3) << "later visits restore the kept set";
}

TEST_F(FittingScreenTest, LinkedMemoryChoiceSkipsAShorterSide) {
  TFTopBin& top = TwoSides(4, 3);
  w->Programmer.linkMemorySelection = true;
  // The right side has memories 0 to 2, so the linked choice of 3 leaves it at 0. Choosing 2
  // exists on both sides and moves both.
  Choose(top, 3);
  EXPECT_EQ(s().CurrentMemory[0], 3);
  EXPECT_EQ(s().CurrentMemory[1], 0);
  Choose(top, 2);
  EXPECT_EQ(s().CurrentMemory[1], 2);
}

// The targets drawn per view and input levels.
TEST_F(FittingScreenTest, TargetCurvesByViewAndLevels) {
  GiveProduct(0);
  Audiogram(0);
  Build();
  TFTopBin& top = *screen->TopBins[0];
  top.UpdateAutofitButton();
  ASSERT_TRUE(top.btn_autofit->isEnabled());
  for (auto& level : s().TargetPointShown[0]) level.fill(true);
  for (int f = 0; f < kFrequencyCount; ++f)
    s().Targets[0][0][f] = 70, s().Targets[0][1][f] = 30, s().Targets[0][2][f] = 0;
  // Gives the height of the curve's first point, or no value when the series is empty, so that
  // "not drawn" differs from a target of 0.
  auto first = [&](int level) {
    const auto& series = top.RespChart->chart().series[top.Resp.targ[level]];
    return series.points.empty() ? std::optional<double>() : series.points.front().y;
  };
  struct Case {
    bool output;
    int loudLevel;
    std::optional<double> soft, medium, loud;
  };
  // In the output view the input level is added to the gain target: medium 30 becomes 95 and loud
  // 0 becomes 90. Medium may not exceed loud and drops to 90; soft is held to the medium target of
  // 95 before that drop. A negative loud level draws no loud curve, so medium stays at 95. The
  // gain view shows the targets as they are.
  const std::vector<Case> cases = {
      {false, 90, 70, 30, 0},           {true, 90, 95, 90, 90},  // medium lowered to loud, soft to the medium target
      {true, -1, 95, 95, std::nullopt}, {true, -2, 95, 95, std::nullopt}, {false, -1, 70, 30, std::nullopt},
  };
  for (const Case& c : cases) {
    s().TargetInputLevels[2] = c.loudLevel;
    screen->Graphs().OutputView[0] = c.output;
    top.DrawTargets(false);
    EXPECT_EQ(first(0), c.soft) << c.output << " " << c.loudLevel;
    EXPECT_EQ(first(1), c.medium) << c.output << " " << c.loudLevel;
    EXPECT_EQ(first(2), c.loud) << c.output << " " << c.loudLevel;
  }
}

TEST_F(FittingScreenTest, ChartMouseCursorHintTimerAndReleaseBurn) {
  TFTopBin& top = TwoSides();
  QApplication::processEvents();
  charts::Series* marker = screen->Sink().Find({0, 0, graphs::SeriesKind::Crossover, 0});
  ASSERT_NE(marker, nullptr);
  marker->clear();
  // One marker point at a known x makes the distance to the mouse exact in pixels.
  marker->add(3, 60);
  s().ChannelCurveLast()[0] = 0;
  const QRectF rect = top.RespChart->ChartRect();
  const double px = top.RespChart->chart().xToPixel(3, rect);
  const int y = static_cast<int>(rect.center().y());
  struct Case {
    int dx;
    Qt::CursorShape cursor;
  };
  // The hover runs the main window's cursor timer; a changed cursor lasts a tick.
  w->Timer7->stop();
  // The marker is caught up to 4 pixels away on either side; at 5 the arrow stays and the timer is
  // not asked to keep the cursor.
  for (const Case& c : {Case{4, Qt::SizeHorCursor}, Case{-4, Qt::SizeHorCursor}, Case{5, Qt::ArrowCursor}}) {
    // The last case's cursor and mark must be cleared, otherwise a move that changes nothing would
    // still pass.
    top.RespChart->unsetCursor();
    w->Timer7KeepCursor = false;
    top.RespChartMouseMove(static_cast<int>(std::lround(px)) + c.dx, y, false);
    EXPECT_EQ(top.ChartCursor(), c.cursor) << c.dx;
    EXPECT_EQ(w->Timer7KeepCursor, c.cursor != Qt::ArrowCursor) << c.dx;
  }
  EXPECT_TRUE(w->Timer7->isActive());
  EXPECT_TRUE(screen->MouseInChart);
  // The corner point lies outside the plot area, which counts as leaving the chart and ends the
  // hover.
  top.RespChartMouseMove(1, 1, false);
  EXPECT_FALSE(w->Timer7->isActive());
  EXPECT_FALSE(screen->MouseInChart);
  top.RespChartMouseMove(static_cast<int>(std::lround(px)), y, false);
  ASSERT_TRUE(w->Timer7->isActive());
  top.RespChartMouseUp();
  EXPECT_FALSE(w->Timer7->isActive()) << "the mouse-up ends the hover";
  log.clear();

  top.RespChartMouseUp();
  EXPECT_TRUE(log.empty()) << "nothing was dragged";
  // Sets the mark of a finished drag by hand. The release then writes the side once and clears the
  // mark, so a further release would write nothing.
  screen->Graphs().CrossoverDragSelected[2] = true;
  top.RespChartMouseUp();
  EXPECT_EQ(log, std::vector<std::string>{"write 0"});
  EXPECT_FALSE(screen->Graphs().CrossoverDragSelected[2]);
}

TEST_F(FittingScreenTest, AudiogramSymbols) {
  // Anything darker than middle grey counts as drawn, which allows for a line that is not fully
  // black.
  auto dark = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; };
  struct Case {
    void (*paint)(QPainter&, QPointF);
    std::vector<QPoint> on, off;
  };
  // The symbols are painted around (10, 10). The left bone mark has its tip at (12, 10) and opens
  // to the left, the right one mirrors it at x = 8, and the last runs down from (6, 10) and then
  // right along y = 14. The off points are where the mirrored or a wrong shape would draw.
  const std::vector<Case> cases = {
      {&TFTopBin::PaintBoneLeft, {{8, 14}, {12, 10}, {8, 6}}, {{12, 14}, {8, 10}}},
      {&TFTopBin::PaintBoneRight, {{12, 14}, {8, 10}, {12, 6}}, {{8, 14}, {12, 10}}},
      {&TFTopBin::PaintUcl, {{6, 10}, {6, 14}, {10, 14}, {14, 14}}, {{10, 7}, {8, 13}}},
  };
  for (const Case& c : cases) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is read, so that the drawing is
      // complete.
      QPainter p(&image);
      p.setPen(Qt::black);
      c.paint(p, QPointF(10, 10));
    }
    for (QPoint q : c.on) EXPECT_TRUE(dark(image, q.x(), q.y())) << q.x() << "," << q.y();
    for (QPoint q : c.off) EXPECT_FALSE(dark(image, q.x(), q.y())) << q.x() << "," << q.y();
  }
}

// Whatever step of the full-on gain band fails, the product is back at the
// working values before any notice is shown.
TEST_F(FittingScreenTest, FullOnGainBandAlwaysRestoresTheProduct) {
  w->FeatureSwitches[87] = true;
  enum Fault { kNone, kPrepare, kPoint };
  struct Case {
    Fault fault;
    std::string notice;
  };
  for (const Case& c : {Case{kNone, ""}, Case{kPrepare, "Failed FOG-2"}, Case{kPoint, "PlotMe Error: 40/100"}}) {
    SCOPED_TRACE(c.notice);
    delete std::exchange(screen, nullptr);
    GiveProduct(0);
    Build();
    TFTopBin& top = *screen->TopBins[0];
    top.BandTool = true;
    // Taken after the build and before the band is drawn; it is the state the product has to
    // return to in every case.
    const auto before = Values(0);
    plains.clear();
    std::vector<long> atNotice;
    screen->PlainMessage = [&](const std::string& text) {
      plains.push_back(text);
      // Keeps the values seen at the first notice. A restore that came later would leave the final
      // values right but fail this comparison.
      if (atNotice.empty()) atNotice = Values(0);
    };
    // The product refuses once P49 has reached 30, so the failure comes after a parameter has
    // already been changed. The faults are set after Build, which therefore runs undisturbed.
    if (c.fault == kPrepare) products[0]->refuse = [](ScriptedProduct& p) { return p.Value("P49") == 30; };
    if (c.fault == kPoint) products[0]->failPoint = [](double, double) { return true; };
    // The output is the input level plus P49, so the gain equals P49 and the band's curve must lie
    // at 30 once the product is at full-on gain.
    products[0]->response = [](ScriptedProduct& p, double level, double) { return level + p.Value("P49"); };
    top.DrawFOG();
    EXPECT_EQ(Values(0), before) << c.notice;
    const auto& band = top.RespChart->chart().series[top.Resp.respMin];
    if (c.fault == kNone) {
      EXPECT_TRUE(plains.empty());
      ASSERT_FALSE(band.points.empty());
      EXPECT_DOUBLE_EQ(band.points.front().y, 30) << "the gain at full-on gain";
      EXPECT_EQ(top.RespChart->chart().bands.size(), 1u);
    } else {
      ASSERT_FALSE(plains.empty());
      EXPECT_EQ(plains.back(), c.notice);
      EXPECT_EQ(atNotice, before) << "restored before the notice";
    }
  }
}

// The band is the light grey a quarter opaque over the side's fill colour,
// from the full-on curve up; the full-on curve itself is drawn as a darker
// line under the responses, so it can be read off the chart.
TEST_F(FittingScreenTest, FullOnGainBandShowsTheFullOnCurveAsALine) {
  w->FeatureSwitches[87] = true;
  GiveProduct(0);
  Build();
  TFTopBin& top = *screen->TopBins[0];
  top.BandTool = true;
  const long start = products[0]->Value("P49");
  // The gain is 5 at the starting P49 and grows by half of each step. From a start of 10, for
  // example, P49 at 30 gives 5 + (30 - 10) / 2 = 15.
  products[0]->response = [start](ScriptedProduct& p, double level, double) {
    return level + 5 + (p.Value("P49") - start) / 2.0;
  };
  top.rb_gain->setChecked(true);
  // The handler is called directly, so the redraw runs even if the radio button was already
  // checked.
  top.rb_outputgainClick();
  charts::Chart& c = top.RespChart->chart();
  ASSERT_EQ(c.bands.size(), 1u);
  EXPECT_EQ(c.bands[0].color, QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(c.bands[0].transparency, 75);
  const auto& edge = c.series[top.Resp.respMin];
  ASSERT_FALSE(edge.points.empty());
  const double fullOn = edge.points.front().y;
  EXPECT_DOUBLE_EQ(fullOn, 5 + (30 - start) / 2.0) << "the gain at full-on gain";
  // The samples below are taken 3 above and 3 below the curve; without this margin inside the axis
  // they would fall outside the plot.
  ASSERT_LT(fullOn + 4, c.yAxis.max);
  ASSERT_GT(fullOn - 4, c.yAxis.min);
  EXPECT_TRUE(edge.visible && edge.line);
  EXPECT_EQ(edge.color, FromTColor(TFTopBin::kFullOnEdgeColor));
  // Series with a lower index are drawn first, so the edge line lies under the response curves.
  EXPECT_LT(top.Resp.respMin, top.Slots.response[0]) << "behind the responses";

  // The band and its edge alone, between the frequency ticks.
  for (std::size_t k = 0; k < c.series.size(); ++k)
    if (static_cast<int>(k) != top.Resp.respMin) c.series[k].visible = false;
  // Markers and grid lines would change the colour of the sampled pixels, so they are switched off
  // along with the other series.
  c.markers.clear();
  c.xAxis.grid = c.yAxis.grid = false;
  const QImage image = top.RespChart->Render();
  const QRectF rect = top.RespChart->ChartRect();
  const int x = static_cast<int>(std::lround(c.xToPixel(2.5, rect)));
  auto pixel = [&](double y) { return image.pixelColor(x, static_cast<int>(std::lround(c.yToPixel(y, rect)))); };
  const QColor background = c.background;
  const QColor tinted = pixel(fullOn + 3);
  // At 75 percent transparency a channel keeps three quarters of the background. For 255 that is
  // 255 * 0.75 + 192 * 0.25 = 239.25, and the tolerance of 1.5 takes up rounding.
  for (auto [shown, plain] : {std::pair{tinted.red(), background.red()},
                              {tinted.green(), background.green()},
                              {tinted.blue(), background.blue()}})
    EXPECT_NEAR(shown, plain * 0.75 + 0xC0 * 0.25, 1.5) << "a quarter of the band's grey";
  EXPECT_EQ(pixel(fullOn - 3), background) << "nothing below the full-on curve";
  const int edgeRow = static_cast<int>(std::lround(c.yToPixel(fullOn, rect)));
  // The line may land a pixel beside the rounded row, so a match in one of three rows is enough.
  bool lineShown = false;
  for (int row = edgeRow - 1; row <= edgeRow + 1; ++row)
    lineShown = lineShown || image.pixelColor(x, row) == FromTColor(TFTopBin::kFullOnEdgeColor);
  EXPECT_TRUE(lineShown) << "the full-on curve is drawn";
}

TEST_F(FittingScreenTest, TipChangeMarksTheSessionForSaving) {
  GiveProduct(0);
  Build();
  TFTopBin& top = *screen->TopBins[0];
  s().SideState[0] = 1;
  // Building may have marked the session already; both flags are cleared so that the marks below
  // come from the tip change.
  s().SessionModified = s().SavePending = false;
  top.lu_tips->addItem("tip", 4);
  // The choice is made through the combo box itself, without calling a handler, so this also
  // checks that its change signal is connected. The item's data 4 ends up as the fourth device
  // code.
  top.lu_tips->setCurrentIndex(top.lu_tips->count() - 1);
  EXPECT_EQ(s().SessionImage.DeviceCodes[0][3], 4);
  EXPECT_TRUE(s().SessionModified);
  EXPECT_TRUE(s().SavePending) << "save and close asks again";
}

// The wizard's tables: a category without items (with two rows of the same
// target code), and a category whose item has a detail with one parameter row.
class FittingWizardTest : public FittingScreenTest {
 protected:
  void SetUp() override {
    FittingScreenTest::SetUp();
    // The switch and the rows have to be in place before the wizard is created further down,
    // because its tree is made from them.
    w->FeatureSwitches[12] = true;
    auto& dm = w->dm();
    auto row = [&](const char* table, std::vector<std::pair<const char*, store::Value>> fields) {
      auto& t = dm.Table(table);
      t.Insert();
      for (auto& [name, value] : fields) t.Set(name, value);
      t.Post();
    };
    const int lang = w->LangIdNo;
    row("fitwizcat_", {{"COMPANYIDNO", 17}, {"LANGIDNO", lang}, {"Code", 901}, {"Name", "Test: too soft"}});
    row("fitwizcat_", {{"COMPANYIDNO", 17}, {"LANGIDNO", lang}, {"Code", 902}, {"Name", "Test: own voice"}});
    row("fwitem_",
        {{"COMPANYIDNO", 17}, {"LANGIDNO", lang}, {"CatCode", 902}, {"ItemCode", 1}, {"Name", "Test: boomy"}});
    row("fwitmdetail_", {{"COMPANYIDNO", 17},
                         {"LANGIDNO", lang},
                         {"catcode", 902},
                         {"itemcode", 1},
                         {"detailcode", 1},
                         {"Name", "Test: in quiet"}});
    // Both rows belong to the same target code 65. The first one, 3, is the one to be used; the 50
    // is large enough to show at once if the second were added or taken instead.
    AddTargetMod(901, -1, -1, 65, 3);
    AddTargetMod(901, -1, -1, 65, 50);
    row("fwqelparams_", {{"COMPANYIDNO", 17},
                         {"catcode", 902},
                         {"itemcode", 1},
                         {"detailcode", 1},
                         {"circcode", kHX910Code},
                         {"paramindex", 2},
                         {"val", 2},
                         {"isDelta", true}});
    GiveProduct(0);
    s().CurrentSide = 0;
    Build();
    // Replaces the fixture's recorder to note, besides the log entry, the medium target at the
    // first frequency at the time of the write. The targets are put back after the fit, so reading
    // them later would miss the fitted value.
    screen->Device.writeSideToDevice = [this](int side, bool) {
      log.push_back("write " + std::to_string(side));
      fittedTo.push_back(s().Targets[0][1][0]);
    };
    wiz = new Tfitwiz(*screen, w.get());
    screen->Wizard = wiz;
    wiz->show();
  }
  void TearDown() override {
    // The wizard works on the screen, so it has to go before the base class deletes the screen.
    delete wiz;
    FittingScreenTest::TearDown();
  }
  QTreeWidgetItem* Node(const QString& name) {
    const auto found = wiz->tv_->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    // Searches the whole tree and returns null when no node has this exact name.
    return found.isEmpty() ? nullptr : found.front();
  }
  void Select(const QString& name) {
    wiz->tv_->setCurrentItem(Node(name));
    // Setting the current item does not stand for a click, so the handler is called as well.
    wiz->tv_Click();
  }
  Tfitwiz* wiz = nullptr;
  std::vector<double> fittedTo;
};

TEST_F(FittingWizardTest, WhichNodesCanBeApplied) {
  struct Case {
    const char* node;
    bool applicable;
  };
  // A node can be applied when it has rows of its own: the first category has target rows and the
  // detail has a parameter row. The second category and its item merely lead to that detail.
  for (const Case& c : {Case{"Test: too soft", true}, Case{"Test: own voice", false}, Case{"Test: boomy", false},
                        Case{"Test: in quiet", true}}) {
    ASSERT_NE(Node(c.node), nullptr) << c.node;
    Select(c.node);
    EXPECT_EQ(wiz->btn_apply->isEnabled(), c.applicable) << c.node;
  }
}

TEST_F(FittingWizardTest, TheSelectedRowIsDrawnInTheSidesFillColour) {
  // A TColor holds red in its lowest byte, so this value is full red with some green and no blue.
  w->SideFillColors[0] = 0x00A0FF;
  const QColor fill = FromTColor(0x00A0FF);
  Select("Test: too soft");
  QApplication::processEvents();
  const QImage image = wiz->tv_->viewport()->grab().toImage();
  auto at = [&](const char* name) {
    const QRect r = wiz->tv_->visualItemRect(Node(name));
    // Sampled near the right end of the row, where the short names do not reach, so the pixel
    // shows the background and not the text.
    return image.pixelColor(r.right() - 3, r.center().y());
  };
  // The style may shade its selection a little.
  auto near = [&](const QColor& c) {
    // The differences of the three channels are added up and must stay below 40.
    return std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) < 40;
  };
  EXPECT_TRUE(near(at("Test: too soft"))) << at("Test: too soft").name().toStdString();
  EXPECT_FALSE(near(at("Test: own voice")));
}

TEST_F(FittingWizardTest, TargetsStartFromTheResponseAndTakeTheFirstRowOfACode) {
  const TargetRows before = s().Targets[0];
  const auto curve = screen->TargetCurve(0, 1);
  ASSERT_FALSE(curve.empty());
  const double x = FreqToOctave(125);
  // The exact comparison of x works because the response is computed at the audiometric
  // frequencies themselves, which a test further down checks.
  const auto at = std::find_if(curve.begin(), curve.end(), [&](const ui::CurvePoint& p) { return p.x == x; });
  ASSERT_NE(at, curve.end());
  Select("Test: too soft");
  wiz->btn_applyClick();
  // Selected again because an apply leaves the button disabled until a node is chosen.
  Select("Test: too soft");
  wiz->btn_applyClick();
  ASSERT_EQ(fittedTo.size(), 2u);
  // With a response of 20 both fits aim at 23. A value of 26 would mean that the second apply was
  // built on the first one's target, and 70 that the wrong row was used.
  for (double t : fittedTo) EXPECT_DOUBLE_EQ(t, at->y + 3) << "each apply adds once, on the response";
  EXPECT_EQ(s().Targets[0], before);
}

TEST_F(FittingWizardTest, ParameterRowsAloneRunNoFamilyFit) {
  const auto before = Values(0);
  Select("Test: in quiet");
  wiz->btn_applyClick();
  // No target row belongs to this node, so the parameter is changed directly and the automatic fit
  // is not started.
  EXPECT_FALSE(screen->Autofitter().AutofitActive);
  const auto after = Values(0);
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) {
      ++changed;
      // The row is marked as a delta, so its 2 is added to the old value and does not replace it.
      EXPECT_EQ(after[i], before[i] + 2);
    }
  EXPECT_EQ(changed, 1);
}

TEST_F(FittingWizardTest, UndoStepsBackOneApplyAtATimeAndCancelReturnsAtOnce) {
  // Three states are compared in turn: the opening, the one after the first apply and the one
  // after the second. Undo walks back through them one at a time and is disabled on reaching the
  // opening.
  const ParamRow opening = s().WorkParams[0][0];
  Select("Test: in quiet");
  wiz->btn_applyClick();
  const ParamRow first = s().WorkParams[0][0];
  ASSERT_NE(first, opening);
  EXPECT_FALSE(wiz->btn_apply->isEnabled()) << "the refit took the step";
  Select("Test: in quiet");
  wiz->btn_applyClick();
  // The second apply must change something again, or the undo steps below could not be told apart.
  ASSERT_NE(s().WorkParams[0][0], first);
  EXPECT_TRUE(wiz->btn_undo->isEnabled());
  wiz->btn_undoClick();
  EXPECT_EQ(s().WorkParams[0][0], first);
  EXPECT_TRUE(wiz->btn_undo->isEnabled());
  wiz->btn_undoClick();
  EXPECT_EQ(s().WorkParams[0][0], opening);
  EXPECT_FALSE(wiz->btn_undo->isEnabled()) << "not past the opening";

  Select("Test: in quiet");
  wiz->btn_applyClick();
  log.clear();
  wiz->btn_cancelClick();
  EXPECT_EQ(s().WorkParams[0][0], opening);
  // Cancelling returns the device with a single programming of memory 0 in a mode other than
  // burning, however many applies came before.
  EXPECT_EQ(log, std::vector<std::string>{"ram 0 0"});
  EXPECT_EQ(wiz->result(), QDialog::Rejected);
}

TEST_F(FittingWizardTest, EveryTargetFrequencyLiesOnTheResponseCurve) {
  for (int level = 0; level < 3; ++level) {
    // The three curves are checked at exact x values. A fit that starts from the response looks
    // its points up by equality, so a frequency missing from the curve would leave a target
    // without a start value.
    const auto curve = screen->TargetCurve(0, level);
    ASSERT_FALSE(curve.empty()) << level;
    for (int f : AudiometricFrequencies)
      EXPECT_TRUE(
          std::any_of(curve.begin(), curve.end(), [&](const ui::CurvePoint& p) { return p.x == FreqToOctave(f); }))
          << level << " " << f << " of " << curve.size();
  }
}

// The program's script steps reach each side's controls by name; a step that
// finds nothing stops the script with its line.
TEST_F(FittingScreenTest, ScriptStepsReachEachSidesControls) {
  TwoSides();
  ui::UiScript script;
  AddProgramSteps(script, *w);
  // R stands for side 1 and L for side 0, and the number after rg_mems is the list index, so the
  // sides end on memories 2 and 1. The idle line between them must not disturb either.
  script.SetLines({"side R click rg_mems_2", "idle 1000", "side L click rg_mems_1"});
  // An empty result means that the script ran to its end; otherwise the text is the failing line
  // followed by the reason.
  EXPECT_EQ(script.RunAll(), "");
  EXPECT_EQ(s().CurrentMemory[1], 2);
  EXPECT_EQ(s().CurrentMemory[0], 1);
  // Three arrow steps move the slider three positions, and its release moves
  // it no further.
  auto* slider = screen->ChipWidgets[0]->findChild<QAbstractSlider*>("sld_wbg");
  ASSERT_NE(slider, nullptr);
  // Starting at the minimum leaves room upwards, so the steps are not cut off at the end of the
  // range.
  slider->setValue(slider->minimum());
  const int before = slider->value();
  script.SetLines({"side L step sld_wbg 3"});
  EXPECT_EQ(script.RunAll(), "");
  EXPECT_EQ(slider->value(), before + 3 * slider->singleStep());
  script.SetLines({"side L release sld_wbg"});
  EXPECT_EQ(script.RunAll(), "");
  EXPECT_EQ(slider->value(), before + 3 * slider->singleStep());
  script.SetLines({"side L click no_such_control"});
  EXPECT_EQ(script.RunAll(), "side L click no_such_control: no such control on that side");
  script.SetLines({"answer 0 OK"});
  EXPECT_EQ(script.RunAll(), "answer 0 OK: no message box is open");
}

// Pictures of the screen to look at: both sides in the gain view, the output
// view with the full-on gain band, each chart page and the wizard.
TEST_F(FittingScreenTest, Screenshots) {
  QDir().mkpath(QEL_SCREENSHOT_DIR);
  w->FeatureSwitches[87] = true;
  GiveProduct(0);
  GiveProduct(1);
  Audiogram(0);
  Audiogram(1);
  for (int side = 0; side < 2; ++side) {
    // Full-on gain lies a few dB above the loud response.
    const long start = products[side]->Value("P49");
    // At 1500 Hz and level 40 the output is 40 + 25 = 65. It falls by 8 for each octave away from
    // there, and half of the level above 40 is taken off, so the gain shrinks as the input gets
    // louder. Raising P49 from its start adds half of the increase, which lifts the full-on curve.
    products[side]->response = [start](ScriptedProduct& p, double level, double f) {
      return level + 25 - std::abs(std::log2(f / 1500)) * 8 - (level - 40) / 2 + (p.Value("P49") - start) / 2.0;
    };
    for (auto& level : s().TargetPointShown[side]) level.fill(true);
  }
  Build();
  screen->ShowPanelPage(0);
  auto save = [&](QWidget* widget, const char* name) {
    // Lets pending layout and paint events run first, so the picture shows the finished window.
    QApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(QString(QEL_SCREENSHOT_DIR) + "/" + name));
  };
  for (TFTopBin* top : screen->TopBins) {
    top->UpdateAutofitButton();
    top->DrawTargets(true);
  }
  save(w.get(), "fitting-screen-gain.png");
  TFTopBin& left = *screen->TopBins[0];
  left.BandTool = true;
  left.rb_output->setChecked(true);
  left.rb_outputgainClick();
  // An empty band series would give a picture without the band, so it is checked before saving.
  EXPECT_FALSE(left.RespChart->chart().series[left.Resp.respMin].points.empty());
  save(w.get(), "fitting-screen-output-band.png");
  const char* pages[] = {"fitting-chart-response.png", "fitting-chart-io.png", "fitting-chart-audiogram.png"};
  for (int page = 0; page < 3; ++page) {
    // A page can be hidden, so it is made visible before it is chosen.
    left.pg_ctrl->setTabVisible(page, true);
    left.pg_ctrl->setCurrentIndex(page);
    save(&left, pages[page]);
  }
  auto* wiz = new Tfitwiz(*screen, w.get());
  wiz->show();
  wiz->btn_expandClick();
  save(wiz, "fitting-wizard.png");
  // Deleted here, before TearDown deletes the screen that the wizard refers to.
  delete wiz;
}

}  // namespace
}  // namespace fitting::screens
