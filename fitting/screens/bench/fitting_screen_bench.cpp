// One slider step on the fitting screen, from the HX910 panel's slider to the
// repainted response chart of its side (goal under 16 ms), in an offscreen
// 1024 x 738 main window, after a real read: the product library's KC101 on
// the simulated box, read through the catalog and the device worker.
#include <benchmark/benchmark.h>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include <algorithm>

#include <QAbstractSlider>
#include <QApplication>
#include <QStackedWidget>

#include "../tests/screens_test_support.h"
#include "bench_servers.h"
#include "com/activation.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "testing/offscreen_app.h"
#include "ui/message_box.h"

namespace fitting::screens::testing {
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace fitting::screens::testing

namespace {

using namespace fitting;
using namespace fitting::screens;

constexpr int kWidebandGain = 49;
// Any box that would open is answered at once.
struct Answer : ui::MessagePrompter {
  int Run(ui::TMessageForm_&) override { return ui::mrOk; }
};

struct Bench {
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv drivers{"QEL_SIMULATED_DRIVERS", nullptr};
  std::shared_ptr<sim::SimulatedWire> wire = std::make_shared<sim::SimulatedWire>();
  testing::ProgramFolder folder;
  Answer answer;
  std::unique_ptr<TMainFrm> main;
  TFittingFrm* screen = nullptr;
  QAbstractSlider* slider = nullptr;
  bool up = true;

  // Empty when the screen is up on a read side; else what failed.
  std::string Start() {
    testing::EnsureApp();
    ui::SetMessagePrompter(&answer);
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire);
    for (int side = 0; side < 2; ++side) {
      sim::ProcessorDescription d;
      d.serial = 258 + side;
      d.library = 9;
      d.product = 0;
      wire->Attach(side, std::make_unique<sim::KC101Chip>(d));
    }
    if (!device::bench::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH}))
      return "the servers could not be registered";
    main = folder.Create();
    main->FeatureSwitches[82] = false;  // no device status window after the read
    main->Worker().sleep = [](int) {};
    main->resize(1024, 738);
    main->show();
    if (!main->StartDeviceJob([this] { main->Link->ReadDevices(-1); })) return "the read did not start";
    main->WaitForDevice();
    FittingState& s = main->State;
    if (s.SideState[0] != 2 || !s.SideProducts[0]) return "the left side was not read";
    screen = new TFittingFrm(*main, main->pnl_screens);
    main->pnl_screens->addWidget(screen);
    main->pnl_screens->setCurrentWidget(screen);
    screen->PlainMessage = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    // A step alone reaches no device; the release would burn.
    screen->Device.writeSideToDevice = [](int, bool) {};
    screen->Device.programMemory = [](int, int, int, bool) {};
    screen->Device.selectMemory = [](int, int) {};
    screen->ImageValid = [](int, int) { return true; };
    screen->FormShow();
    QApplication::processEvents();
    // The first channel's gain: a step of it moves the response curve.
    slider = screen->ChipWidgets[0] ? screen->ChipWidgets[0]->findChild<QAbstractSlider*>("sld_LLG1") : nullptr;
    if (!slider || !screen->TopBins[0]) return "no HX910 panel on the read side";
    if (!screen->TopBins[0]->RespChart->isVisible()) return "the response chart is not shown";
    // A step that reaches the chart: its response curve moves.
    const auto before = screen->TargetCurve(0, 1);
    Step();
    const auto after = screen->TargetCurve(0, 1);
    if (before.empty() || std::equal(before.begin(), before.end(), after.begin(), after.end(),
                                     [](const auto& a, const auto& b) { return a.x == b.x && a.y == b.y; }))
      return "the step did not reach the response chart";
    return {};
  }
  void Step() {
    if (slider->value() >= slider->maximum()) up = false;
    if (slider->value() <= slider->minimum()) up = true;
    slider->triggerAction(up ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    screen->TopBins[0]->RespChart->repaint();
  }
  ~Bench() {
    delete screen;
    main.reset();
    ui::SetMessagePrompter(nullptr);
    CoFreeUnusedLibraries();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }
};

void BM_SliderStepToRepaintedChart(benchmark::State& st) {
  st.SetLabel("goal: time < 16 ms");
  Bench b;
  if (const std::string error = b.Start(); !error.empty()) return st.SkipWithError(error.c_str());
  for (auto _ : st) b.Step();
}
BENCHMARK(BM_SliderStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
