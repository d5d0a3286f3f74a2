// What the fitting screen and its side forms need of the window that holds
// them: the program's main window, or the module's main form inside the host.
// The shared fields are the window's own, reached by reference.
#pragma once

#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "device_link.h"
#include "dialogs/memories_manager.h"
#include "fitting_state.h"
#include "mainwindow/screen_state.h"
#include "session_storage.h"
#include "startup/settings.h"
#include "store/data_module.h"
#include "texts/texts.h"
#include "ui/main_window_services.h"
#include "undo_steps.h"

class QAction;
class QObject;
class QTimer;
class QWidget;

namespace fitting::screens {

class TFittingFrm;

struct FittingHostFields {
  FittingState& State;
  std::unique_ptr<device::DeviceLink>& Link;
  std::unique_ptr<undo::UndoSteps>& Undo;
  MainScreenState& Screens;
  std::array<bool, 88>& FeatureSwitches;
  int& LangIdNo;
  ProgrammerSettings& Programmer;
  std::array<int, 9>& CodeColors;
  std::array<int, 2>&SideFillColors, &SideBackColors;
  std::array<int, 2>&GainAxisMin, &GainAxisMax, &OutputAxisMin, &OutputAxisMax;
  int &AudiogramAxisMin, &AudiogramAxisMax;
  bool& RedoOption;
  double &MainDesignWidth, &MainDesignHeight;
  std::vector<QAction*>& TargetRuleItems;
};

class FittingHost : public FittingHostFields {
 public:
  explicit FittingHost(const FittingHostFields& fields) : FittingHostFields(fields) {}
  virtual ~FittingHost() = default;

  virtual ui::MainWindowServices& Services() = 0;
  virtual store::Tdm& dm() = 0;
  virtual texts::Texts& Texts() = 0;
  virtual SessionStorage& Storage() = 0;
  // A control or menu item of the window by objectName; null when it has none.
  virtual QWidget* Control(const char* name) const = 0;
  virtual QAction* Action(const char* name) const = 0;
  virtual QSize size() const = 0;
  // Where the device work reports to the side panels.
  virtual ui::ISidePanelsHost*& SidePanelsSlot() = 0;
  // Runs device work off the GUI thread and waits; false when it cannot be
  // started there (the caller then runs it itself).
  virtual bool RunDeviceJob(const std::function<void()>& job) = 0;
  // Runs `call` on the GUI thread, waiting for it when called from that
  // device work; a window that runs its device work itself just calls it.
  virtual void OnGui(const std::function<void()>& call) { call(); }
  virtual void btn_muteLClick() = 0;
  virtual void btn_muteRClick() = 0;
  // The side buttons' click (btn_L / btn_R).
  virtual void btn_RLClick(QObject* sender) = 0;
  virtual void btn_counselClick() = 0;
  // The window's own skin for a side form; false leaves it to the screen.
  virtual bool ApplySideSkin(QWidget* /*form*/, int /*side*/) { return false; }
  // How the memories manager opening now starts; a request for both sides
  // counts once.
  virtual memories::MemoriesRequest TakeMemoriesRequest() { return {}; }

  // The window's cursor timer, run while the mouse is over a response chart;
  // null when the window has none.
  virtual QTimer* CursorTimer() { return nullptr; }
  // The chart changed the cursor: it lasts one more tick of that timer.
  virtual void KeepCursor() {}

  // The screen made new side forms for `side` (255 both): at its start, after
  // a read or a product change. The window adds its own handlers to them.
  virtual void SidePanelsCreated(int /*side*/) {}

  // The window's own autofit of a side and fit of the current side; false
  // leaves them to the screen.
  virtual bool AutofitTo(TFittingFrm& /*screen*/, int /*side*/) { return false; }
  virtual bool FitToTargets(TFittingFrm& /*screen*/) { return false; }
  // Where a side's chip panel starts, given the top panel's height.
  virtual int SidePanelTop(bool /*hx910*/, int topPanelHeight) const { return topPanelHeight; }

  void SetModified(bool modified) { Services().SetModified(modified); }
  void SetScreen(int screenState, QWidget* form) { Services().SetScreen(screenState, form); }
  void UpdateScreenControls() { Services().UpdateScreenControls(); }
  void UpdateMainCaption() { Services().UpdateMainCaption(); }
};

}  // namespace fitting::screens
