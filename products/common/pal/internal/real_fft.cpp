#include "real_fft.h"

#include <cmath>
#include <utility>

namespace pal {
namespace {

constexpr double kTwoPi = 6.283185307179586;

bool IsPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The recurrence constants of each stage: s = sin d and t = 2 sin^2(d/2) for
// d = -2 pi / 2^(k+1). Computed once; every transform shares them.
struct StageTwiddles {
  double s[64];
  double t[64];
  StageTwiddles() {
    for (int k = 0; k < 64; ++k) {
      const double delta = -kTwoPi / std::ldexp(1.0, k + 1);
      const double half = std::sin(delta / 2);
      s[k] = std::sin(delta);
      t[k] = 2 * half * half;
    }
  }
};

const StageTwiddles& Twiddles() {
  static const StageTwiddles twiddles;
  return twiddles;
}

// Radix-2 decimation in time for real input (split butterflies): every stage
// keeps its sums and differences in place, so no complex buffer is needed.
// Contiguous data gets its own instance so that the loops index directly.
template <bool kContiguous>
void Transform(double* data, std::ptrdiff_t stride, std::size_t n) {
  auto x = [data, stride](std::size_t i) -> double& {
    if constexpr (kContiguous)
      return data[i];
    else
      return data[static_cast<std::ptrdiff_t>(i) * stride];
  };

  for (std::size_t i = 0, j = 0; i < n - 1; ++i) {
    if (i < j) std::swap(x(i), x(j));
    std::size_t bit = n >> 1;
    while (j & bit) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
  }

  const StageTwiddles& tw = Twiddles();
  int stage = 0;
  for (std::size_t h = 1; h < n; h <<= 1, ++stage) {
    const std::size_t c = 2 * h;
    for (std::size_t g0 = 0; g0 < n; g0 += c) {
      const double a = x(g0), b = x(g0 + h);
      x(g0) = a + b;
      x(g0 + h) = a - b;
    }
    // Twiddles by recurrence: one sine pair per stage.
    const double s = tw.s[stage];
    const double t = tw.t[stage];
    double cs = 1.0, sn = 0.0;
    for (std::size_t j = 1; j < h / 2; ++j) {
      const double nextCos = cs - sn * s - cs * t;
      sn = sn + cs * s - sn * t;
      cs = nextCos;
      for (std::size_t g0 = 0; g0 < n; g0 += c) {
        const double A = x(g0 + j), B = x(g0 + h - j), U = x(g0 + h + j), V = x(g0 + c - j);
        x(g0 + j) = A + U * cs - V * sn;
        x(g0 + h - j) = V * sn + (A - U * cs);
        x(g0 + h + j) = -(B - V * cs - U * sn);
        x(g0 + c - j) = B + V * cs + U * sn;
      }
    }
    if (h > 1)
      for (std::size_t g0 = 0; g0 < n; g0 += c) x(g0 + c - h / 2) = -x(g0 + c - h / 2);
  }
}

}  // namespace

int RealFft(double* data, std::ptrdiff_t stride, std::size_t n) {
  if (n <= 1) return kFftOk;
  if (!IsPowerOfTwo(n)) return kFftNotPowerOfTwo;
  if (stride == 1)
    Transform<true>(data, 1, n);
  else
    Transform<false>(data, stride, n);
  return kFftOk;
}

}  // namespace pal
