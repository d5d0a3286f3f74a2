// VeltaroLibrary1 on a simulated hybrid-35 KC155: identify, read, change one
// gain and burn what changed, software time beside modelled wire time (goal:
// software under 2 % of wire); the system graph prepared and drawn at 316
// points through IGraph (goal: under 1 ms).
#include "internal/library_hx850.h"
#include "kc155_chip.h"
#include "library_bench_steps.h"
#include "pal_messages.h"
#include "pal_messages_hx850.h"

namespace {

using library_bench::ReadChangeAndBurn;
using library_bench::SystemGraphPrepareAnd316Points;

const library_bench::Target kVeltaroLibrary1{
    [] {
      pal::PalUseMessageTables(hx850::Hx850MessageTables());
      return com::ComPtr<ILibrary2>(com::Make<hx850::CLibraryHx850>(hx850::kVeltaroLibrary1));
    },
    []() -> std::unique_ptr<sim::SimulatedChip> {
      sim::ProcessorDescription d;
      d.controller = "KC155";
      d.hybrid = 35;
      d.library = 5744;
      return std::make_unique<sim::KC155Chip>(d);
    },
    u"LLGAIN8"};

BENCHMARK_CAPTURE(ReadChangeAndBurn, VeltaroLibrary1, kVeltaroLibrary1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SystemGraphPrepareAnd316Points, VeltaroLibrary1, kVeltaroLibrary1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
