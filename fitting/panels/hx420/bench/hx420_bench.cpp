// One step of the gain scroll bar on the HX420 panel to the response chart
// repainted offscreen at the fitting screen's size (goal under 16 ms), on
// orvia_1: its milestone processor read through the catalog on the simulated
// KC152, the curves computed by the product's own graph.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <filesystem>

#include "chart_sink.h"
#include "com/activation.h"
#include "com/registry.h"
#include "device_link.h"
#include "hx420_panel.h"
#include "recording_host.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"

namespace {

using namespace fitting;

bool Register(std::initializer_list<const char*> paths) {
  constexpr char16_t kQelKey[] = u"SOFTWARE\\Dravik\\QEL";
  const auto folder = std::filesystem::path(*paths.begin()).parent_path().string();
  com::reg::WriteString(HKEY_LOCAL_MACHINE, kQelKey, u"ToolkitFolder", com::FromUtf8(folder));
  com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"SimulatedDrivers", 1);
  com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation", 1);
  for (const char* path : paths) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    const bool ok = reg && reg() == S_OK;
    dlclose(module);
    if (!ok) return false;
  }
  return true;
}

void BM_GainStepToRepaintedChart(benchmark::State& st) {
  charts::testing::OffscreenApp();
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv drivers{"QEL_SIMULATED_DRIVERS", nullptr};
  com::testing::ScopedEnv processor{"QEL_SIMULATED_LEFT", ORVIA1_PROCESSOR};
  if (!Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, ORVIA1_SERVER_PATH})) {
    st.SkipWithError("the servers could not be registered");
    return;
  }
  store::Tdm dm;
  dm.InstallDataPath = QEL_INSTALL_DATA_DIR;
  dm.LoadTable("tsitem_");
  dm.LoadTable("tsrelate_");
  device::TdmRelations relations(dm);
  device::DeviceHost deviceHost;
  deviceHost.relations = &relations;
  FittingState state;
  state.CompanyIdNo = 17;
  {
    device::DeviceLink link(state, deviceHost);
    link.ReadDevices(0);
    if (state.SideState[0] != 2 || state.ProductFormCode[0] != 1) {
      st.SkipWithError("the processor was not read as an HX420-family side");
      return;
    }
    state.AutoProgram = false;  // the step, not the burn of its release
    QImage image(1000, 420, QImage::Format_RGB32);
    charts::Chart chart;
    graphs::ChartResponseSink sink;
    sink.sets[0][0] = graphs::AddResponseSeries(chart, QRectF(image.rect()), {Qt::blue, Qt::green, Qt::red});
    sink.panels[0].exists = true;
    graphs::ResponseGraphs response(state, sink);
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
  }
  state.ActiveProgrammer.Reset();
  state.SideProducts = {};
  state.SideLibraries = {};
  for (int side = 0; side < 2; ++side) {
    state.ReleaseSideImages(side);
    for (int m = 0; m < kImageMemories; ++m) state.ReadMemoryImage(side, m).Reset();
  }
  state.CoreObject.Reset();
  CoFreeUnusedLibraries();
}
BENCHMARK(BM_GainStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
