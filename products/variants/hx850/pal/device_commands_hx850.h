// The 24-bit command word of the running HX850 processor and the conventions
// of the requests that carry it: address 0, subaddress 0, absolute, the word
// alone or followed by a 32-byte payload, executed with memory number 100.
#pragma once

#include <array>
#include <cstdint>

#include "com/com.h"

namespace hx850 {

inline constexpr SHORT kCommandMemoryNumber = 100;
// Ordinary page and register requests.
inline constexpr SHORT kRegisterMemoryNumber = -1;
inline constexpr int kCommandBytes = 3;
inline constexpr int kPayloadBytes = 32;
inline constexpr int kCommandRequestBytes = kCommandBytes + kPayloadBytes;

using CommandBytesHx850 = std::array<BYTE, kCommandBytes>;

// Bits 0..7 the code, most significant first; the 11-bit address least
// significant bit first from bit 7 on (its bit 0 replaces the code's lowest
// bit); the qualifier in bits 18..19; 1011 in bits 20..23.
struct CommandWord {
  int Code = 0;
  int Address = 0;
  int Qualifier = 0;

  constexpr CommandBytesHx850 Bytes() const {
    std::uint32_t word = std::uint32_t(Code & 0xFF) << 16;
    for (int k = 0; k < 11; ++k) {
      const std::uint32_t mask = 1u << (23 - (7 + k));
      word = ((Address >> k) & 1) ? (word | mask) : (word & ~mask);
    }
    word |= std::uint32_t(Qualifier & 3) << 4;
    word |= 0x0B;
    return {BYTE(word >> 16), BYTE(word >> 8), BYTE(word)};
  }
};

// The fetch that a read follows its command with: the answer comes back in
// its 32 payload bytes.
inline constexpr CommandWord kFetchCommand{128, 0, 0};

}  // namespace hx850
