// One step of the gain slider on the HX910 panel of a VeltaroLibrary3 product
// to the response chart repainted offscreen at the fitting screen's size
// (goal under 16 ms).
// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "bench_servers.h"
#include "chart_sink.h"
#include "com/activation.h"
#include "device_link.h"
#include "hx910_panel.h"
#include "recording_host.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"

namespace {

using namespace fitting;

void BM_GainStepToRepaintedChart(benchmark::State& st) {
  charts::testing::OffscreenApp();
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv drivers("QEL_SIMULATED_DRIVERS", nullptr);
  auto wire = std::make_shared<sim::SimulatedWire>();
  drivers::SimulatedHiPro::Instance().Reset();
  drivers::SimulatedHiPro::Instance().SetWire(wire);
  sim::ProcessorDescription d;
  d.library = 9;
  wire->Attach(0, std::make_unique<sim::KC101Chip>(d));
  if (!device::bench::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH})) {
    st.SkipWithError("the servers could not be registered");
    return;
  }
  {
    FittingState state;
    state.CompanyIdNo = 17;
    store::Tdm dm;
    dm.InstallDataPath = QEL_INSTALL_DATA_DIR;
    dm.LoadTable("tsitem_");
    dm.LoadTable("tsrelate_");
    device::TdmRelations relations(dm);
    device::DeviceHost host;
    host.relations = &relations;
    device::DeviceLink link(state, host);
    link.ReadDevices(0);
    if (state.SideState[0] != 2) {
      st.SkipWithError("The simulated processor was not read.");
      return;
    }
    link.SelectMemory(0, state.CurrentMemory[0]);

    QImage image(1000, 420, QImage::Format_RGB32);
    charts::Chart chart;
    graphs::ChartResponseSink sink;
    sink.sets[0][0] = graphs::AddResponseSeries(chart, QRectF(image.rect()), {Qt::blue, Qt::green, Qt::red});
    sink.panels[0].exists = true;
    graphs::ResponseGraphs response(state, sink);
    panels::testing::RecordingHost panelHost;
    panels::PanelEngine engine = panelHost.Engine();
    engine.prepareResponseGraph = [&](int set, int side) {
      response.PrepareResponseGraph(set, side);
      QPainter painter(&image);
      chart.paint(painter, QRectF(image.rect()));
    };
    panels::THX910Bin* panel = nullptr;
    panels::CreateHX910Panel(state, 0, panel, panelHost, engine, {});
    panel->show();
    auto* gain = panel->findChild<QScrollBar*>("sld_wbg");
    bool up = true;
    for (auto _ : st) {
      if (gain->value() >= gain->maximum()) up = false;
      if (gain->value() <= gain->minimum()) up = true;
      gain->setValue(gain->value() + (up ? 1 : -1));
      panelHost.log.clear();
    }
    st.counters["points"] = static_cast<double>(chart.series[0].points.size());
    delete panel;
    state.ActiveProgrammer.Reset();
    state.SideProducts = {};
    state.SideLibraries = {};
    for (int side = 0; side < 2; ++side) {
      state.ReleaseSideImages(side);
      for (int m = 0; m < kImageMemories; ++m) state.ReadMemoryImage(side, m).Reset();
    }
    state.CoreObject.Reset();
  }
  CoFreeUnusedLibraries();
  drivers::SimulatedHiPro::Instance().SetWire(nullptr);
}
BENCHMARK(BM_GainStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
