// The simulated card driver: what "vncard32.dll" would do, in process, on
// simulated processors. One state per process, every call recorded, and the
// checks the card itself makes:
//   - every call but vennicardGetVersion, vennicardSearchComPort and
//     vennicardSetComPort needs a successful vennicardInit (1000);
//   - parameter records exist only for set 2 and are 32 bytes (1027);
//   - a bit array holds only 0, 1 and 2, the bits to read (2) after all bits
//     sent, and at least one bit (1016);
//   - the processor answers only after vennicardDSDSetID(47) (1010) and on a
//     chosen side; a side without a processor gives 1009.
// vennicardGetTiming answers the processor's timing shifted left by 2, as the
// card counts it.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/vennicard.h"
#include "simulated_wire.h"

namespace drivers {

class SimulatedVennicard {
 public:
  static SimulatedVennicard& Instance();
  static const VennicardDriver& Table();

  void Reset();
  // The processors behind the box; null: nothing attached.
  void SetWire(std::shared_ptr<sim::SimulatedWire> wire);
  std::shared_ptr<sim::SimulatedWire> Wire() const;

  // vennicardGetVersion's text ("3.1.0" by default).
  void SetVersion(std::string version);
  // vennicardInit fails (1004) this many times before it works.
  void SetInitFailures(int count);
  // The port vennicardSearchComPort finds (3 by default).
  void SetFoundComPort(LONG port);
  // The next call of the named entry point answers this error number.
  void FailNextCall(std::string name, LONG error);
  // Runs at the start of every vennicardReadWriteRaw, outside the driver's lock.
  void SetExchangeHook(std::function<void()> hook);

  std::vector<std::string> Calls() const;
  void ClearCalls();
  bool Initialized() const;
  LONG ComPort() const;
  std::array<BYTE, kVennicardParamRecordSize> ParameterSet2() const;

#define QEL_DRIVER_METHOD(name, result, params, args) result name params;
  QEL_VENNICARD_ENTRY_POINTS(QEL_DRIVER_METHOD)
#undef QEL_DRIVER_METHOD

 private:
  SimulatedVennicard();
  bool Enter(const char* name, const std::string& call, LONG* refusal, bool needsInit);

  mutable std::mutex lock_;
  std::shared_ptr<sim::SimulatedWire> wire_;
  std::vector<std::string> calls_;
  std::map<std::string, LONG> failNext_;
  std::function<void()> exchangeHook_;
  std::string version_;
  int initFailures_ = 0;
  LONG foundPort_ = 3;

  bool initialized_ = false;
  LONG comPort_ = 1;
  LONG side_ = -1;
  LONG id_ = -1;
  LONG timing_ = 0;
  std::array<BYTE, kVennicardParamRecordSize> set2_{};
};

}  // namespace drivers
