// Where the engine and the controller models take the time and sleep: the
// device's settling pauses are real waits on a box, and no waits at all in
// tests (a ManualDeviceClock advances its ticks by what was slept).
#pragma once

#include <atomic>
#include <cstdint>

#include "com/com.h"

namespace kwo {

class DeviceClock {
 public:
  virtual ~DeviceClock() = default;
  // Milliseconds since some start; wraps around (compare with unsigned arithmetic).
  virtual DWORD TickCount() = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
};

// The process's real clock.
DeviceClock& SystemDeviceClock();

// A clock that only moves when slept on or advanced: for tests and benchmarks.
class ManualDeviceClock final : public DeviceClock {
 public:
  explicit ManualDeviceClock(DWORD start = 0) : now_(start) {}
  DWORD TickCount() override { return now_.load(); }
  void Sleep(DWORD milliseconds) override {
    now_ += milliseconds;
    slept_ += milliseconds;
    ++sleeps_;
  }
  void Advance(DWORD milliseconds) { now_ += milliseconds; }
  // Everything slept since construction (or the last ResetSlept).
  std::uint64_t Slept() const { return slept_.load(); }
  std::uint64_t SleepCount() const { return sleeps_.load(); }
  void ResetSlept() {
    slept_ = 0;
    sleeps_ = 0;
  }

 private:
  std::atomic<DWORD> now_;
  std::atomic<std::uint64_t> slept_{0};
  std::atomic<std::uint64_t> sleeps_{0};
};

}  // namespace kwo
