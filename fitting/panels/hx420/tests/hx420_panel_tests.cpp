/*
 * Drives the HX420 panel against a scripted product held in memory: clicks, slider moves, releases
 * and chart drags go in, and parameter values, widget states, the shared fitting state and the
 * host's call log are read back. The fixture's Make builds the product, the engine hooks and the
 * panel, shows it and then empties the log, so a test sees just what its own actions cause. Hooks
 * replace the tone generator, the mouse button and the tone time limit, which lets a blocking tone
 * test be ended from inside its wait. CreateHX420Panel reuses a panel it is given, so a test that
 * wants another product on the same side must delete the panel and null its pointer first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include "audiogram_chart.h"
#include "chart_sink.h"
#include "hx420_panel.h"
#include "hx420_product.h"
#include "product_calls.h"
#include "recording_host.h"
#include "response_chart.h"
#include "shown_panel.h"
#include "testing/offscreen_app.h"

namespace fitting::panels {
namespace {

using testing::Hx420Options;
using testing::MakeHx420Product;
using testing::RecordingHost;

// Lets a test change one or two options inside an expression, such as a row of a case table, while
// the other fields keep their defaults.
template <class F>
Hx420Options Opt(F f) {
  Hx420Options o;
  f(o);
  return o;
}

// Products, panels and options are held per side, so a test can have both sides open at once. The
// hooks capture the fixture and read its members when they are called, so a test may change those
// members after Make.
class HX420Test : public ::testing::Test {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    state_.CompanyIdNo = 17;
  }
  void TearDown() override {
    // The panels go first, while the products and the fixture members captured by their hooks
    // still exist.
    for (auto*& p : panels_) delete p, p = nullptr;
    state_.SideProducts = {};
  }
  // A null engine means the recording host's own; a test passes one when it needs the chart or the
  // translator wired in as well.
  THX420Bin& Make(int side, const Hx420Options& o = {}, const PanelEngine* engine = nullptr) {
    products_[side] = MakeHx420Product(o);
    state_.SideProducts[side] = products_[side].As<IDispatch>();
    HX420Engine hx;
    // With feature 5 alone the mixed input rb_mt is offered and rb_tc stays disabled.
    hx.sideHasFeature = [](int, int f) { return f == 5; };
    hx.transferSessionParams = [this](int side, int memory) {
      host_.log.push_back("transfer " + std::to_string(side) + " " + std::to_string(memory));
    };
    // Notes the call before it may throw, so a refused tone still shows in tones_. The values of
    // P55 and P56 are taken at the moment of switching on, because the battery test puts the
    // memory tones back afterwards.
    hx.enableToneGenerator = [this](int side, bool on) {
      tones_.push_back(std::to_string(side) + (on ? " on" : " off"));
      if (on) toneValues_ = {products_[side]->Value("P55"), products_[side]->Value("P56")};
      if (toneFails_) throw ToolkitError(E_FAIL, "tone refused");
    };
    hx.leftButtonDown = [this] { return buttonDown_; };
    // Stands in for the real timer, so nothing expires unless a test calls expire. The zero timer
    // puts onWait_ off until an event loop runs, which is the one inside the tone wait; a direct
    // call would come before that loop had started.
    hx.startToneLimit = [this](int ms, std::function<void()> expire) {
      limitMs_ = ms;
      if (onWait_) QTimer::singleShot(0, [this, expire] { onWait_(expire); });
    };
    // The panel gets pointers, not copies, so marking a handle in the fixture's arrays after Make
    // reaches the next drag.
    hx.crossoverSelected = crossoverSelection_;
    hx.eqBandSelected = bandSelection_;
    CreateHX420Panel(state_, side, panels_[side], host_, engine ? *engine : host_.Engine(), hx);
    panels_[side]->show();
    // The first show logs calls of its own; dropping them here keeps them out of the exact log
    // comparisons.
    host_.log.clear();
    return *panels_[side];
  }
  template <class T>
  T* C(int side, const char* name) {
    return panels_[side]->findChild<T*>(name);
  }
  // The log without the hover ends, which window activation also brings.
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (const std::string& e : host_.log)
      if (e != "hover off") out.push_back(e);
    return out;
  }
  QString Text(int side, const char* label) { return C<QLabel>(side, label)->text(); }
  long V(int side, const char* name) { return products_[side]->Value(name); }
  // Sends a lone release with no press before it, so the slider's value stays as it is and only
  // the panel's reaction to the release is seen.
  void Release(QWidget* w) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &up);
  }

  FittingState state_;
  RecordingHost host_;
  std::array<com::ComPtr<testing::ScriptedProduct>, 2> products_;
  std::array<THX420Bin*, 2> panels_{};
  // Zero-based marks of the handle being dragged: crossovers_[2] is the third crossover, bands_[3]
  // is band 4 with parameter 189.
  std::array<bool, 17> crossovers_{};
  std::array<bool, 21> bands_{};
  const std::array<bool, 17>* crossoverSelection_ = &crossovers_;
  const std::array<bool, 21>* bandSelection_ = &bands_;
  std::vector<std::string> tones_;
  std::array<long, 2> toneValues_{};
  // The button counts as held by default, since a tone wait that finds it up ends at once.
  bool toneFails_ = false, buttonDown_ = true;
  int limitMs_ = 0;
  std::function<void(std::function<void()> expire)> onWait_;
};

TEST_F(HX420Test, FirstShowBindsLaysOutAndSetsTheSide) {
  THX420Bin& panel = Make(1);
  EXPECT_EQ(panel.size(), QSize(410, 298));
  struct Control {
    const char* name;
    int tag;
  };
  // A tag is set whether or not the product has such a row: 204 and 22 are missing from the
  // scripted one. Controls that are not plain parameter sliders carry other numbers, as cb_fbc
  // does with 2251 while its parameter is 226.
  for (const Control c : {Control{"wbg", 38},
                          {"sld_GREQ1", 186},
                          {"sld_GREQ17", 202},
                          {"sld_Crossover3", 222},
                          {"sld_HLG3", 96},
                          {"sld_CR4", 99},
                          {"sld_UTH3", 94},
                          {"sld_LTH4", 91},
                          {"sld_EQC1", 204},
                          {"sld_EQQ3", 66},
                          {"sld_EQC6", 214},
                          {"sldr_batlevel", 54},
                          {"agco", 31},
                          {"nr", 225},
                          {"sld_AGCOSR", 35},
                          {"sld_SlowAverage", 22},
                          {"sld_EQALL", -100},
                          {"cb_fbc", 2251},
                          {"rb_mt", 291},
                          {"rb_ch2", -2},
                          {"btn_testbattones", 280}})
    EXPECT_EQ(TagOf(C<QWidget>(1, c.name)), c.tag) << c.name;
  EXPECT_TRUE(qobject_cast<QScrollBar*>(C<QWidget>(1, "wbg")));
  EXPECT_EQ(state_.XoverHandleParam[1], 220);
  EXPECT_EQ(state_.ChannelCurveLast()[1], 2);
  EXPECT_TRUE(state_.EqBandDrag()[1]);
  EXPECT_EQ(state_.MemoryExtIndex(1, 0), 3);
  EXPECT_EQ(state_.MemoryExtIndex(1, 1), -1);
  EXPECT_EQ(state_.InputParamIndex()[1], panel.MapIndex(48));
  EXPECT_TRUE(C<QRadioButton>(1, "rb_ch1")->isChecked());
  EXPECT_FALSE(C<QWidget>(1, "rb_tc")->isEnabled());  // by the side's features
  EXPECT_TRUE(C<QWidget>(1, "rb_mt")->isEnabled());
  auto* all = C<QSlider>(1, "sld_EQALL");
  // The all-bands slider takes the range of the band rows, 0 to 21.
  EXPECT_EQ(all->minimum(), 0);
  EXPECT_EQ(all->maximum(), 21);
  // Labels named against the rule show no value.
  EXPECT_EQ(Text(1, "lbl_38"), "10");
  // Value labels are looked up as "lbl_" plus the parameter id, so a name without the underscore
  // is not found and its text stays empty.
  for (const char* label : {"lbl204", "lbl66", "lbl74"}) EXPECT_EQ(Text(1, label), "") << label;
  // SideState has not been set yet, so the side has no device to sound a tone on.
  for (const char* b : {"btn_testmemtones", "btn_testbattones"}) EXPECT_FALSE(C<QWidget>(1, b)->isEnabled()) << b;

  // A second show only loads again, with the device now there.
  state_.SideState[1] = 2;
  panel.hide();
  panel.show();
  EXPECT_EQ(host_.Count("translate"), 0);
  EXPECT_EQ(host_.Count("transfer 1 0"), 1);
  EXPECT_EQ(host_.Count("undo step"), 1);
  for (const char* b : {"btn_testmemtones", "btn_testbattones"}) EXPECT_TRUE(C<QWidget>(1, b)->isEnabled()) << b;

  // HideTabs does nothing on this panel, so the visibility noted before the call must be unchanged
  // after it; pg_Dynamics is hidden without its help.
  std::vector<bool> tabs;
  for (int i = 0; i < panel.pg_ctrl->count(); ++i) tabs.push_back(panel.pg_ctrl->isTabVisible(i));
  panel.HideTabs();
  for (int i = 0; i < panel.pg_ctrl->count(); ++i) EXPECT_EQ(panel.pg_ctrl->isTabVisible(i), tabs[i]) << i;
  EXPECT_FALSE(panel.pg_ctrl->isTabVisible(panel.pg_ctrl->indexOf(C<QWidget>(1, "pg_Dynamics"))));

  // The mouse coming over the page control ends the chart's hover.
  host_.log.clear();
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(panel.pg_ctrl, &enter);
  EXPECT_EQ(host_.log, std::vector<std::string>{"hover off"});
}

// A flipped slider stands at maximum plus minimum less the value, while its label keeps the
// parameter's own value. With P38 at 3 in a range of 0 to 20, wbg stands at 17 and lbl_38 reads 3.
TEST_F(HX420Test, FlippedSlidersStandMirroredAndShowTheValue) {
  THX420Bin& panel = Make(0);
  struct Case {
    const char* slider;
    const char* param;
    const char* label;
    long value;
    bool flipped;
  };
  for (const Case c : {Case{"wbg", "P38", "lbl_38", 3, true},
                       {"sld_GREQ4", "P189", "lbl_189", 5, true},
                       {"sld_UTH3", "P94", "lbl_94", 2, true},
                       {"agco", "P31", "lbl_31", 17, true},
                       {"sld_LTH1", "P3", "lbl_3", 7, false}}) {
    products_[0]->Set(c.param, c.value);
    panel.LoadControls();
    auto* s = C<QAbstractSlider>(0, c.slider);
    EXPECT_EQ(s->value(), c.flipped ? s->maximum() + s->minimum() - c.value : c.value) << c.slider;
    EXPECT_EQ(Text(0, c.label), QString::number(c.value)) << c.slider;
  }
}

TEST_F(HX420Test, ValueTextFailureEndsItsLoopSilently) {
  // Row 57 spans 0 to 20 but its value list ends after two entries, so building its texts fails at
  // index 2. The texts already built stay, the rest are empty, and the user gets no message.
  THX420Bin& panel = Make(0, Opt([](auto& o) { o.shortLists = {57}; }));
  EXPECT_EQ(host_.plains, std::vector<std::string>{});
  EXPECT_EQ(panel.ValueText(57, 1), "1");
  EXPECT_EQ(panel.ValueText(57, 2), "");
  EXPECT_EQ(panel.ValueText(3, 2), "2");  // the other rows are built
}

// The mode's value is a place in the product's text list, and the button is found by the text at
// that place. Mode 2 is "mic plus telecoil", so rb_mt is checked, and only then is sl_mtm enabled.
TEST_F(HX420Test, InputModeGoesThroughItsTextList) {
  struct Case {
    long value;
    const char* checked;
  };
  THX420Bin& panel = Make(0);
  for (const Case c : {Case{2, "rb_mt"}, Case{0, "rb_omni"}, Case{1, "rb_tc"}}) {
    products_[0]->Set("FEMode", c.value);
    panel.LoadControls();
    for (const char* b : {"rb_omni", "rb_tc", "rb_mt"})
      EXPECT_EQ(C<QRadioButton>(0, b)->isChecked(), std::string(b) == c.checked) << c.value << b;
    EXPECT_EQ(C<QWidget>(0, "sl_mtm")->isEnabled(), std::string(c.checked) == "rb_mt");
  }

  // A button writes the place of its text and programs the side.
  products_[0]->Set("FEMode", 0);
  panel.LoadControls();
  host_.log.clear();
  C<QRadioButton>(0, "rb_mt")->click();
  EXPECT_EQ(V(0, "FEMode"), 2);
  EXPECT_TRUE(C<QWidget>(0, "sl_mtm")->isEnabled());
  // The whole log is compared because order counts: the change is noted, the side is written and
  // read back, and then the graph is redrawn.
  EXPECT_EQ(Log(), (std::vector<std::string>{"modified", "btn_L", "write 0 read back", "graph 0 0"}));
  // The scripted features leave this button disabled, and Qt ignores click() on a disabled button.
  C<QRadioButton>(0, "rb_tc")->setEnabled(true);
  C<QRadioButton>(0, "rb_tc")->click();
  EXPECT_EQ(V(0, "FEMode"), 1);
  EXPECT_FALSE(C<QWidget>(0, "sl_mtm")->isEnabled());
  C<QRadioButton>(0, "rb_omni")->click();
  EXPECT_EQ(V(0, "FEMode"), 0);
  EXPECT_FALSE(C<QWidget>(0, "sl_mtm")->isEnabled());
}

// Make loads mode 0, which checks rb_omni, so the later load has to clear that button as well as
// check no other. Loading must not write either: the mode the panel cannot show stays 1 in the
// product.
TEST_F(HX420Test, InputModeWithoutAButtonChecksNone) {
  // A list whose second text names no button.
  Make(0);
  com::ComPtr<ITextList> texts;
  com::ComPtr<IParameter> mode = calls::Item(calls::IntParameters(products_[0].Get()).Get(), u"FEMode");
  mode.As<IParameter2>()->get_TextList(texts.Out());
  texts->Clear();
  for (const char16_t* t : {u"1 mic omni", u"dai mode", u"mic plus telecoil"}) texts->Add(com::BStr(t).Get());
  products_[0]->Set("FEMode", 1);
  panels_[0]->LoadControls();
  for (const char* b : {"rb_omni", "rb_tc", "rb_mt"}) EXPECT_FALSE(C<QRadioButton>(0, b)->isChecked()) << b;
  EXPECT_EQ(V(0, "FEMode"), 1);
}

TEST_F(HX420Test, EqBandsAndTheAllBandsSlider) {
  THX420Bin& panel = Make(0);
  auto* all = C<QSlider>(0, "sld_EQALL");
  EXPECT_FALSE(all->isEnabled());  // no band checked
  C<QCheckBox>(0, "cb2")->click();
  C<QCheckBox>(0, "cb5")->click();
  EXPECT_TRUE(all->isEnabled());
  struct Case {
    int band2, band5, moved;
    int mean;
  };
  // Moving any band puts the all-bands slider at the mean of the checked ones, halves to even.
  for (const Case c : {Case{3, 6, 7, 4}, Case{0, 1, 2, 0}, Case{2, 5, 5, 4}, Case{9, 12, 9, 10}}) {
    panel.EqBandSliders[2]->setValue(c.band2);
    panel.EqBandSliders[5]->setValue(c.band5);
    // setValue with the present value emits nothing, so the band goes to 8, or to 9 if it is
    // already there, to force a change. Bands 7 and 9 are unchecked and must not enter the mean.
    panel.EqBandSliders[c.moved]->setValue(panel.EqBandSliders[c.moved]->value() == 8 ? 9 : 8);
    panel.EqBandSliders[2]->setValue(c.band2);
    panel.EqBandSliders[5]->setValue(c.band5);
    // Halves go to the even neighbour: 3 and 6 give 4.5 and so 4, 2 and 5 give 3.5 and so 4, 9 and
    // 12 give 10.5 and so 10.
    EXPECT_EQ(all->value(), c.mean) << c.band2 << " " << c.band5;
    EXPECT_EQ(panel.EqAllLastPos, c.mean);
  }

  // +3 on the all-bands slider moves the checked bands and writes them flipped.
  panel.EqBandSliders[2]->setValue(4);
  panel.EqBandSliders[5]->setValue(6);
  const long band7 = V(0, "P192");
  host_.log.clear();
  // Bands at 4 and 6 put the slider at 5, so it goes to 8 and each checked band moves by the same
  // 3, to 7 and 9. The rows hold the mirrored values 14 and 12, and the label shows the row's
  // value, not the slider's position.
  all->setValue(all->value() + 3);
  EXPECT_EQ(panel.EqBandSliders[2]->value(), 7);
  EXPECT_EQ(panel.EqBandSliders[5]->value(), 9);
  EXPECT_EQ(V(0, "P187"), 21 - 7);
  EXPECT_EQ(V(0, "P190"), 21 - 9);
  EXPECT_EQ(Text(0, "lbl_187"), "14");
  EXPECT_EQ(V(0, "P192"), band7);
  // Two bands moved, yet the change is noted once and the graph redrawn once; the side is not
  // written until the release.
  EXPECT_EQ(Log(), (std::vector<std::string>{"modified", "graph 0 0"}));

  // Releasing it programs the side.
  Release(all);
  EXPECT_EQ(host_.Count("write 0 read back"), 1);

  // Switching between the Pre and Post EQ pages gives every band box cb_all's state.
  C<QCheckBox>(0, "cb_all")->setChecked(true);
  auto* eq = C<QTabWidget>(0, "pg_eq");
  eq->setCurrentIndex(1);
  for (int k = 1; k <= 17; ++k) EXPECT_TRUE(panel.EqCheckBoxes[k]->isChecked()) << k;
  C<QCheckBox>(0, "cb_all")->setChecked(false);
  eq->setCurrentIndex(0);
  for (int k = 1; k <= 17; ++k) EXPECT_FALSE(panel.EqCheckBoxes[k]->isChecked()) << k;
  EXPECT_FALSE(all->isEnabled());
}

// List index 0 is a valid place and must not be taken for a missing parameter; only a product
// without row 226 disables the box.
TEST_F(HX420Test, FeedbackCancellerAtAnyListPlace) {
  struct Case {
    Hx420Options options;
    bool usable;
  };
  for (const Case& c : {Case{Opt([](auto& o) { o.feedbackFirst = true; }), true}, Case{{}, true},
                        Case{Opt([](auto& o) { o.omit = {226}; }), false}}) {
    THX420Bin& panel = Make(0, c.options);
    auto* fbc = C<QCheckBox>(0, "cb_fbc");
    EXPECT_EQ(fbc->isEnabled(), c.usable);
    if (c.usable) {
      EXPECT_EQ(c.options.feedbackFirst, panel.MapIndex(226) == 0);
      fbc->click();
      EXPECT_EQ(V(0, "P226"), 1);
      EXPECT_EQ(Log(), (std::vector<std::string>{"modified", "btn_L", "write 0 read back", "graph 0 0"}));
      // The product is changed behind the panel's back, so the box can only follow through
      // LoadControls.
      products_[0]->Set("P226", 0);
      panel.LoadControls();
      EXPECT_FALSE(fbc->isChecked());
    }
    delete panels_[0];
    panels_[0] = nullptr;
  }
}

// The low battery level belongs to the common settings and its release stores those without a side
// write, while a memory tone slider's release programs the side.
TEST_F(HX420Test, LowBatteryReleaseStoresCommonSettings) {
  Make(0);
  Release(C<QWidget>(0, "sldr_batlevel"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"common 0"}));
  host_.log.clear();
  Release(C<QWidget>(0, "sldr_memlevel"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"write 0 read back"}));
}

// A crossover stands at the sum of the channel widths to its left: widths 2, 3, 4, 8 give 2, 5 and
// 9. The edge table turns a sum into a frequency at index sum less one, so 5 gives 2250 Hz without
// stacking and 2500 Hz with it.
TEST_F(HX420Test, CrossoversFollowTheChannelWidths) {
  struct Case {
    long stacking;
    std::array<long, 4> widths;
    std::array<int, 3> positions;
    std::array<const char*, 3> labels;
    std::array<int, 3> frequencies;
    std::array<int, 3> maxima;
  };
  const Case cases[] = {
      {0, {2, 3, 4, 8}, {2, 5, 9}, {"0.75", "2.25", "4.25"}, {750, 2250, 4250}, {5, 8, 14}},
      {1, {2, 3, 4, 7}, {2, 5, 9}, {"1", "2.5", "4.5"}, {1000, 2500, 4500}, {15, 15, 14}},
      {1, {1, 1, 14, 1}, {1, 2, 16}, {"0.5", "1", "0.999"}, {500, 1000, 999}, {15, 15, 14}},
      // A count beyond the table has no label and no frequency.
      {0, {10, 4, 3, 1}, {10, 14, 17}, {"4.75", "6.75", ""}, {4750, 6750, 0}, {5, 8, 14}},
  };
  for (const Case& c : cases) {
    // Starts from values the table cannot give, so the 0 expected for a sum beyond its 16 entries
    // shows that the panel wrote it.
    state_.CrossoverFrequencies = {1, 1, 1};
    THX420Bin& panel = Make(0, Opt([&](auto& o) {
                              o.widths = c.widths;
                              o.stacking = c.stacking;
                            }));
    for (int k = 1; k <= 3; ++k) {
      // The positions come from the widths and not from the sliders, which cannot hold them all:
      // in the last case 10, 14 and 17 lie beyond the maxima 5, 8 and 14.
      EXPECT_EQ(panel.XoverPositions[k], c.positions[k - 1]) << k;
      EXPECT_EQ(panel.CrossoverSliders[k]->minimum(), 1);
      EXPECT_EQ(panel.CrossoverSliders[k]->maximum(), c.maxima[k - 1]);
      EXPECT_EQ(Text(0, ("lbl_" + std::to_string(219 + k)).c_str()), c.labels[k - 1]) << k;
    }
    EXPECT_EQ(state_.CrossoverFrequencies, c.frequencies);
    // With stacking the table's 16 columns cover the bands, so the seventeenth band's controls are
    // hidden.
    for (const char* band17 : {"sld_GREQ17", "lbl_202T", "lbl_202", "cb17"})
      EXPECT_EQ(C<QWidget>(0, band17)->isHidden(), c.stacking == 1) << band17;
    // The label fits the middle of the first band: 0 to 500 Hz gives 0.25 with stacking, 0 to 250
    // Hz gives 0.125, shown as 0.13.
    EXPECT_EQ(Text(0, "lbl_186T"), c.stacking ? "0.25" : "0.13");
    EXPECT_EQ(Text(0, "lbl_202T"), c.stacking ? "" : "7.88");
    delete panels_[0];
    panels_[0] = nullptr;
  }
}

TEST_F(HX420Test, CrossoverMovesKeepTheOrderAndTheTotal) {
  const Hx420Options stacked = Opt([](auto& o) { o.stacking = 1; });
  // The current side is set to the right after both panels exist, so a handler that used
  // CurrentSide in place of its own panel's side would change the wrong product.
  Make(0, stacked);
  Make(1, stacked);
  state_.CurrentSide = 1;
  host_.log.clear();
  // Onto its right neighbour: back, nothing written.
  auto* second = C<QSlider>(0, "sld_Crossover2");
  // The third crossover stands at 9, so this move would leave channel 3 with no bands. The rows
  // hold list places one below the width, so ch2 at 2 means three bands.
  second->setValue(9);
  EXPECT_EQ(second->value(), 5);
  EXPECT_EQ(V(0, "ch2"), 2);
  EXPECT_EQ(V(0, "ch3"), 3);
  EXPECT_EQ(Log(), std::vector<std::string>{});

  // A key step on the left panel while the right side is current moves the
  // left product's widths only.
  C<QSlider>(0, "sld_Crossover1")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // The crossover goes from 2 to 3, so channel 1 gains the band that channel 2 loses. The widths 3
  // and 2 are stored as 2 and 1, and the total stays the same.
  EXPECT_EQ(V(0, "ch1"), 2);
  EXPECT_EQ(V(0, "ch2"), 1);
  EXPECT_EQ(V(1, "ch1"), 1);
  EXPECT_EQ(V(1, "ch2"), 2);
  EXPECT_EQ(Text(0, "lbl_220"), "1.5");
  EXPECT_EQ(state_.CrossoverFrequencies[0], 1500);
  EXPECT_EQ(Log(), (std::vector<std::string>{"modified", "transfer 0 0", "graph 0 0"}));

  // Without the stacking switch or a channel the crossovers are disabled.
  for (long missing : {224L, 222L}) {
    delete panels_[0];
    panels_[0] = nullptr;
    Make(0, Opt([&](auto& o) { o.omit = {missing}; }));
    for (int k = 1; k <= 3; ++k) EXPECT_FALSE(panels_[0]->CrossoverSliders[k]->isEnabled()) << missing << k;
  }
}

TEST_F(HX420Test, ChartDragStepsTheMarkedHandle) {
  THX420Bin& panel = Make(0);
  int lastX = 10, lastY = 10;
  panel.ResponseChartDrag(20, 50, 0, 40, lastX, lastY);  // nothing marked
  EXPECT_EQ(Log(), std::vector<std::string>{});
  // Only the horizontal position counts for a crossover; here y at 50 lies outside 0 to 40 and the
  // step is still taken.
  crossovers_[2] = true;
  panel.ResponseChartDrag(10, 50, 0, 40, lastX, lastY);  // X equal to LastX steps back
  EXPECT_EQ(panel.XoverPositions[3], 8);
  // The third crossover goes from 9 to 8, so channel 3 shrinks to three bands and channel 4 grows
  // to nine, stored as 2 and 8.
  EXPECT_EQ(V(0, "ch3"), 2);
  EXPECT_EQ(V(0, "ch4"), 8);
  crossovers_[2] = false;
  bands_[3] = true;
  panel.ResponseChartDrag(20, 50, 0, 40, lastX, lastY);  // Y outside the band
  EXPECT_EQ(V(0, "P189"), 21);
  panel.ResponseChartDrag(20, 30, 0, 40, lastX, lastY);  // down the chart
  // From y 10 to 30 is downwards, which lowers the parameter by one step however far the mouse
  // went. lastY then takes the new position, so the next move is measured from there.
  EXPECT_EQ(V(0, "P189"), 20);
  EXPECT_EQ(lastY, 30);
}

// The top panel's mouse-down finds the handle by the chart's own pixels; the
// mouse moves then step the slider, which reaches the widths and the marker.
TEST_F(HX420Test, ChartDragThroughTheChartsHitTesting) {
  testing::ResponseChart charted(state_, {600, 300});
  auto& sink = charted.sink;
  auto& response = charted.response;
  state_.ProductFormCode[0] = 3;
  // The panel has to read the chart's own marks here, so the pointers are changed before Make
  // hands them over.
  crossoverSelection_ = &response.CrossoverDragSelected;
  bandSelection_ = &response.EqBandSelected;
  PanelEngine engine = host_.Engine();
  charted.Wire(engine, false);
  THX420Bin& panel = Make(0, {}, &engine);
  const graphs::SeriesId second{0, 0, graphs::SeriesKind::Crossover, 1};
  ASSERT_TRUE(sink.FirstPointPixelX(second));
  const double x0 = *sink.FirstPointPixelX(second);
  EXPECT_NEAR(x0, sink.AxisPixelX(0, 0, FreqToOctave(2250)), 1);

  int lastX = 0, lastY = 0;
  // The mouse goes down two pixels beside the line, near enough to be taken as a hit, and the call
  // sets the start of the drag in lastX and lastY.
  response.FindChartHandle(0, 0, static_cast<int>(x0) + 2, 150, lastX, lastY);
  ASSERT_TRUE(response.CrossoverDragSelected[1]);
  for (int x : {static_cast<int>(x0) + 6, static_cast<int>(x0) + 12})
    panel.ResponseChartDrag(x, 150, 0, 300, lastX, lastY);
  // Two moves to the right are two steps, from 5 to 7. Channel 2 grows from three bands to five
  // and channel 3 shrinks from four to two, stored as 4 and 1.
  EXPECT_EQ(panel.XoverPositions[2], 7);
  EXPECT_EQ(V(0, "ch2"), 4);
  EXPECT_EQ(V(0, "ch3"), 1);
  EXPECT_GT(*sink.FirstPointPixelX(second), x0);

  // The crossover's mark has to be cleared before a band is looked for, or the next drag would
  // still find a crossover marked.
  response.CrossoverDragSelected = {};
  const int bandX = static_cast<int>(sink.AxisPixelX(0, 0, FreqToOctave(1000)));  // band 3: 750-1250 Hz
  response.FindChartHandle(0, 0, bandX, 150, lastX, lastY);
  ASSERT_TRUE(response.EqBandSelected[2]);
  panel.ResponseChartDrag(bandX, 160, 0, 300, lastX, lastY);
  EXPECT_EQ(V(0, "P188"), 20);
}

// However the wait ends, the tone must be switched off exactly once. The first three ways happen
// inside the wait through onWait_; the last two are already true when it begins, so they need no
// event to end it.
TEST_F(HX420Test, ToneTestEndsEveryWayWithOneToneOff) {
  struct Case {
    const char* way;
    std::function<void(THX420Bin&, std::function<void()>)> during;  // inside the wait
    bool buttonUp = false, closing = false;                         // found before it
  };
  const Case cases[] = {
      {"release", [](THX420Bin& p, auto) { p.btn_testmemtonesMouseUp(); }},
      {"hidden", [](THX420Bin& p, auto) { p.hide(); }},
      {"time limit", [](THX420Bin&, std::function<void()> expire) { expire(); }},
      {"button up", {}, true, false},
      {"closing", {}, false, true},
  };
  for (const Case& c : cases) {
    state_.SideState[0] = 2;
    THX420Bin& panel = Make(0);
    tones_.clear();
    buttonDown_ = !c.buttonUp;
    state_.ProgramClosing = c.closing;
    // Clears the action of the case before, which would otherwise end this wait and hide a
    // condition that went unnoticed.
    onWait_ = nullptr;
    if (c.during) onWait_ = [&](std::function<void()> expire) { c.during(panel, expire); };
    panel.btn_testmemtonesMouseDown();
    EXPECT_EQ(tones_, (std::vector<std::string>{"0 on", "0 off"})) << c.way;
    if (c.during) {
      EXPECT_EQ(limitMs_, kToneWaitLimitMs) << c.way;
    }
    delete panels_[0];
    panels_[0] = nullptr;
  }

  // Without a device the buttons do nothing.
  state_.SideState[0] = 0;
  state_.ProgramClosing = false;
  THX420Bin& panel = Make(0);
  tones_.clear();
  panel.btn_testmemtonesMouseDown();
  panel.btn_testbattonesMouseDown();
  EXPECT_EQ(tones_, std::vector<std::string>{});
  EXPECT_EQ(Log(), std::vector<std::string>{});
}

// The battery test borrows the memory tone parameters P55 and P56: it writes the battery values 3
// and 14 there, sounds the tone, then restores 6 and 18 and writes again. Hence the two side
// writes in the log.
TEST_F(HX420Test, BatteryToneTestPutsTheMemoryTonesBack) {
  state_.SideState[0] = 2;
  THX420Bin& panel = Make(0);
  C<QSlider>(0, "sldr_batfreq")->setValue(3);
  C<QSlider>(0, "sldr_batlevel")->setValue(14);
  C<QSlider>(0, "sldr_memfreq")->setValue(6);
  C<QSlider>(0, "sldr_memlevel")->setValue(18);
  host_.log.clear();
  // Both test buttons share one release handler, so the memory button's release ends the battery
  // test too.
  onWait_ = [&](auto) { panel.btn_testmemtonesMouseUp(); };
  panel.btn_testbattonesMouseDown();
  EXPECT_EQ(toneValues_, (std::array<long, 2>{3, 14}));
  EXPECT_EQ(tones_, (std::vector<std::string>{"0 on", "0 off"}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"btn_L", "write 0", "btn_L", "write 0"}));
  EXPECT_EQ(V(0, "P55"), 6);
  EXPECT_EQ(V(0, "P56"), 18);

  // A tone generator that fails: the memory tones still come back, then the failure.
  toneFails_ = true;
  tones_.clear();
  host_.log.clear();
  // The hook throws on switching on and again on switching off. The restoring write must happen
  // despite both, and the error must still reach the caller.
  EXPECT_THROW(panel.btn_testbattonesMouseDown(), ToolkitError);
  EXPECT_EQ(tones_, (std::vector<std::string>{"0 on", "0 off"}));
  EXPECT_EQ(host_.Count("write 0"), 2);
  EXPECT_EQ(V(0, "P55"), 6);
  EXPECT_EQ(V(0, "P56"), 18);
}

// Saves a picture of each listed page for viewing by eye; the test itself checks only that the
// files could be written.
TEST_F(HX420Test, PagesAreRendered) {
  QDir().mkpath(QEL_SCREENSHOT_DIR);
  testing::ShownPanel shown;
  PanelEngine branded = host_.Engine();
  branded.translateForm = shown.Translator(state_, 3);
  for (long stacking : {0L, 1L}) {
    THX420Bin& panel = Make(0, Opt([&](auto& o) { o.stacking = stacking; }), &branded);
    // A checked band enables the all-bands slider, so the picture shows it in its usable state.
    C<QCheckBox>(0, "cb3")->click();
    struct Shot {
      const char* page;
      const char* inner;
      const char* innerPage;
    };
    const Shot shots[] = {{"tb_0", nullptr, nullptr},         {"tb_1", nullptr, nullptr},
                          {"sTabSheet7", "pg_io", "tb_10"},   {"sTabSheet7", "pg_io", "tb_10x"},
                          {"tb_filters", "pg_eq", "tb_20"},   {"tb_filters", "pg_eq", "sTabSheet11"},
                          {"tb_beeps", "pg_tones", "tb_40"},  {"tb_beeps", "pg_tones", "sTabSheet15"},
                          {"tb_beeps", "pg_tones", "tb_adv"}, {"pg_Dynamics", "pg_dyn", "pg_agco"}};
    for (const Shot& s : shots) {
      // The second round renders tb_1 alone.
      if (stacking && std::string(s.page) != "tb_1") continue;
      panel.pg_ctrl->setCurrentWidget(C<QWidget>(0, s.page));
      if (s.inner) C<QTabWidget>(0, s.inner)->setCurrentWidget(C<QWidget>(0, s.innerPage));
      // The inner page gives the file its name where there is one, because several shots share the
      // same outer page and would overwrite each other.
      const QString file = QString("%1/hx420_%2_stacking%3.png")
                               .arg(QEL_SCREENSHOT_DIR)
                               .arg(s.innerPage ? s.innerPage : s.page)
                               .arg(stacking);
      EXPECT_TRUE(testing::ShownPanel::Save(&panel, file)) << file.toStdString();
    }
    delete panels_[0];
    panels_[0] = nullptr;
  }
}

}  // namespace
}  // namespace fitting::panels
