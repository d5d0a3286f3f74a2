// The HX420 page codec: the fields of a fitting record and of the controller
// settings block that belong to one 32-word page, as the page's 64 bytes (bit
// 0 the top bit of byte 0, words most significant byte first), and back.
#pragma once

#include <cstdint>

#include "pal_records_hx420.h"

namespace hx420 {

// Main pages 0, 32, ..., 224 and control pages 1856 and 1888; any other word
// address gives a zero image. Encoding page 1856 sets state.controlWord160.
// Returns the number of bytes packed (64).
int EncodePage(int wordAddress, const PalParamsHx420& params, PalStateHx420& state, std::uint8_t out[kPageBytesHx420]);
// Fields the page does not carry keep their values; a main page marks
// params.pagePresent. Any other word address decodes nothing.
void DecodePage(int wordAddress, PalParamsHx420& params, PalStateHx420& state,
                const std::uint8_t image[kPageBytesHx420]);

// The n low bits of value in reverse order.
int ReverseBits(int value, int n);

}  // namespace hx420
