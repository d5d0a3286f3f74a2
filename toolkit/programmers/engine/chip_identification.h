// How WhichChip names a chip from the bits it answers on the single wire:
// the first byte, and for the controller family (top bits 11, low bits 010)
// the second byte of a 24-bit read.
#pragma once

#include <cstdint>
#include <string_view>

namespace kwo {

// True when the first byte needs a 24-bit read for its second byte.
bool SdaIdentityNeedsSecondByte(std::uint8_t first);
// The controller name, or empty for an unrecognised part.
std::u16string_view ClassifySdaIdentity(std::uint8_t first, std::uint8_t second);

}  // namespace kwo
