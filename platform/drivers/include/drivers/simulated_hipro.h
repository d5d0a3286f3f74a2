// The simulated HI-PRO driver: what the vendor library would do, in process,
// on simulated processors. It keeps one state per process (as the library
// does), records every call, and checks what the box must get right:
//   - nothing but AnyLoggedIn, the error calls and Login works before Login;
//   - a taught command sequence must switch the programming pin off again,
//     and only taught sequences can be executed;
//   - the output bit stream of an exchange must be exactly as long as the
//     transfer set with SetDSDComSpecExt;
//   - I2C transfers need InitIICCommunication(1) first.
// A refused call answers false with an error number and text of its own.
//
// Executing a taught sequence does what its calls say: one with
// StartDataInput measures the processor's timing (GetMeasuredTimingInput then
// answers 25 + 6 * timing); one with StartDataOutputAndInput exchanges the
// output bit stream with the processor on the selected side, as a programming
// pulse when it switches the programming pin on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivers/hipro.h"
#include "simulated_wire.h"

namespace drivers {

class SimulatedHiPro {
 public:
  // Visible by default: a test that links the drivers and exports its symbols
  // holds the one box that the servers it loads use too.
  __attribute__((visibility("default"))) static SimulatedHiPro& Instance();
  // The entry points, bound to Instance().
  static const HiProDriver& Table();

  // A freshly plugged box: settings, faults, hooks and the call log cleared;
  // the wire stays.
  void Reset();
  // The processors behind the box; null: nothing attached.
  void SetWire(std::shared_ptr<sim::SimulatedWire> wire);
  std::shared_ptr<sim::SimulatedWire> Wire() const;

  // GetSystemID's five texts (index 0 to 4); the third is the firmware
  // version, the fifth the driver version ("2.20" and "2.25" by default).
  void SetSystemId(int index, std::string text);
  // GetDeviceType's answer (0 by default; 1 offers high-speed I2C).
  void SetDeviceType(LONG type);
  void SetOtherApplicationLoggedIn(bool loggedIn);
  // GetHiProUserID answers another application's identifier.
  void SetUserIdTakenByOtherApplication(bool taken);
  // A timing measurement answers this count whatever is on the wire.
  void SetMeasuredTimingOverride(std::optional<LONG> count);
  // StartIICWrite and StartIICRead answer this status without touching the bus.
  void SetI2CStatusOverride(std::optional<LONG> status);
  // The next call of the named entry point answers false with this error number.
  void FailNextCall(std::string name, LONG error);
  // Runs at the start of every ExecuteCommandSequence, outside the driver's lock.
  void SetExecuteHook(std::function<void(LONG sequence)> hook);

  std::vector<std::string> Calls() const;
  void ClearCalls();
  bool LoggedIn() const;
  std::string UserId() const;
  // The value last set with SetTimingSpec for the kind (6 or 8), if any.
  std::optional<LONG> TimingSpec(LONG kind) const;
  LONG ProgrammableVoltageSupply() const;

#define QEL_DRIVER_METHOD(name, result, params, args) result name params;
  QEL_HIPRO_ENTRY_POINTS(QEL_DRIVER_METHOD)
  QEL_HIPRO_OPTIONAL_ENTRY_POINTS(QEL_DRIVER_METHOD)
#undef QEL_DRIVER_METHOD

 private:
  SimulatedHiPro();
  BOOL Fail(LONG error);
  bool Enter(const char* name, const std::string& call, BOOL* refusal);
  BOOL RunSequence(LONG sequence);

  mutable std::mutex lock_;
  std::shared_ptr<sim::SimulatedWire> wire_;
  std::vector<std::string> calls_;
  std::map<std::string, LONG> failNext_;
  std::function<void(LONG)> executeHook_;
  std::string systemId_[5];
  LONG deviceType_ = 0;
  bool otherLoggedIn_ = false;
  bool userIdTaken_ = false;
  std::optional<LONG> timingOverride_;
  std::optional<LONG> i2cStatusOverride_;

  LONG lastError_ = 0;
  bool loggedIn_ = false;
  std::string userId_;
  LONG selected_ = 0;
  LONG learning_ = -1;
  std::map<LONG, std::vector<std::string>> sequences_;
  std::vector<std::string> taught_;
  std::map<LONG, LONG> timingSpec_;
  LONG voltageSupply_ = 0;
  LONG bitsInAll_ = 0;
  LONG bitsSent_ = 0;
  std::vector<BYTE> output_;
  std::vector<BYTE> input_;
  LONG measuredTiming_ = 0;
  BYTE i2cAddress_ = 84;
  bool i2cStarted_ = false;
};

}  // namespace drivers
