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
#include "qel/library.h"
#include "qel/products.h"
#include "qel/programmers.h"
#include "ui/device_sinks.h"
#include "ui/main_window_services.h"

namespace fitting::device {

// What the relation table tells of a library's devices.
class IDeviceRelations {
 public:
  virtual ~IDeviceRelations() = default;
  // The item id of a product library's name (item type 61); 0 when unknown.
  virtual int LibraryItem(const std::string& libraryName) = 0;
  // Model, technology and circuit of the library item's product; false when
  // the rows name no device.
  virtual bool DeviceOf(int libraryItem, int productId, TDeviceCodes& codes) = 0;
  // The side's last memory index for its device codes; -1 when none is stored.
  virtual int LastMemoryIndex(int side, const TDeviceCodes& codes) = 0;
};

// The user interface as the engine sees it; any sink may be null.
struct DeviceHost {
  ui::IUserMessages* messages = nullptr;
  ui::IWaiter* waiter = nullptr;
  ui::IPauser* pauser = nullptr;
  ui::ISidePanelsHost* panels = nullptr;
  ui::IDeviceStatusPrompt* deviceStatus = nullptr;
  ui::MainWindowServices* mainWindow = nullptr;
  IDeviceRelations* relations = nullptr;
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

  // Detect and read.
  void ReadDevices(int side);
  void DetectChip(int side);
  void InitSide(int side);
  bool LoadProductLibrary(int side, int manId, int libraryId, int productId);
  bool ReadMemories(int side, int memory);
  // One memory between the working table and the side's product.
  void TransferSessionParams(int side, int memory, bool toProduct, bool report);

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

  void RejectSide(int side, int messageBase);
  com::ComPtr<IProduct2> Product(int side) const;

  FittingState& s_;
  DeviceHost host_;
};

}  // namespace fitting::device
