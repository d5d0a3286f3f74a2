// One slider step on the product library's product: a parameter changed, then
// the response graph data of the memory (3 x 316 response and 4 x 81
// input-output points; goal under 0.2 ms), and then also the response chart
// repainted offscreen at the fitting screen's size (goal under 16 ms).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "chart_sink.h"
#include "internal/library.h"
#include "product_calls.h"
#include "qel/qel_core.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"

namespace {

using namespace fitting;

// Holds what one slider step needs, so that it is built once and stays out of the timing. The
// graphs keep references to the state and the sink, which therefore have to be declared before
// them.
struct Bench {
  com::testing::TempRegistry registry;
  com::ComPtr<ICore> core;
  com::ComPtr<veltaro3::CLibrary> library;
  com::ComPtr<IParameter> gain;
  FittingState state;
  charts::Chart chart, top;
  graphs::ChartResponseSink sink;
  graphs::ResponseGraphs graphs{state, sink};
  QImage image{1000, 420, QImage::Format_RGB32};
  LONG lo = 0, hi = 0;
  bool up = true;

  bool Start() {
    charts::testing::OffscreenApp();
    library = com::Make<veltaro3::CLibrary>();
    // The order of the tests matters: the core exists before it is passed on, and the library is
    // checked for null before it is used.
    if (FAILED(qel::CreateCore2Object(IID_ICore, core.OutVoid())) || !library ||
        FAILED(library->SetCoreConnection(core.Get())))
      return false;
    com::ComPtr<IProducts> products;
    com::ComPtr<IProduct> first;
    com::Variant index = com::Variant::I4(0);
    if (FAILED(library->get_Products(products.Out())) || FAILED(products->get_Item(&index, first.Out()))) return false;
    state.SideProducts[0] = first.As<IDispatch>();
    state.ProductFormCode[0] = 52;
    state.CrossoverHandleCount[0] = 6;
    auto ints = calls::IntParameters(first.Get());
    // The map is built from the same parameters that the gain is taken from, before the first
    // graph is prepared.
    state.RebuildParamIndexMap(0, ints.Get());
    gain = calls::Item(ints.Get(), u"LLGAIN1");
    lo = calls::MinOf(gain.Get());
    hi = calls::MaxOf(gain.Get());
    sink.sets[0][0] = graphs::AddResponseSeries(chart, QRectF(image.rect()), {Qt::blue, Qt::green, Qt::red});
    sink.panels[0].exists = true;
    sink.panels[0].visible = false;  // the input-output curves are drawn too
    graphs.OutputView[0] = true;
    return true;
  }
  // Walks the gain up and down between its limits, so each step is a real change: from 0 to 3 it
  // goes 0, 1, 2, 3, 2, 1, 0.
  void Step() {
    LONG v = calls::ValueOf(gain.Get());
    if (v >= hi) up = false;
    if (v <= lo) up = true;
    calls::SetValue(gain.Get(), up ? v + 1 : v - 1);
    graphs.PrepareResponseGraph(0, 0);
  }
  // Releases the parameter and the product before the library they came from, and the core last.
  ~Bench() {
    gain.Reset();
    state.SideProducts = {};
    library.Reset();
    core.Reset();
  }
};

void BM_SliderStepToGraphData(benchmark::State& st) {
  st.SetLabel("goal: time < 0.2 ms");
  Bench b;
  if (!b.Start()) return st.SkipWithError("no product");
  for (auto _ : st) b.Step();
  // Sizes of one response and one input-output curve, times their number: 3 x 316 + 4 x 81 = 1272.
  st.counters["points"] =
      static_cast<double>(b.chart.series[0].points.size() * 3 + b.chart.series[3].points.size() * 4);
}
BENCHMARK(BM_SliderStepToGraphData)->Unit(benchmark::kMicrosecond);

void BM_SliderStepToRepaint(benchmark::State& st) {
  st.SetLabel("goal: time < 16 ms");
  Bench b;
  if (!b.Start()) return st.SkipWithError("no product");
  for (auto _ : st) {
    b.Step();
    // Made inside the loop, so each pass also pays for beginning and ending the painting.
    QPainter painter(&b.image);
    b.chart.paint(painter, QRectF(b.image.rect()));
  }
}
BENCHMARK(BM_SliderStepToRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
