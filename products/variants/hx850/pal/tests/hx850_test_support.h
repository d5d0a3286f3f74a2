// Shared pieces of the HX850 chip-layer tests: an independent bit reader for
// pages and the reset records the cases start from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "page_bits.h"
#include "page_codec_hx850.h"
#include "pal_records_hx850.h"

namespace hx850::test {

using Page = std::array<std::uint8_t, kPageBytesHx850>;

using pal::testing::Bits;
using pal::testing::PutBits;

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
