// Reading and burning one full memory (16 program pages) through the engine
// and the simulated USB box at its top speed, with the software time of each
// operation beside the modelled wire time. Goal: software under 2 % of wire.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "controller_models.h"
#include "kc101_chip.h"
#include "paramaccess/paramaccess.h"
#include "programmer_engine.h"
#include "qel/qel_core.h"
#include "simulated_box.h"

namespace {

// One request is queued per page of 32 bytes, so each measured operation covers 16 x 32 = 512
// bytes.
constexpr int kPages = 16;

// Member order matters: the engine is given the box and the address of `clock`, and the box is
// built on `wire`. Members are destroyed in reverse, so the memories and the engine go before what
// they were built on.
struct Bench {
  kwo::ManualDeviceClock clock;
  com::ComPtr<ICore> core;
  sim::SimulatedWire wire;
  std::unique_ptr<sim::SimulatedBox> box;
  std::unique_ptr<kwo::CProgrammerEngine> engine;
  com::ComPtr<IMemory> read, burn;

  // Stops at the first failure with false. WhichChip has to come before Init because it creates
  // the controller model that Init runs on.
  bool Start() {
    sim::SimulatedBoxOptions options;
    options.kind = sim::BoxKind::kUsb;
    box = std::make_unique<sim::SimulatedBox>(wire, options);
    sim::ProcessorDescription d;
    d.hybrid = 1;
    wire.Attach(0, std::make_unique<sim::KC101Chip>(d));
    kwo::EngineSetup setup;
    setup.progId = u"KwoBench.Programmer";
    setup.clock = &clock;
    setup.models = kwo::StandardControllerModels();
    engine = std::make_unique<kwo::CProgrammerEngine>(*box, setup);
    if (FAILED(qel::CreateCore2Object(IID_ICore, core.OutVoid()))) return false;
    if (FAILED(engine->SetCoreConnection(core.Get(), true)) || FAILED(engine->Open(0))) return false;
    com::ComPtr<IControllerInfo> info;
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    if (FAILED(engine->WhichChip(0, nullptr, info.Out())) || FAILED(engine->Init(0, control.Out(), &timing)))
      return false;
    if (FAILED(engine->GetEmpty(0, 0, nullptr, read.Out())) || FAILED(engine->GetEmpty(0, 0, nullptr, burn.Out())))
      return false;
    std::vector<BYTE> page(32);
    for (int p = 0; p < kPages; ++p) {
      // The cast keeps the low eight bits, so the pattern repeats every 256 bytes: page 8 starts
      // at 256, stored as 0, and equals page 0.
      for (int i = 0; i < 32; ++i) page[std::size_t(i)] = BYTE(p * 32 + i);
      com::ComPtr<IRequests> r, b;
      read.As<IMemory2>()->get_Requests(r.Out());
      burn.As<IMemory2>()->get_Requests(b.Out());
      r->AddRequest(48, 1024 + 4 * p, VARIANT_FALSE, 0, nullptr);
      b->AddRequest(48, 1024 + 4 * p, VARIANT_FALSE, 32, page.data());
    }
    return true;
  }
};

// Setup stays outside the timed loop. The engine sleeps on the manual clock, so device waits do
// not count as software time, but the simulator's own work does.
template <class Operation>
void Measure(benchmark::State& state, Operation operation) {
  state.SetLabel("goal: software_pct_of_wire < 2");
  Bench bench;
  if (!bench.Start()) {
    state.SkipWithError("the simulated processor did not start");
    return;
  }
  double software = 0, wire = 0;
  for (auto _ : state) {
    // WireSeconds is a running total, so each pass adds only the difference.
    const double wireBefore = bench.wire.WireSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(operation(bench))) {
      state.SkipWithError("the operation failed");
      // SkipWithError does not leave the loop by itself; the failed pass adds to neither sum.
      break;
    }
    software += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wire += bench.wire.WireSeconds() - wireBefore;
  }
  const double n = double(state.iterations());
  // Avoids dividing by zero; no counters are reported then.
  if (n == 0 || wire == 0) return;
  state.counters["software_us"] = software / n * 1e6;
  state.counters["wire_us"] = wire / n * 1e6;
  // A ratio of totals: 0.001 s of software over 0.1 s of wire gives 1.
  state.counters["software_pct_of_wire"] = 100.0 * software / wire;
}

void ReadFullMemory(benchmark::State& state) {
  Measure(state, [](Bench& b) {
    // ReadEx takes the address of a pointer; passing a local copy leaves `b.read` holding its
    // memory for the next pass.
    IMemory* slot = b.read.Get();
    return b.engine->ReadEx(0, 0, &slot);
  });
}

void BurnFullMemory(benchmark::State& state) {
  Measure(state, [](Bench& b) { return b.engine->Burn(0, 0, b.burn.Get(), VARIANT_TRUE); });
}

BENCHMARK(ReadFullMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BurnFullMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
