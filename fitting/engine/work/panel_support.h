// What the chip panels, the top panel and the fitting screen ask of the
// engine around the working tables: a side's values when a panel is shown,
// the two view sets of a memory, the KC120 trimmer query, and the panels of
// both sides hidden, translated and placed at once. GUI thread only.
#pragma once

#include "device_link.h"
#include "fitting_state.h"
#include "ui/fitting_screen.h"

namespace fitting::work {

class PanelSupport {
 public:
  // The link's host gives the main window and the side panels.
  PanelSupport(device::DeviceLink& link, ui::IFittingScreen* screen) : link_(link), screen_(screen) {}

  // Fills the side's working values when a panel is shown: from the device,
  // from the stored values, or from the product's defaults (memory 0: all).
  void InitSideParams(int side, int memory);
  // Makes view set 2 (set 2) or view set 1 (any other) the working values of
  // the side's current memory, and writes the side to its device.
  void SwitchViewSet(int side, int set);

  void HidePanelTabs();
  void RetranslatePanels();
  // Places the side's panels below its top panel.
  void PositionSidePanels(int side, int top);

 private:
  FittingState& State() { return link_.State(); }
  void ReloadPanel(int side);

  device::DeviceLink& link_;
  ui::IFittingScreen* screen_;
};

// Whether the side's product is on the KC120 controller, and whether it then
// lacks trimmer-compatible parameters. Both false on any other controller.
struct KC120TrimmerFlags {
  bool kc120Product = false;
  bool noTrimmerParams = false;
};
KC120TrimmerFlags GetKC120TrimmerFlags(const FittingState& state, int side);

}  // namespace fitting::work
