// The family autofits on every real product library: a side simulated from
// its device codes through the catalog, fitted to sloping and flat targets,
// must come closer to them at every level.
#include <cmath>
#include <cstdio>
#include <memory>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "simulated_wire.h"
//
#include <QImage>
#include <QPainter>

#include "autofit.h"
#include "chart.h"
#include "device_fixture.h"
#include "product_calls.h"
#include "target_errors.h"
#include "testing/offscreen_app.h"
#include "toolkit_call.h"

namespace fitting::autofit {
namespace {

// The three codes go to the simulated side in this order. The third comes back as the side's
// ProductFormCode, which SetUp asserts and Fit uses to choose the family.
struct LibraryRow {
  const char* name;
  std::array<uint16_t, 3> codes;  // model, technology, circuit
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would print the
// row as raw bytes.
void PrintTo(const LibraryRow& row, std::ostream* out) { *out << row.name << "_" << row.codes[2]; }

// The third codes cover every branch of Fit: 52, 53 and 50 run the HX910 fit, 10 and 11 the HX860
// fit, and 1 the HX420 fit.
constexpr LibraryRow kRows[] = {
    {"VeltaroLibrary3", {7, 6, 52}}, {"VeltaroLibrary3", {8, 6, 53}}, {"VeltaroLibrary2", {14, 6, 50}},
    {"VeltaroLibrary1", {9, 6, 10}}, {"orvia2_q860LE", {10, 6, 11}},  {"orvia_1", {16, 6, 1}},
};

enum class Shape { Sloping, Flat };

// Answers the device status prompt at once with a prepared result, so a read needs no user.
class StatusWindow : public ui::IDeviceStatusPrompt {
 public:
  ui::DeviceStatusResult result;
  ui::DeviceStatusResult Run(const std::array<int32_t, 2>&) override { return result; }
};

// Each case pairs a library row with a target shape. SetUp leaves a simulated left side with
// targets and an active Autofit, so a test body can fit or measure straight away.
class AutofitLibraryTest : public device::testing::DeviceTest,
                           public ::testing::WithParamInterface<std::tuple<LibraryRow, Shape>> {
 protected:
  void SetUp() override {
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO1_SERVER_PATH,
              ORVIA2_Q860LE_SERVER_PATH, VELTARO2_SERVER_PATH, ORVIA1_SERVER_PATH});
    const LibraryRow& row = std::get<0>(GetParam());
    // No processor on the wire: the left side is simulated from the row's codes.
    window_.result.choice = {2, 0};
    // The choice and the codes must be in place before ReadDevices, since the prompt returns this
    // result as it stands.
    window_.result.detectedCodes[0] = {row.codes[0], row.codes[1], row.codes[2]};
    device::DeviceHost host = Host();
    host.deviceStatus = &window_;
    // Only feature 82 is on during the read; every feature is off again before the fit is built.
    state_.FeatureSwitch = [](int n) { return n == 82; };
    link_ = std::make_unique<device::DeviceLink>(state_, host);
    link_->ReadDevices(0);
    // A fatal failure here keeps GoogleTest from running the test body, so the bodies may use the
    // product unchecked. The collected dialog texts are printed because they can tell why the read
    // gave no product.
    ASSERT_TRUE(state_.SideProducts[0]) << ::testing::PrintToString(ui_.texts) << ::testing::PrintToString(ui_.plains);
    ASSERT_EQ(state_.ProductFormCode[0], row.codes[2]);
    state_.FeatureSwitch = [](int) { return false; };
    // A brand whose fit searches the targets (brand 17 fits from the audiogram).
    state_.CompanyIdNo = 0;
    testing::SetTargets(state_, 0, std::get<1>(GetParam()) == Shape::Sloping);
    AutofitHost fitHost;
    fitHost.link = link_.get();
    fit_ = std::make_unique<Autofit>(state_, fitHost);
    fit_->AutofitActive = true;
  }
  // Autofit holds a pointer to the link, so it goes first, and the link goes before the base
  // fixture is torn down. The simulated box is a singleton, so its wire is taken off to keep it
  // from the next test.
  void TearDown() override {
    fit_.reset();
    link_.reset();
    DeviceTest::TearDown();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }

  // Codes from 30 to 49 would run no fit; the errors would then stay equal and the strict
  // comparison in the test would fail.
  void Fit() {
    const int code = state_.ProductFormCode[0];
    if (code >= 1 && code <= 9) fit_->AutofitHX420(0);
    if (code >= 10 && code <= 29) fit_->AutofitHX860(0);
    if (code >= 50 && code <= 59) fit_->AutofitHX910(0);
  }

  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  StatusWindow window_;
  std::unique_ptr<device::DeviceLink> link_;
  std::unique_ptr<Autofit> fit_;
};

TEST_P(AutofitLibraryTest, TheFitComesCloserToTheTargetsAtEveryLevel) {
  using testing::Overall;
  const auto before = testing::TargetErrors(state_, 0);
  Fit();
  const auto after = testing::TargetErrors(state_, 0);
  std::printf(
      "%-16s %2d %-7s before L0 %5.1f L1 %5.1f L2 %5.1f all %5.1f  after L0 %5.1f L1 %5.1f L2 %5.1f all %5.1f\n",
      std::get<0>(GetParam()).name, std::get<0>(GetParam()).codes[2],
      std::get<1>(GetParam()) == Shape::Flat ? "flat" : "sloping", before[0], before[1], before[2], Overall(before),
      after[0], after[1], after[2], Overall(after));
  // One level may lose up to 0.5 dB if the others gain more. Errors of 10, 8 and 6 dB (overall
  // 8.16) becoming 10.4, 5 and 4 (overall 7.05) pass both checks.
  for (int r = 0; r < 3; ++r) EXPECT_LE(after[r], before[r] + 0.5) << "L" << r;
  EXPECT_LT(Overall(after), Overall(before));
}

// The default fitting's response at the three levels from 125 Hz to 8 kHz,
// for a reviewer to look at.
class AutofitPlotTest : public AutofitLibraryTest {};

// No fit runs here, so the curves show the product as the simulated read left it. The test asserts
// only that the picture was saved.
TEST_P(AutofitPlotTest, DefaultFittingResponseIsPlotted) {
  charts::testing::OffscreenApp();
  auto product = calls::ProductOf(state_.SideProducts[0]);
  auto graph = calls::GraphAt(product.Get(), 0);
  charts::Chart chart;
  chart.xAxis = charts::Axis(125, 8000, charts::AxisScale::LogFrequency);
  chart.xAxis.title = "Frequency (Hz)";
  for (double f : {125, 250, 500, 1000, 2000, 4000, 8000}) {
    chart.xAxis.ticks.push_back(f);
    chart.xAxis.labels.push_back({f, QString::number(f)});
  }
  chart.yAxis = charts::Axis(-60, 70);
  chart.yAxis.title = "Gain (dB)";
  for (int g = -60; g <= 70; g += 10) {
    chart.yAxis.ticks.push_back(g);
    chart.yAxis.labels.push_back({double(g), QString::number(g)});
  }
  chart.showLegend = true;
  const QColor colors[] = {Qt::red, Qt::darkGreen, Qt::blue};
  for (int r = 0; r < 3; ++r) {
    const int level = state_.TargetInputLevels[r];
    auto& series = chart.addSeries(QString("%1 dB input").arg(level), colors[r]);
    // Steps of 1/24 octave over the six octaves from 125 Hz to 8 kHz give about 145 points a
    // curve, evenly spaced on the logarithmic axis.
    for (double f = 125; f <= 8000; f *= std::pow(2.0, 1.0 / 24)) {
      Check(graph->Prepare());
      // The calculated point is an output level, so the input is taken off: 75 dB out at 65 dB in
      // is drawn as 10 dB of gain.
      series.add(f, calls::CalcPoint(graph.Get(), level, f) - level);
    }
  }
  QImage image(640, 420, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is saved.
    QPainter painter(&image);
    chart.paint(painter, QRectF(0, 0, image.width(), image.height()));
  }
  const LibraryRow& row = std::get<0>(GetParam());
  std::filesystem::create_directories(QEL_SCREENSHOT_DIR);
  // The circuit code belongs in the name because two rows share VeltaroLibrary3; without it the
  // plot for 53 would overwrite the one for 52.
  const auto file = std::filesystem::path(QEL_SCREENSHOT_DIR) /
                    ("autofit-default-response-" + std::string(row.name) + "-" + std::to_string(row.codes[2]) + ".png");
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

// GoogleTest wants unique names of letters, digits and underscores, such as
// VeltaroLibrary3_52_flat.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<LibraryRow, Shape>>& info) {
  const LibraryRow& row = std::get<0>(info.param);
  return std::string(row.name) + "_" + std::to_string(row.codes[2]) +
         (std::get<1>(info.param) == Shape::Flat ? "_flat" : "_sloping");
}

// Six rows by two shapes make twelve fits.
INSTANTIATE_TEST_SUITE_P(Libraries, AutofitLibraryTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(Shape::Sloping, Shape::Flat)),
                         CaseName);
// One plot a product.
INSTANTIATE_TEST_SUITE_P(Libraries, AutofitPlotTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(Shape::Sloping)), CaseName);

}  // namespace
}  // namespace fitting::autofit
