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
#include <QAbstractSlider>
#include <QApplication>
#include <QStackedWidget>

#include "../tests/screens_test_support.h"
#include "bench_servers.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "hx910_panel.h"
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

  bool Start() {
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
    if (!device::bench::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH})) return false;
    main = folder.Create();
    main->FeatureSwitches[82] = false;  // no device status window after the read
    main->Worker().sleep = [](int) {};
    main->resize(1024, 738);
    main->show();
    if (!main->StartDeviceJob([this] { main->Link->ReadDevices(-1); })) return false;
    main->WaitForDevice();
    FittingState& s = main->State;
    if (s.SideState[0] != 2 || !s.SideProducts[0]) return false;
    screen = new TFittingFrm(*main, main->pnl_screens);
    main->pnl_screens->addWidget(screen);
    main->pnl_screens->setCurrentWidget(screen);
    screen->PlainMessage = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    // A step alone reaches no device; the release would burn.
    screen->Device.writeSideToDevice = [](int, bool) {};
    screen->Device.programMemory = [](int, int, int, bool) {};
    screen->Device.selectMemory = [](int, int) {};
    screen->ImageValid = [](int, int) { return true; };
    screen->CreateSidePanels(255);
    screen->ShowPanelPage(0);
    QApplication::processEvents();
    auto* panel = dynamic_cast<panels::THX910Bin*>(s.HX910Panels[0]);
    slider = panel ? panel->SliderOf(kWidebandGain) : nullptr;
    return slider && screen->TopBins[0];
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
  Bench b;
  if (!b.Start()) return st.SkipWithError("no read HX910 side on the simulated box");
  for (auto _ : st) b.Step();
}
BENCHMARK(BM_SliderStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
