// One step of the gain scroll bar on the HX420 panel to the response chart
// repainted offscreen at the fitting screen's size (goal under 16 ms), on
// orvia_1: its milestone processor read through the catalog on the simulated
// KC152, the curves computed by the product's own graph.
#include <benchmark/benchmark.h>

#include <QScrollBar>

#include "bench_link.h"
#include "bench_servers.h"
#include "com/activation.h"
#include "gain_step_bench.h"
#include "hx420_panel.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"

namespace {

using namespace fitting;

void BM_GainStepToRepaintedChart(benchmark::State& st) {
  st.SetLabel("goal: time < 16 ms");
  charts::testing::OffscreenApp();
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv drivers{"QEL_SIMULATED_DRIVERS", nullptr};
  com::testing::ScopedEnv processor{"QEL_SIMULATED_LEFT", ORVIA1_PROCESSOR};
  if (!device::bench::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, ORVIA1_SERVER_PATH})) {
    st.SkipWithError("the servers could not be registered");
    return;
  }
  {
    device::bench::BenchLink bench;
    FittingState& state = bench.state;
    bench.link.ReadDevices(0);
    if (state.SideState[0] != 2 || state.ProductFormCode[0] != 1) {
      st.SkipWithError("the processor was not read as an HX420-family side");
      return;
    }
    state.AutoProgram = false;  // the step, not the burn of its release
    panels::testing::StepsToRepaintedChart(st, state, "wbg", [&](auto& host, const auto& engine) {
      panels::THX420Bin* panel = nullptr;
      return panels::CreateHX420Panel(state, 0, panel, host, engine, {});
    });
  }
  CoFreeUnusedLibraries();
}
BENCHMARK(BM_GainStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
