// The chip panels by product form code. A family's panel plugs in with a row.
#include "fitting/fitting_frm.h"
#include "hx860_panel.h"
#include "mainwindow/mainfrm.h"

namespace fitting::screens {

namespace {

// A panel whose side has no product to read cannot be made; the side keeps
// its top panel alone.
template <class Make>
MadePanel Guarded(TFittingFrm& screen, Make make) {
  try {
    return make();
  } catch (const ToolkitError& e) {
    screen.PlainMessage(e.what());
    return {};
  }
}

MadePanel MakeHX860(TFittingFrm& screen, int side) {
  return Guarded(screen, [&] {
    TMainFrm& main = screen.Main();
    panels::HX860Engine hx;
    hx.sideHasFeature = [&screen](int s, int feature) {
      return screen.Main().dm().SideHasFeature(screen.DeviceOf(s), feature);
    };
    hx.initSideParams = [&screen](int s, int memory) { screen.Support().InitSideParams(s, memory); };
    hx.transferSessionParams = [&main](int s, int memory) { main.Link->TransferSessionParams(s, memory, false, true); };
    hx.indexOfParamText = [&main](const std::string& text, int s, int id) {
      return main.Link->IndexOfParamText(text, s, id);
    };
    hx.readIndicatorLevel = [&main](int s, int indicator) { return main.Link->ReadIndicatorLevel(s, indicator); };
    hx.ask = [&screen](int, int id) {
      return screen.Message(id, static_cast<int>(ui::DialogType::Confirmation), ui::mbYesNo) == ui::mrYes;
    };
    hx.crossoverSelected = &screen.Graphs().CrossoverDragSelected;
    hx.eqBandSelected = &screen.Graphs().EqBandSelected;
    panels::THX860Bin* panel = nullptr;
    panels::CreateHX860Panel(screen.State(), side, panel, screen, screen.EngineFor(), std::move(hx));
    return MadePanel{panel, panel, nullptr};
  });
}

}  // namespace

const std::vector<PanelMaker>& PanelMakers() {
  static const std::vector<PanelMaker> makers = {
      {10, 29, &MakeHX860},
  };
  return makers;
}

}  // namespace fitting::screens
