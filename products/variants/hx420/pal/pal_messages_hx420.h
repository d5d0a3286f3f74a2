// The HX420 chip layer's message table. The library registers it once for its
// module (pal::PalUseMessageTables); the shared reporting functions then speak
// with these texts.
#pragma once

#include <string_view>

#include "pal_messages.h"

namespace hx420 {

inline constexpr int kPalMessageCountHx420 = 51;
extern const pal::PalMessage PalMessageTableHx420[kPalMessageCountHx420];
// Channels 1-4, then the filter sections in record order.
extern const std::string_view PalBlockNamesHx420[16];

const pal::PalMessageTables& Hx420MessageTables();

// Numbers the layer reports by.
enum MessageHx420 {
  kMsgNotInitialised = 0,
  kMsgCompressionRatio = 8,
  kMsgLowLevelGain = 9,
  kMsgHighLevelGain = 10,
  kMsgIoCurve = 11,
  kMsgUpperThreshold = 13,
  kMsgWidebandGain = 14,
  kMsgVolume = 15,
  kMsgShift = 16,
  kMsgTransducerRange = 18,
  kMsgInvalidPage = 22,
  kMsgStability = 26,
  kMsgCoefficientRange = 27,
  kMsgHrxThreshold = 32,
  kMsgBitCount = 37,
  kMsgReservedPage = 38,
  kMsgNotEnoughData1 = 39,
  kMsgScratchType = 42,
  kMsgScratchSpace = 43,
  kMsgScratchNotReady = 44,
  kMsgBadFrequencyIndex = 46,
  kMsgInvalidBand = 47,
  kMsgChannelSizes = 48,
  kMsgDelay = 49,
};

}  // namespace hx420
