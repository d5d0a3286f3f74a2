/*
 * Drives the HX860 panel through its real Qt widgets and a few direct handler calls, against a
 * scripted product, then checks what reached the product, the fitting state and the recording
 * host. The fixture owns all of these, and its Make builds a panel for one side and connects it to
 * them. Options such as the tone product or another selection array must be set before Make, which
 * hands them over at creation. Tests then set product values, reload the controls where needed,
 * click or slide, and compare parameter values, messages or log entries.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QWheelEvent>

#include "audiogram_chart.h"
#include "chart_sink.h"
#include "hx860_panel.h"
#include "hx860_product.h"
#include "product_calls.h"
#include "recording_host.h"
#include "response_chart.h"
#include "scripted_response_product.h"
#include "shown_panel.h"
#include "testing/offscreen_app.h"
#include "tone_product.h"

namespace fitting::panels {
namespace {

using fitting::testing::ScriptedParam;
using fitting::testing::ScriptedProduct;
using testing::MakeProduct;
using testing::RecordingHost;

// Holds one product, one optional tone product and one panel per side, with a single state and
// host shared by both sides. The panels' hooks capture this fixture and point into its arrays, so
// the panels must be gone before the fixture is.
class HX860Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is built, so this comes ahead of any
    // Make.
    charts::testing::OffscreenApp();
    state_.CompanyIdNo = 17;
  }
  void TearDown() override {
    // Panels go first, while the products and state they were built on still exist. Tests that
    // already deleted a panel set its slot to null, and deleting null does nothing, so nothing is
    // freed twice.
    for (auto*& p : panels_) delete p, p = nullptr;
    state_.SideProducts = {};
    tones_ = {};
  }
  // Builds a product with the given channel count, connects it to the state, creates the side's
  // panel on it and shows it. Call it again for the same side only after thinking of the old
  // panel: the slot is passed on for the new one, and several tests delete and null it first.
  THX860Bin& Make(
      int side, int channels = 4, std::function<bool(int)> features = [](int f) { return f == 4; },
      const PanelEngine& engine = {}) {
    products_[side] = MakeProduct(channels);
    state_.SideProducts[side] = products_[side].As<IDispatch>();
    if (withTones_) {
      // The state now gives the panel the tone product, while products_ still names the scripted
      // product passed to it. Parameter values are therefore read from products_ with or without
      // tones.
      tones_[side] = com::Make<testing::ToneProduct>(products_[side]);
      state_.SideProducts[side] = tones_[side].As<IDispatch>();
    }
    HX860Engine hx;
    hx.sideHasFeature = [features](int, int f) { return features(f); };
    // Stands in for the lookup of input-mode texts. The three known texts give 0, 1 and 2, the
    // same numbers the input-mode test stores in P48; other texts give -1.
    hx.indexOfParamText = [this](const std::string& text, int side, int) {
      return text == "1 mic omni" ? 0 : text == "2 mic omni" ? 1 : text == "telecoil only" ? 2 : -1;
    };
    // The pointer is handed over, not the flags, so a test can change a flag after Make and the
    // next drag sees it. Pointing crossoverSelection_ elsewhere after Make has no effect on this
    // panel.
    hx.crossoverSelected = crossoverSelection_;
    hx.readIndicatorLevel = [this](int side, int indicator) {
      return tones_[side] ? tones_[side]->Level(indicator) : 0;
    };
    hx.eqBandSelected = bandSelection_;
    // Starts from the host's recording engine and replaces only the callbacks the test supplied,
    // so the remaining calls still end up in the host's log.
    PanelEngine e = host_.Engine();
    if (engine.prepareResponseGraph) e.prepareResponseGraph = engine.prepareResponseGraph;
    if (engine.translateForm) e.translateForm = engine.translateForm;
    CreateHX860Panel(state_, side, panels_[side], host_, e, hx);
    panels_[side]->show();
    // Drops what creation logged, so that later counts and whole-log comparisons cover only the
    // test's own actions.
    host_.log.clear();
    return *panels_[side];
  }
  // Takes a position in the integer parameter list, not a parameter id. Callers turn an id into a
  // position with MapIndex first.
  LONG ValueAt(int side, int index) {
    com::ComPtr<IParameters> ints;
    products_[side]->get_IntParameters(ints.Out());
    return calls::ValueOf(calls::Item(ints.Get(), static_cast<LONG>(index)).Get());
  }
  template <class T>
  T* C(int side, const char* name) {
    // findChild gives null when no child has both this name and this type. A base class such as
    // QAbstractSlider also matches, which helps when the exact widget class doesn't matter.
    return panels_[side]->findChild<T*>(name);
  }

  FittingState state_;
  RecordingHost host_;
  std::array<com::ComPtr<ScriptedProduct>, 2> products_;
  // With it set, each side's product also reads the volume control and keeps indicator tones.
  bool withTones_ = false;
  std::array<com::ComPtr<testing::ToneProduct>, 2> tones_;
  std::array<THX860Bin*, 2> panels_{};
  std::array<bool, 17> crossovers_{};
  std::array<bool, 21> bands_{};
  // Normally the fixture's own arrays; the hit-testing test points these at the chart's selection
  // before calling Make, so that the chart and the panel share the same flags.
  const std::array<bool, 17>* crossoverSelection_ = &crossovers_;
  const std::array<bool, 21>* bandSelection_ = &bands_;
};

// Rebuilds the panel with 4, 6 and 8 channels. A channel's controls show up to n, but a crossover
// lies between two channels, so only n - 1 show: with 4 channels, sliders 1 to 3 are visible and 4
// to 7 hidden.
TEST_F(HX860Test, ChannelCountLaysOutGroupsAndIsRendered) {
  QDir().mkpath(QEL_SCREENSHOT_DIR);
  testing::ShownPanel shown;
  PanelEngine branded;
  branded.translateForm = shown.Translator(state_, 12);
  for (int n : {4, 6, 8}) {
    THX860Bin& panel = Make(
        0, n, [](int f) { return f == 4; }, branded);
    auto* io = C<QTabWidget>(0, "pg_IO");
    for (int k = 1; k <= 8; ++k) {
      EXPECT_EQ(!C<QWidget>(0, ("sld_HLG" + std::to_string(k)).c_str())->isHidden(), n >= k) << n << k;
      EXPECT_EQ(!panel.ChannelButtons[k]->isHidden(), n >= k);
    }
    for (int k = 1; k <= 7; ++k)
      EXPECT_EQ(!C<QWidget>(0, ("sld_XOver" + std::to_string(k)).c_str())->isHidden(), n > k);
    EXPECT_TRUE(C<QLabel>(0, "lbl_CR")->text().endsWith(QString::number(n)));
    EXPECT_TRUE(C<QLabel>(0, "lbl_SR")->text().endsWith(QString::number(n)));
    if (n == 4) {
      // With four channels the ratio sliders stand 43 pixels apart, and each label starts 7 pixels
      // left of its slider: slider 1 at 114 has its label at 107.
      const int lefts[] = {114, 157, 200, 243};
      for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(C<QWidget>(0, ("sld_CR" + std::to_string(k)).c_str())->x(), lefts[k - 1]);
        EXPECT_EQ(C<QLabel>(0, ("lbl" + std::to_string(20 + k)).c_str())->x(), lefts[k - 1] - 7);
      }
      EXPECT_EQ(C<QWidget>(0, "sld_XOver1")->x(), 120);
      EXPECT_EQ(C<QLabel>(0, "lbl1")->x(), 184);
    }
    for (const char* page : {"tb_0", "sTabSheet7"}) {
      panel.pg_ctrl->setCurrentWidget(C<QWidget>(0, page));
      io->setCurrentWidget(C<QWidget>(0, "tb_HLG"));
      const QString file = QString("%1/hx860_%2_%3.png").arg(QEL_SCREENSHOT_DIR).arg(page).arg(n);
      EXPECT_TRUE(testing::ShownPanel::Save(&panel, file)) << file.toStdString();
    }
    // Every page of the eight-channel panel, by its name.
    for (int i = 0; n == 8 && i < panel.pg_ctrl->count(); ++i) {
      panel.pg_ctrl->setCurrentIndex(i);
      const QString file =
          QString("%1/hx860_page_%2.png").arg(QEL_SCREENSHOT_DIR, panel.pg_ctrl->widget(i)->objectName());
      EXPECT_TRUE(testing::ShownPanel::Save(&panel, file)) << file.toStdString();
    }
    // Frees this panel before the next pass builds another in the same slot, and the null keeps
    // TearDown from deleting it again.
    delete panels_[0];
    panels_[0] = nullptr;
  }
}

// Uses side 1, so state written to side 0 by mistake would fail the checks on the side-indexed
// entries.
TEST_F(HX860Test, StartUpSetsTheSideAndLeavesDeviceButtonsOffWithoutADevice) {
  THX860Bin& panel = Make(1);
  EXPECT_EQ(state_.XoverHandleParam[1], 116);
  EXPECT_EQ(state_.ChannelCurveLast()[1], 6);
  EXPECT_TRUE(state_.EqBandDrag()[1]);
  EXPECT_EQ(state_.MemoryExtIndex(1, 0), 18);
  EXPECT_EQ(state_.MemoryExtIndex(1, 5), 5);
  EXPECT_EQ(state_.MemoryExtIndex(1, 6), -1);
  EXPECT_EQ(state_.InputParamIndex()[1], panel.MapIndex(48));
  for (const char* name : {"btn_testmemtones", "btn_testbattones", "btn_READTrailog", "btn_CLEARTrailog"})
    EXPECT_FALSE(C<QWidget>(1, name)->isEnabled()) << name;
  // The shifted texts of the gain and of an EQ band.
  EXPECT_EQ(panel.ValueText(49, 10), "-6");
  EXPECT_EQ(panel.ValueText(90, 0), "6");
  EXPECT_FALSE(state_.UpdatingControls);
  EXPECT_EQ(host_.Count("undo step"), 0);  // logged before the clear in Make
}

TEST_F(HX860Test, InputModeTextChecksItsButton) {
  struct Case {
    long value;
    const char* checked;
  };
  for (const Case c : {Case{1, "rb_2Omni"}, Case{0, "rb_omni"}, Case{2, "rb_tc"}, Case{3, ""}}) {
    THX860Bin& panel = Make(0);
    // The value is changed in the product after the panel was built, so LoadControls has to run
    // before the buttons are compared.
    products_[0]->Set("P48", c.value);
    panel.LoadControls();
    for (const char* b : {"rb_omni", "rb_2Omni", "rb_tc", "rb_dir"})
      EXPECT_EQ(C<QRadioButton>(0, b)->isChecked(), std::string(b) == c.checked) << c.value << b;
  }
}

TEST_F(HX860Test, DynamicsWriteTheChosenChannelOrCopyChannelOne) {
  THX860Bin& panel = Make(0);
  const int fa = panel.MapIndex(30);
  // Channel 3's own fast attack, by its id: this product lists its
  // parameters in id order, so two places on is channel 1's slow attack.
  const LONG slowAttack1 = ValueAt(0, panel.MapIndex(32));
  // Id 30 is channel 1's fast attack and 38 is channel 3's. The slider must write 9 to id 38
  // alone, leaving channel 1 at 5 and its slow attack as it was.
  C<QRadioButton>(0, "rb_ch3")->click();
  C<QSlider>(0, "sld_FACH")->setValue(9);
  EXPECT_EQ(ValueAt(0, panel.MapIndex(38)), 9);
  EXPECT_EQ(ValueAt(0, panel.MapIndex(32)), slowAttack1);
  EXPECT_EQ(ValueAt(0, fa), 5);

  C<QRadioButton>(0, "rb_allch")->click();
  panel.SelectedChannel = 0;
  C<QSlider>(0, "sld_FACH")->setValue(2);
  // With all channels chosen, one slider move copies channel 1's value in every dynamics table,
  // not just the moved one. Channel 3's 9 from the first half is thus replaced by channel 1's new
  // 2.
  for (const auto& table : kDynamicsIds)
    for (int ch = 2; ch <= 4; ++ch)
      EXPECT_EQ(ValueAt(0, panel.MapIndex(table[ch - 1])), ValueAt(0, panel.MapIndex(table[0]))) << table[0] << ch;
  EXPECT_EQ(ValueAt(0, fa), 2);
  EXPECT_EQ(state_.ChannelViewChoice[0], 0);
}

// The right panel has four channels and is created last, so a scan that used its buttons would
// miss the left side's channel 6. The ids can't be computed by a fixed step either: channel 3 has
// 38, but channel 6 has 292.
TEST_F(HX860Test, EachSideScansItsOwnChannelButtons) {
  THX860Bin& left = Make(0, 8);
  Make(1, 4);  // created after the left one
  C<QRadioButton>(0, "rb_ch6")->click();
  const int fa = left.MapIndex(30);
  const LONG before = ValueAt(0, left.MapIndex(34));
  C<QSlider>(0, "sld_FACH")->setValue(8);
  EXPECT_EQ(ValueAt(0, left.MapIndex(292)), 8);  // channel 6's fast attack
  EXPECT_EQ(ValueAt(0, fa), 5);
  EXPECT_EQ(ValueAt(0, left.MapIndex(34)), before);  // nothing copied over the channels
}

TEST_F(HX860Test, FeedbackCancellerAndTelecoilExcludeEachOther) {
  Make(0);
  // A ratio of 1 does not block the canceller, while the 3 on channel 2 does. The message
  // therefore names channel 2, and the refused click leaves both the box and P241 off.
  for (const char* ratio : {"P85", "P87", "P88"}) products_[0]->Set(ratio, 1);
  products_[0]->Set("P86", 3);  // channel 2's squelch ratio
  C<QCheckBox>(0, "cb_fbc")->click();
  EXPECT_EQ(host_.messages, (std::vector<std::string>{"message 61[C:2]"}));
  EXPECT_FALSE(C<QCheckBox>(0, "cb_fbc")->isChecked());
  EXPECT_EQ(products_[0]->Value("P241"), 0);

  products_[0]->Set("P86", 0);
  host_.messages.clear();
  C<QCheckBox>(0, "cb_fbc")->click();
  EXPECT_EQ(products_[0]->Value("P241"), 1);
  EXPECT_FALSE(C<QRadioButton>(0, "rb_tc")->isEnabled());
  // The canceller has disabled this button, and Qt ignores click() on a disabled one. Enabling it
  // by hand lets the test reach the handler, which must switch the canceller off and still store
  // telecoil mode.
  C<QRadioButton>(0, "rb_tc")->setEnabled(true);
  C<QRadioButton>(0, "rb_tc")->click();
  EXPECT_EQ(host_.messages, (std::vector<std::string>{"message 62"}));
  EXPECT_FALSE(C<QCheckBox>(0, "cb_fbc")->isChecked());
  EXPECT_EQ(products_[0]->Value("P241"), 0);
  EXPECT_EQ(products_[0]->Value("P48"), 2);
}

TEST_F(HX860Test, EqAllMovesCheckedBandsWithinTheirRange) {
  THX860Bin& panel = Make(0);
  products_[0]->Set("P91", 9);
  panel.LoadControls();
  C<QCheckBox>(0, "cb1")->click();
  C<QCheckBox>(0, "cb2")->click();
  // Ticking the bands may log entries too; clearing here ties the counts below to the single
  // slider move, which must report one change and one redraw however many bands it moved.
  host_.log.clear();
  auto* all = C<QSlider>(0, "sld_EQALL");
  ASSERT_TRUE(all->isEnabled());
  // The move counts as a difference of 3 added to each ticked band: P90 goes from 5 to 8, while
  // P91 would go from 9 to 12 and stops at 10.
  all->setValue(all->value() + 3);
  EXPECT_EQ(products_[0]->Value("P90"), 8);
  EXPECT_EQ(products_[0]->Value("P91"), 10);  // clamped at its Max
  EXPECT_EQ(products_[0]->Value("P92"), 5);   // unchecked
  EXPECT_EQ(host_.Count("modified"), 1);
  EXPECT_EQ(host_.Count("btn_L"), 0);
  EXPECT_EQ(host_.Count("graph 0 0"), 1);
}

TEST_F(HX860Test, ReleasingABoundSliderProgramsTheSideTheWheelIsSwallowedAndTheHoverEnds) {
  Make(0);
  auto release = [](QWidget* w) {
    // On a release Qt names the button that went up but no longer lists it as held, hence the left
    // button followed by NoButton. sendEvent delivers at once, so the log can be checked straight
    // after.
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &up);
  };
  for (const char* name : {"sld_WBG", "sld_EQALL"}) {
    host_.log.clear();
    release(C<QWidget>(0, name));
    EXPECT_EQ(host_.Count("write 0 read back"), 1) << name;
  }
  auto* wbg = C<QAbstractSlider>(0, "sld_WBG");
  ASSERT_NE(wbg, nullptr);
  const int before = wbg->value();
  // An angle delta of 120 is one wheel notch, which would normally move a Qt slider.
  QWheelEvent wheel(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(wbg, &wheel);
  EXPECT_EQ(wbg->value(), before);

  // The mouse coming over the page control ends the chart's hover.
  host_.log.clear();
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(C<QWidget>(0, "pg_ctrl"), &enter);
  EXPECT_EQ(host_.log, std::vector<std::string>{"hover off"});
}

TEST_F(HX860Test, ChartDragStepsTheSelectedHandleOnly) {
  THX860Bin& panel = Make(0);
  int lastX = 10, lastY = 10;
  panel.ResponseChartDrag(20, 50, 0, 40, lastX, lastY);  // nothing selected, Y outside the band
  EXPECT_EQ(host_.log, std::vector<std::string>{});
  // Flags count from 0 while crossover parameters count from P1, so flag 1 steps P2. Equalizer
  // bands start at P90, so flag 3 below steps P93. The Y of 50 lies outside the 0 to 40 band but
  // does not stop a crossover drag.
  crossovers_[1] = true;
  panel.ResponseChartDrag(20, 50, 0, 40, lastX, lastY);
  EXPECT_EQ(lastX, 20);
  EXPECT_EQ(products_[0]->Value("P2"), 6);
  crossovers_[1] = false;
  bands_[3] = true;
  panel.ResponseChartDrag(20, 5, 0, 40, lastX, lastY);  // up the chart: one band step down
  EXPECT_EQ(products_[0]->Value("P93"), 4);
  EXPECT_EQ(lastY, 5);
}

// The top panel's mouse-down finds the handle by the chart's own pixels;
// its mouse-moves then step the slider, and each step reaches the product
// and moves the drawn marker.
TEST_F(HX860Test, ChartDragThroughTheChartsHitTesting) {
  testing::ResponseChart charted(state_, {600, 300});
  auto& sink = charted.sink;
  auto& response = charted.response;
  // The form code, selection pointers and chart callbacks all have to be in place before Make;
  // LoadControls then brings in the values from which the markers are drawn.
  state_.ProductFormCode[0] = 15;
  crossoverSelection_ = &response.CrossoverDragSelected;
  bandSelection_ = &response.EqBandSelected;
  PanelEngine engine;
  charted.Wire(engine, false);
  THX860Bin& panel = Make(
      0, 4, [](int) { return false; }, engine);
  panel.LoadControls();
  const graphs::SeriesId first{0, 0, graphs::SeriesKind::Crossover, 0};
  ASSERT_TRUE(sink.FirstPointPixelX(first));
  const double x0 = *sink.FirstPointPixelX(first);

  int lastX = 0, lastY = 0;
  // Presses 2 pixels right of the marker, then moves to 6 and 12. Each move is one step, so two
  // moves bring P1 to 7; the last position is carried between the calls by reference.
  response.FindChartHandle(0, 0, static_cast<int>(x0) + 2, 150, lastX, lastY);
  ASSERT_TRUE(response.CrossoverDragSelected[0]);
  for (int x : {static_cast<int>(x0) + 6, static_cast<int>(x0) + 12})
    panel.ResponseChartDrag(x, 150, 0, 300, lastX, lastY);
  EXPECT_EQ(products_[0]->Value("P1"), 7);
  EXPECT_GT(*sink.FirstPointPixelX(first), x0);

  // Clears the crossover flag so the next drag can move only the band that the second search
  // selects.
  response.CrossoverDragSelected = {};
  const int bandX = static_cast<int>(sink.AxisPixelX(0, 0, FreqToOctave(400)));  // inside 250-750 Hz
  response.FindChartHandle(0, 0, bandX, 150, lastX, lastY);
  ASSERT_TRUE(response.EqBandSelected[1]);
  panel.ResponseChartDrag(bandX, 160, 0, 300, lastX, lastY);
  EXPECT_EQ(products_[0]->Value("P91"), 6);  // down the chart: one step toward the Max at the bottom
}

TEST_F(HX860Test, LevelsVolumeControlAndTheirErrors) {
  THX860Bin& panel = Make(0);
  auto* bat = C<QSlider>(0, "sld_batlevel");
  const int before = state_.WorkParams[0][0][251];
  bat->setValue(bat->value() + 5);
  // The stored level runs against the slider: 5 up on the slider is 5 down in the state, while the
  // label shows the slider's own value.
  EXPECT_EQ(state_.WorkParams[0][0][251], before - 5);
  EXPECT_EQ(C<QLabel>(0, "lbl_LBLVL")->text(), QString::number(bat->value()));

  // The scripted product reads no volume control: a clear error and nothing changed.
  const QString caption = C<QPushButton>(0, "btn_VC")->text();
  C<QPushButton>(0, "btn_VC")->setEnabled(true);
  C<QPushButton>(0, "btn_VC")->click();
  EXPECT_EQ(host_.plains, (std::vector<std::string>{"The product has no volume-control reading."}));
  EXPECT_EQ(C<QPushButton>(0, "btn_VC")->text(), caption);

  state_.SideState[0] = 2;
  C<QCheckBox>(0, "cb_ExtVC")->setEnabled(true);
  // Ticks the box first so that the click unticks it, and the log is cleared in between so that
  // only the unticking is counted.
  C<QCheckBox>(0, "cb_ExtVC")->setChecked(true);
  host_.log.clear();
  C<QCheckBox>(0, "cb_ExtVC")->click();  // unchecks
  EXPECT_FALSE(C<QPushButton>(0, "btn_VC")->isEnabled());
  EXPECT_EQ(products_[0]->Value("E5"), 0);
  EXPECT_EQ(host_.Count("common 0"), 1);
  EXPECT_TRUE(state_.CommonSettingsPending[0]);
  (void)panel;
}

TEST_F(HX860Test, VolumeControlLevelShowsAsAPercentage) {
  withTones_ = true;
  struct Case {
    double level;
    const char* caption;
  };
  // The percentage is the level out of 256, so 128 reads 50%.
  for (const Case c : {Case{128, "50%"}, Case{256, "100%"}, Case{0, "0%"}}) {
    Make(0);
    tones_[0]->vcLevel = c.level;
    C<QPushButton>(0, "btn_VC")->setEnabled(true);
    C<QPushButton>(0, "btn_VC")->click();
    EXPECT_EQ(C<QPushButton>(0, "btn_VC")->text(), c.caption) << c.level;
    EXPECT_TRUE(host_.plains.empty());
    delete panels_[0];
    panels_[0] = nullptr;
  }
}

// The release writes the six level bytes moved by the slider's change, kept
// within the slider's range; the other bits of each entry stay.
TEST_F(HX860Test, BatteryLevelReleaseWritesSixEntriesWithinTheRange) {
  withTones_ = true;
  struct Case {
    int step;
    LONG written;
  };
  // The stored level starts at 30 (the scripted indicator's).
  for (const Case c : {Case{5, 0x1200 + 25}, Case{-10, 0x1200 + 40}}) {
    Make(0);
    state_.SideState[0] = 2;
    state_.WorkParams[0][0][251] = 30;
    auto* bat = C<QSlider>(0, "sld_batlevel");
    // The slider's value is its maximum minus the level. A step of 5 therefore gives level 25 and
    // a step of -10 gives 40, and the 0x1200 bits above the level byte must survive the write.
    bat->setValue(bat->maximum() - 30 + c.step);
    auto& tones = *tones_[0];
    // Read before the release so that the expected log names the indicator that was chosen at that
    // moment.
    const int indicator = C<QAbstractSlider>(0, "sld_LBattIndIdx")->value();
    panels_[0]->sld_batlevelMouseUp();
    EXPECT_EQ(tones.log, (std::vector<std::string>{"set " + std::to_string(indicator), "fade on", "fade off"}));
    EXPECT_EQ(tones.levels[indicator], std::vector<LONG>(6, c.written)) << c.step;
    delete panels_[0];
    panels_[0] = nullptr;
  }
  // Far below: no entry under the slider's Min.
  Make(0);
  state_.SideState[0] = 2;
  auto* bat = C<QSlider>(0, "sld_batlevel");
  bat->setValue(bat->maximum());  // level 0, 30 below
  const int indicator = C<QAbstractSlider>(0, "sld_LBattIndIdx")->value();
  panels_[0]->sld_batlevelMouseUp();
  EXPECT_EQ(tones_[0]->levels[indicator], std::vector<LONG>(6, 0x1200 + bat->minimum()));
}

// The tone step fades the output while the levels change: whichever call
// fails, the fade is undone before the failure is reported.
TEST_F(HX860Test, TheToneStepNeverLeavesTheOutputFaded) {
  withTones_ = true;
  struct Case {
    int failOn, failOff;
    bool fails;
    std::vector<std::string> fades;
  };
  // Columns are failure settings for fade on and fade off, whether an error is expected, and the
  // fades logged. A failed fade on is still followed by a fade off; a failed fade off is tried
  // once more, which is why the last row lists it twice.
  const Case cases[] = {
      {0, 0, false, {"fade on", "fade off"}},
      {1, 0, true, {"fade on", "fade off"}},
      {0, 1, true, {"fade on", "fade off", "fade off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "failing on " << c.failOn << ", off " << c.failOff);
    Make(0);
    state_.SideState[0] = 2;
    auto& tones = *tones_[0];
    tones.failFadeOn = c.failOn;
    tones.failFadeOff = c.failOff;
    const std::string set = "set " + std::to_string(C<QAbstractSlider>(0, "sld_LBattIndIdx")->value());
    if (c.fails)
      EXPECT_THROW(panels_[0]->sld_batlevelMouseUp(), ToolkitError);
    else
      EXPECT_NO_THROW(panels_[0]->sld_batlevelMouseUp());
    std::vector<std::string> expected{set};
    expected.insert(expected.end(), c.fades.begin(), c.fades.end());
    EXPECT_EQ(tones.log, expected);
    // Checks the tone product's own end state as well, since the log alone shows the calls made
    // and not whether they took effect.
    EXPECT_FALSE(tones.faded);
    delete panels_[0];
    panels_[0] = nullptr;
  }
}
}  // namespace
}  // namespace fitting::panels
