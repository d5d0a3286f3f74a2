// The engine's error texts: every programmer failure carries one of them as
// its error information (source: the component's ProgID; interface: IProgrammer).
#pragma once

#include <string_view>

#include "com/com.h"

namespace kwo {

enum ProgrammerMessage : int {
  kMsgNotOpened = 0,
  kMsgNotInitialized = 1,
  kMsgNotIdentified = 2,
  kMsgNoDevice = 3,
  kMsgNoController = 4,
  kMsgMemoryOutOfRange = 5,
  kMsgUnknownController = 6,
  kMsgWrongStructure = 7,
  kMsgBurnVerifyFailed = 8,
  kMsgNotSameModel = 9,
  kMsgBurnOnlyAddress = 10,
  kMsgNeedAbsoluteAddress = 11,
  kMsgInvalidAddress = 12,
  kMsgMemoryNotValid = 13,
  kMsgRegistersNeedValid = 14,
  kMsgStaticModeBurn = 15,
  kMsgStaticModeSwitch = 16,
  kMsgNewDevice = 17,
  kMsgIncompatibleConfiguration = 18,
  kMsgSwitchFailed = 19,
  kMsgInstallLocation = 20,
  kMsgBurnBaudRate = 21,
  kMsgAnalogDevice = 22,
  kMsgIncompatibleCommand = 23,
  kMsgReplyCrcFailed = 24,
  kMsgWriteBaudRate = 25,
  kMsgInvalidMode = 26,
  kMsgInvalidCommand = 27,
  kMsgProtocolNotSupported = 28,
  kMsgRawI2CRead = 29,
  kMsgLowLevelCommand = 30,
  kMsgNotReprogrammable = 31,
  kMsgDeviceReceivedBadCrc = 32,
};

inline constexpr int kProgrammerMessageCount = 33;

// The text of message `id` (0 to 32); empty for any other number.
std::u16string_view ProgrammerMessageText(int id);

}  // namespace kwo
