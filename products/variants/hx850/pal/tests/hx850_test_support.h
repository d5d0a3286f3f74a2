// Shared pieces of the HX850 chip-layer tests: an independent bit reader for
// pages and the reset records the cases start from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "page_codec_hx850.h"
#include "pal_records_hx850.h"

namespace hx850::test {

using Page = std::array<std::uint8_t, kPageBytesHx850>;

// Bits first..last of a page, bit 0 the top bit of byte 0, first bit most significant.
inline std::uint64_t Bits(const Page& page, int first, int last) {
  std::uint64_t value = 0;
  for (int bit = first; bit <= last; ++bit) value = (value << 1) | ((page[bit / 8] >> (7 - bit % 8)) & 1u);
  return value;
}

inline void PutBits(Page& page, int first, int last, std::uint64_t value) {
  for (int bit = last; bit >= first; --bit, value >>= 1) {
    const std::uint8_t mask = std::uint8_t(0x80u >> (bit % 8));
    page[bit / 8] = (value & 1u) ? std::uint8_t(page[bit / 8] | mask) : std::uint8_t(page[bit / 8] & ~mask);
  }
}

// The bytes of a record, padding included, to show that nothing in it changed.
template <class T>
std::vector<unsigned char> Snapshot(const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  return std::vector<unsigned char>(bytes, bytes + sizeof value);
}

struct Records {
  PalParamsHx850 record;
  PalStateHx850 state;
  Records() {
    record.Reset();
    state.Reset();
  }
};

inline Page Encode(int page, Records& r, int hybridValue) {
  Page out{};
  EncodePage(page, r.record, r.state, hybridValue, out);
  return out;
}

}  // namespace hx850::test
