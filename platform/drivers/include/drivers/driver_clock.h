// The clock a programming component made by its class factory waits on:
// simulated time while the simulated drivers stand in (the device's settling
// pauses only advance it, nothing really waits), else null for the system clock.
#pragma once

#include "box/device_clock.h"

namespace drivers {

kwo::DeviceClock* DriverClock();

}  // namespace drivers
