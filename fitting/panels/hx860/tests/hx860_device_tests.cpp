// The HX860 panel on the real toolkit: a VeltaroLibrary1 product read from
// its simulated KC155 through the device link, the wire held by the test.
// The simulator's headers before Qt's, whose keywords they would meet.
#include "kc155_chip.h"
#include "processor_description.h"
#include "simulated_sides.h"
//
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QScrollBar>

#include "dynamics_steps.h"
#include "hx860_panel.h"
#include "panel_support.h"
#include "product_calls.h"
#include "recording_host.h"
#include "slider_steps.h"
#include "testing/offscreen_app.h"
#include "toggle_steps.h"
#include "value_texts.h"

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
    if (features_) hx.sideHasFeature = [this](int, int feature) { return features_(feature); };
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
  void ExpectBurnKeepsEveryIntParameter() {
    device::testing::ExpectBurnKeepsEveryIntParameter(*link_, state_, Host(), ui_, 0);
  }
  // The writes of the channel copy: every other channel's six dynamics take the chosen channel's values.
  testing::Writes CopyOfChannel(int channel) {
    testing::Writes w;
    const int n = std::min<int>(calls::NumChannels(calls::ProductOf(state_.SideProducts[0]).As<IProduct2>().Get()), 8);
    for (const auto& row : channels::kDynamics) {
      const int from = row[static_cast<std::size_t>(channel - 1)];
      if (state_.ParamIndexMap[0][from] < 0) continue;
      for (int i = 1; i <= n; ++i) {
        const int to = row[static_cast<std::size_t>(i - 1)];
        if (i != channel && state_.ParamIndexMap[0][to] >= 0 && Value(to) != Value(from)) w.ints[to] = Value(from);
      }
    }
    return w;
  }

  // The library whose milestone processor is read, and the circuit the rows give it.
  std::string library_ = "VeltaroLibrary1";
  // The device's features, which offer the input buttons; none when empty.
  std::function<bool(int feature)> features_;
  // The features as the reference rows give them for the device read, as the fitting screen asks them.
  bool ReferenceFeature(int feature) {
    dm_.context.companyIdNo = 17;
    const auto& c = state_.SessionImage.DeviceCodes.at(0);
    return dm_.SideHasFeature({c[0], c[1], c[2]}, feature);
  }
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

// The panel on the library the parameter names.
class HX860OnLibrary : public HX860DeviceTest, public ::testing::WithParamInterface<Hx850Library> {
 protected:
  void SetUp() override {
    library_ = GetParam().name;
    form_ = GetParam().form;
    HX860DeviceTest::SetUp();
  }
};

class HX860ExtSlotTest : public HX860OnLibrary {};

TEST_P(HX860ExtSlotTest, EachSlotReadsAndWritesItsOwnExtParameter) {
  // The HX910 panel's map stands in the state from the start; it must not
  // reach an HX850 product's slots.
  ASSERT_EQ(state_.HX910ExtKeyMap, kHX910ExtIndexMap);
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
class HX860LibraryTest : public HX860OnLibrary {};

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

// The input buttons' mode texts, the entries of the input mode's text list.
constexpr std::pair<const char*, const char*> kInputModeTexts[] = {
    {"rb_omni", "1 mic omni"}, {"rb_tc", "telecoil only"},         {"rb_mt", "mic plus telecoil"},
    {"rb_dai", "dai mode"},    {"rb_MD", "mic plus dai"},          {"rb_iAmbit", "iAmbitDetect"},
    {"rb_dir", "directional"}, {"rb_adm", "adaptive directional"}, {"rb_2Omni", "2 mic omni"},
    {"rb_AutoADM", "auto adm"}};

// Both HX850 libraries: every offered check box and every choice of every
// radio group (the input buttons as the device's features offer them) writes
// what it names and nothing else, a disabled one nothing; a burn and a fresh
// read keep what was set.
TEST_P(HX860LibraryTest, EveryToggleWritesWhatItNamesAndTheBurnKeepsIt) {
  features_ = [this](int f) { return ReferenceFeature(f); };
  THX860Bin& panel = ReadAndShow();
  state_.AutoProgram = false;
  const int n = calls::NumChannels(calls::ProductOf(state_.SideProducts[0]).As<IProduct2>().Get());
  auto has = [&](int id) { return panel.MapIndex(id) >= 0; };
  auto modeIndex = [&](const std::string& text) {
    const auto mode = panel.IntParam(kInputModeId);
    for (LONG i = calls::MinOf(mode.Get()); i <= calls::MaxOf(mode.Get()); ++i)
      if (TextListItem(mode.Get(), static_cast<int>(i)) == text) return static_cast<int>(i);
    return -1;
  };
  const std::map<std::string, int> boxes = {
      {"lc2ndord", 203}, {"hc2ndord", 231}, {"cb_fbc", 241}, {"cb_AGCoMode", 236}};
  const testing::ToggleSteps steps = testing::ClickEveryToggle(panel, state_, 0, [&](QAbstractButton* b) {
    const std::string name = b->objectName().toStdString();
    const LONG on = b->isChecked() ? 0 : 1;
    testing::Writes w;
    if (const auto at = boxes.find(name); at != boxes.end()) {
      // The feedback canceller stays off while a channel's squelch ratio is 2 or more.
      if (name == "cb_fbc" && on)
        for (int c = 0; c < std::min(n, 8); ++c)
          if (Value(kSquelchRatioIds[static_cast<std::size_t>(c)]) >= 2) return w;
      if (has(at->second)) w.ints[at->second] = on;
    }
    if (name == "cb_ExtVC") w.exts[5] = on;
    if (name == "cb_TrailogEnable") w.exts[18] = on;
    if (name == "rb_allch") w = CopyOfChannel(panel.SelectedChannel == 0 ? 1 : panel.SelectedChannel);
    for (const auto& [button, text] : kInputModeTexts)
      if (name == button) {
        const int index = modeIndex(text);
        if (index >= 0 && index != Value(kInputModeId)) w.ints[kInputModeId] = index;
        if (name == "rb_tc" && panel.Control<QCheckBox>("cb_fbc")->isChecked()) w.ints[241] = 0;
      }
    return w;
  });
  // The milestone device offers the omni input alone; its other buttons wait for their features.
  EXPECT_EQ(steps.disabled, (std::vector<std::string>{"rb_dai", "rb_MD"}));
  EXPECT_EQ(steps.hidden, (std::vector<std::string>{"lc2ndord", "hc2ndord", "rb_2Omni", "rb_dir", "rb_tc", "rb_rear",
                                                    "rb_adm", "rb_AutoADM", "rb_iAmbit", "rb_mt"}));
  // The milestone devices' channels have the same dynamics: "all" copies nothing here.
  for (const char* name : {"cb_TrailogEnable", "cb_AGCoMode", "cb_fbc", "cb_ExtVC"})
    EXPECT_TRUE(std::count(steps.wrote.begin(), steps.wrote.end(), name)) << name;
  ExpectBurnKeepsEveryIntParameter();
}

// Each input button a feature set offers writes its mode's place in the
// input mode's text list; a button whose feature is missing is disabled and
// writes nothing.
TEST_P(HX860LibraryTest, EveryOfferedInputButtonWritesItsMode) {
  const struct {
    const char* name;
    std::set<int> features;
    std::vector<std::string> offered;
  } cases[] = {
      {"every feature but two mics", {1, 2, 3, 4, 5, 6, 7, 8, 10, 11}, {"rb_omni", "rb_adm", "rb_dai", "rb_MD"}},
      {"two mics and no omni", {18}, {"rb_2Omni"}},
  };
  for (const auto& c : cases) {
    delete panel_;
    panel_ = nullptr;
    features_ = [&c](int f) { return c.features.count(f) > 0; };
    THX860Bin& panel = ReadAndShow();
    state_.AutoProgram = false;
    auto* inputs = panel.Control<QWidget>("rg_Inputs");
    std::vector<std::string> offered;
    const testing::ToggleSteps steps = testing::ClickEveryToggle(
        panel, state_, 0,
        [&](QAbstractButton* b) {
          testing::Writes w;
          const auto mode = panel.IntParam(kInputModeId);
          for (const auto& [button, text] : kInputModeTexts)
            if (b->objectName() == button) {
              offered.push_back(button);
              for (LONG i = calls::MinOf(mode.Get()); i <= calls::MaxOf(mode.Get()); ++i)
                if (TextListItem(mode.Get(), static_cast<int>(i)) == text && i != calls::ValueOf(mode.Get()))
                  w.ints[kInputModeId] = i;
            }
          return w;
        },
        [&](QAbstractButton* b) { return qobject_cast<QRadioButton*>(b) && b->parentWidget() == inputs; });
    std::sort(offered.begin(), offered.end());
    auto want = c.offered;
    std::sort(want.begin(), want.end());
    // The button checked on loading is clicked last, after the others.
    EXPECT_EQ(offered, want) << c.name;
    EXPECT_EQ(steps.wrote.size(), want.size()) << c.name;
    EXPECT_TRUE(steps.disabled.empty() || c.features.size() == 1) << c.name;
  }
  ExpectBurnKeepsEveryIntParameter();
}

// The channel choice of the dynamics: with channel K chosen each dynamics
// slider writes channel K's own parameter; "all" copies the chosen channel to
// every channel, and then a slider writes every channel's own parameter.
TEST_P(HX860LibraryTest, TheChannelChoiceWritesTheChosenChannelOrEvery) {
  THX860Bin& panel = ReadAndShow();
  state_.AutoProgram = false;
  const int n = std::min<int>(calls::NumChannels(calls::ProductOf(state_.SideProducts[0]).As<IProduct2>().Get()), 8);
  auto dynamics = [&](QAbstractSlider* slider, int tag) {
    return channels::DynamicsRow(tag) >= 0 && panel.SliderOf(tag) == slider;
  };
  testing::StepDynamicsOfEveryChannel(panel, state_, 0, n, dynamics, [&](int c) { return CopyOfChannel(c); });
  ExpectBurnKeepsEveryIntParameter();
}

// The all-bands slider moves every checked band by its step and no other.
TEST_P(HX860LibraryTest, TheAllBandsSliderMovesTheCheckedBands) {
  THX860Bin& panel = ReadAndShow();
  state_.AutoProgram = false;
  std::vector<testing::Band> bands;
  for (int k = 1; k <= 16; ++k)
    bands.push_back({panel.EqCheckBoxes[static_cast<std::size_t>(k)], panel.SliderOf(89 + k)});
  auto* all = panel.Control<QAbstractSlider>("sld_EQALL");
  auto flipped = [&](int id) { return panel.ToBeFlipped(id); };
  testing::UserClick(panel.Control<QWidget>("cb_all"));
  testing::StepAllBandsEachWay(state_, 0, all, bands, flipped);
  ExpectBurnKeepsEveryIntParameter();
}

}  // namespace
}  // namespace fitting::panels
