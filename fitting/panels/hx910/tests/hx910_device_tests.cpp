// The HX910 panel on the real toolkit: VeltaroLibrary3 products read from
// simulated KC101 processors on both sides, programmed through the device link.
// The simulator's headers before Qt's, whose keywords they would meet.
#include "simulated_sides.h"
//
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <vector>

#include "hx910_panel.h"
#include "panel_support.h"
#include "processor_description.h"
#include "product_calls.h"
#include "recording_host.h"
#include "slider_steps.h"
#include "testing/offscreen_app.h"

namespace fitting::panels {
namespace {

class HX910DeviceTest : public device::testing::SimulatedSidesTest {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    SimulatedSidesTest::SetUp();
    device::DeviceHost host = Host();
    host.mainWindow = &window_;
    link_ = std::make_unique<device::DeviceLink>(state_, host);
    support_ = std::make_unique<work::PanelSupport>(*link_, nullptr);
  }
  void TearDown() override {
    for (auto*& p : panels_) delete p, p = nullptr;
    support_.reset();
    link_.reset();
    SimulatedSidesTest::TearDown();
  }
  // -1 reads both sides.
  void Read(int side) {
    link_->ReadDevices(side);
    for (int s = 0; s < 2; ++s) {
      if (side >= 0 && s != side) continue;
      ASSERT_EQ(state_.SideState[s], 2);
      ASSERT_GE(state_.ProductFormCode[s], 50);
      ASSERT_LE(state_.ProductFormCode[s], 59);
      // The product holds the last memory read; the screen opens on the current one.
      link_->SelectMemory(s, state_.CurrentMemory[s]);
    }
  }
  THX910Bin& Show(int side) {
    PanelEngine e = host_.Engine();
    e.writeSideToDevice = [this](int s, bool readBack) { link_->WriteSideToDevice(s, readBack); };
    e.storeCommonSettings = [this](int s) { link_->StoreCommonSettings(s); };
    HX910Engine hx;
    hx.initSideParams = [this](int s, int m) { support_->InitSideParams(s, m); };
    hx.transferSessionParams = [this](int s, int m) { link_->TransferSessionParams(s, m, false, true); };
    hx.readIndicatorLevel = [this](int s, int i) { return link_->ReadIndicatorLevel(s, i); };
    hx.setCommProtocol = [this] { link_->SetCommProtocol(); };
    CreateHX910Panel(state_, side, panels_[side], host_, e, hx);
    panels_[side]->show();
    EXPECT_TRUE(host_.plains.empty()) << host_.plains.front();
    return *panels_[side];
  }
  // A press and release on a control, as the hand gives them.
  static void Release(QWidget* control) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(control, &release);
  }
  LONG Value(int side, int paramId) {
    const auto product = calls::ProductOf(state_.SideProducts[side]);
    return calls::ValueOf(
        calls::Item(calls::IntParameters(product.Get()).Get(), static_cast<LONG>(state_.ParamIndexMap[side][paramId]))
            .Get());
  }
  // The memory as a program started afresh reads it from the processor.
  ParamRow FreshRead(int side, int memory) {
    FittingState fresh;
    fresh.CompanyIdNo = 17;
    device::DeviceLink again(fresh, Host());
    again.ReadDevices(side);
    EXPECT_EQ(fresh.SideState[side], 2);
    const ParamRow row = fresh.DeviceParams[side][memory];
    device::testing::ReleaseToolkitObjects(fresh);
    return row;
  }
  std::array<sim::KC101Chip::Page, 128> Nv(int side) const { return chips_[side]->NvImage(); }
  // The side's response at a soft input, where nothing limits it.
  std::vector<double> Response(int side) {
    const auto graph = calls::GraphNamed(calls::ProductOf(state_.SideProducts[side]).Get(), u"System");
    EXPECT_EQ(graph->Prepare(), S_OK);
    std::vector<double> out;
    for (double f : {500.0, 2000.0, 6000.0}) out.push_back(calls::CalcPoint(graph.Get(), 40.0, f));
    return out;
  }
  double WidebandGainDb(int side) {
    const auto product = calls::ProductOf(state_.SideProducts[side]);
    const auto p =
        calls::Item(calls::IntParameters(product.Get()).Get(), static_cast<LONG>(state_.ParamIndexMap[side][49]));
    return calls::ListEntry(p.Get(), calls::ValueOf(p.Get()));
  }
  // The level bytes of an indicator's six entries.
  std::vector<int> LevelBytes(int side, int indicator) {
    const auto tones = state_.SideProducts[side].As<ICorsiveProduct7>();
    SAFEARRAY *f = nullptr, *a = nullptr, *st = nullptr, *e = nullptr, *d = nullptr;
    VARIANT_BOOL faded = VARIANT_FALSE;
    INT duration = 0;
    EXPECT_EQ(tones->GetIndicatorSafe(link_->Programmer2().Get(), static_cast<EarConstants>(side), indicator, 6, &f, &a,
                                      &st, &e, &d, &faded, &duration),
              S_OK);
    std::vector<int> levels;
    for (LONG i = 0; i < 6 && a; ++i) {
      LONG v = 0;
      SafeArrayGetElement(a, &i, &v);
      levels.push_back(v & 0xFF);
    }
    for (SAFEARRAY* x : {f, a, st, e, d})
      if (x) SafeArrayDestroy(x);
    return levels;
  }

  testing::RecordingHost host_;
  device::testing::StubMainWindow window_;
  std::unique_ptr<device::DeviceLink> link_;
  std::unique_ptr<work::PanelSupport> support_;
  std::array<THX910Bin*, 2> panels_{};
};

TEST_F(HX910DeviceTest, AReleaseBurnsWhenProgrammingIsOnAndOnlyThen) {
  // A burn of the unchanged side reads back as it was, but for the expansion
  // threshold of a channel whose expansion is off: the processor keeps no
  // threshold for it, so it reads back as the list's lowest.
  Read(0);
  state_.AutoProgram = state_.BurnFlag = true;
  link_->WriteSideToDevice(0, true);
  const int memory = state_.CurrentMemory[0];
  const ParamRow unchanged = FreshRead(0, memory);
  const int squelch[] = {73, 74, 75, 76, 304, 305, 306, 307}, ratio[] = {85, 86, 87, 88, 316, 317, 318, 319};
  std::vector<int> kept;
  for (int i = 0; i < kExtBaseFixed; ++i) {
    bool dormant = false;
    for (int c = 0; c < 8; ++c)
      dormant |= i == state_.ParamIndexMap[0][squelch[c]] &&
                 state_.WorkParams[0][memory][state_.ParamIndexMap[0][ratio[c]]] == 0;
    if (!dormant) kept.push_back(i);
  }
  for (int i : kept) EXPECT_EQ(unchanged[i], state_.WorkParams[0][memory][i]) << i;

  Read(0);
  THX910Bin& panel = Show(0);
  auto* gain = panel.findChild<QScrollBar*>("sld_wbg");
  const int index = state_.ParamIndexMap[0][49];
  state_.AutoProgram = false;
  const auto before = Nv(0);
  const std::vector<double> curve = Response(0);
  const double gainDb = WidebandGainDb(0);
  gain->setValue(gain->value() == gain->minimum() ? gain->value() + 1 : gain->value() - 1);
  Release(gain);
  EXPECT_TRUE(Nv(0) == before);
  EXPECT_EQ(state_.WorkParams[0][memory][index], Value(0, 49));  // the working values still follow
  // And so does the drawn response, by the gain's step.
  const std::vector<double> moved = Response(0);
  ASSERT_NE(WidebandGainDb(0), gainDb);
  for (std::size_t i = 0; i < curve.size(); ++i)
    EXPECT_NEAR(moved[i] - curve[i], WidebandGainDb(0) - gainDb, 1e-6) << i;

  state_.AutoProgram = true;
  gain->setValue(gain->value() == gain->minimum() ? gain->value() + 1 : gain->value() - 1);
  const LONG written = Value(0, 49);
  Release(gain);
  EXPECT_FALSE(Nv(0) == before);
  const auto work = state_.WorkParams[0][memory];
  EXPECT_EQ(work[index], written);
  const ParamRow read = FreshRead(0, memory);
  EXPECT_EQ(read[index], written);
  for (int i : kept) EXPECT_EQ(read[i], work[i]) << i;
  EXPECT_TRUE(ui_.messageIds.empty());
}

TEST_F(HX910DeviceTest, LinkedSidesOfOneProductReachBoth) {
  Read(-1);
  THX910Bin& left = Show(0);
  Show(1);
  state_.SidesLinked = true;
  const LONG rightGain = Value(1, 49);
  auto* gain = left.findChild<QScrollBar*>("sld_wbg");
  const int step = gain->value() == gain->minimum() ? 1 : -1;  // the gain runs upward on the bar
  gain->setValue(gain->value() + step);
  EXPECT_EQ(Value(1, 49), rightGain - step);
  const auto rightBefore = Nv(1);
  Release(gain);
  EXPECT_NE(Nv(1), rightBefore);

  auto* fbc = left.findChild<QCheckBox*>("cb_fbc");
  const bool on = !fbc->isChecked();
  fbc->click();
  if (fbc->isChecked() == on) {  // a squelch ratio can refuse it
    EXPECT_EQ(Value(0, 241), on ? 1 : 0);
    EXPECT_EQ(Value(1, 241), on ? 1 : 0);
    EXPECT_EQ(panels_[1]->findChild<QCheckBox*>("cb_fbc")->isChecked(), on);
  }
  EXPECT_FALSE(state_.MirrorInProgress);
}

TEST_F(HX910DeviceTest, AMemoryToneReleaseSetsItsIndicatorsLevels) {
  // A part with a software interface version keeps indicators past 7.
  chips_[0]->SerialBlock()[18] = 1;
  Read(0);
  THX910Bin& panel = Show(0);
  ASSERT_EQ(state_.CurrentMemory[0], 0);
  auto* level = panel.findChild<QSlider*>("sld_memlevel");
  level->setValue(level->maximum() - 12 + 1);  // level 12
  Release(level);
  for (int indicator : {0, 6, 8, 9}) {
    EXPECT_EQ(link_->ReadIndicatorLevel(0, indicator), 12) << indicator;
    EXPECT_EQ(LevelBytes(0, indicator), std::vector<int>(6, 12)) << indicator;
  }
  EXPECT_TRUE(host_.plains.empty());
}

// A blank processor's crossovers stand 375 Hz apart, the least the chip runs,
// and its expansion thresholds above the lower thresholds, with the expansion
// off: moving the first crossover or switching channel 2's expansion on is
// refused and put back, and the burn on the release goes through.
TEST_F(HX910DeviceTest, AStepTheBurnWouldRefuseIsPutBack) {
  Read(0);
  THX910Bin& panel = Show(0);
  state_.AutoProgram = state_.BurnFlag = true;
  const int memory = state_.CurrentMemory[0];
  for (const char* name : {"sld_XOver1", "sld_SQR2"}) {
    auto* slider = panel.findChild<QAbstractSlider*>(name);
    ASSERT_TRUE(slider) << name;
    const int tag = TagOf(slider), start = slider->value();
    const LONG value = Value(0, tag);
    int tried = 0;
    for (int to : {start - 1, start + 1}) {
      if (to < slider->minimum() || to > slider->maximum()) continue;
      ++tried;
      slider->setValue(to);
      Release(slider);
      EXPECT_EQ(slider->value(), start) << name << " to " << to;
      EXPECT_EQ(Value(0, tag), value) << name << " to " << to;
    }
    EXPECT_GT(tried, 0) << name;
  }
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  const ParamRow read = FreshRead(0, memory);
  for (int id : {1, 86}) EXPECT_EQ(read[state_.ParamIndexMap[0][id]], Value(0, id)) << id;
}

// Both HX910 libraries: every shown slider of every page moves its own
// parameter and nothing else, and a burn and a fresh read keep what was set.
class HX910LibraryTest : public HX910DeviceTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    HX910DeviceTest::SetUp();
    // The library's milestone processor on the left: a fitting whose
    // crossovers and thresholds leave every slider a step the chip can run.
    const bool second = std::string(GetParam()) == "VeltaroLibrary2";
    sim::ProcessorDescription d;
    std::string error;
    ASSERT_TRUE(sim::LoadProcessorDescription(
        second ? VARIANTS_FIXTURE_DIR "/VeltaroLibrary2_left.txt" : E2E_FIXTURE_DIR "/fitting_left.txt", &d, &error))
        << error;
    auto chip = sim::MakeSimulatedChip(d, &error);
    ASSERT_TRUE(chip) << error;
    chips_[0] = static_cast<sim::KC101Chip*>(chip.get());
    wire_->Attach(0, std::move(chip));
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO2_SERVER_PATH});
  }
  // One step of every slider the panel binds to its parameter.
  int StepEverySlider(THX910Bin& panel) {
    return testing::StepEverySlider(panel, state_, 0, {}, [&](QAbstractSlider* slider, int tag) {
      const auto track = panel.TrackBars.find(tag);
      const auto scroll = panel.ScrollBars.find(tag);
      return (track != panel.TrackBars.end() && track->second == slider) ||
             (scroll != panel.ScrollBars.end() && scroll->second == slider);
    });
  }
};

TEST_P(HX910LibraryTest, EverySliderMovesItsOwnParameter) {
  Read(0);
  EXPECT_GT(StepEverySlider(Show(0)), 40);
}

TEST_P(HX910LibraryTest, EverySteppedSliderBurnsAndReadsBackAsSet) {
  Read(0);
  THX910Bin& panel = Show(0);
  EXPECT_GT(StepEverySlider(panel), 40);
  const int memory = state_.CurrentMemory[0];
  const ParamRow work = device::testing::BurnCurrentMemory(*link_, state_, 0);
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  EXPECT_TRUE(host_.plains.empty() && ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
  const ParamRow read = FreshRead(0, memory);
  // VeltaroLibrary2's first channel hears so little of the input that the
  // 22 dB expansion threshold its step sets lies under the chip's lowest knee:
  // the chip runs it at that knee, which reads back as the next threshold up.
  const int lifted = std::string(GetParam()) == "VeltaroLibrary2" ? state_.ParamIndexMap[0][73] : -1;
  const auto count = testing::IntValues(calls::ProductOf(state_.SideProducts[0]).Get()).size();
  for (std::size_t i = 0; i < count; ++i) {
    if (static_cast<int>(i) == lifted)
      EXPECT_GT(read[i], work[i]) << i;
    else
      EXPECT_EQ(read[i], work[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(HX910Libraries, HX910LibraryTest, ::testing::Values("VeltaroLibrary3", "VeltaroLibrary2"));

}  // namespace
}  // namespace fitting::panels
