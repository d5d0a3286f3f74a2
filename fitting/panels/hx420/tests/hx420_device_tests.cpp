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

  com::testing::ScopedEnv processor_{"QEL_SIMULATED_LEFT", ORVIA1_PROCESSOR};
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

}  // namespace
}  // namespace fitting::panels
