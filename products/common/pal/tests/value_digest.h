// A digest of a run of computed values, bit for bit, so that a test can pin
// hundreds of predicted points without listing them.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace pal::testing {

inline uint64_t ValueDigest(const std::vector<double>& values) {
  uint64_t h = 14695981039346656037ull;
  for (double v : values) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i, bits >>= 8) h = (h ^ (bits & 0xff)) * 1099511628211ull;
  }
  return h;
}

}  // namespace pal::testing
