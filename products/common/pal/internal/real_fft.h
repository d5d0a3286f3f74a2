// In-place forward transform of real data, as the 8-band filter-bank model
// uses it to turn per-band gains into an impulse response, and its
// general-length variant.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace pal {

// Result codes of the transform.
inline constexpr int kFftOk = 0;
inline constexpr int kFftNoData = 1;
inline constexpr int kFftNoMemory = 2;
inline constexpr int kFftNotPowerOfTwo = 4;
inline constexpr int kFftWrongLength = 4;  // the plan was made for another length
inline constexpr int kFftNotFactored = 7;

inline constexpr int kMaxFftFactors = 32;

// Transforms the n real values data[0], data[stride], ... in place. Afterwards
// position k (0 <= k <= n/2) holds Re X[k] and position n - k (0 < k < n/2)
// holds Im X[k], with X[k] = sum x[j] e^(-2 pi i j k / n). Returns
// kFftNotPowerOfTwo, data untouched, when n is not a power of two; n = 1 and
// n = 0 leave the data as it is.
int RealFft(double* data, std::ptrdiff_t stride, std::size_t n);

// The factors and twiddles of one length for RealFftMixed, with the buffers
// its passes work in; a plan serves one transform at a time.
struct FftPlan {
  std::size_t n = 0;
  int factorCount = 0;
  std::size_t factors[kMaxFftFactors] = {};
  std::vector<std::complex<double>> twiddles;  // e^(-2 pi i s / n), s = 0 .. n - 1
  std::vector<std::complex<double>> buffer[2];
  std::vector<std::complex<double>> scratch;  // one butterfly of the largest factor
};

// Factors n > 0 (5, 4, 3 and 2 as often as each divides, then odd divisors
// from 3 up) and makes its twiddles. No plan, with the result in *result:
// kFftNoData for n = 0, kFftNotFactored when the factors do not fit the
// plan, kFftNoMemory when memory runs out.
std::unique_ptr<FftPlan> RealFftPlan(std::size_t n, int* result = nullptr);

// The same transform and the same packing of the result as RealFft, for any
// length that has a plan: one pass per factor. kFftNoData for n = 0; n = 1
// leaves the data; kFftWrongLength, data untouched, when the plan is
// missing or made for another length.
int RealFftMixed(double* data, std::ptrdiff_t stride, std::size_t n, FftPlan* plan);

// n real values as complex values with zero imaginary parts; kFftNoData for
// n = 0.
int SpreadToComplex(const double* data, std::ptrdiff_t stride, std::size_t n, std::complex<double>* out);

}  // namespace pal
