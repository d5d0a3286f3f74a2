/*
 * Gives a simulated clock for the simulated transport, otherwise null.
 */
#include "kwousb_programmer.h"

#include "usb/transport.h"

namespace kwo {

DeviceClock* DefaultUsbClock() {
  static ManualDeviceClock simulated;
  return usb::SimulatedTransportSelected() ? &simulated : nullptr;
}

}  // namespace kwo
