// orvia_1's system graph: Prepare plus CalcPointByFreqIndex over 316 graph
// frequencies at one input level, through IGraph (goal: under 0.2 ms).
#include <cmath>
#include <vector>

#include "internal/library_hx420.h"
#include "kc152_chip.h"
#include "library_bench_steps.h"
#include "pal_messages.h"
#include "pal_messages_hx420.h"

namespace {

// The two factories must agree: the simulated KC152 carries library number 12002, the same as
// kLibraryIdHx420. The HX420 message tables are selected before the library object is made, so
// that errors raised during its set-up already use them.
const library_bench::Target kOrvia1{[] {
                                      pal::PalUseMessageTables(hx420::Hx420MessageTables());
                                      return com::ComPtr<ILibrary2>(com::Make<hx420::CLibraryHx420>());
                                    },
                                    []() -> std::unique_ptr<sim::SimulatedChip> {
                                      sim::ProcessorDescription d;
                                      d.controller = "KC152";
                                      d.library = 12002;
                                      return std::make_unique<sim::KC152Chip>(d);
                                    },
                                    u"HLGAIN2"};

void SystemGraphByIndex(benchmark::State& state) {
  state.SetLabel("goal: time < 0.2 ms");
  library_bench::Bench bench(kOrvia1);
  if (!bench.Start()) {
    state.SkipWithError("the product did not start");
    return;
  }
  auto utilities = bench.product.As<IProductWithUtilities4>();
  std::vector<double> frequencies(316);
  // 316 points span 315 equal steps on a logarithmic axis, hence the division by 315. Index 0
  // gives 100 Hz and index 315 gives 100 * 10^2 = 10000 Hz, each point about 1.5 % above the one
  // before.
  for (int i = 0; i < 316; ++i) frequencies[i] = 100.0 * std::pow(10.0, 2.0 * i / 315.0);
  com::ComPtr<IGraphs> graphs;
  com::ComPtr<IGraph> item;
  com::Variant first = com::Variant::I4(0);
  // The chain stops at its first failure, so graphs is not used unless get_Graphs succeeded. Item
  // 0 is the System graph.
  if (!utilities || FAILED(utilities->SetGraphFrequencies(316, frequencies.data())) ||
      FAILED(bench.product->get_Graphs(graphs.Out())) || FAILED(graphs->get_Item(&first, item.Out()))) {
    state.SkipWithError("no system graph");
    return;
  }
  auto graph = item.As<IGraph2>();
  if (!graph) {
    state.SkipWithError("no system graph");
    return;
  }
  double sink = 0;
  for (auto _ : state) {
    // Prepare stays inside the timed loop because the goal covers it together with the 316 points.
    if (FAILED(graph->Prepare())) {
      state.SkipWithError("Prepare failed");
      break;
    }
    for (LONG i = 0; i < 316; ++i) {
      double value = 0;
      graph->CalcPointByFreqIndex(60.0, i, 0, &value);
      sink += value;
    }
  }
  // Using the sum keeps the optimizer from dropping the calculated values.
  benchmark::DoNotOptimize(sink);
}

BENCHMARK(SystemGraphByIndex)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
