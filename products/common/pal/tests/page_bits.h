// An independent bit reader and writer for the chip layers' page tests, so
// that a page codec is not checked against its own bit helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pal::testing {

// Bits first..last of a page, bit 0 the top bit of byte 0, first bit most significant.
template <std::size_t N>
std::uint64_t Bits(const std::array<std::uint8_t, N>& page, int first, int last) {
  std::uint64_t value = 0;
  for (int bit = first; bit <= last; ++bit) value = (value << 1) | ((page[bit / 8] >> (7 - bit % 8)) & 1u);
  return value;
}

template <std::size_t N>
void PutBits(std::array<std::uint8_t, N>& page, int first, int last, std::uint64_t value) {
  for (int bit = last; bit >= first; --bit, value >>= 1) {
    const std::uint8_t mask = std::uint8_t(0x80u >> (bit % 8));
    page[bit / 8] = (value & 1u) ? std::uint8_t(page[bit / 8] | mask) : std::uint8_t(page[bit / 8] & ~mask);
  }
}

}  // namespace pal::testing
