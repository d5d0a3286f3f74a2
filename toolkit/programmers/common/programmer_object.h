// The programmer COM class shared by the programming-interface components
// (HI-PRO, card, USB): one engine, one box and one lock per object, behind
// IProgrammer, IProgrammer2, the component's own dual interface,
// IProgrammerOptions and II2CProgrammer.
//
// How a component uses it:
//
//   class CKwoThingProgrammer final
//       : public kwo::ProgrammerObject<CKwoThingProgrammer, CThingBox, IKwoThing> {
//    public:
//     static constexpr kwo::ProgrammerIdentity kIdentity = {u"KwoThing", u"1.0.0 [01/01/2011]",
//         u"Standard Thing Component", u"KwoThing.Programmer", u"KWOTHING.DLL"};
//     // The interfaces whose failures carry error information (ISupportErrorInfo).
//     static constexpr GUID kErrorInfoInterfaces[] = {IProgrammer::kIID, ...};
//     explicit CKwoThingProgrammer(kwo::DeviceClock* clock = nullptr)
//         : ProgrammerObject(kIdentity, clock, BoxArguments...) {}
//     // IKwoThing's own members; device operations run under Locked(...):
//     HRESULT DoThing() override { return Locked([&] { return box_.DoThing(); }); }
//   };
//
// - `Front` is the component's dual interface; it derives from IProgrammer2
//   and is the object's IDispatch (its dispatch table must chain to
//   IProgrammer2's). QueryInterface answers IUnknown, IDispatch, every
//   interface of Front's chain (ISupportsCatalog, IProgrammer, IProgrammer2
//   included), IProgrammerOptions, II2CProgrammer, `Extra...` and
//   ISupportErrorInfo.
// - The box is constructed from the arguments after `clock` and lives as long
//   as the object; the engine is bound to it and to the identity's ProgID
//   (error source) and module file name.
// - Locking: the device operations (Open, Close, WhichChip, Init, InitEx,
//   Timing, Read, ReadEx, Write, Burn, SwitchToMemory), SetCoreConnection and
//   SetProtocol (both reset box state) take the object's lock for the whole
//   engine call. The identity getters, GetEmpty, Controllers, the options,
//   IsI2CSupported and GetProtocol take none, so they answer while another
//   thread holds the object in a long burn; what they read is safe for that
//   (atomics, the engine's controller snapshot and connection copies).
// - The install-location check compares the folder of the module this code is
//   linked into (com::ModulePathOf) with the configured toolkit folder
//   (com::ToolkitFolder()); "AnyLocation" = 1 switches it off.
// - Error information: every member runs in com::WithOwnErrorInfo (Own or
//   Locked), so a caller never reads an earlier call's text.
// - `clock` null is the system clock; tests pass a ManualDeviceClock.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "com/com.h"
#include "controller_models.h"
#include "device_clock.h"
#include "programmer_engine.h"
#include "qel/programmers.h"

namespace kwo {

struct ProgrammerIdentity {
  const char16_t* name;
  const char16_t* version;
  const char16_t* title;
  const char16_t* progId;
  const char16_t* moduleFileName;
};

// The install-location paths of the module this library is linked into.
HRESULT ComponentLocations(std::string* requiredFolder, std::string* modulePath);
// A BSTR copy of a text for a getter: E_POINTER for a null out, E_OUTOFMEMORY
// when the copy cannot be made.
HRESULT CopyText(const char16_t* text, BSTR* out);

// The object's device lock. It counts the threads waiting for it, so that a
// test can see a member wait for a burn rather than run beside it.
class DeviceLock {
 public:
  void lock() {
    waiting_.fetch_add(1);
    mutex_.lock();
    waiting_.fetch_sub(1);
  }
  void unlock() { mutex_.unlock(); }
  int Waiting() const { return waiting_.load(); }

 private:
  std::recursive_mutex mutex_;
  std::atomic<int> waiting_{0};
};

template <class Derived, class Box, class Front, class... Extra>
class ProgrammerObject : public com::Object<Derived, Front, IProgrammerOptions, II2CProgrammer, Extra...> {
 public:
  // ISupportsCatalog
  HRESULT SetCoreConnection(ICore* core) override {
    return Locked([&] { return engine_.SetCoreConnection(core, false); });
  }

  // IProgrammer
  HRESULT get_Name(BSTR* rval) override {
    return Own([&] { return CopyText(identity_.name, rval); });
  }
  HRESULT get_Version(BSTR* rval) override {
    return Own([&] { return CopyText(identity_.version, rval); });
  }
  HRESULT get_Title(BSTR* rval) override {
    return Own([&] { return CopyText(identity_.title, rval); });
  }
  HRESULT Open(LONG hWnd) override {
    return Locked([&] { return engine_.Open(hWnd); });
  }
  HRESULT Close() override {
    return Locked([&] { return engine_.Close(); });
  }
  HRESULT WhichChip(EarConstants ear, BSTR forcecontroller, IControllerInfo** rval) override {
    return Locked([&] { return engine_.WhichChip(ear, forcecontroller, rval); });
  }
  HRESULT GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** rval) override {
    return Own([&] { return engine_.GetEmpty(ear, memoryno, controllername, rval); });
  }
  HRESULT Init(EarConstants ear, IMemory** control, LONG* rval) override {
    return Locked([&] { return engine_.Init(ear, control, rval); });
  }
  HRESULT Timing(EarConstants ear, LONG* rval) override {
    return Locked([&] { return engine_.Timing(ear, rval); });
  }
  HRESULT Read(EarConstants ear, SHORT memoryno, IMemory** rval) override {
    return Locked([&] { return engine_.Read(ear, memoryno, rval); });
  }
  HRESULT Write(EarConstants ear, SHORT memoryno, IMemory* values) override {
    return Locked([&] { return engine_.Write(ear, memoryno, values); });
  }
  HRESULT Burn(EarConstants ear, SHORT memoryno, IMemory* values, VARIANT_BOOL verify) override {
    return Locked([&] { return engine_.Burn(ear, memoryno, values, verify); });
  }
  HRESULT get_Controllers(IControllers** rval) override {
    return Own([&] { return engine_.GetControllers(rval); });
  }

  // IProgrammer2
  HRESULT InitEx(EarConstants ear, IMemory** control, LONG* rval) override {
    return Locked([&] { return engine_.InitEx(ear, control, rval); });
  }
  HRESULT ReadEx(EarConstants ear, SHORT memoryno, IMemory** mem) override {
    return Locked([&] { return engine_.ReadEx(ear, memoryno, mem); });
  }
  HRESULT SwitchToMemory(EarConstants ear, SHORT memoryno) override {
    return Locked([&] { return engine_.SwitchToMemory(ear, memoryno); });
  }

  // IProgrammerOptions
  HRESULT get_CheckSerialID(VARIANT_BOOL* rval) override {
    return Own([&] { return engine_.get_CheckSerialID(rval); });
  }
  HRESULT put_CheckSerialID(VARIANT_BOOL value) override {
    return Own([&] { return engine_.put_CheckSerialID(value); });
  }
  HRESULT get_EnableQuietMode(VARIANT_BOOL* rval) override {
    return Own([&] { return engine_.get_EnableQuietMode(rval); });
  }
  HRESULT put_EnableQuietMode(VARIANT_BOOL value) override {
    return Own([&] { return engine_.put_EnableQuietMode(value); });
  }
  HRESULT get_EnableBypassDuringRead(VARIANT_BOOL* rval) override {
    return Own([&] { return engine_.get_EnableBypassDuringRead(rval); });
  }
  HRESULT put_EnableBypassDuringRead(VARIANT_BOOL value) override {
    return Own([&] { return engine_.put_EnableBypassDuringRead(value); });
  }

  // II2CProgrammer
  HRESULT get_IsI2CSupported(VARIANT_BOOL* rval) override {
    return Own([&] { return engine_.GetI2CSupported(rval); });
  }
  HRESULT SetProtocol(EarConstants ear, CommProtocolConstants protocol) override {
    return Locked([&] { return engine_.SetProtocol(ear, protocol); });
  }
  HRESULT GetProtocol(EarConstants ear, CommProtocolConstants* protocol) override {
    return Own([&] {
      if (!protocol) return E_POINTER;
      LONG value = 0;
      const HRESULT hr = box_.GetProtocol(ear, &value);
      if (SUCCEEDED(hr)) *protocol = static_cast<CommProtocolConstants>(value);
      return hr;
    });
  }

  // ISupportErrorInfo: S_OK exactly for the component's own list.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    for (const GUID& own : Derived::kErrorInfoInterfaces)
      if (own == iid) return S_OK;
    return S_FALSE;
  }

  CProgrammerEngine& Engine() { return engine_; }
  // Threads waiting in a member that takes the device lock.
  int ThreadsWaitingForTheDevice() const { return lock_.Waiting(); }
  Box& ProgrammingBox() { return box_; }

 protected:
  template <class... BoxArgs>
  ProgrammerObject(const ProgrammerIdentity& identity, DeviceClock* clock, BoxArgs&&... boxArgs)
      : identity_(identity),
        box_(std::forward<BoxArgs>(boxArgs)...),
        engine_(box_, EngineSetup{identity.progId, identity.moduleFileName, clock, &ComponentLocations,
                                  StandardControllerModels()}) {}

  // Runs a device operation under the object's lock.
  template <class F>
  HRESULT Locked(F&& operation) {
    std::lock_guard guard(lock_);
    return com::WithOwnErrorInfo(operation);
  }
  // Runs a member that takes no lock; its error information is its own too.
  template <class F>
  HRESULT Own(F&& operation) {
    return com::WithOwnErrorInfo(operation);
  }

  const ProgrammerIdentity identity_;
  DeviceLock lock_;
  Box box_;
  CProgrammerEngine engine_;
};

}  // namespace kwo
