// The chip panels by product form code. A family's panel plugs in with a row.
#include <QToolButton>
#include "fitting/fitting_frm.h"

#include "fitting/top_panel.h"
#include "hx420_panel.h"
#include "hx860_panel.h"
#include "hx910_panel.h"
#include "mainwindow/mainfrm.h"
#include "undo_steps.h"

namespace fitting::screens {

namespace {

// A panel whose side has no product to read cannot be made; the side keeps
// its top panel alone.
template <class Make>
MadePanel Guarded(TFittingFrm& screen, Make make) {
  // Only ToolkitError ends here as a notice and an empty MadePanel, whose three pointers are all
  // null, so callers have to test the widget before using it. Any other exception leaves the
  // function.
  try {
    return make();
  } catch (const ToolkitError& e) {
    screen.PlainMessage(e.what());
    return {};
  }
}

// What every family's panel asks of the engine alike.
template <class Engine>
void Common(TFittingFrm& screen, Engine& hx) {
  // This local is itself a reference, so capturing it by reference below refers to the host and
  // stays valid after Common returns. The callbacks still need the screen and its host to outlive
  // the panel.
  FittingHost& main = screen.Main();
  hx.sideHasFeature = [&screen](int s, int feature) {
    return screen.Main().dm().SideHasFeature(screen.DeviceOf(s), feature);
  };
  hx.initSideParams = [&screen](int s, int memory) { screen.Support().InitSideParams(s, memory); };
  // Link is looked up through the host at each call, so a link object replaced later is used
  // without making the panel again.
  hx.transferSessionParams = [&main](int s, int memory) { main.Link->TransferSessionParams(s, memory, false, true); };
  // The panel gets the address of the selection flags, not a copy. RespChartMouseUp clears these
  // same flags, which ends the drag for the panel as well.
  hx.crossoverSelected = &screen.Graphs().CrossoverDragSelected;
  hx.eqBandSelected = &screen.Graphs().EqBandSelected;
}

MadePanel MakeHX860(TFittingFrm& screen, int side) {
  return Guarded(screen, [&] {
    FittingHost& main = screen.Main();
    panels::HX860Engine hx;
    Common(screen, hx);
    hx.indexOfParamText = [&main](const std::string& text, int s, int id) {
      return main.Link->IndexOfParamText(text, s, id);
    };
    hx.readIndicatorLevel = [&main](int s, int indicator) { return main.Link->ReadIndicatorLevel(s, indicator); };
    // The first argument is ignored. Only mrYes counts as consent, so closing the question in
    // another way is a no.
    hx.ask = [&screen](int, int id) {
      return screen.Message(id, static_cast<int>(ui::DialogType::Confirmation), ui::mbYesNo) == ui::mrYes;
    };
    panels::THX860Bin* panel = nullptr;
    // The engine is moved into the panel here, so each callback has to be set before this line.
    panels::CreateHX860Panel(screen.State(), side, panel, screen, screen.EngineFor(), std::move(hx));
    // The same object fills the widget and the chip role; the hx910 role stays null for this
    // family.
    return MadePanel{panel, panel, nullptr};
  });
}

MadePanel MakeHX420(TFittingFrm& screen, int side) {
  return Guarded(screen, [&] {
    FittingHost& main = screen.Main();
    panels::HX420Engine hx;
    Common(screen, hx);
    hx.indexOfParamText = [&main](const std::string& text, int s, int id) {
      return main.Link->IndexOfParamText(text, s, id);
    };
    panels::THX420Bin* panel = nullptr;
    panels::CreateHX420Panel(screen.State(), side, panel, screen, screen.EngineFor(), std::move(hx));
    return MadePanel{panel, panel, nullptr};
  });
}

// Unlike the other two families, this one fills the hx910 role and leaves chip null. Its chart
// drags therefore go through HX910ChartDrag.
MadePanel MakeHX910(TFittingFrm& screen, int side) {
  return Guarded(screen, [&] {
    FittingHost& main = screen.Main();
    FittingState& state = screen.State();
    panels::HX910Engine hx;
    Common(screen, hx);
    hx.readIndicatorLevel = [&main](int s, int indicator) { return main.Link->ReadIndicatorLevel(s, indicator); };
    hx.qelCheck = [&screen](int s) { return screen.Graphs().QelCheck(s, false); };
    hx.drawVolumeRange = [&screen](int s) { screen.Graphs().DrawVolumeRange(s); };
    hx.volumeControlAttenuation = [&main](int s, int percent) {
      return main.Link->VolumeControlAttenuation(s, percent);
    };
    hx.calcTargets = [&state](int s) { state.CalcTargets(s); };
    hx.writeScratch = [&main](int s) { main.Link->WriteScratch(s); };
    hx.setCommProtocol = [&main] { main.Link->SetCommProtocol(); };
    hx.ask = [&screen](int id) {
      return screen.Message(id, static_cast<int>(ui::DialogType::Confirmation), ui::mbYesNo) == ui::mrYes;
    };
    hx.sameDeviceBothSides = [&state] { return undo::SameDeviceBothSides(state); };
    hx.dm = &main.dm();
    // The language id is taken as a value when the panel is made, while the callbacks around it
    // read the host or the screen at each call.
    hx.langIdNo = main.LangIdNo;
    hx.filterWizardParams = [&screen] { screen.WizardTables().FilterWizardParams(); };
    hx.applyWizardTargets = [&screen] { screen.WizardTables().ApplyWizardTargets(); };
    // TopBins is read at each call and may hold null for a side; the undo button then counts as
    // disabled and a click does nothing.
    hx.topUndoEnabled = [&screen](int s) { return screen.TopBins[s] && screen.TopBins[s]->btn_undo->isEnabled(); };
    hx.topUndoClick = [&screen](int s) {
      if (screen.TopBins[s]) screen.TopBins[s]->btn_undoClick();
    };
    hx.channelCurve = [&screen](int layout, int s, int marker, bool active) {
      if (charts::Series* series = screen.Sink().Find({layout, s, graphs::SeriesKind::Crossover, marker}))
        series->visible = active;
    };
    panels::THX910Bin* panel = nullptr;
    panels::CreateHX910Panel(state, side, panel, screen, screen.EngineFor(), std::move(hx));
    // Set only after the panel exists, because the lambda copies the pointer. The entry is good
    // only as long as this panel lives.
    screen.HX910ChartDrag[side] = [panel](int x, int y, double yFrom, double yTo, int& lastX, int& lastY) {
      panel->ResponseChartDrag(x, y, yFrom, yTo, lastX, lastY);
    };
    return MadePanel{panel, nullptr, panel};
  });
}

}  // namespace

// The table is built on the first call and shared from then on. The ranges must not overlap, and
// they leave a gap: code 35 passes IsChipFormCode but lies in no row.
const std::vector<PanelMaker>& PanelMakers() {
  static const std::vector<PanelMaker> makers = {
      {1, 9, &MakeHX420},
      {10, 29, &MakeHX860},
      {50, 59, &MakeHX910},
  };
  return makers;
}

}  // namespace fitting::screens
