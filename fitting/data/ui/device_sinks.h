// What the device link needs of the user interface, declared here so that the
// engine runs without widgets: the main window and its dialogs implement these,
// tests put scripted stand-ins in their place.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ui/message_box.h"

namespace fitting::ui {

// Messages to the user: translated texts by id (message 37 + side, ...), and
// the plain untranslated diagnostics of the device link.
class IUserMessages {
 public:
  virtual ~IUserMessages() = default;
  // Returns the modal result (mrRetry, mrCancel, mrYes, ...).
  virtual int Message(int id, DialogType type, ButtonSet buttons) = 0;
  // A device error's own text, shown as it is.
  virtual int Text(const std::string& text, DialogType type, ButtonSet buttons) = 0;
  virtual void Plain(const std::string& text) = 0;
  // A translated label ("Left", "Right", ...).
  virtual std::string LabelText(int id) = 0;
  // A message's translated text, for notices that put more around it.
  virtual std::string MessageText(int id) { return {}; }
};

// The wait indicator and the busy cursor.
class IWaiter {
 public:
  virtual ~IWaiter() = default;
  virtual void ShowWaitIndicator() = 0;
  virtual void HideWaitIndicator() = 0;
  virtual void BusyCursor(bool busy) = 0;
};

// The main window's Timer1 pause, with window messages processed meanwhile.
class IPauser {
 public:
  virtual ~IPauser() = default;
  virtual void Pause(int milliseconds) = 0;
  virtual void ProcessMessages() = 0;
};

// The side panels of the fitting screen. The panels themselves are reached
// through the fitting state's CtrlPanels and HX910Panels; this places them.
enum class PanelKind { kChip, kHX910 };
struct PanelGeometry {
  int top = 0;
  int height = 0;
  int width = 0;
};
class ISidePanelsHost {
 public:
  virtual ~ISidePanelsHost() = default;
  virtual void ShowSimulationLabel(int side) = 0;
  virtual void ShowBurnIndicator(int side, int unburnedChanges) = 0;
  // The height of the panel's parent, and the panel's new place.
  virtual int PanelParentHeight(int side, PanelKind kind) { return 0; }
  virtual void PlacePanel(int side, PanelKind kind, const PanelGeometry& geometry) {}
  // The width the fitting screen keeps for the side panels.
  virtual int SidePanelWidth() { return 0; }
  // The fitting screen's layout-in-progress flag.
  virtual bool LayoutInProgress() { return false; }
  virtual void SetLayoutInProgress(bool) {}
  // Whether either side's chip panel shows that page.
  virtual bool IsPanelPageShown(int /*page*/) { return false; }
};

// The device status window after a read: per side 0 (no device), 1 (as
// read) or 2 (simulate the chosen device codes), and whether to read again.
struct DeviceStatusResult {
  std::array<int32_t, 2> choice{1, 1};
  std::array<std::array<uint16_t, 10>, 2> detectedCodes{};
  bool reread = false;
  // What the window also chose, as it wrote it into the session: 3 fit, 1
  // counsel (0 for a read again), each side's memory count and quick-fit
  // program per memory (-1 none).
  int32_t afterReadChoice = 0;
  std::array<int32_t, 2> memoryCounts{};
  std::array<std::array<int32_t, 4>, 2> quickFitPrograms{{{-1, -1, -1, -1}, {-1, -1, -1, -1}}};
};
class IDeviceStatusPrompt {
 public:
  virtual ~IDeviceStatusPrompt() = default;
  virtual DeviceStatusResult Run(const std::array<int32_t, 2>& sideStates) = 0;
};

}  // namespace fitting::ui
