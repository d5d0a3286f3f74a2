// One step of the gain slider on the HX860 panel to the response chart
// repainted offscreen at the fitting screen's size (goal under 16 ms).
#include <benchmark/benchmark.h>

#include <QScrollBar>

#include "gain_step_bench.h"
#include "hx860_panel.h"
#include "hx860_product.h"
#include "testing/offscreen_app.h"

namespace {

using namespace fitting;

void BM_GainStepToRepaintedChart(benchmark::State& st) {
  st.SetLabel("goal: time < 16 ms");
  charts::testing::OffscreenApp();
  FittingState state;
  state.CompanyIdNo = 17;
  state.ProductFormCode[0] = 15;
  auto product = panels::testing::MakeProduct(8);
  product->response = [](fitting::testing::ScriptedProduct& p, double level, double f) {
    return level + 20 + p.Value("P49") + f / 1000;
  };
  state.SideProducts[0] = product.As<IDispatch>();
  panels::testing::StepsToRepaintedChart(st, state, "sld_WBG", [&](auto& host, const auto& engine) {
    panels::THX860Bin* panel = nullptr;
    return panels::CreateHX860Panel(state, 0, panel, host, engine, {});
  });
  state.SideProducts = {};
}
BENCHMARK(BM_GainStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
