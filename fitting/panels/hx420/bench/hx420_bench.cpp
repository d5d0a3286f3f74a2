// One step of the gain scroll bar on the HX420 panel to the response chart
// repainted offscreen at the fitting screen's size (goal under 16 ms).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "chart_sink.h"
#include "hx420_panel.h"
#include "hx420_product.h"
#include "recording_host.h"
#include "testing/offscreen_app.h"

namespace {

using namespace fitting;

void BM_GainStepToRepaintedChart(benchmark::State& st) {
  charts::testing::OffscreenApp();
  FittingState state;
  state.CompanyIdNo = 17;
  state.ProductFormCode[0] = 3;
  QImage image(1000, 420, QImage::Format_RGB32);
  charts::Chart chart;
  graphs::ChartResponseSink sink;
  sink.sets[0][0] = graphs::AddResponseSeries(chart, QRectF(image.rect()), {Qt::blue, Qt::green, Qt::red});
  sink.panels[0].exists = true;
  graphs::ResponseGraphs response(state, sink);
  auto product = panels::testing::MakeHx420Product();
  product->response = [](fitting::testing::ScriptedProduct& p, double level, double f) {
    return level + 20 + p.Value("P38") + f / 1000;
  };
  state.SideProducts[0] = product.As<IDispatch>();
  panels::testing::RecordingHost host;
  panels::PanelEngine engine = host.Engine();
  engine.prepareResponseGraph = [&](int set, int side) {
    response.PrepareResponseGraph(set, side);
    QPainter painter(&image);
    chart.paint(painter, QRectF(image.rect()));
  };
  panels::THX420Bin* panel = nullptr;
  panels::CreateHX420Panel(state, 0, panel, host, engine, {});
  panel->show();
  auto* gain = panel->findChild<QScrollBar*>("wbg");
  bool up = true;
  for (auto _ : st) {
    if (gain->value() >= gain->maximum()) up = false;
    if (gain->value() <= gain->minimum()) up = true;
    gain->setValue(gain->value() + (up ? 1 : -1));
    host.log.clear();
  }
  st.counters["points"] = static_cast<double>(chart.series[0].points.size());
  delete panel;
  state.SideProducts = {};
}
BENCHMARK(BM_GainStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
