// In-place forward transform of real data, as the 8-band filter-bank model
// uses it to turn per-band gains into an impulse response.
#pragma once

#include <cstddef>

namespace pal {

// Result codes of the transform.
inline constexpr int kFftOk = 0;
inline constexpr int kFftNotPowerOfTwo = 4;

// Transforms the n real values data[0], data[stride], ... in place. Afterwards
// position k (0 <= k <= n/2) holds Re X[k] and position n - k (0 < k < n/2)
// holds Im X[k], with X[k] = sum x[j] e^(-2 pi i j k / n). Returns
// kFftNotPowerOfTwo, data untouched, when n is not a power of two; n = 1 and
// n = 0 leave the data as it is.
int RealFft(double* data, std::ptrdiff_t stride, std::size_t n);

}  // namespace pal
