// CProgrammerEngine: everything the HI-PRO, card and USB components do alike.
// A programmer COM object embeds one engine and one box, takes its lock
// around the device operations and forwards each IProgrammer, IProgrammer2,
// IProgrammerOptions and II2CProgrammer member to the method of the same
// name here (GetProtocol goes to the box directly). The engine reports every
// failure itself (error information with the component's ProgID and
// IID_IProgrammer), so a front end returns the HRESULT unchanged.
#pragma once

#include <atomic>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "com/com.h"
#include "controller_factories.h"
#include "controller_model.h"
#include "device_clock.h"
#include "programming_box.h"
#include "qel/core.h"
#include "qel/memory.h"
#include "qel/programmers.h"

namespace kwo {

struct EngineSetup {
  const char16_t* progId = u"";          // error source, e.g. u"KwoHiPro.Programmer"
  const char16_t* moduleFileName = u"";  // e.g. u"KWOHIPRO.DLL"
  DeviceClock* clock = nullptr;          // null: the system clock
  // The install-location check's two paths: the folder the component must lie
  // in and the component's own full path. Empty: the platform's toolkit
  // folder and the path of the loaded module named moduleFileName.
  std::function<HRESULT(std::string* requiredFolder, std::string* modulePath)> locations;
  // The controller models the engine knows (the components pass
  // kwo::StandardControllerModels()); none: no controller at all.
  std::span<const ControllerModelRow> models = {};
};

class CProgrammerEngine final : private ModelHost {
 public:
  CProgrammerEngine(CProgrammingBox& box, EngineSetup setup);
  ~CProgrammerEngine();
  CProgrammerEngine(const CProgrammerEngine&) = delete;
  CProgrammerEngine& operator=(const CProgrammerEngine&) = delete;

  HRESULT SetCoreConnection(ICore* core, bool skipLocationCheck);
  HRESULT GetControllers(IControllers** out);
  HRESULT Open(LONG hWnd);
  HRESULT Close();
  HRESULT WhichChip(LONG ear, BSTR forceController, IControllerInfo** out);
  HRESULT GetEmpty(LONG ear, SHORT memoryNo, BSTR controllerName, IMemory** out);
  HRESULT Init(LONG ear, IMemory** control, LONG* timing);
  HRESULT InitEx(LONG ear, IMemory** control, LONG* timing);
  HRESULT Timing(LONG ear, LONG* timing);
  HRESULT Read(LONG ear, SHORT memoryNo, IMemory** out);
  HRESULT ReadEx(LONG ear, SHORT memoryNo, IMemory** memory);
  HRESULT Write(LONG ear, SHORT memoryNo, IMemory* memory);
  HRESULT Burn(LONG ear, SHORT memoryNo, IMemory* memory, VARIANT_BOOL verify);
  HRESULT SwitchToMemory(LONG ear, SHORT memoryNo);

  // Options: a get answers -1 or 0; a put stores true only for -1.
  HRESULT get_CheckSerialID(VARIANT_BOOL* out);
  HRESULT put_CheckSerialID(VARIANT_BOOL value);
  HRESULT get_EnableQuietMode(VARIANT_BOOL* out);
  HRESULT put_EnableQuietMode(VARIANT_BOOL value);
  HRESULT get_EnableBypassDuringRead(VARIANT_BOOL* out);
  HRESULT put_EnableBypassDuringRead(VARIANT_BOOL value);
  // The one stored number no component uses (sign-extended from 16 bits).
  HRESULT get_StoredNumber(LONG* out);
  HRESULT put_StoredNumber(SHORT value);

  HRESULT GetI2CSupported(VARIANT_BOOL* out);
  HRESULT SetProtocol(LONG ear, LONG protocol);
  HRESULT CheckParametersAgainstLayout(LONG ear, IParameters* parameters, LONG selector) override;
  HRESULT CreateMemoryFromLayout(std::u16string_view controllerName, const MemoryLayout& layout, IMemory** out);
  HRESULT ValidateMemory(LONG ear, SHORT memoryNo, IMemory* memory);
  HRESULT PrepareSide(LONG ear, bool allowUnidentified);

  bool IsOpen() const { return open_; }
  // The ear's model, or null (for tests and diagnostics).
  CControllerModel* Model(LONG ear) const;
  CProgrammingBox& Box() override { return box_; }
  DeviceClock& Clock() override { return *clock_; }
  const std::u16string& ProgId() const { return progId_; }

 private:
  bool CheckSerialID() const override { return checkSerialId_; }
  bool EnableQuietMode() const override { return enableQuietMode_; }
  bool EnableBypassDuringRead() const override { return enableBypassDuringRead_; }
  HRESULT ReportMessage(int id, HRESULT hr) override;
  HRESULT ReportText(std::u16string_view text, HRESULT hr) override;

  HRESULT CheckInstallLocation();
  HRESULT IdentifyOverI2C(LONG ear, std::u16string* name);
  HRESULT IdentifyOverSda(LONG ear, std::u16string* name);
  HRESULT CreateModel(LONG ear, std::u16string_view name, bool usesI2C, std::unique_ptr<CControllerModel>* out);
  HRESULT InitWith(LONG ear, IMemory* callerControl, IMemory** control, LONG* timing);
  HRESULT ReadInto(LONG ear, SHORT memoryNo, IMemory* memory);
  void SetModel(LONG ear, std::unique_ptr<CControllerModel> model);
  const ControllerModelRow* Row(std::u16string_view name) const;
  HRESULT Connection(com::ComPtr<ICore>* core, com::ComPtr<IControllers>* controllers) const;
  HRESULT WriteOrBurn(LONG ear, SHORT memoryNo, IMemory* memory, bool burn, VARIANT_BOOL verify);
  HRESULT VerifyBurn(CControllerModel& model, SHORT memoryNo, IMemory* memory);
  // Ends a device operation: the box's EndOperation and the end tick.
  HRESULT EndOperation(HRESULT hr);
  bool ValidEar(LONG ear) const { return ear == 0 || ear == 1; }

  CProgrammingBox& box_;
  DeviceClock* clock_;
  std::u16string progId_;
  std::u16string moduleFileName_;
  std::function<HRESULT(std::string*, std::string*)> locations_;
  std::span<const ControllerModelRow> modelRows_;
  // The connection, replaced by SetCoreConnection under the object's lock and
  // copied out under connectionLock_ by the members that take no lock.
  mutable std::mutex connectionLock_;
  com::ComPtr<ICore> core_;
  com::ComPtr<IControllers> controllers_;
  bool open_ = false;
  std::array<std::unique_ptr<CControllerModel>, 2> models_;
  // The class of each ear's model, for GetEmpty without the lock: the classes
  // are static, so a snapshot stays valid after WhichChip or Close frees the model.
  std::array<std::atomic<const ControllerClass*>, 2> modelClass_{};
  LONG lastSide_ = -1;
  DWORD lastEnd_ = 0;
  // The options answer without the device lock, even while a burn reads them.
  std::atomic<bool> checkSerialId_{true};
  std::atomic<bool> enableQuietMode_{true};
  std::atomic<bool> enableBypassDuringRead_{false};
  LONG storedNumber_ = 0;
};

// The controller collection of a programmer (IControllers), filled by the
// engine from the controller table. `Add` enters the element under its name
// (the newest wins) and appends it.
class ControllerCollection {
 public:
  static HRESULT Create(com::ComPtr<IControllers>* out);
  static HRESULT Add(IControllers* collection, IControllerInfo* info);
};

}  // namespace kwo
