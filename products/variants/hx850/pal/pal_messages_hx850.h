// The HX850 chip layer's message and block-name tables. The library registers
// them once for its module (pal::PalUseMessageTables); the shared reporting
// functions then speak with these texts.
#pragma once

#include <string_view>

#include "pal_messages.h"

namespace hx850 {

inline constexpr int kPalMessageCountHx850 = 69;
// Indexed by message number; numbers no operation raises hold no text.
extern const pal::PalMessage PalMessageTableHx850[kPalMessageCountHx850];
// "wideband", "channel 1" to "channel 4", then the filter sections in record order.
extern const std::string_view PalBlockNamesHx850[pal::kPalBlockNameCount];

const pal::PalMessageTables& Hx850MessageTables();

}  // namespace hx850
