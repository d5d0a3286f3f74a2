#include "usb_timing.h"

#include <cmath>

namespace kwo {

std::optional<UsbTiming> ComputeUsbTiming(unsigned m1, unsigned m2) {
  if (m1 == 0) return std::nullopt;
  UsbTiming t;
  t.period = m1 / 30.0;
  const double ratio = static_cast<double>(m2) / m1;
  // The second marker should take twice as long; when it does not, the first
  // count is taken at the slower clock.
  if (ratio < 1.9 || ratio > 2.1) t.period = std::trunc(m1 / 18.0);
  if (t.period <= 0) return std::nullopt;

  const double f = std::trunc(4000000.0 / t.period);
  if (f < 3600 || f > 281600) return std::nullopt;
  t.frequency = static_cast<LONG>(f);
  if (f > 3600 && f < 4400) {
    t.first = 150;
    t.second = 350;
  } else if (f > 172800 && f < 211200) {
    t.first = 1;
    t.second = 3;
  } else if (f > 230400 && f < 281600) {
    t.first = 0;
    t.second = 1;
  } else {
    constexpr double kSlope = -0.4277891854893908;
    const double x = (t.period * 1.5075 - 0.2603) / 12;
    t.first = static_cast<LONG>(-2 - std::trunc((4 * x - 2.5328) * kSlope));
    t.second = static_cast<LONG>(-2 - std::trunc((5 * x - 2.5328) * kSlope));
  }
  return t;
}

}  // namespace kwo
