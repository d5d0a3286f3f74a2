// The programming-interface link: one programmer object of the toolkit,
// created from the core's programmer catalog by name, opened on the main
// window, closed, given its serial protocol per side, and a side of the box
// prepared before each device operation, with the retry dialogs that keep a
// session alive when the box or a cable fails. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "fitting_state.h"
#include "qel/programmers.h"
#include "ui/device_sinks.h"
#include "ui/main_window_services.h"

namespace fitting::device {

// The user interface as the engine sees it; any sink may be null.
struct DeviceHost {
  ui::IUserMessages* messages = nullptr;
  ui::IWaiter* waiter = nullptr;
  ui::IPauser* pauser = nullptr;
  ui::ISidePanelsHost* panels = nullptr;
  ui::IDeviceStatusPrompt* deviceStatus = nullptr;
  ui::MainWindowServices* mainWindow = nullptr;
  LONG windowHandle = 0;
  // Marker files: "skip.i2c" in the program folder, diagnostics in the current one.
  std::filesystem::path programFolder;
  std::filesystem::path currentFolder;
};

// The catalog name of a programmer kind; unknown kinds take the HI-PRO box.
const char16_t* ProgrammerCatalogName(int kind);

class DeviceLink {
 public:
  DeviceLink(FittingState& state, DeviceHost host) : s_(state), host_(std::move(host)) {}
  virtual ~DeviceLink() = default;

  void CloseProgrammer(bool resetSides);
  void OpenProgrammer();
  void ConnectProgrammer();
  void SetCommProtocol();
  void EnsureSideInitialised(int side);
  void ActivateSide(int side);

  FittingState& State() { return s_; }
  DeviceHost& Host() { return host_; }
  // The held programmer as its second interface (null without one).
  com::ComPtr<IProgrammer2> Programmer2() const;
  // Creates the core when there is none; a failure raises.
  ICore2* Core();

 protected:
  // Message 37 + side with Retry and Cancel; true for Retry.
  bool AskRetry(int side);
  void ShowWait();
  void HideWait();
  void Busy(bool busy);
  void Pause(int milliseconds);
  void ProcessMessages();
  void Plain(const std::string& text);
  // WhichChip and Init of one side; returns the control memory.
  com::ComPtr<IMemory> IdentifyAndInit(int side);

  FittingState& s_;
  DeviceHost host_;
};

}  // namespace fitting::device
