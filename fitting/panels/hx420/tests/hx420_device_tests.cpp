// The HX420 panel on the real toolkit: orvia_1's milestone processor read
// through the catalog on a simulated KC152, the panel's steps wired to the
// device link, and the processor read again to see what reached it.
#include <QApplication>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include "device_fixture.h"
#include "hx420_panel.h"
#include "product_calls.h"
#include "recording_host.h"
#include "slider_steps.h"
#include "testing/offscreen_app.h"
#include "toggle_steps.h"
#include "value_texts.h"

namespace fitting::panels {
namespace {

class HX420DeviceTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, ORVIA1_SERVER_PATH});
    link_ = std::make_unique<device::DeviceLink>(state_, Host());
    link_->ReadDevices(0);
    ASSERT_EQ(state_.SideState[0], 2);
    ASSERT_EQ(state_.ProductFormCode[0], 1) << "an HX420-family circuit";
    PanelEngine engine = host_.Engine();
    engine.writeSideToDevice = [this](int side, bool readBack) {
      writes_.push_back({Value(55), Value(56)});
      link_->WriteSideToDevice(side, readBack);
    };
    engine.storeCommonSettings = [this](int side) { link_->StoreCommonSettings(side); };
    HX420Engine hx;
    hx.transferSessionParams = [this](int side, int memory) {
      link_->TransferSessionParams(side, memory, false, true);
    };
    hx.indexOfParamText = [this](const std::string& text, int side, int id) {
      return link_->IndexOfParamText(text, side, id);
    };
    hx.leftButtonDown = [] { return false; };  // the tone tests end as soon as they start
    if (features_) hx.sideHasFeature = [this](int, int feature) { return features_(feature); };
    CreateHX420Panel(state_, 0, panel_, host_, engine, hx);
    panel_->show();
  }
  void TearDown() override {
    delete panel_;
    link_.reset();
    DeviceTest::TearDown();
  }
  long Value(int paramId) { return calls::ValueOf(panel_->IntParam(paramId).Get()); }
  // What the processor holds in memory 0, by a read of its own.
  ParamRow Reread() {
    link_->ReadDevices(0);
    return state_.DeviceParams[0][0];
  }
  void Release(QWidget* w) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &up);
  }
  template <class T>
  T* C(const char* name) {
    return panel_->findChild<T*>(name);
  }

  void ExpectBurnKeepsEveryIntParameter() {
    device::testing::ExpectBurnKeepsEveryIntParameter(*link_, state_, Host(), ui_, 0);
  }

  com::testing::ScopedEnv processor_{"QEL_SIMULATED_LEFT", ORVIA1_PROCESSOR};
  // The device's features, which offer the input buttons; none when empty.
  std::function<bool(int feature)> features_;
  testing::RecordingHost host_;
  std::unique_ptr<device::DeviceLink> link_;
  THX420Bin* panel_ = nullptr;
  std::vector<std::array<long, 2>> writes_;
};

TEST_F(HX420DeviceTest, ReleaseBurnsOnlyWithAutomaticProgramming) {
  auto* band = C<QSlider>("sld_GREQ3");
  const int index = panel_->MapIndex(188);
  const ParamRow before = state_.DeviceParams[0][0];

  state_.AutoProgram = false;
  band->setValue(band->value() == band->maximum() ? band->value() - 1 : band->value() + 1);
  Release(band);
  EXPECT_NE(state_.WorkParams[0][0][index], before[index]);
  EXPECT_EQ(Reread(), before) << "nothing reached the processor";

  state_.AutoProgram = true;
  band = C<QSlider>("sld_GREQ3");
  band->setValue(band->value() == band->maximum() ? band->value() - 1 : band->value() + 1);
  Release(band);
  const ParamRow work = state_.WorkParams[0][0];
  EXPECT_NE(work[index], before[index]);
  EXPECT_EQ(Reread(), work);
}

TEST_F(HX420DeviceTest, CrossoverMoveReachesTheProcessor) {
  state_.AutoProgram = true;
  // The crossovers stand at the cumulative widths of orvia_1's channels.
  int total = 0;
  for (int k = 1; k <= 3; ++k) {
    const auto ch = panel_->IntParam(219 + k);
    total += static_cast<int>(calls::ListEntry(ch.Get(), calls::ValueOf(ch.Get())));
    EXPECT_EQ(panel_->XoverPositions[k], total) << k;
    EXPECT_EQ(state_.CrossoverFrequencies[k - 1], kBandEdgeTable[0][total - 1]) << k;
  }
  const long ch1 = Value(220), ch2 = Value(221);
  auto* first = C<QSlider>("sld_Crossover1");
  const bool up = first->value() + 1 < C<QSlider>("sld_Crossover2")->value();
  first->triggerAction(up ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
  Release(first);
  const int d = up ? 1 : -1;
  const ParamRow read = Reread();
  EXPECT_EQ(read[panel_->MapIndex(220)], ch1 + d);
  EXPECT_EQ(read[panel_->MapIndex(221)], ch2 - d);
}

TEST_F(HX420DeviceTest, BatteryToneTestAndInputModeOnTheProcessor) {
  state_.AutoProgram = true;
  auto* batFreq = C<QSlider>("sldr_batfreq");
  auto* batLevel = C<QSlider>("sldr_batlevel");
  auto* memFreq = C<QSlider>("sldr_memfreq");
  auto* memLevel = C<QSlider>("sldr_memlevel");
  batFreq->setValue(batFreq->maximum());
  batLevel->setValue(3);
  memFreq->setValue(1);
  memLevel->setValue(20);
  writes_.clear();
  panel_->btn_testbattonesMouseDown();
  EXPECT_EQ(writes_, (std::vector<std::array<long, 2>>{{batFreq->maximum(), 3}, {1, 20}}));
  const ParamRow read = Reread();
  EXPECT_EQ(read[panel_->MapIndex(55)], 1);
  EXPECT_EQ(read[panel_->MapIndex(56)], 20);

  // The input mode is a place in orvia_1's text list, which its device accepts.
  C<QRadioButton>("rb_mt")->setEnabled(true);
  C<QRadioButton>("rb_mt")->click();
  EXPECT_EQ(Value(48), 2);
  EXPECT_EQ(Reread()[panel_->MapIndex(48)], 2);
  C<QRadioButton>("rb_omni")->setChecked(true);
  panel_->LoadControls();
  EXPECT_TRUE(C<QRadioButton>("rb_mt")->isChecked());
  EXPECT_TRUE(C<QWidget>("sl_mtm")->isEnabled());
}

// Every shown slider of every page moves its own parameter and nothing else
// (a crossover moves a band between the channels on its two sides), and a
// burn and a fresh read keep what was set.
TEST_F(HX420DeviceTest, EverySliderMovesItsOwnParameterAndTheBurnKeepsIt) {
  const int stepped = testing::StepEverySlider(*panel_, state_, 0, [](QAbstractSlider*, int tag) {
    return tag >= 220 && tag <= 222 ? std::set<int>{tag, tag + 1} : std::set<int>{tag};
  });
  EXPECT_GT(stepped, 20);
  const ParamRow work = device::testing::BurnCurrentMemory(*link_, state_, 0);
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  const ParamRow read = Reread();
  const auto count = testing::IntValues(calls::ProductOf(state_.SideProducts[0]).Get()).size();
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(read[i], work[i]) << i;
}

// The writes a click must make (an input button its mode's place in the
// input mode's text list; the channel choice and the band boxes none).
testing::Writes ToggleWrites(THX420Bin& panel, QAbstractButton* b) {
  static const std::map<std::string, std::string> modes = {
      {"rb_omni", "1 mic omni"}, {"rb_tc", "telecoil only"}, {"rb_mt", "mic plus telecoil"}};
  const std::string name = b->objectName().toStdString();
  testing::Writes w;
  if (name == "cb_fbc") w.ints[kHX420FeedbackId] = b->isChecked() ? 0 : 1;
  if (const auto at = modes.find(name); at != modes.end()) {
    const auto mode = panel.IntParam(kHX420InputModeId);
    for (LONG i = calls::MinOf(mode.Get()); i <= calls::MaxOf(mode.Get()); ++i)
      if (TextListItem(mode.Get(), static_cast<int>(i)) == at->second && i != calls::ValueOf(mode.Get()))
        w.ints[kHX420InputModeId] = i;
  }
  return w;
}

// The device's features as the reference rows give them, as the fitting
// screen asks them.
class HX420ReferenceFeaturesTest : public HX420DeviceTest {
 protected:
  void SetUp() override {
    features_ = [this](int feature) {
      dm_.context.companyIdNo = 17;
      const auto& c = state_.SessionImage.DeviceCodes.at(0);
      return dm_.SideHasFeature({c[0], c[1], c[2]}, feature);
    };
    HX420DeviceTest::SetUp();
  }
};

// Every offered check box and every choice of every radio group writes what
// it names and nothing else, a disabled one nothing; a burn and a fresh read
// keep what was set.
TEST_F(HX420ReferenceFeaturesTest, EveryToggleWritesWhatItNamesAndTheBurnKeepsIt) {
  state_.AutoProgram = false;
  const testing::ToggleSteps steps =
      testing::ClickEveryToggle(*panel_, state_, 0, [&](QAbstractButton* b) { return ToggleWrites(*panel_, b); });
  EXPECT_EQ(steps.wrote, std::vector<std::string>{"cb_fbc"});
  EXPECT_EQ(steps.clicked.size(), 24u);  // the channel choice, the band boxes and the feedback canceller
  // Without the telecoil features: the telecoil input hidden as designed, the mixed one disabled.
  EXPECT_EQ(steps.disabled, std::vector<std::string>{"rb_mt"});
  EXPECT_EQ(steps.hidden, std::vector<std::string>{"rb_tc"});
  ExpectBurnKeepsEveryIntParameter();
}

// With the telecoil features the mixed input is offered and writes its mode.
class HX420TelecoilTest : public HX420DeviceTest {
 protected:
  void SetUp() override {
    features_ = [](int feature) { return feature == 4 || feature == 5; };
    HX420DeviceTest::SetUp();
  }
};

TEST_F(HX420TelecoilTest, EveryOfferedInputButtonWritesItsMode) {
  state_.AutoProgram = false;
  const testing::ToggleSteps steps = testing::ClickEveryToggle(
      *panel_, state_, 0, [&](QAbstractButton* b) { return ToggleWrites(*panel_, b); },
      [&](QAbstractButton* b) { return b->parentWidget() == C<QWidget>("gb_inputs"); });
  EXPECT_EQ(steps.wrote, (std::vector<std::string>{"rb_mt", "rb_omni"}));
  ExpectBurnKeepsEveryIntParameter();
}

// The all-bands slider moves every checked band by its step and no other.
TEST_F(HX420DeviceTest, TheAllBandsSliderMovesTheCheckedBands) {
  state_.AutoProgram = false;
  std::vector<testing::Band> bands;
  for (int k = 1; k <= 17; ++k)
    bands.push_back({panel_->EqCheckBoxes[static_cast<std::size_t>(k)], panel_->SliderOf(kHX420FirstBandId + k - 1)});
  auto* all = C<QAbstractSlider>("sld_EQALL");
  auto flipped = [&](int id) { return panel_->ToBeFlipped(id); };
  testing::UserClick(C<QWidget>("cb_all"));
  testing::StepAllBandsEachWay(state_, 0, all, bands, flipped);
  ExpectBurnKeepsEveryIntParameter();
}

}  // namespace
}  // namespace fitting::panels
