// One fitting memory from parameter values to its encoded pages.
#include <benchmark/benchmark.h>

#include "page_codec_hx850.h"
#include "pal_messages_hx850.h"
#include "pal_object_hx850.h"
#include "parameter_lists_hx850.h"
#include "qel/qel_core.h"
#include "record_to_pal_hx850.h"

namespace {

// Times how long one fitting memory takes to go from a parameter list through the record and the
// PAL parameters to eleven encoded pages. Message tables, parameter list and layer are set up once
// before the loop, so their cost is not measured. The layer's state block is shared by the
// conversion context and the page encoder.
constexpr double kInputCurve[] = {2, 50, -128.0, 16000, -128.0};

void BM_ParamsToPages(benchmark::State& run) {
  pal::PalUseMessageTables(hx850::Hx850MessageTables());
  com::ComPtr<ICore> core;
  qel::CreateCore2Object(IID_ICore, core.OutVoid());
  model::CListCache cache;
  hx850::BuildProductListCacheHx850(core.Get(), hx850::kVeltaroLibrary1Data, cache);
  com::ComPtr<IParameters> params;
  hx850::BuildFittingParametersHx850(core.Get(), cache, hx850::kVeltaroLibrary1Data, params.Out());
  hx850::CPalHx850 layer;
  layer.Init(core.Get());
  layer.SetHybridValue(hx850::kHybrid35);
  layer.SelectPageLayout();
  layer.SetTransducerTables(kInputCurve, nullptr, nullptr, nullptr, nullptr);
  layer.SetSourceInputType(2);
  layer.SetLevelFlag(VARIANT_TRUE);
  hx850::PalStateHx850* state = nullptr;
  layer.GetState(&state);
  const hx850::ConversionContextHx850 context{hx850::kHybrid35, 16000.0, state};
  std::uint8_t pages[11][hx850::kPageBytesHx850];
  for (auto _ : run) {
    // Record and PAL parameters are new in each pass, so no pass starts from values the previous
    // one left.
    hx850::ProductParamsHx850 record;
    hx850::PalParamsHx850 pal;
    pal.Reset();
    hx850::ParamsToRecord(params.Get(), hx850::kVeltaroLibrary1Data, record);
    hx850::ProductToPal(record, context, pal);
    layer.ConfigureGains(false, pal);
    for (int p = 0; p < 11; ++p) hx850::EncodePage(p, pal, *state, hx850::kHybrid35, pages[p]);
    // Nothing reads the pages, so without this the compiler could drop the encoding being timed.
    benchmark::DoNotOptimize(pages);
  }
}
BENCHMARK(BM_ParamsToPages)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
