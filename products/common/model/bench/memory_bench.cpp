// One program memory from parameter values to its encoded pages: values to
// the product record, the chip record and its gains, then every page.
#include <benchmark/benchmark.h>

#include <vector>

#include "com/object.h"
#include "model_tables.h"
#include "parameter_lists.h"
#include "product_model.h"
#include "qel/qel_core.h"

namespace {

// Times the way from one parameter list to an encoded program memory, in microseconds. The core,
// the list cache, the parameters and the adaptor with its curves are built once before the loop,
// so their cost stays out of the measurement. Each pass fills a new record and encodes it.
void BM_ParametersToPages(benchmark::State& state) {
  com::ComPtr<ICore> core;
  qel::CreateCore2Object(IID_ICore, core.OutVoid());
  model::CListCache cache;
  model::BuildProductListCache(core.Get(), cache);
  com::ComPtr<IParameters> params;
  model::BuildParameterList3(core.Get(), cache, model::kInternalParams1, model::kInternalParamCount, params.Out());
  model::CProductModel adaptor;
  adaptor.Init(core.Get(), 1);
  // The braces give a vector of one element, the pair count 80; parentheses would give 80 zeros.
  // The loop appends the 80 pairs, 100 Hz to 8000 Hz.
  std::vector<double> input{80}, output{80}, ceiling{80};
  for (int i = 1; i <= 80; ++i) {
    input.insert(input.end(), {100.0 * i, -128.0});
    output.insert(output.end(), {100.0 * i, 110.0});
    ceiling.insert(ceiling.end(), {100.0 * i, 120.0});
  }
  adaptor.SetupFrequencies(input.data(), output.data(), ceiling.data());
  adaptor.PutSourceInputType(fINPUT_SINE);
  for (auto _ : state) {
    model::ProductParams record;
    if (FAILED(model::ParamsToRecord(params.Get(), record))) state.SkipWithError("conversion failed");
    com::ComPtr<IMemory> memory;
    if (FAILED(adaptor.GetControllerMemoryEx(fROM, fResistor, nullptr, record, memory.Out())))
      state.SkipWithError("encoding failed");
    benchmark::DoNotOptimize(memory.Get());
  }
}
BENCHMARK(BM_ParametersToPages)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
