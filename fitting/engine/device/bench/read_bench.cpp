// Both sides read end to end as the program reads them: the core, the HI-PRO
// component and the product library loaded through a registry of their own,
// simulated KC101 processors on the simulated box, the brand's reference
// rows. Software time beside the modelled wire time (goal: software at most
// 2 % of the wire).
#include <benchmark/benchmark.h>

#include <chrono>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include "bench_link.h"
#include "bench_servers.h"
#include "com/activation.h"
#include "com/registry.h"
#include "temp_registry.h"

namespace {

void ReadBothSides(benchmark::State& state) {
  state.SetLabel("goal: software_pct_of_wire < 2");
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv drivers{"QEL_SIMULATED_DRIVERS", nullptr};
  auto wire = std::make_shared<sim::SimulatedWire>();
  drivers::SimulatedHiPro::Instance().Reset();
  drivers::SimulatedHiPro::Instance().SetWire(wire);
  for (int side = 0; side < 2; ++side) {
    sim::ProcessorDescription d;
    d.serial = 258 + side;
    d.library = 9;
    d.product = side;
    wire->Attach(side, std::make_unique<sim::KC101Chip>(d));
  }
  if (!fitting::device::bench::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH})) {
    state.SkipWithError("the servers could not be registered");
    return;
  }
  {
    fitting::device::bench::BenchLink bench;
    fitting::FittingState& s = bench.state;
    double software = 0, wireSeconds = 0;
    for (auto _ : state) {
      const double wireBefore = wire->WireSeconds();
      const auto start = std::chrono::steady_clock::now();
      bench.link.ReadDevices(-1);
      software += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      wireSeconds += wire->WireSeconds() - wireBefore;
      if (s.SideState[0] != 2 || s.SideState[1] != 2) {
        state.SkipWithError("a side was not read");
        break;
      }
    }
    const double n = double(state.iterations());
    if (n > 0 && wireSeconds > 0) {
      state.counters["software_us"] = software / n * 1e6;
      state.counters["wire_us"] = wireSeconds / n * 1e6;
      state.counters["software_pct_of_wire"] = 100.0 * software / wireSeconds;
    }
  }
  CoFreeUnusedLibraries();
  drivers::SimulatedHiPro::Instance().SetWire(nullptr);
}

BENCHMARK(ReadBothSides)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
