// The USB box's messages: every failure of the box carries one of them as its
// error information (interface IProgrammer).
#pragma once

#include <string_view>

#include "com/com.h"

namespace kwo {

enum UsbMessage : int {
  kUsbInUse = 0,
  kUsbReadError = 1,
  kUsbNotConnected = 2,  // never raised by this box
  kUsbNoDevice = 3,
  kUsbBaudRate = 4,  // never raised by this box
  kUsbResetFailed = 5,
  kUsbNotFound = 6,
  kUsbUnplugged = 7,
  kUsbCannotOpen = 8,
  kUsbTimingOutOfRange = 9,
  kUsbCannotBurnAnalog = 10,
  kUsbByteCount = 11,
  kUsbNotSynchronized = 12,
  kUsbWriteError = 13,
  kUsbLocating = 14,
  kUsbNoI2C = 15,
  kUsbNack = 16,
};

inline constexpr int kUsbBoxMessageCount = 17;

struct UsbBoxMessage {
  HRESULT hr;
  std::u16string_view text;
};

const UsbBoxMessage& UsbBoxMessageOf(UsbMessage id);

}  // namespace kwo
