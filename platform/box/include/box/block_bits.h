// Bit fields of device blocks: a block of bytes is a bit string whose bit 0
// is the most significant bit of byte 0; a field [first, last] is read most
// significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kwo {

constexpr std::uint32_t GetBits(const std::uint8_t* block, int first, int last) {
  std::uint32_t value = 0;
  for (int bit = first; bit <= last; ++bit) value = (value << 1) | ((block[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return value;
}

constexpr void SetBits(std::uint8_t* block, int first, int last, std::uint32_t value) {
  for (int bit = last; bit >= first; --bit, value >>= 1) {
    const std::uint8_t mask = std::uint8_t(0x80u >> (bit & 7));
    if (value & 1u)
      block[bit >> 3] |= mask;
    else
      block[bit >> 3] &= std::uint8_t(~mask);
  }
}

constexpr bool GetBit(const std::uint8_t* block, int bit) { return GetBits(block, bit, bit) != 0; }
constexpr void SetBit(std::uint8_t* block, int bit, bool value) { SetBits(block, bit, bit, value ? 1u : 0u); }

// Copies `count` bits from `source` starting at bit `from` into `target` starting at bit `to`.
constexpr void CopyBits(const std::uint8_t* source, std::size_t from, std::uint8_t* target, std::size_t to,
                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t s = from + i, t = to + i;
    const bool bit = (source[s >> 3] >> (7 - (s & 7))) & 1u;
    const std::uint8_t mask = std::uint8_t(0x80u >> (t & 7));
    if (bit)
      target[t >> 3] |= mask;
    else
      target[t >> 3] &= std::uint8_t(~mask);
  }
}

}  // namespace kwo
