// The HX910 panel's start, loading, sliders and settings on scripted products.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>

#include "hx910_fixture.h"
#include "tone_product.h"

namespace fitting::panels::testing {
namespace {

// The family's lists of 27 and 28 controller values go through the map; any
// other list is numbered as the panel numbers it.
TEST_F(HX910Test, ExtIndexesOfTheFamilysControllerListAreMapped) {
  // The map itself reads the same in all three cases; only ExtIndexMapOn tells whether it is used.
  // So the same check box writes index 17 for lists of 27 and 28 values and index 15 for a list of
  // 35.
  struct Case {
    int exts;
    bool mapped;
    int trailog;  // the ext index cb_TrailogEnable writes
  };
  for (const Case c : {Case{28, true, 17}, Case{27, true, 17}, Case{35, false, 15}}) {
    state_.SideState[0] = 2;
    THX910Bin& panel = Make(0, HX910Options{.exts = c.exts});
    EXPECT_EQ(state_.ExtIndexMapOn[0], c.mapped);
    EXPECT_EQ(state_.ExtIndexMap()[6], 7);
    EXPECT_EQ(state_.ExtIndexMap()[31], 27);
    EXPECT_EQ(state_.ExtIndexMap()[25], -1);
    C<QCheckBox>(0, "cb_TrailogEnable")->click();
    EXPECT_EQ(Ext(0, c.trailog), 1) << c.exts;
    EXPECT_EQ(host_.Count("common 0"), 1);
    (void)panel;
  }
}

TEST_F(HX910Test, PagesAndInputsFollowTheProductAndDevice) {
  // Without ids 21 and 1 the tb_CR and tb_xovers tabs are hidden, while LLG_ stays. The slider for
  // id 21 still exists, which is why moving it has to be harmless.
  Make(0, HX910Options{.without = {21, 1}});
  auto* io = C<QTabWidget>(0, "pg_IO");
  EXPECT_FALSE(io->isTabVisible(io->indexOf(C(0, "tb_CR"))));
  EXPECT_FALSE(io->isTabVisible(io->indexOf(C(0, "tb_xovers"))));
  EXPECT_TRUE(io->isTabVisible(io->indexOf(C(0, "LLG_"))));
  // A missing id's slider moved by hand changes nothing.
  S(0, "sld_CR1")->setValue(3);
  EXPECT_EQ(host_.plains, std::vector<std::string>{"Invalid parameter - not in map: 21"});
  EXPECT_EQ(host_.Count("graph 0 0"), 0);

  // Replaced before Make so that the new panel is laid out with feature 18 alone: rb_2Omni then
  // takes the row of the hidden rb_omni.
  features_ = [](int f) { return f == 18; };
  Make(1);
  EXPECT_TRUE(C(1, "rb_omni")->isHidden());
  EXPECT_FALSE(C(1, "rb_2Omni")->isHidden());
  EXPECT_EQ(C(1, "rb_2Omni")->y(), C(1, "rb_omni")->y());

  // The fourth memory of a device with the first extra program.
  state_.CurrentMemory[1] = 3;
  state_.SessionImage.SideDeviceInfo[1][1] = 1;
  panels_[1]->LoadControls(true);
  for (const char* mic : {"rb_omni", "rb_md", "rb_DAI", "rb_dir", "rb_adm", "rb_AutoADM", "rb_iAmbit", "rb_iAmbit1M"})
    EXPECT_FALSE(C(1, mic)->isEnabled()) << mic;
}

// Stored level and slider position add up to 51: level 5 shows at 46, and position 30 stores 21.
// Both sliders follow this rule, one into MemIndicatorLevels and the other into SideDeviceInfo.
TEST_F(HX910Test, ToneLevelsAreStoredFromTheTopOfTheSlider) {
  THX910Bin& panel = Make(0);
  auto* mem = S(0, "sld_memlevel");
  EXPECT_EQ(mem->value(), 20);  // no level read
  state_.MemIndicatorLevels()[0][0] = 5;
  panel.LoadControls(true);
  EXPECT_EQ(mem->value(), 46);
  struct Case {
    int position, stored;
  };
  for (const Case c : {Case{1, 50}, Case{50, 1}, Case{30, 21}}) {
    mem->setValue(c.position);
    EXPECT_EQ(state_.MemIndicatorLevels()[0][0], c.stored);
    S(0, "sld_batlevel")->setValue(c.position);
    EXPECT_EQ(state_.SessionImage.SideDeviceInfo[0][3], c.stored);
  }
}

TEST_F(HX910Test, LaterShowsNeitherRebindNorReloadNorSilenceTheHandlers) {
  Make(0);
  // Lowered by hand so that a later show which raised the flag and left it up would be caught,
  // both by the check below and by the slider write at the end.
  state_.UpdatingControls = false;
  panels_[0]->hide();
  panels_[0]->show();
  EXPECT_EQ(host_.Count("translate"), 0);
  EXPECT_EQ(host_.Count("undo step"), 0);
  EXPECT_EQ(host_.Count("graph 0 0"), 0);
  EXPECT_FALSE(state_.UpdatingControls);
  S(0, "sld_wbg")->setValue(5);  // the gain runs upward on the bar: 30 - 5
  EXPECT_EQ(V(0, 49), 25);
}

TEST_F(HX910Test, DynamicsWriteTheChosenChannelOrCopyIt) {
  Make(0);
  C<QRadioButton>(0, "rb_ch3")->click();
  S(0, "sld_FACH")->setValue(9);
  // Channel 3 has its own id, 38. Id 30, the first channel's, keeps its starting 5.
  EXPECT_EQ(V(0, 38), 9);
  EXPECT_EQ(V(0, 30), 5);

  Make(1);
  // Set in the product behind the panel's back, in the first channel only. Choosing all channels
  // must then copy column 0 of each kDynamics row over the other seven: 2 from id 30 reaches id
  // 42, and 7 from id 78 reaches id 315.
  Product(1).Set("P30", 2);
  Product(1).Set("P78", 7);
  C<QRadioButton>(1, "rb_allch")->click();
  for (const auto& row : channels::kDynamics)
    for (int k = 1; k < 8; ++k) EXPECT_EQ(V(1, row[k]), V(1, row[0])) << row[k];
  EXPECT_EQ(V(1, 42), 2);
  EXPECT_EQ(V(1, 315), 7);
  EXPECT_EQ(state_.ChannelViewChoice[1], 0);
}

TEST_F(HX910Test, EachSideScansItsOwnChannelButtons) {
  Make(0, HX910Options{.channels = 8});
  // The order matters: if the panels shared their list of channel buttons, the right side's four
  // would have replaced the left side's eight, and rb_ch6 would not be found.
  Make(1, HX910Options{.channels = 4});  // created after the left one
  C<QRadioButton>(0, "rb_ch6")->click();
  S(0, "sld_FACH")->setValue(8);
  EXPECT_EQ(V(0, 292), 8);
  EXPECT_EQ(V(0, 30), 5);
  EXPECT_EQ(V(0, 300), 5);  // nothing copied over the channels
}

TEST_F(HX910Test, TouchingThePanelSelectsItsSideMarksTheFittingAndEndsTheHover) {
  THX910Bin& panel = Make(1);
  // Starts on the other side, so that the press has something to switch.
  state_.CurrentSide = 0;
  host_.log.clear();
  // The press goes to a child label, not to the panel itself, so this also proves that clicks on
  // child widgets are noticed.
  auto* label = panel.findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(label, &down);
  // The recording host has no side button to switch the side, so the panel sets it.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"btn_R", "modified"}));
  EXPECT_EQ(state_.CurrentSide, 1);

  host_.log.clear();
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(panel.pg_ctrl, &enter);
  EXPECT_EQ(host_.log, std::vector<std::string>{"hover off"});
}

TEST_F(HX910Test, EqAllAveragesTheCheckedBandsHalvesToEven) {
  THX910Bin& panel = Make(0);
  auto* all = S(0, "sld_EQALL");
  EXPECT_TRUE(C<QCheckBox>(0, "cb_all")->isChecked());  // set on the first show
  // Unchecking cb_all leaves no band to average, so the common slider is disabled and keeps its
  // value while a single band moves.
  C<QCheckBox>(0, "cb_all")->click();
  EXPECT_FALSE(all->isEnabled());
  const int kept = all->value();
  panel.EqSliders[3]->setValue(9);
  EXPECT_EQ(all->value(), kept);

  struct Case {
    int a, b, mean;
  };
  // The means are 1.5, 2.5 and 5.5, giving 2, 2 and 6. The middle case tells the rules apart:
  // rounding halves up would give 3.
  for (const Case c : {Case{1, 2, 2}, Case{2, 3, 2}, Case{4, 7, 6}}) {
    Product(0).Set("P90", c.a);
    Product(0).Set("P91", c.b);
    panel.LoadControls(true);
    // Each box must end up checked after a click that follows the load, so that the mean is taken
    // from the new values. A box still checked from the previous case is therefore clicked off
    // first.
    for (int k : {1, 2}) {
      if (panel.EqCheckBoxes[k]->isChecked()) panel.EqCheckBoxes[k]->click();
      panel.EqCheckBoxes[k]->click();
    }
    EXPECT_EQ(all->value(), c.mean) << c.a << " " << c.b;
    EXPECT_TRUE(all->isEnabled());
  }
  // The last case left 4 and 7 with a mean of 6. Moving the common slider by 2 shifts both checked
  // bands by 2, to 6 and 9, and keeps their distance.
  all->setValue(all->value() + 2);
  EXPECT_EQ(V(0, 90), 6);
  EXPECT_EQ(V(0, 91), 9);
  EXPECT_EQ(V(0, 92), 9);  // unchecked: where the hand left it
}

TEST_F(HX910Test, ChartDragStepsOnlyInsideTheBand) {
  std::array<bool, 17> crossovers{};
  std::array<bool, 21> bands{};
  // Both hooks must be set before Make, which hands the panel a copy of hx_. The test keeps the
  // arrays and can select a band afterwards.
  hx_.crossoverSelected = &crossovers;
  hx_.eqBandSelected = &bands;
  THX910Bin& panel = Make(0);
  bands[2] = true;
  int lastX = 10, lastY = 50;
  // Row 60 lies outside 0 to 40, so neither the value nor lastY moves. The two calls at row 30
  // each take one step, from 5 to 3, though the second has no distance to cover.
  panel.ResponseChartDrag(10, 60, 0, 40, lastX, lastY);  // below the band
  EXPECT_EQ(V(0, 92), 5);
  EXPECT_EQ(lastY, 50);
  panel.ResponseChartDrag(10, 30, 0, 40, lastX, lastY);
  panel.ResponseChartDrag(10, 30, 0, 40, lastX, lastY);  // the same row steps down too
  EXPECT_EQ(V(0, 92), 3);
  EXPECT_EQ(lastY, 30);
}

TEST_F(HX910Test, LinkedSidesMirrorTheGainUpToTheOtherMax) {
  Make(0);
  Make(1);
  // Written straight into the product, so the right panel has to reload before the sides are
  // linked.
  Product(1).Set("P49", 28);
  panels_[1]->LoadControls(true);
  state_.SidesLinked = true;
  // The gain runs upward on the bar: position 30 - value.
  S(0, "sld_wbg")->setValue(7);
  EXPECT_EQ(V(0, 49), 23);
  EXPECT_EQ(V(1, 49), 30);  // 28 + 3 stops at its Max
  EXPECT_EQ(S(1, "sld_wbg")->value(), 0);
  EXPECT_FALSE(state_.MirrorInProgress);
  // This time there is no reload: the right slider still stands for 30. The left gain falls from
  // 23 to 20, and the right product ends at 10 - 3 = 7, so the step is applied to the product's
  // value and not to the slider's.
  Product(1).Set("P49", 10);
  S(0, "sld_wbg")->setValue(10);
  EXPECT_EQ(V(1, 49), 7);
}

TEST_F(HX910Test, DefaultVolumeNeverExceedsItsRange) {
  Make(0);
  S(0, "sld_DVCR")->setValue(8);
  S(0, "sld_DVCD")->setValue(6);
  // Lowering the range from 8 to 4 pulls the default of 6 down with it. Raising it to 7 afterwards
  // does not bring the 6 back.
  S(0, "sld_DVCR")->setValue(4);
  EXPECT_EQ(S(0, "sld_DVCD")->value(), 4);
  // The default and the range in the family's list.
  EXPECT_EQ(Ext(0, 13), 4);
  EXPECT_EQ(Ext(0, 12), 4);
  S(0, "sld_DVCR")->setValue(7);
  EXPECT_EQ(S(0, "sld_DVCD")->value(), 4);
}

TEST_F(HX910Test, FeedbackCancellerRefusedOncePerChannelWithSquelchRatioAboveOne) {
  Make(0, HX910Options{.channels = 4});
  // Ids 85 to 88 hold the ratio of channels 1 to 4. Only 2 and 4 are above one here, so exactly
  // those two are named in the messages.
  for (long id : {85, 86, 87, 88}) Product(0).Set("P" + std::to_string(id), 1);
  Product(0).Set("P86", 2);
  Product(0).Set("P88", 3);
  C<QCheckBox>(0, "cb_fbc")->click();
  EXPECT_EQ(host_.messages, (std::vector<std::string>{"message 61[C:2]", "message 61[C:4]"}));
  EXPECT_FALSE(C<QCheckBox>(0, "cb_fbc")->isChecked());
  EXPECT_EQ(V(0, 241), 0);
  EXPECT_EQ(host_.Count("write 0 read back"), 1);  // the unchecking's own write
  Product(0).Set("P86", 1);
  // Zero is accepted as well as one: only a ratio above one refuses.
  Product(0).Set("P88", 0);
  // Emptied by hand, or the two refusals above would still be counted.
  host_.messages.clear();
  C<QCheckBox>(0, "cb_fbc")->click();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(V(0, 241), 1);
}

TEST_F(HX910Test, InputModeByNameAndAnUnknownNameShowsWhatWasWritten) {
  struct Case {
    const char* button;
    long written;
    const char* checked;  // afterwards; "" none
  };
  const Case cases[] = {{"rb_tc", 2, "rb_tc"}, {"rb_dir", 0, "rb_omni"}};
  for (const Case& c : cases) {
    Make(0);
    // Starts at a value that neither case writes, so a click that wrote nothing would show.
    Product(0).Set("P48", 3);
    panels_[0]->LoadControls(true);
    // Qt ignores click() on a disabled button, so the button is enabled whatever the panel
    // decided.
    C<QRadioButton>(0, c.button)->setEnabled(true);
    C<QRadioButton>(0, c.button)->click();
    EXPECT_EQ(V(0, 48), c.written) << c.button;
    for (const char* b : {"rb_omni", "rb_tc", "rb_dir", "rb_mt"})
      EXPECT_EQ(C<QRadioButton>(0, b)->isChecked(), std::string(b) == c.checked) << c.button << b;
  }
  // No button carries the first mode's name: none is checked.
  Make(1, HX910Options{.modes = {"something", "telecoil only"}});
  C<QRadioButton>(1, "rb_dir")->setEnabled(true);
  C<QRadioButton>(1, "rb_dir")->click();
  for (const char* b : {"rb_omni", "rb_tc", "rb_dir"}) EXPECT_FALSE(C<QRadioButton>(1, b)->isChecked()) << b;
}

TEST_F(HX910Test, AnExtIndexTheProductLacksEndsTheFirstShow) {
  // Built without Make, which empties host_.plains after the show and would lose the very message
  // checked here. The panel still goes into panels_, so TearDown deletes it.
  state_.SideProducts[0] = MakeHX910Product(HX910Options{.exts = 15}).As<IDispatch>();
  CreateHX910Panel(state_, 0, panels_[0], host_, host_.Engine(), hx_);
  panels_[0]->show();
  ASSERT_EQ(host_.plains.size(), 1u);
  EXPECT_NE(host_.plains[0].find("has no ext parameter"), std::string::npos) << host_.plains[0];
  // The undo step belongs to the part of the first show that is no longer reached.
  EXPECT_EQ(host_.Count("undo step"), 0);
}

// Volume control and tones on a product that has them.
class HX910ToneTest : public HX910Test {
 protected:
  // The side holds the tone wrapper, while products_ keeps the inner product, so V, Ext and
  // Product still look at the values beneath it.
  ToneProduct& MakeTones(int side) {
    auto inner = MakeHX910Product();
    tones_[side] = com::Make<ToneProduct>(inner);
    Make(side, inner, tones_[side].As<IDispatch>());
    return *tones_[side];
  }
  // The base runs first, so panels and SideProducts have let go of the wrappers before the last
  // references are dropped.
  void TearDown() override {
    HX910Test::TearDown();
    tones_ = {};
  }
  std::array<com::ComPtr<ToneProduct>, 2> tones_;
};

TEST_F(HX910ToneTest, MemoryToneReleaseWritesTheLevelBytesOfItsIndicators) {
  struct Case {
    int memory;
    std::vector<std::string> log;
  };
  // Memory 0 writes four indicators, with a fade on after each write but the last, which is
  // followed by fade off. Memory 2 writes only its own.
  const Case cases[] = {
      {0, {"set 0", "fade on", "set 6", "fade on", "set 8", "fade on", "set 9", "fade off"}},
      {2, {"set 2", "fade off"}},
  };
  for (const Case& c : cases) {
    state_.SideState[0] = 2;
    state_.CurrentMemory[0] = static_cast<int16_t>(c.memory);
    ToneProduct& tones = MakeTones(0);
    // 51 - 11 gives 40, which is the 40 added to 0x1200 in each of the six values expected below.
    S(0, "sld_memlevel")->setValue(11);  // level 40
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(S(0, "sld_memlevel"), &release);
    EXPECT_EQ(tones.log, c.log) << c.memory;
    for (int i : c.memory == 0 ? std::vector<int>{0, 6, 8, 9} : std::vector<int>{2})
      EXPECT_EQ(tones.levels[i], std::vector<LONG>(6, 0x1200 + 40)) << i;
  }
}

// Once a fade-out was sent, every way out fades back in; the first error
// reaches the caller after the wait indicator is hidden.
TEST_F(HX910ToneTest, AFailedToneWriteStillEndsTheFadeOut) {
  struct Case {
    const char* slider;
    int failing;
    std::vector<std::string> log;
  };
  // The battery tone fades before its write, so a failing write 7 is still followed by fade off.
  // For the memory tones, a failure at 8 skips 9 and ends the fade, while a failure at 0 comes
  // before any fade was sent, so none is ended.
  const Case cases[] = {
      {"sld_batlevel", 7, {"fade on", "set 7", "fade off"}},
      {"sld_memlevel", 8, {"set 0", "fade on", "set 6", "fade on", "set 8", "fade off"}},
      {"sld_memlevel", 0, {"set 0"}},
  };
  for (const Case& c : cases) {
    state_.SideState[0] = 2;
    int waits = 0;
    // Counts up on show and down on hide, so zero after the throw means that every show was
    // matched by a hide.
    hx_.showWait = [&] { ++waits; };
    hx_.hideWait = [&] { --waits; };
    ToneProduct& tones = MakeTones(0);
    tones.failWrite = c.failing;
    if (std::string(c.slider) == "sld_batlevel")
      EXPECT_THROW(panels_[0]->sld_batlevelMouseUp(), ToolkitError);
    else
      EXPECT_THROW(panels_[0]->sld_memlevelMouseUp(), ToolkitError);
    EXPECT_EQ(tones.log, c.log) << c.failing;
    EXPECT_EQ(waits, 0);
  }
}

}  // namespace
}  // namespace fitting::panels::testing
