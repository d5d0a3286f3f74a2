// The timing maths of the USB box: from the two counts the box measures to
// the processor's bit period and the timing pair the box is set to.
#pragma once

#include <optional>

#include "com/com.h"

namespace kwo {

struct UsbTiming {
  double period = 0;  // in box clock units; reported truncated
  LONG frequency = 0;
  LONG first = 0;  // the timing pair sent with the set-timing command
  LONG second = 0;
};

// nullopt when the timing is out of the box's range: below 3600 or above
// 281600, and also when a count of 0 or a tiny first count would make the
// period 0 (an infinite frequency).
std::optional<UsbTiming> ComputeUsbTiming(unsigned firstCount, unsigned secondCount);

}  // namespace kwo
