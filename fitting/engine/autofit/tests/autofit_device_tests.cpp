// Brand 17's audiogram fit and the live polar plot on the real product
// library: a side read from a simulated processor and a side simulated from
// its device codes, with the test holding the simulated wire.
#include <memory>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include <QImage>
#include <QPainter>

#include "autofit.h"
#include "chart_sink.h"
#include "device_fixture.h"
#include "product_calls.h"
#include "testing/offscreen_app.h"
#include "toolkit_call.h"

namespace fitting::autofit {
namespace {

// Counts the burns that reach the programmer; everything else is the real one's.
class RecordingProgrammer final : public com::Object<RecordingProgrammer, IProgrammer> {
 public:
  explicit RecordingProgrammer(com::ComPtr<IProgrammer> inner) : inner_(std::move(inner)) {}
  std::vector<std::pair<int, bool>> burns;  // memory, verify

  HRESULT SetCoreConnection(ICore* core) override { return inner_->SetCoreConnection(core); }
  HRESULT get_Name(BSTR* r) override { return inner_->get_Name(r); }
  HRESULT get_Version(BSTR* r) override { return inner_->get_Version(r); }
  HRESULT get_Title(BSTR* r) override { return inner_->get_Title(r); }
  HRESULT Open(LONG hWnd) override { return inner_->Open(hWnd); }
  HRESULT Close() override { return inner_->Close(); }
  HRESULT WhichChip(EarConstants ear, BSTR force, IControllerInfo** r) override {
    return inner_->WhichChip(ear, force, r);
  }
  HRESULT GetEmpty(EarConstants ear, SHORT m, BSTR name, IMemory** r) override {
    return inner_->GetEmpty(ear, m, name, r);
  }
  HRESULT Init(EarConstants ear, IMemory** control, LONG* r) override { return inner_->Init(ear, control, r); }
  HRESULT Timing(EarConstants ear, LONG* r) override { return inner_->Timing(ear, r); }
  HRESULT Read(EarConstants ear, SHORT m, IMemory** r) override { return inner_->Read(ear, m, r); }
  HRESULT Write(EarConstants ear, SHORT m, IMemory* v) override { return inner_->Write(ear, m, v); }
  HRESULT Burn(EarConstants ear, SHORT m, IMemory* v, VARIANT_BOOL verify) override {
    burns.emplace_back(m, verify != VARIANT_FALSE);
    return inner_->Burn(ear, m, v, verify);
  }
  HRESULT get_Controllers(IControllers** r) override { return inner_->get_Controllers(r); }
  void* QueryExtraInterface(REFIID iid) {
    void* p = nullptr;
    if (FAILED(inner_->QueryInterface(iid, &p))) return nullptr;
    static_cast<IUnknown*>(p)->Release();  // this object keeps the inner one alive
    return p;
  }

 private:
  com::ComPtr<IProgrammer> inner_;
};

class StatusWindow : public ui::IDeviceStatusPrompt {
 public:
  ui::DeviceStatusResult result;
  ui::DeviceStatusResult Run(const std::array<int32_t, 2>&) override { return result; }
};

sim::ProcessorDescription Kc101(int product, std::uint32_t serial) {
  sim::ProcessorDescription d;
  d.serial = serial;
  d.library = 9;
  d.product = product;
  return d;
}

class AutofitDeviceTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    wire_->Attach(0, std::make_unique<sim::KC101Chip>(Kc101(0, 258)));
    wire_->Attach(1, std::make_unique<sim::KC101Chip>(Kc101(1, 259)));
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
    // Side 0 from its device, side 1 simulated as the device of codes 8/6/53.
    window_.result.choice = {1, 2};
    window_.result.detectedCodes[1] = {8, 6, 53};
    device::DeviceHost host = Host();
    host.deviceStatus = &window_;
    state_.FeatureSwitch = [](int n) { return n == 82; };
    link_ = std::make_unique<device::DeviceLink>(state_, host);
    link_->ReadDevices(-1);
    ASSERT_EQ(state_.SideState, (std::array<int32_t, 2>{2, 0}));
    ASSERT_TRUE(state_.SideProducts[1]);
    programmer_ = com::Make<RecordingProgrammer>(state_.ActiveProgrammer);
    state_.ActiveProgrammer = programmer_.Get();

    state_.FeatureSwitch = [](int) { return false; };
    state_.CompanyIdNo = 17;
    for (int side = 0; side < 2; ++side) {
      state_.SessionImage.Audiogram[side][0].fill(kNoAudiogramValue);
      state_.SessionImage.Audiogram[side][1].fill(23);
      state_.QuickFitPrograms[side][state_.CurrentMemory[side]] = 2;
    }
    AutofitHost fitHost;
    fitHost.link = link_.get();
    fitHost.pushUndoStep = [this](int side) { undoSteps_.push_back(side); };
    fit_ = std::make_unique<Autofit>(state_, fitHost);
    fit_->AutofitActive = true;
  }
  void TearDown() override {
    fit_.reset();
    link_.reset();
    programmer_.Reset();
    DeviceTest::TearDown();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }
  long Value(int side, int paramId) {
    auto product = calls::ProductOf(state_.SideProducts[side]);
    auto ints = calls::IntParameters(product.Get());
    return calls::ValueOf(calls::Item(ints.Get(), static_cast<LONG>(state_.ParamIndexMap[side][paramId])).Get());
  }
  long Ext(int side, const char16_t* name) {
    auto product = calls::ProductOf(state_.SideProducts[side]);
    return calls::ValueOf(calls::Item(calls::ExtParameters(product.Get()).Get(), name).Get());
  }

  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  StatusWindow window_;
  std::unique_ptr<device::DeviceLink> link_;
  com::ComPtr<RecordingProgrammer> programmer_;
  std::unique_ptr<Autofit> fit_;
  std::vector<int> undoSteps_;
};

TEST_F(AutofitDeviceTest, AudiogramFitRunsOnAReadAndASimulatedSide) {
  auto expectFitted = [&](int side) {
    for (int id = 90; id <= 105; ++id) EXPECT_EQ(Value(side, id), 3) << id;  // 23 dB HL
    auto gain = calls::Item(calls::IntParameters(calls::ProductOf(state_.SideProducts[side]).Get()).Get(),
                            static_cast<LONG>(state_.ParamIndexMap[side][49]));
    EXPECT_EQ(calls::ValueOf(gain.Get()), calls::MaxOf(gain.Get()) - 3);
    EXPECT_EQ(Value(side, 48), link_->IndexOfParamText("2 mic omni", side, 48));
    for (const char16_t* ext : {u"ExtVC", u"LowBatMode", u"StartUpIndicatorEn"}) EXPECT_EQ(Ext(side, ext), 1);
  };
  // The connected side: its control pages hold none of the three switches,
  // so their burn is refused by name instead of succeeding and losing them;
  // the memory is fitted all the same and the refusal reported after it.
  try {
    fit_->AutofitHX910(0);
    ADD_FAILURE() << "the switches were burned";
  } catch (const ToolkitError& e) {
    EXPECT_NE(e.text().find("\"ExtVC\", \"LowBatMode\", \"StartUpIndicatorEn\""), std::string::npos) << e.text();
  }
  expectFitted(0);
  EXPECT_TRUE(programmer_->burns.empty());
  // The simulated side keeps them in the session.
  fit_->AutofitHX910(1);
  expectFitted(1);
  EXPECT_EQ(undoSteps_, (std::vector<int>{0, 1}));
  EXPECT_TRUE(programmer_->burns.empty());
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

// The switches' refusal comes before the box is asked; the memory is fitted
// all the same and the common settings stay pending for the next burn.
TEST_F(AutofitDeviceTest, UnpluggedBoxRaisesTheBurnsErrorAndKeepsTheSettingsPending) {
  state_.CommonSettingsPending[0] = true;
  wire_->Unplug();
  try {
    fit_->AutofitHX910(0);
    ADD_FAILURE() << "the fit ended without the burn's error";
  } catch (const ToolkitError& e) {
    EXPECT_NE(e.text().find("\"ExtVC\""), std::string::npos) << e.text();
  }
  EXPECT_TRUE(state_.CommonSettingsPending[0]);
  EXPECT_EQ(undoSteps_, std::vector<int>{0});
}

TEST_F(AutofitDeviceTest, LivePolarPlotWithTheBoxUnpluggedDrawsNothing) {
  graphs::ChartResponseSink sink;
  graphs::ResponseGraphs graphs(state_, sink);
  QImage image(120, 120, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  wire_->Unplug();
  try {
    graphs.ShowLivePolarPlot(0, painter, image.size());
    ADD_FAILURE() << "no error";
  } catch (const ToolkitError& e) {
    EXPECT_FALSE(e.text().empty());
  }
  painter.end();
  EXPECT_EQ(image.pixelColor(60, 60), QColor(Qt::magenta));

  // The simulated side draws its stored pattern.
  QPainter again(&image);
  graphs.DrawPolarPlot(1, again, image.size());
  again.end();
  EXPECT_NE(image.pixelColor(60, 60), QColor(Qt::magenta));
}

}  // namespace
}  // namespace fitting::autofit
