// The HX910 panel on the real toolkit: VeltaroLibrary3 products read from
// simulated KC101 processors on both sides, programmed through the device link.
// The simulator's headers before Qt's, whose keywords they would meet.
#include "simulated_sides.h"
//
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <vector>

#include "dynamics_steps.h"
#include "hx910_panel.h"
#include "panel_support.h"
#include "processor_description.h"
#include "product_calls.h"
#include "recording_host.h"
#include "slider_steps.h"
#include "testing/offscreen_app.h"
#include "toggle_steps.h"
#include "value_texts.h"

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
    if (features_) hx.sideHasFeature = [this](int s, int feature) { return features_(s, feature); };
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
  ParamRow FreshRead(int side, int memory) { return device::testing::FreshRead(Host(), side, memory); }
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
  // The devices' features, which offer the input buttons; none when empty.
  std::function<bool(int side, int feature)> features_;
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

// The input buttons' mode names, the entries of the input mode's text list.
constexpr std::pair<const char*, const char*> kInputModes[] = {
    {"rb_omni", "1 mic omni"},      {"rb_2Omni", "2 mic omni"},
    {"rb_mt", "mic plus telecoil"}, {"rb_tc", "telecoil only"},
    {"rb_DAI", "dai mode"},         {"rb_md", "mic plus dai"},
    {"rb_iAmbit", "iAmbitDetect"},  {"rb_iAmbit1M", "iAmbitDetect Single Mic"},
    {"rb_dir", "directional"},      {"rb_adm", "adaptive directional"},
    {"rb_AutoADM", "auto adm"}};

constexpr const char* kLowFreqRefusal = "lowfeq: Filter has coefficients that are out of range (-2, 2). [TAVPL]";

// The microphone port spacing in mm a processor keeps (control page X, bits 65-80).
int PortSpacingMm(const sim::KC101Chip& chip) {
  const auto& page = chip.NvImage()[47];
  int v = 0;
  for (int bit = 65; bit <= 80; ++bit) v = v << 1 | ((page[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1);
  return v;
}

// Each input mode of the product's text list on a processor: the graph
// prepares it and the memory lays it out, but for the directional modes on a
// processor whose port spacing is 0 mm. Their low-frequency compensation
// undoes the two ports' difference, 2 sin(pi f (d/c + tau)), which is 0 for
// every frequency when both the spacing d and the internal delay tau (a share
// of the spacing's delay) are 0: the section's gain has no finite value.
struct ModeCase {
  const char* name;
  const char* file;  // none: a blank processor
  int spacingMm;
  std::set<std::string> refused;
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class HX910InputModeTest : public HX910DeviceTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void SetUp() override {
    HX910DeviceTest::SetUp();
    if (!GetParam().file) return;
    sim::ProcessorDescription d;
    std::string error;
    ASSERT_TRUE(sim::LoadProcessorDescription(GetParam().file, &d, &error)) << error;
    auto chip = sim::MakeSimulatedChip(d, &error);
    ASSERT_TRUE(chip) << error;
    chips_[0] = static_cast<sim::KC101Chip*>(chip.get());
    wire_->Attach(0, std::move(chip));
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO2_SERVER_PATH});
  }
};

TEST_P(HX910InputModeTest, EachInputModePreparesAndLaysOutUnlessThePortsCannotGiveIt) {
  const ModeCase& c = GetParam();
  ASSERT_EQ(PortSpacingMm(*chips_[0]), c.spacingMm);
  Read(0);
  THX910Bin& panel = Show(0);
  const auto product = calls::ProductOf(state_.SideProducts[0]);
  const auto mode = panel.IntParam(THX910Bin::kInputMode);
  const LONG current = calls::ValueOf(mode.Get());
  std::set<std::string> refused;
  for (LONG i = 0; i <= calls::MaxOf(mode.Get()); ++i) {
    const std::string text = TextListItem(mode.Get(), static_cast<int>(i));
    calls::SetValue(mode.Get(), i);
    const HRESULT prepared = calls::GraphAt(product.Get(), 0)->Prepare();
    const std::string graphText = FAILED(prepared) ? com::TakeErrorDescription() : std::string();
    com::ComPtr<IMemory> memory;
    const HRESULT laid = product->GetControllerMemoryEx(fROM, static_cast<MemoryConstants>(0), nullptr, memory.Out());
    const std::string layoutText = FAILED(laid) ? com::TakeErrorDescription() : std::string();
    EXPECT_EQ(FAILED(prepared), FAILED(laid)) << text;
    if (FAILED(prepared)) {
      refused.insert(text);
      EXPECT_EQ(graphText, kLowFreqRefusal) << text;
      EXPECT_EQ(layoutText, kLowFreqRefusal) << text;
    }
  }
  calls::SetValue(mode.Get(), current);
  EXPECT_EQ(refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, HX910InputModeTest,
    ::testing::Values(ModeCase{"VeltaroLibrary3_milestone", E2E_FIXTURE_DIR "/fitting_left.txt", 10, {}},
                      ModeCase{"VeltaroLibrary2_milestone", VARIANTS_FIXTURE_DIR "/VeltaroLibrary2_left.txt", 10, {}},
                      ModeCase{"VeltaroLibrary3_blank",
                               nullptr,
                               0,
                               {"directional", "iAmbitDetect Static Directional", "adaptive directional", "auto adm",
                                "iAmbitDetect"}}),
    [](const auto& info) { return std::string(info.param.name); });

// On the blank processor a click of a directional input is refused: the
// previous mode and its button come back, the product's reason is told once,
// and the product, the working values and the processor keep what they held,
// with programming on or off.
TEST_F(HX910DeviceTest, ARefusedInputLeavesEveryValueAndTheProcessorAsTheyWere) {
  Read(0);
  THX910Bin& panel = Show(0);
  const int memory = state_.CurrentMemory[0];
  for (const bool autoProgram : {false, true}) {
    state_.AutoProgram = state_.BurnFlag = autoProgram;
    // The adaptive input waits for its feature.
    for (const char* name : {"rb_iAmbit", "rb_dir", "rb_AutoADM"}) {
      auto* button = panel.Control<QRadioButton>(name);
      ASSERT_TRUE(button->isEnabled() && !button->isChecked()) << name;
      QAbstractButton* checked = nullptr;
      for (const auto& [other, text] : kInputModes)
        if (panel.Control<QRadioButton>(other)->isChecked()) checked = panel.Control<QRadioButton>(other);
      ASSERT_TRUE(checked) << name;
      const testing::Memory before = testing::MemoryOf(state_, 0);
      const auto work = state_.WorkParams[0][memory];
      const auto nv = Nv(0);
      const auto ram = chips_[0]->RamImage();
      testing::UserClick(button);
      EXPECT_EQ(testing::WritesSince(state_, 0, before), testing::Writes{}) << name;
      EXPECT_EQ(state_.WorkParams[0][memory], work) << name;
      EXPECT_EQ(Nv(0), nv) << name;
      EXPECT_EQ(chips_[0]->RamImage(), ram) << name;
      EXPECT_TRUE(checked->isChecked() && !button->isChecked()) << name;
      EXPECT_EQ(host_.plains, std::vector<std::string>{kLowFreqRefusal}) << name << " " << autoProgram;
      EXPECT_EQ(state_.SideState[0], 2) << name;
      host_.plains.clear();
    }
  }
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

// The check boxes, radio groups, channel choice, all-bands slider and
// mirroring of both HX910 libraries, the input buttons as the reference rows
// give the device's features.
class HX910ToggleTest : public HX910DeviceTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    HX910DeviceTest::SetUp();
    features_ = [this](int side, int feature) {
      dm_.context.companyIdNo = 17;
      const auto& c = state_.SessionImage.DeviceCodes.at(side);
      return dm_.SideHasFeature({c[0], c[1], c[2]}, feature);
    };
    if (std::string(GetParam()) != "VeltaroLibrary2") return;
    // The library's milestone processor on both sides.
    for (int side = 0; side < 2; ++side) {
      sim::ProcessorDescription d;
      std::string error;
      ASSERT_TRUE(sim::LoadProcessorDescription(VARIANTS_FIXTURE_DIR "/VeltaroLibrary2_left.txt", &d, &error)) << error;
      auto chip = sim::MakeSimulatedChip(d, &error);
      ASSERT_TRUE(chip) << error;
      chips_[side] = static_cast<sim::KC101Chip*>(chip.get());
      wire_->Attach(side, std::move(chip));
    }
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO2_SERVER_PATH});
  }
  int Channels(int side) {
    return std::min<int>(calls::NumChannels(calls::ProductOf(state_.SideProducts[side]).As<IProduct2>().Get()), 8);
  }
  std::string ExtName(int side, int index) {
    const auto exts = calls::ExtParameters(calls::ProductOf(state_.SideProducts[side]).Get());
    com::BStr name;
    EXPECT_EQ(calls::Item(exts.Get(), static_cast<LONG>(index))->get_Name(name.Out()), S_OK);
    return com::ToUtf8(name.Get());
  }
  // The place of a controller value in the side's ext list.
  int ExtIndexNamed(int side, const std::u16string& name) {
    const auto exts = calls::ExtParameters(calls::ProductOf(state_.SideProducts[side]).Get());
    LONG n = 0;
    EXPECT_EQ(exts->get_Count(&n), S_OK);
    for (LONG i = 0; i < n; ++i)
      if (ExtName(side, static_cast<int>(i)) == com::ToUtf8(name)) return static_cast<int>(i);
    ADD_FAILURE() << "no ext parameter " << com::ToUtf8(name);
    return -1;
  }
  // The writes of the channel copy: every other channel's six dynamics take the chosen channel's values.
  testing::Writes CopyOfChannel(int side, int channel) {
    testing::Writes w;
    for (const auto& row : channels::kDynamics) {
      const int from = row[static_cast<std::size_t>(channel - 1)];
      if (state_.ParamIndexMap[side][from] < 0) continue;
      for (int i = 1; i <= Channels(side); ++i) {
        const int to = row[static_cast<std::size_t>(i - 1)];
        if (i != channel && state_.ParamIndexMap[side][to] >= 0 && Value(side, to) != Value(side, from))
          w.ints[to] = Value(side, from);
      }
    }
    return w;
  }
  // The controller value each ext check box means.
  static const std::map<std::string, std::u16string>& ExtBoxValues() {
    static const std::map<std::string, std::u16string> values = {{"cb_ExtVC", u"ExtVC"},
                                                                 {"cb_TrailogEnable", u"DataloggingEnable"},
                                                                 {"cb_MemToneEnable", u"MemIndicatorEn"},
                                                                 {"cb_StartupTone", u"StartUpIndicatorEn"},
                                                                 {"cb_VCMoveTone", u"DVCUpDnIndicatorEn"},
                                                                 {"cb_VCLimitTone", u"DVCMinMaxIndicatorEn"},
                                                                 {"cb_LowBattMode", u"LowBatMode"}};
    return values;
  }
  // What a click must write on the side of its panel.
  testing::Writes ToggleWrites(THX910Bin& panel, QAbstractButton* b) {
    static const std::map<std::string, int> boxes = {
        {"lc2ndord", 203}, {"hc2ndord", 231}, {"cb_fbc", 241}, {"cb_AGCoMode", 236}};
    const int side = panel.Side;
    const std::string name = b->objectName().toStdString();
    const LONG on = b->isChecked() ? 0 : 1;
    testing::Writes w;
    if (const auto at = boxes.find(name); at != boxes.end()) {
      // The feedback canceller stays off while a channel's squelch ratio is above 1.
      if (name == "cb_fbc" && on)
        for (int c = 0; c < Channels(side); ++c)
          if (Value(side, channels::kSquelchRatio[static_cast<std::size_t>(c)]) > 1) return w;
      if (state_.ParamIndexMap[side][at->second] >= 0) w.ints[at->second] = on;
    }
    // This chip's control pages hold none of the ext boxes' values: the
    // store refuses each by name and puts it back.
    if (ExtBoxValues().count(name)) return w;
    if (name == "rb_allch") w = CopyOfChannel(side, std::max<int>(panel.SelectedChannel, 1));
    for (const auto& [button, mode] : kInputModes)
      if (name == button) {
        // A mode the text list lacks writes its first entry.
        const auto param = panel.IntParam(THX910Bin::kInputMode);
        LONG index = 0;
        for (LONG i = calls::MaxOf(param.Get()); i >= 0; --i)
          if (TextListItem(param.Get(), static_cast<int>(i)) == mode) index = i;
        if (index != calls::ValueOf(param.Get())) w.ints[THX910Bin::kInputMode] = index;
      }
    return w;
  }
};

TEST_P(HX910ToggleTest, EveryToggleWritesWhatItNames) {
  Read(0);
  THX910Bin& panel = Show(0);
  state_.AutoProgram = false;
  // The input modes the product refuses write nothing and tell why once.
  const auto product = calls::ProductOf(state_.SideProducts[0]);
  const auto mode = panel.IntParam(THX910Bin::kInputMode);
  const LONG current = calls::ValueOf(mode.Get());
  std::set<std::string> refused;
  for (const auto& [button, text] : kInputModes)
    for (LONG i = 0; i <= calls::MaxOf(mode.Get()); ++i)
      if (TextListItem(mode.Get(), static_cast<int>(i)) == text) {
        calls::SetValue(mode.Get(), i);
        if (FAILED(calls::GraphAt(product.Get(), 0)->Prepare())) refused.insert(button);
        com::TakeErrorDescription();
      }
  calls::SetValue(mode.Get(), current);
  // VeltaroLibrary3's blank processor keeps a port spacing of 0 mm, where no
  // directional mode runs.
  const std::set<std::string> directional = {"rb_AutoADM", "rb_adm", "rb_dir", "rb_iAmbit"};
  EXPECT_EQ(refused, std::string(GetParam()) == "VeltaroLibrary3" ? directional : std::set<std::string>{});
  const testing::ToggleSteps steps = testing::ClickEveryToggle(panel, state_, 0, [&](QAbstractButton* b) {
    return refused.count(b->objectName().toStdString()) ? testing::Writes{} : ToggleWrites(panel, b);
  });
  for (const char* name : {"cb_AGCoMode", "lc2ndord", "hc2ndord", "cb_fbc", "rb_iAmbit1M", "rb_dir", "rb_AutoADM"})
    EXPECT_TRUE(std::count(steps.wrote.begin(), steps.wrote.end(), name) || refused.count(name)) << name;
  for (const char* name : {"cb_TrailogEnable", "cb_LowBattMode", "cb_MemToneEnable", "cb_StartupTone", "cb_ExtVC"}) {
    EXPECT_TRUE(std::count(steps.clicked.begin(), steps.clicked.end(), name)) << name;
    const std::string value = "\"" + com::ToUtf8(ExtBoxValues().at(name)) + "\"";
    EXPECT_EQ(std::count_if(host_.plains.begin(), host_.plains.end(),
                            [&](const std::string& p) { return p.find(value) != std::string::npos; }),
              1)
        << name;
  }
  const auto told = std::count(host_.plains.begin(), host_.plains.end(), kLowFreqRefusal);
  EXPECT_EQ(told, std::count_if(steps.clicked.begin(), steps.clicked.end(),
                                [&](const std::string& name) { return refused.count(name) > 0; }));
  // Without their features the telecoil, DAI and adaptive inputs are disabled.
  EXPECT_EQ(steps.disabled, (std::vector<std::string>{"rb_tc", "rb_DAI", "rb_md", "rb_adm"}));
  // What the clicks left burns and reads back as set, but the expansion
  // threshold of a channel whose expansion is off: the chip keeps no knee
  // then, and it reads back at its lowest.
  host_.plains.clear();
  state_.AutoProgram = true;
  const int memory = state_.CurrentMemory[0];
  const ParamRow work = device::testing::BurnCurrentMemory(*link_, state_, 0);
  EXPECT_TRUE(host_.plains.empty() && ui_.plains.empty() && ui_.messageIds.empty())
      << ::testing::PrintToString(host_.plains) << ::testing::PrintToString(ui_.plains);
  const ParamRow read = FreshRead(0, memory);
  std::set<std::size_t> kneeless;
  for (int c = 0; c < Channels(0); ++c) {
    const int ratio = state_.ParamIndexMap[0][channels::kSquelchRatio[static_cast<std::size_t>(c)]];
    const int knee = state_.ParamIndexMap[0][channels::kSquelchThreshold[static_cast<std::size_t>(c)]];
    if (ratio >= 0 && knee >= 0 && work[static_cast<std::size_t>(ratio)] == 0)
      kneeless.insert(static_cast<std::size_t>(knee));
  }
  const auto count = testing::IntValues(product.Get()).size();
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(read[i], kneeless.count(i) ? 0 : work[i]) << i;
}

// Each ext value the session keeps per memory is the controller value its
// number means: the slot follows that value both ways.
TEST_P(HX910ToggleTest, EveryKeptExtValueIsTheOneItNames) {
  Read(0);
  Show(0);
  const std::map<int, std::u16string> named = {{3, u"DOnly"},
                                               {4, u"MemIndicatorEn"},
                                               {5, u"ExtVC"},
                                               {10, u"DigVCRange"},
                                               {11, u"DigVCDefault"},
                                               {12, u"DigVCStepSize"},
                                               {13, u"DVCUpDnIndicatorEn"},
                                               {14, u"DVCMinMaxIndicatorEn"},
                                               {15, u"DataloggingEnable"},
                                               {19, u"LowBatMode"},
                                               {20, u"LowBatThresh"},
                                               {21, u"StartUpIndicatorEn"},
                                               {22, u"PowerOnDelay"}};
  const auto product = calls::ProductOf(state_.SideProducts[0]);
  const auto exts = calls::ExtParameters(product.Get());
  LONG ints = 0;
  ASSERT_EQ(calls::IntParameters(product.Get())->get_Count(&ints), S_OK);
  std::set<int> kept;
  for (int k = 0; k < kExtSlots; ++k) {
    const int d = state_.MemoryExtIndex(0, k);
    if (d < 0) continue;
    kept.insert(d);
    ASSERT_TRUE(named.count(d)) << d;
    const auto p = calls::Item(exts.Get(), static_cast<LONG>(ExtIndexNamed(0, named.at(d))));
    for (const LONG v : {calls::MinOf(p.Get()), calls::MaxOf(p.Get())}) {
      calls::SetValue(p.Get(), v);
      link_->TransferSessionParams(0, 0, false, true);
      EXPECT_EQ(state_.WorkParams[0][0][state_.ExtSlotPosition(ints, Channels(0), k)], v) << com::ToUtf8(named.at(d));
    }
  }
  // The panel's thirteen numbers within the list; its 31 lies past it.
  EXPECT_EQ(kept.size(), named.size());
}

// A controller value this processor cannot hold: the store is refused by
// name, the box, the product and the session go back to what the processor
// holds, and the next burn goes through.
TEST_P(HX910ToggleTest, AnExtValueTheProcessorCannotHoldIsPutBack) {
  Read(0);
  THX910Bin& panel = Show(0);
  const auto exts = calls::ExtParameters(calls::ProductOf(state_.SideProducts[0]).Get());
  const auto log = calls::Item(exts.Get(), static_cast<LONG>(ExtIndexNamed(0, u"DataloggingEnable")));
  const LONG before = calls::ValueOf(log.Get());
  const auto nv = Nv(0);
  auto* box = panel.findChild<QCheckBox*>("cb_TrailogEnable");
  ASSERT_TRUE(box && box->isEnabled());
  host_.plains.clear();
  box->click();
  ASSERT_EQ(host_.plains.size(), 1u) << ::testing::PrintToString(host_.plains);
  EXPECT_NE(host_.plains[0].find("\"DataloggingEnable\""), std::string::npos) << host_.plains[0];
  EXPECT_EQ(box->isChecked(), before == 1);
  EXPECT_EQ(calls::ValueOf(log.Get()), before);
  EXPECT_EQ(Nv(0), nv);
  host_.plains.clear();
  device::testing::BurnCurrentMemory(*link_, state_, 0);
  EXPECT_TRUE(host_.plains.empty()) << ::testing::PrintToString(host_.plains);
  EXPECT_TRUE(ui_.plains.empty() && ui_.messageIds.empty()) << ::testing::PrintToString(ui_.plains);
}

// With channel K chosen each dynamics slider writes channel K's own
// parameter; "all" copies the chosen channel to every channel, and then a
// slider writes every channel's own parameter.
TEST_P(HX910ToggleTest, TheChannelChoiceWritesTheChosenChannelOrEvery) {
  Read(0);
  THX910Bin& panel = Show(0);
  state_.AutoProgram = false;
  const int n = Channels(0);
  auto dynamics = [&](QAbstractSlider* slider, int tag) {
    const auto at = panel.ScrollBars.find(tag);
    return channels::DynamicsRow(tag) >= 0 && at != panel.ScrollBars.end() && at->second == slider;
  };
  testing::StepDynamicsOfEveryChannel(panel, state_, 0, n, dynamics, [&](int c) { return CopyOfChannel(0, c); });
}

// The all-bands slider moves every checked band by its step and no other.
TEST_P(HX910ToggleTest, TheAllBandsSliderMovesTheCheckedBands) {
  Read(0);
  THX910Bin& panel = Show(0);
  state_.AutoProgram = false;
  std::vector<testing::Band> bands;
  for (int b = 1; b <= 16; ++b)
    bands.push_back({panel.EqCheckBoxes[static_cast<std::size_t>(b)], panel.EqSliders[static_cast<std::size_t>(b)]});
  auto* all = panel.Control<QAbstractSlider>("sld_EQALL");
  auto flipped = [&](int id) { return panel.IsFlipped(id); };
  ASSERT_TRUE(panel.Control<QCheckBox>("cb_all")->isChecked()) << "every band chosen on the first show";
  testing::StepAllBandsEachWay(state_, 0, all, bands, flipped);
}

// Linked sides: what the mirroring repeats reaches the other side as said
// (the gain by its step, the feedback canceller and the external volume
// control by their value, the all-bands slider by its position, "all
// channels" as the other side's own copy); the other controls stay on their side.
TEST_P(HX910ToggleTest, LinkedSidesRepeatWhatTheMirroringNames) {
  Read(-1);
  THX910Bin& left = Show(0);
  THX910Bin& right = Show(1);
  state_.SidesLinked = true;
  state_.AutoProgram = false;
  auto step = [](QAbstractSlider* s) { s->setValue(s->value() == s->minimum() ? s->value() + 1 : s->value() - 1); };
  // The other side's writes of a change on the left.
  auto mirrored = [&](const char* name, const std::function<void()>& act,
                      const std::function<testing::Writes()>& want) {
    const testing::Memory mine = testing::MemoryOf(state_, 0), other = testing::MemoryOf(state_, 1);
    const testing::Writes expected = want();
    act();
    EXPECT_FALSE(testing::WritesSince(state_, 0, mine) == testing::Writes{}) << name;
    EXPECT_EQ(testing::WritesSince(state_, 1, other), expected) << name;
  };
  // The gain: the other side by the same step, within its range.
  auto* gain = left.Control<QAbstractSlider>("sld_wbg");
  mirrored(
      "sld_wbg", [&] { step(gain); },
      [&] {
        const auto p = right.IntParam(49);
        const int to = gain->value() == gain->minimum() ? gain->value() + 1 : gain->value() - 1;
        const LONG mine = gain->maximum() + gain->minimum() - to;  // the gain runs upward on the bar
        const LONG now = calls::ValueOf(p.Get());
        testing::Writes w;
        const LONG moved = std::clamp<LONG>(now + mine - Value(0, 49), calls::MinOf(p.Get()), calls::MaxOf(p.Get()));
        if (moved != now) w.ints[49] = moved;
        return w;
      });
  // The first page's boxes: the other side takes the same value.
  {
    // The external volume control: this chip cannot hold it, so the refused
    // store puts it back on both sides.
    const testing::Memory mine = testing::MemoryOf(state_, 0), other = testing::MemoryOf(state_, 1);
    testing::UserClick(left.Control<QAbstractButton>("cb_ExtVC"));
    EXPECT_EQ(testing::WritesSince(state_, 0, mine), testing::Writes{});
    EXPECT_EQ(testing::WritesSince(state_, 1, other), testing::Writes{});
  }
  for (const char* name : {"cb_fbc"}) {
    auto* box = left.Control<QAbstractButton>(name);
    mirrored(
        name, [&] { testing::UserClick(box); },
        [&] {
          testing::Writes mine = ToggleWrites(left, box), w;
          for (const auto& [id, v] : mine.ints)
            if (Value(1, id) != v) w.ints[id] = v;
          const testing::Memory other = testing::MemoryOf(state_, 1);
          for (const auto& [e, v] : mine.exts)
            if (other.exts[static_cast<std::size_t>(e)] != v) w.exts[e] = v;
          return w;
        });
  }
  // Off the first page nothing is repeated.
  mirrored(
      "lc2ndord", [&] { testing::UserClick(left.Control<QAbstractButton>("lc2ndord")); },
      [] { return testing::Writes{}; });
  mirrored(
      "sld_EQ1k", [&] { step(left.EqSliders[3]); }, [] { return testing::Writes{}; });
  // The all-bands slider: the other's takes the same position and moves its own checked bands.
  ASSERT_TRUE(right.Control<QCheckBox>("cb_all")->isChecked());
  auto* all = left.Control<QAbstractSlider>("sld_EQALL");
  ASSERT_TRUE(all->isEnabled());
  const int to = all->value() == all->maximum() ? all->value() - 1 : all->value() + 1;
  mirrored(
      "sld_EQALL", [&] { all->setValue(to); },
      [&] {
        testing::Writes w;
        for (int b = 1; b <= 16; ++b) {
          QAbstractSlider* band = right.EqSliders[static_cast<std::size_t>(b)];
          const int moved = std::clamp(band->value() + to - right.AllPositions[3], band->minimum(), band->maximum());
          if (moved != band->value()) w.ints[89 + b] = moved;
        }
        return w;
      });
  // "All channels": the other side copies its own chosen channel.
  const testing::Memory other = testing::MemoryOf(state_, 1);
  const testing::Writes copy = CopyOfChannel(1, std::max<int>(right.SelectedChannel, 1));
  testing::UserClick(left.ChannelButtons[0]);
  EXPECT_TRUE(right.ChannelButtons[0]->isChecked());
  EXPECT_EQ(testing::WritesSince(state_, 1, other), copy);
  EXPECT_FALSE(state_.MirrorInProgress);
}

INSTANTIATE_TEST_SUITE_P(HX910Libraries, HX910ToggleTest, ::testing::Values("VeltaroLibrary3", "VeltaroLibrary2"));

}  // namespace
}  // namespace fitting::panels
