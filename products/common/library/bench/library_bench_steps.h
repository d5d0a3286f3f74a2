// The steps a product library's benchmarks time: a processor identified,
// read into the product, one gain changed and its pages burned with verify,
// through the product and the HI-PRO component on a simulated processor
// (software time beside the modelled wire time); and the system graph
// prepared and drawn at 316 points through IGraph.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "com/registry.h"
#include "device_clock.h"
#include "drivers/simulated_hipro.h"
#include "hipro_programmer.h"
#include "qel/qel_core.h"
#include "simulated_chip.h"
#include "simulated_wire.h"
#include "temp_registry.h"

namespace library_bench {

// The library under test, the processor it finds, and the gain the steps change.
struct Target {
  // Plain function pointers, so a target can be built from lambdas that capture nothing. Start
  // calls each of the two once.
  com::ComPtr<ILibrary2> (*makeLibrary)();
  // Ownership of the chip passes to the simulated wire.
  std::unique_ptr<sim::SimulatedChip> (*makeChip)();
  // The name of an internal parameter of the product. Only the pointer is kept, so the text must
  // outlive the target.
  const char16_t* gain;
};

// The set-up of one benchmark: Start must have returned true before ReadChangeBurn or the product
// is used. The target is held by reference and must outlive the bench. The registry and the
// environment setting are declared first, so they go last, after the destructor has released the
// objects made under them.
struct Bench {
  explicit Bench(const Target& t) : target(t) {}
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv simulated{"QEL_SIMULATED_DRIVERS", "1"};
  std::shared_ptr<sim::SimulatedWire> wire = std::make_shared<sim::SimulatedWire>();
  kwo::ManualDeviceClock clock;
  com::ComPtr<ICore> core;
  com::ComPtr<kwo::CKwoHiProProgrammer> hipro;
  const Target& target;
  com::ComPtr<ILibrary2> library;
  com::ComPtr<IProduct2> product;
  com::ComPtr<IParameter> gain;

  // Gives up at the first failure and leaves what it has made to the destructor, which copes with
  // a partial start.
  bool Start() {
    com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"AnyLocation", 1);
    // The simulated device is one instance for the process, so it is cleared of an earlier bench
    // before it gets this wire; the chip is attached before the programmer opens.
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire);
    wire->Attach(0, target.makeChip());
    if (FAILED(qel::CreateCore2Object(IID_ICore, core.OutVoid()))) return false;
    // The programmer gets the address of the clock member, so it must be gone before the clock is;
    // the destructor sees to that.
    hipro = com::Make<kwo::CKwoHiProProgrammer>(&clock);
    library = target.makeLibrary();
    if (!hipro || !library || FAILED(hipro->SetCoreConnection(core.Get())) || FAILED(hipro->Open(0))) return false;
    if (FAILED(library->SetCoreConnection(core.Get()))) return false;
    com::ComPtr<IProducts> products;
    com::ComPtr<IProduct> first;
    com::Variant index = com::Variant::I4(0);
    if (FAILED(library->get_Products(products.Out())) || FAILED(products->get_Item(&index, first.Out()))) return false;
    product = first.As<IProduct2>();
    com::ComPtr<IParameters> params;
    com::Variant name = com::Variant::Str(target.gain);
    if (FAILED(product->get_IntParameters(params.Out())) || FAILED(params->get_Item(&name, gain.Out()))) return false;
    // The processor holds the product's fitting to begin with.
    com::ComPtr<IControllerInfo> info;
    com::ComPtr<IMemory> control, memory;
    LONG timing = 0;
    if (FAILED(hipro->WhichChip(fLeft, nullptr, info.Out())) || FAILED(hipro->Init(fLeft, control.Out(), &timing)))
      return false;
    // No tracking memory is passed, so the request is not limited to changes. This burn is
    // preparation, outside the timed loop, and goes without verify.
    return SUCCEEDED(product->GetControllerMemoryEx(fROM, fResistor, nullptr, memory.Out())) &&
           SUCCEEDED(hipro->Burn(fLeft, 0, memory.Get(), VARIANT_FALSE));
  }
  ~Bench() {
    // The product's objects go before the library, and the programmer is closed before its last
    // reference here and the core's are dropped.
    gain.Reset();
    product.Reset();
    library.Reset();
    if (hipro) hipro->Close();
    hipro.Reset();
    core.Reset();
    drivers::SimulatedHiPro::Instance().Reset();
  }

  // Identify, read memory 0 into the product, change the gain, burn what changed.
  HRESULT ReadChangeBurn(bool up) {
    com::ComPtr<IControllerInfo> info;
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    if (HRESULT hr = hipro->WhichChip(fLeft, nullptr, info.Out()); FAILED(hr)) return hr;
    if (HRESULT hr = hipro->Init(fLeft, control.Out(), &timing); FAILED(hr)) return hr;
    com::ComPtr<IMemory> memory;
    if (HRESULT hr = product->GetFull(fResistor, memory.Out()); FAILED(hr)) return hr;
    // Held as a raw pointer because ReadEx and GetControllerMemoryEx both take its address and may
    // exchange it. From here errors are carried in hr instead of returned, so that the one Release
    // below is reached on each path.
    IMemory* since = memory.Detach();
    HRESULT hr = hipro->ReadEx(fLeft, 0, &since);
    if (SUCCEEDED(hr)) hr = product->SetControllerMemoryEx(since);
    // A step toward the other end at either limit: the read may leave the
    // gain there (see the round trip's exceptions).
    LONG value = 0, low = 0, high = 0;
    if (SUCCEEDED(hr)) hr = gain->get_Value(&value);
    if (SUCCEEDED(hr)) hr = gain->get_Min(&low);
    if (SUCCEEDED(hr)) hr = gain->get_Max(&high);
    // The value moves one step and stays within the limits. With limits 0 and 10, going up turns 4
    // into 5 and 10 into 9; going down turns 4 into 3 and 0 into 1.
    if (SUCCEEDED(hr)) hr = gain->put_Value((up && value < high) || value == low ? value + 1 : value - 1);
    com::ComPtr<IMemory> changed;
    // Given the memory just read, the product returns the requests that differ from it, so the
    // burn writes the changed pages only.
    if (SUCCEEDED(hr)) hr = product->GetControllerMemoryEx(fROM, fResistor, &since, changed.Out());
    if (since) since->Release();
    if (SUCCEEDED(hr)) hr = hipro->Burn(fLeft, 0, changed.Get(), VARIANT_TRUE);
    return hr;
  }
};

// Measures real time with a steady clock and wire time as the growth of the wire's own count, then
// reports both per iteration. The goal in the label is shown, not enforced.
inline void ReadChangeAndBurn(benchmark::State& state, const Target& target) {
  state.SetLabel("goal: software_pct_of_wire < 2");
  Bench bench(target);
  if (!bench.Start()) {
    state.SkipWithError("the simulated processor did not start");
    return;
  }
  double software = 0, wire = 0;
  bool up = false;
  for (auto _ : state) {
    const double wireBefore = bench.wire->WireSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The direction alternates, starting upward, so the gain swings about its value instead of
    // running to a limit, and each pass has a change to burn.
    if (FAILED(bench.ReadChangeBurn(up = !up))) {
      state.SkipWithError("the operation failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    software += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wire += bench.wire->WireSeconds() - wireBefore;
  }
  const double n = double(state.iterations());
  // Without a completed iteration or any wire time the divisions below have no meaning, so no
  // counters are set.
  if (n == 0 || wire == 0) return;
  // Seconds in total become microseconds per iteration: 0.002 s over 100 iterations is 20.
  state.counters["software_us"] = software / n * 1e6;
  state.counters["wire_us"] = wire / n * 1e6;
  // A ratio of the totals: 0.002 s of software beside 0.2 s of wire is 1 %.
  state.counters["software_pct_of_wire"] = 100.0 * software / wire;
}

inline void SystemGraphPrepareAnd316Points(benchmark::State& state, const Target& target) {
  state.SetLabel("goal: time < 1 ms");
  Bench bench(target);
  if (!bench.Start()) {
    state.SkipWithError("the product did not start");
    return;
  }
  com::ComPtr<IGraphs> graphs;
  com::ComPtr<IGraph> graph;
  com::Variant first = com::Variant::I4(0);
  if (FAILED(bench.product->get_Graphs(graphs.Out())) || FAILED(graphs->get_Item(&first, graph.Out()))) {
    state.SkipWithError("no system graph");
    return;
  }
  double sink = 0;
  for (auto _ : state) {
    // Prepare is inside the timed loop, so the time per iteration covers it and the 316 points.
    if (FAILED(graph->Prepare())) {
      state.SkipWithError("Prepare failed");
      break;
    }
    for (int i = 0; i < 316; ++i) {
      double value = 0;
      graph->CalcPoint(60.0, 100.0 * std::pow(10.0, 2.0 * i / 315.0), 0, &value);
      sink += value;
    }
  }
  // Uses the sum, so that the compiler cannot treat the computed points as unneeded.
  benchmark::DoNotOptimize(sink);
}

}  // namespace library_bench
