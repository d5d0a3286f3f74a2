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
  void SetUp() override {
    charts::testing::OffscreenApp();
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    sim::ProcessorDescription d;
    std::string error;
    ASSERT_TRUE(
        sim::LoadProcessorDescription(std::string(VARIANTS_FIXTURE_DIR "/") + library_ + "_left.txt", &d, &error))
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
    EXPECT_EQ(state_.ProductFormCode[0], form_);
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

  // The library whose milestone processor is read, and the circuit the rows give it.
  std::string library_ = "VeltaroLibrary1";
  int form_ = 10;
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
  // The processor read again by a program started afresh, its ext extSlots as
  // the panel fills them when it shows.
  FittingState fresh;
  fresh.CompanyIdNo = 17;
  device::DeviceLink again(fresh, Host());
  again.ReadDevices(0);
  ASSERT_EQ(fresh.SideState[0], 2);
  fresh.ExtParamSlots[0] = state_.ExtParamSlots[0];
  again.TransferSessionParams(0, memory, false, true);
  // Entry 251 holds the panel's low-battery tone level, which the indicator keeps, not the memory.
  for (int i = 0; i < kRowValues; ++i)
    if (i != 251) {
      EXPECT_EQ(fresh.WorkParams[0][memory][i], work[i]) << i;
    }
  device::testing::ReleaseToolkitObjects(fresh);
  EXPECT_TRUE(ui_.messageIds.empty());
}

// Both HX850 libraries' products have 28 ext parameters, as the HX910
// family's do; the HX910 panel's translation of ext numbers is not theirs.
struct Hx850Library {
  const char* name;
  int form;
};
void PrintTo(const Hx850Library& l, std::ostream* out) { *out << l.name; }

class HX860ExtSlotTest : public HX860DeviceTest, public ::testing::WithParamInterface<Hx850Library> {
 protected:
  void SetUp() override {
    library_ = GetParam().name;
    form_ = GetParam().form;
    HX860DeviceTest::SetUp();
  }
};

TEST_P(HX860ExtSlotTest, EachSlotReadsAndWritesItsOwnExtParameter) {
  // The map as an HX910 panel shown earlier leaves it.
  auto& map = state_.HX910ExtKeyMap;
  for (int n = 0; n < static_cast<int>(map.size()); ++n)
    map[n] = n <= 5 ? n : n == 6 ? 7 : n <= 24 ? n + 2 : n == 31 ? 27 : -1;
  ReadAndShow();
  const auto product = calls::ProductOf(state_.SideProducts[0]);
  const auto ext = calls::ExtParameters(product.Get());
  LONG exts = 0, ints = 0;
  ext->get_Count(&exts);
  calls::IntParameters(product.Get())->get_Count(&ints);
  ASSERT_EQ(exts, 28);
  const int base = calls::NumChannels(product.As<IProduct2>().Get()) > 8 ? ints : 200;
  const int memory = state_.CurrentMemory[0];
  auto extValue = [&](int e) { return calls::ValueOf(calls::Item(ext.Get(), e).Get()); };
  auto extName = [&](int e) {
    com::BStr name;
    calls::Item(ext.Get(), e)->get_Name(name.Out());
    return com::ToUtf8(name.Get());
  };

  // Reading: every slot holds its own parameter's value, in each memory row.
  std::vector<std::pair<int, int>> extSlots;  // slot, ext number
  for (int k = 0; k < kExtSlots; ++k)
    if (state_.ExtParamSlots[0][k] >= 0) extSlots.emplace_back(k, state_.ExtParamSlots[0][k]);
  ASSERT_FALSE(extSlots.empty());
  for (const auto& [k, e] : extSlots)
    for (int m = 0; m < 8; ++m) EXPECT_EQ(state_.WorkParams[0][m][base + k], extValue(e)) << extName(e) << " row " << m;

  // Writing: a new value in each slot reaches its own parameter, no other.
  ui_.plains.clear();  // what the read said of the memories the processor does not use
  std::vector<LONG> before;
  for (int e = 0; e < 28; ++e) before.push_back(extValue(e));
  std::map<int, LONG> wanted;
  for (const auto& [k, e] : extSlots) {
    // Another value the product takes with the others as they are.
    const auto item = calls::Item(ext.Get(), e);
    for (LONG v = calls::MinOf(item.Get()); v <= calls::MaxOf(item.Get()) && !wanted.count(e); ++v) {
      if (v == before[e] || FAILED(item->put_Value(v))) continue;
      if (SUCCEEDED(calls::GraphAt(product.Get(), 0)->Prepare())) wanted[e] = v;
    }
    com::TakeErrorDescription();
    calls::SetValue(item.Get(), before[e]);
    ASSERT_TRUE(wanted.count(e)) << extName(e);
    state_.WorkParams[0][0][base + k] = wanted[e];
  }
  link_->TransferSessionParams(0, memory, true, true);
  EXPECT_TRUE(host_.plains.empty() && ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
  for (int e = 0; e < 28; ++e) EXPECT_EQ(extValue(e), wanted.count(e) ? wanted[e] : before[e]) << extName(e);

  // Burned, and read again as a program started afresh reads it: the library
  // loaded anew, the extSlots as the panel fills them.
  state_.BurnFlag = true;
  state_.CommonSettingsPending[0] = true;
  link_->ProgramSide(0);
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  std::map<int, std::string> names;
  for (const auto& [k, e] : extSlots) names[e] = extName(e);
  const auto panelSlots = state_.ExtParamSlots[0];
  delete panel_;
  panel_ = nullptr;
  device::testing::ReleaseToolkitObjects(state_);
  CoFreeUnusedLibraries();
  FittingState fresh;
  fresh.CompanyIdNo = 17;
  device::DeviceLink again(fresh, Host());
  again.ReadDevices(0);
  ASSERT_EQ(fresh.SideState[0], 2);
  fresh.ExtParamSlots[0] = panelSlots;
  again.TransferSessionParams(0, memory, false, true);
  for (const auto& [k, e] : extSlots) EXPECT_EQ(fresh.WorkParams[0][memory][base + k], wanted[e]) << names[e];
  device::testing::ReleaseToolkitObjects(fresh);
}

INSTANTIATE_TEST_SUITE_P(Libraries, HX860ExtSlotTest,
                         ::testing::Values(Hx850Library{"VeltaroLibrary1", 10}, Hx850Library{"orvia2_q860LE", 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both HX850 libraries: every shown slider of every page moves its own
// parameter and nothing else (channel 3's own for the channel-specific
// dynamics), and a burn and a fresh read keep what was set.
class HX860LibraryTest : public HX860DeviceTest, public ::testing::WithParamInterface<Hx850Library> {
 protected:
  void SetUp() override {
    library_ = GetParam().name;
    form_ = GetParam().form;
    HX860DeviceTest::SetUp();
  }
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
  const ParamRow work = device::testing::BurnCurrentMemory(*link_, state_, 0);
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

INSTANTIATE_TEST_SUITE_P(Libraries, HX860LibraryTest,
                         ::testing::Values(Hx850Library{"VeltaroLibrary1", 10}, Hx850Library{"orvia2_q860LE", 11}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fitting::panels
