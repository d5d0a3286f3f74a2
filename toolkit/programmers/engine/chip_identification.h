// How WhichChip names a chip from the bits it answers on the single wire: the
// first byte, and for the controller family the second byte of a 24-bit read,
// matched against the identity bytes of the engine's controller rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "controller_factories.h"

namespace kwo {

// True when the first byte needs a 24-bit read for its second byte.
bool SdaIdentityNeedsSecondByte(std::span<const ControllerModelRow> rows, std::uint8_t first);
// The controller name, or empty for an unrecognised part.
std::u16string_view ClassifySdaIdentity(std::span<const ControllerModelRow> rows, std::uint8_t first,
                                        std::uint8_t second);

}  // namespace kwo
