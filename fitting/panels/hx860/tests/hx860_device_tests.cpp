// The HX860 panel on the real toolkit: a VeltaroLibrary1 product read from
// its simulated KC155 through the device link, the wire held by the test.
// The simulator's headers before Qt's, whose keywords they would meet.
#include "kc155_chip.h"
#include "processor_description.h"
#include "simulated_sides.h"
//
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include "hx860_panel.h"
#include "panel_support.h"
#include "product_calls.h"
#include "recording_host.h"
#include "slider_steps.h"
#include "testing/offscreen_app.h"

namespace fitting::panels {
namespace {

class HX860DeviceTest : public device::testing::DeviceTest {
 protected:
  // The library whose milestone processor is on the left.
  virtual std::string Library() const { return "VeltaroLibrary1"; }
  void SetUp() override {
    charts::testing::OffscreenApp();
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    sim::ProcessorDescription d;
    std::string error;
    ASSERT_TRUE(
        sim::LoadProcessorDescription(std::string(VARIANTS_FIXTURE_DIR "/") + Library() + "_left.txt", &d, &error))
        << error;
    auto chip = sim::MakeSimulatedChip(d, &error);
    ASSERT_TRUE(chip) << error;
    chip_ = static_cast<sim::KC155Chip*>(chip.get());
    wire_->Attach(0, std::move(chip));
    Register(
        {QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO1_SERVER_PATH, ORVIA2_Q860LE_SERVER_PATH});
    device::DeviceHost host = Host();
    host.mainWindow = &window_;
    link_ = std::make_unique<device::DeviceLink>(state_, host);
    support_ = std::make_unique<work::PanelSupport>(*link_, nullptr);
  }
  void TearDown() override {
    delete panel_;
    support_.reset();
    link_.reset();
    DeviceTest::TearDown();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }
  THX860Bin& ReadAndShow() {
    link_->ReadDevices(0);
    EXPECT_EQ(state_.SideState[0], 2);
    EXPECT_GE(state_.ProductFormCode[0], 10);
    EXPECT_LE(state_.ProductFormCode[0], 29);
    link_->SelectMemory(0, state_.CurrentMemory[0]);
    PanelEngine e = host_.Engine();
    e.writeSideToDevice = [this](int s, bool readBack) { link_->WriteSideToDevice(s, readBack); };
    HX860Engine hx;
    hx.initSideParams = [this](int s, int m) { support_->InitSideParams(s, m); };
    hx.transferSessionParams = [this](int s, int m) { link_->TransferSessionParams(s, m, false, true); };
    hx.indexOfParamText = [this](const std::string& t, int s, int id) { return link_->IndexOfParamText(t, s, id); };
    CreateHX860Panel(state_, 0, panel_, host_, e, hx);
    panel_->show();
    EXPECT_TRUE(host_.plains.empty()) << host_.plains.front();
    return *panel_;
  }
  // A release on a control, as the hand gives it.
  static void Release(QWidget* control) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(control, &release);
  }
  LONG Value(int paramId) {
    const auto product = calls::ProductOf(state_.SideProducts[0]);
    return calls::ValueOf(
        calls::Item(calls::IntParameters(product.Get()).Get(), static_cast<LONG>(state_.ParamIndexMap[0][paramId]))
            .Get());
  }
  static void Step(QAbstractSlider* s) { s->setValue(s->value() == s->minimum() ? s->value() + 1 : s->value() - 1); }

  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  sim::KC155Chip* chip_ = nullptr;
  testing::RecordingHost host_;
  device::testing::StubMainWindow window_;
  std::unique_ptr<device::DeviceLink> link_;
  std::unique_ptr<work::PanelSupport> support_;
  THX860Bin* panel_ = nullptr;
};

TEST_F(HX860DeviceTest, AReleaseBurnsTheMemoryWhenProgrammingIsOnAndOnlyThen) {
  THX860Bin& panel = ReadAndShow();
  auto* gain = panel.findChild<QScrollBar*>("sld_WBG");
  const int memory = state_.CurrentMemory[0];
  const int index = state_.ParamIndexMap[0][49];

  state_.AutoProgram = false;
  const auto writes = chip_->StoredWrites();
  const auto stored = chip_->StoredPages();
  Step(gain);
  Release(gain);
  EXPECT_EQ(chip_->StoredWrites(), writes);
  EXPECT_TRUE(chip_->StoredPages() == stored);
  EXPECT_EQ(state_.WorkParams[0][memory][index], Value(49));  // the working values still follow

  state_.AutoProgram = state_.BurnFlag = true;
  Step(gain);
  const LONG written = Value(49);
  Release(gain);
  EXPECT_GT(chip_->StoredWrites(), writes);
  const auto work = state_.WorkParams[0][memory];
  EXPECT_EQ(work[index], written);
  // The processor read again by a program started afresh.
  FittingState fresh;
  fresh.CompanyIdNo = 17;
  device::DeviceLink again(fresh, Host());
  again.ReadDevices(0);
  ASSERT_EQ(fresh.SideState[0], 2);
  // Entry 251 holds the panel's low-battery tone level, which the indicator keeps, not the memory.
  for (int i = 0; i < kRowValues; ++i)
    if (i != 251) {
      EXPECT_EQ(fresh.DeviceParams[0][memory][i], work[i]) << i;
    }
  device::testing::ReleaseToolkitObjects(fresh);
  EXPECT_TRUE(ui_.messageIds.empty());
}

// Both HX850 libraries: every shown slider of every page moves its own
// parameter and nothing else (channel 3's own for the channel-specific
// dynamics), and a burn and a fresh read keep what was set.
class HX860LibraryTest : public HX860DeviceTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Library() const override { return GetParam(); }
};

TEST_P(HX860LibraryTest, EverySliderMovesItsOwnParameterAndTheBurnKeepsIt) {
  THX860Bin& panel = ReadAndShow();
  panel.findChild<QAbstractButton*>("rb_ch3")->click();
  ASSERT_EQ(panel.SelectedChannel, 3);
  const int stepped = testing::StepEverySlider(panel, state_, 0, [](QAbstractSlider*, int tag) {
    const int row = channels::DynamicsRow(tag);
    return std::set<int>{row >= 0 ? channels::kDynamics[static_cast<std::size_t>(row)][2] : tag};
  });
  EXPECT_GT(stepped, 40);
  const int memory = state_.CurrentMemory[0];
  link_->TransferSessionParams(0, memory, false, true);
  const auto work = state_.WorkParams[0][memory];
  state_.BurnFlag = true;
  link_->WriteSideToDevice(0, true);
  state_.BurnFlag = false;
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  FittingState fresh;
  fresh.CompanyIdNo = 17;
  device::DeviceLink again(fresh, Host());
  again.ReadDevices(0);
  ASSERT_EQ(fresh.SideState[0], 2);
  const auto count = testing::IntValues(calls::ProductOf(state_.SideProducts[0]).Get()).size();
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(fresh.DeviceParams[0][memory][i], work[i]) << i;
  device::testing::ReleaseToolkitObjects(fresh);
}

INSTANTIATE_TEST_SUITE_P(HX850Libraries, HX860LibraryTest, ::testing::Values("VeltaroLibrary1", "orvia2_q860LE"));

}  // namespace
}  // namespace fitting::panels
