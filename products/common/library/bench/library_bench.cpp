// A processor identified, read into the product, one gain changed and its
// pages burned with verify, through the product and the HI-PRO component on
// a simulated processor: software time beside the modelled wire time (goal:
// software under 2 % of wire). And the system graph prepared and drawn at
// 316 points through IGraph (goal: under 1 ms).
#include "internal/library.h"
#include "kc101_chip.h"
#include "library_bench_steps.h"

namespace {

using library_bench::ReadChangeAndBurn;
using library_bench::SystemGraphPrepareAnd316Points;

const library_bench::Target kVeltaroLibrary3{[] { return com::ComPtr<ILibrary2>(com::Make<veltaro3::CLibrary>()); },
                                             []() -> std::unique_ptr<sim::SimulatedChip> {
                                               sim::ProcessorDescription d;
                                               d.hybrid = 1;
                                               d.library = 9;
                                               return std::make_unique<sim::KC101Chip>(d);
                                             },
                                             u"LLGAIN8"};

BENCHMARK_CAPTURE(ReadChangeAndBurn, VeltaroLibrary3, kVeltaroLibrary3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SystemGraphPrepareAnd316Points, VeltaroLibrary3, kVeltaroLibrary3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
