// One step of the gain slider on the HX910 panel of a VeltaroLibrary3 product
// to the response chart repainted offscreen at the fitting screen's size
// (goal under 16 ms).
// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include <benchmark/benchmark.h>

#include "bench_link.h"
#include "bench_servers.h"
#include "com/activation.h"
#include "gain_step_bench.h"
#include "hx910_panel.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"

namespace {

using namespace fitting;

void BM_GainStepToRepaintedChart(benchmark::State& st) {
  st.SetLabel("goal: time < 16 ms");
  charts::testing::OffscreenApp();
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv drivers("QEL_SIMULATED_DRIVERS", nullptr);
  auto wire = std::make_shared<sim::SimulatedWire>();
  drivers::SimulatedHiPro::Instance().Reset();
  drivers::SimulatedHiPro::Instance().SetWire(wire);
  sim::ProcessorDescription d;
  d.library = 9;
  wire->Attach(0, std::make_unique<sim::KC101Chip>(d));
  if (!device::bench::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH})) {
    st.SkipWithError("the servers could not be registered");
    return;
  }
  {
    device::bench::BenchLink bench;
    FittingState& state = bench.state;
    bench.link.ReadDevices(0);
    if (state.SideState[0] != 2) {
      st.SkipWithError("The simulated processor was not read.");
      return;
    }
    bench.link.SelectMemory(0, state.CurrentMemory[0]);

    panels::testing::StepsToRepaintedChart(st, state, "sld_wbg", [&](auto& host, const auto& engine) {
      panels::THX910Bin* panel = nullptr;
      return panels::CreateHX910Panel(state, 0, panel, host, engine, {});
    });
  }
  CoFreeUnusedLibraries();
  drivers::SimulatedHiPro::Instance().SetWire(nullptr);
}
BENCHMARK(BM_GainStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
