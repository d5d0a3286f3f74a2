/*
 * Gives simulated drivers one shared manual clock, and other drivers a null pointer.
 */
#include "drivers/driver_clock.h"

#include "drivers/library.h"

namespace drivers {

kwo::DeviceClock* DriverClock() {
  static kwo::ManualDeviceClock simulated;
  return UseSimulatedDrivers() ? &simulated : nullptr;
}

}  // namespace drivers
