// One slider step on the fitting screen, from the HX910 panel's slider to the
// repainted response chart of its side (goal under 16 ms), on the product
// library's product in an offscreen 1024 x 738 main window.
#include <benchmark/benchmark.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QStackedWidget>

#include "../tests/screens_test_support.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "hx910_panel.h"
#include "internal/library.h"
#include "product_calls.h"
#include "qel/qel_core.h"
#include "testing/offscreen_app.h"

namespace fitting::screens::testing {
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace fitting::screens::testing

namespace {

using namespace fitting;
using namespace fitting::screens;

constexpr int kWidebandGain = 49;

struct Bench {
  testing::ProgramFolder folder;
  std::unique_ptr<TMainFrm> main;
  com::ComPtr<ICore> core;
  com::ComPtr<veltaro3::CLibrary> library;
  TFittingFrm* screen = nullptr;
  QAbstractSlider* slider = nullptr;
  bool up = true;

  bool Start() {
    testing::EnsureApp();
    main = folder.Create();
    main->resize(1024, 738);
    main->show();
    library = com::Make<veltaro3::CLibrary>();
    if (FAILED(qel::CreateCore2Object(IID_ICore, core.OutVoid())) || !library ||
        FAILED(library->SetCoreConnection(core.Get())))
      return false;
    com::ComPtr<IProducts> products;
    com::ComPtr<IProduct> first;
    com::Variant index = com::Variant::I4(0);
    if (FAILED(library->get_Products(products.Out())) || FAILED(products->get_Item(&index, first.Out()))) return false;
    FittingState& s = main->State;
    s.CompanyIdNo = 17;
    s.SideProducts[0] = first.As<IDispatch>();
    s.SessionImage.DeviceCodes[0] = {3, 52, 52};
    s.SideState[0] = 2;
    s.ExtParamSlots[0].fill(-1);
    s.ExtParamSlots[1].fill(-1);
    s.SessionImage.SideDeviceInfo[0][0] = 4;
    s.LastMemoryIndex[0] = 3;
    screen = new TFittingFrm(*main, main->pnl_screens);
    main->pnl_screens->addWidget(screen);
    main->pnl_screens->setCurrentWidget(screen);
    screen->PlainMessage = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    screen->Device.writeSideToDevice = [](int, bool) {};
    screen->Device.programMemory = [](int, int, int, bool) {};
    screen->Device.selectMemory = [](int, int) {};
    screen->ImageValid = [](int, int) { return true; };
    screen->CreateSidePanels(255);
    screen->ShowPanelPage(0);
    QApplication::processEvents();
    auto* panel = dynamic_cast<panels::THX910Bin*>(s.HX910Panels[0]);
    slider = panel ? panel->SliderOf(kWidebandGain) : nullptr;
    return slider && screen->TopBins[0];
  }
  void Step() {
    if (slider->value() >= slider->maximum()) up = false;
    if (slider->value() <= slider->minimum()) up = true;
    slider->setValue(slider->value() + (up ? 1 : -1));
    screen->TopBins[0]->RespChart->repaint();
  }
  ~Bench() {
    delete screen;
    if (main) main->State.SideProducts = {};
    library.Reset();
    core.Reset();
    main.reset();
  }
};

void BM_SliderStepToRepaintedChart(benchmark::State& st) {
  Bench b;
  if (!b.Start()) return st.SkipWithError("no HX910 panel on the product");
  for (auto _ : st) b.Step();
}
BENCHMARK(BM_SliderStepToRepaintedChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
