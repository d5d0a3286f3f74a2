/*
 * Turns real samples into their spectrum in place, by two routes that leave the same packing
 * behind. RealFft handles powers of two inside the caller's array, with stage constants shared by
 * later calls. RealFftMixed handles other lengths: it needs a plan from RealFftPlan for exactly
 * that length, copies the samples into the plan's first buffer, runs Pass once per factor while
 * the two buffers change roles, and packs the last output back over the samples. Since the passes
 * write into the plan, two transforms must not use one plan at the same time.
 */
#include "real_fft.h"

#include <algorithm>
#include <cmath>
#include <new>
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
      // 1 - cos d equals 2 sin^2(d/2). Taking it from the half angle keeps the digits that
      // subtracting a cosine close to 1 would lose in the late stages, where d is tiny.
      const double half = std::sin(delta / 2);
      s[k] = std::sin(delta);
      t[k] = 2 * half * half;
    }
  }
};

const StageTwiddles& Twiddles() {
  // Built on the first call; the language makes this initialisation happen once even when several
  // threads arrive together.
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

  // Bit-reversal reordering: j is i with its bits mirrored. Swapping only when i < j exchanges a
  // pair once; for n = 8, index 1 swaps with 4 and the visit to 4 does nothing. The last index is
  // its own mirror, so the loop stops before it. n must be at least 2, which RealFft ensures.
  for (std::size_t i = 0, j = 0; i < n - 1; ++i) {
    if (i < j) std::swap(x(i), x(j));
    // Adds one to j from the top bit downwards, carrying to the right. For n = 8, j = 4 clears bit
    // 4 and sets bit 2, giving 2, the mirror of i = 2.
    std::size_t bit = n >> 1;
    while (j & bit) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
  }

  const StageTwiddles& tw = Twiddles();
  int stage = 0;
  // Merges neighbouring transforms of length h into one of length c = 2^(stage + 1). Inside a
  // block, slot k up to h holds a real part and slot c - k the matching imaginary part.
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
    // Runs for h of 4 and more. Bin 0 was done above, and bin h / 2 needs no more than the sign
    // change after this loop.
    for (std::size_t j = 1; j < h / 2; ++j) {
      // Advances the angle by d. The new sine needs the old cosine, hence the temporary.
      const double nextCos = cs - sn * s - cs * t;
      sn = sn + cs * s - sn * t;
      cs = nextCos;
      for (std::size_t g0 = 0; g0 < n; g0 += c) {
        // A and B are the real and imaginary parts from the first half, U and V those from the
        // second. All four are read before the writes, which reuse the same slots. Conjugate
        // symmetry yields bin h - j from the difference, so its imaginary part, stored at h + j,
        // is negated.
        const double A = x(g0 + j), B = x(g0 + h - j), U = x(g0 + h + j), V = x(g0 + c - j);
        x(g0 + j) = A + U * cs - V * sn;
        x(g0 + h - j) = V * sn + (A - U * cs);
        x(g0 + h + j) = -(B - V * cs - U * sn);
        x(g0 + c - j) = B + V * cs + U * sn;
      }
    }
    // At bin h / 2 the twiddle is -i and both inputs are real: the real part is already in place
    // and the imaginary part is the second input negated.
    if (h > 1)
      for (std::size_t g0 = 0; g0 < n; g0 += c) x(g0 + c - h / 2) = -x(g0 + c - h / 2);
  }
}

using Complex = std::complex<double>;

// -i z
Complex TimesMinusI(Complex z) { return {z.imag(), -z.real()}; }

// One pass of a self-sorting transform: radix p over the sub-transforms of
// length done, from in to out. The element (k, j) of a stage, the k-th value
// of the transform of x[j], x[j + r], ..., is kept at j * length + k.
void Pass(const FftPlan& plan, std::size_t p, std::size_t done, const Complex* in, Complex* out, Complex* t) {
  // r is how many transforms remain after this pass; step turns a table index into a p-th root of
  // unity.
  const std::size_t n = plan.n, r = n / (done * p), step = n / p;
  const Complex* w = plan.twiddles.data();
  constexpr double kSin60 = 0.8660254037844386;
  const double c1 = std::cos(kTwoPi / 5), c2 = std::cos(2 * kTwoPi / 5);
  const double s1 = std::sin(kTwoPi / 5), s2 = std::sin(2 * kTwoPi / 5);
  for (std::size_t j = 0; j < r; ++j) {
    for (std::size_t k = 0; k < done; ++k) {
      // The largest index, (p - 1)(done - 1)r, stays below n, so no wrap is needed. With n = 12, p
      // = 3, done = 4 and r = 1, q = 2 and k = 3 read w[6], which is -1.
      for (std::size_t q = 0; q < p; ++q) t[q] = in[(j + q * r) * done + k] * w[q * k * r];
      Complex* y = out + j * done * p + k;
      switch (p) {
        case 2:
          y[0] = t[0] + t[1];
          y[done] = t[0] - t[1];
          break;
        case 3: {
          const Complex sum = t[1] + t[2], m = t[0] - 0.5 * sum, d = TimesMinusI(kSin60 * (t[1] - t[2]));
          y[0] = t[0] + sum;
          y[done] = m + d;
          y[2 * done] = m - d;
          break;
        }
        case 4: {
          const Complex a = t[0] + t[2], b = t[0] - t[2], c = t[1] + t[3], d = TimesMinusI(t[1] - t[3]);
          y[0] = a + c;
          y[done] = b + d;
          y[2 * done] = a - c;
          y[3 * done] = b - d;
          break;
        }
        case 5: {
          const Complex a1 = t[1] + t[4], b1 = t[1] - t[4], a2 = t[2] + t[3], b2 = t[2] - t[3];
          const Complex m1 = t[0] + c1 * a1 + c2 * a2, m2 = t[0] + c2 * a1 + c1 * a2;
          const Complex d1 = TimesMinusI(s1 * b1 + s2 * b2), d2 = TimesMinusI(s2 * b1 - s1 * b2);
          y[0] = t[0] + a1 + a2;
          y[done] = m1 + d1;
          y[2 * done] = m2 + d2;
          y[3 * done] = m2 - d2;
          y[4 * done] = m1 - d1;
          break;
        }
        default:
          for (std::size_t u = 0; u < p; ++u) {
            Complex sum = t[0];
            // e is u * q modulo p, kept in range by one subtraction: p = 7 and u = 3 give 3, 6, 2,
            // 5, 1, 4.
            for (std::size_t q = 1, e = u; q < p; ++q, e = e + u >= p ? e + u - p : e + u) sum += t[q] * w[e * step];
            y[u * done] = sum;
          }
      }
    }
  }
}

}  // namespace

std::unique_ptr<FftPlan> RealFftPlan(std::size_t n, int* result) {
  int ignored = kFftOk;
  int& code = result ? *result : ignored;
  if (n == 0) {
    code = kFftNoData;
    return nullptr;
  }
  std::size_t factors[kMaxFftFactors];
  int count = 0;
  std::size_t rest = n;
  // The count limit keeps the array from overrunning; a remainder left over by it ends in
  // kFftNotFactored.
  auto take = [&](std::size_t f) {
    while (rest % f == 0 && count < kMaxFftFactors) {
      factors[count++] = f;
      rest /= f;
    }
  };
  // Taking 4 before 2 leaves at most one radix-2 pass. 360 becomes 5, 4, 3, 3, 2.
  for (std::size_t f : {5, 4, 3, 2}) take(f);
  for (std::size_t d = 3; rest > 1 && count < kMaxFftFactors; d += 2) {
    // Compares d with rest / d so that no square can overflow. For 77, 7 is taken, then at d = 9
    // the remaining 11 is known to be prime.
    if (d > rest / d) {  // what is left is prime
      factors[count++] = rest;
      rest = 1;
    } else {
      take(d);
    }
  }
  if (rest != 1) {
    code = kFftNotFactored;
    return nullptr;
  }
  std::unique_ptr<FftPlan> plan(new (std::nothrow) FftPlan);
  if (!plan) {
    code = kFftNoMemory;
    return nullptr;
  }
  plan->n = n;
  plan->factorCount = count;
  std::copy(factors, factors + count, plan->factors);
  try {
    plan->twiddles.resize(n);
    plan->buffer[0].resize(n);
    plan->buffer[1].resize(n);
    // n = 1 has no factors, and an empty range has no maximum to read.
    plan->scratch.resize(count ? *std::max_element(factors, factors + count) : 1);
  } catch (const std::bad_alloc&) {
    code = kFftNoMemory;
    return nullptr;
  }
  for (std::size_t s = 0; s < n; ++s) {
    const double a = -kTwoPi * static_cast<double>(s) / static_cast<double>(n);
    plan->twiddles[s] = {std::cos(a), std::sin(a)};
  }
  code = kFftOk;
  return plan;
}

int SpreadToComplex(const double* data, std::ptrdiff_t stride, std::size_t n, Complex* out) {
  if (n == 0) return kFftNoData;
  for (std::size_t i = 0; i < n; ++i) out[i] = {data[static_cast<std::ptrdiff_t>(i) * stride], 0.0};
  return kFftOk;
}

int RealFftMixed(double* data, std::ptrdiff_t stride, std::size_t n, FftPlan* plan) {
  if (n == 0) return kFftNoData;
  if (n == 1) return kFftOk;
  if (!plan || plan->n != n) return kFftWrongLength;
  Complex* in = plan->buffer[0].data();
  Complex* out = plan->buffer[1].data();
  SpreadToComplex(data, stride, n, in);
  std::size_t done = 1;
  // The swap after a pass makes its output the next input, so the result is in `in` for odd and
  // even factor counts alike.
  for (int f = 0; f < plan->factorCount; ++f) {
    Pass(*plan, plan->factors[f], done, in, out, plan->scratch.data());
    done *= plan->factors[f];
    std::swap(in, out);
  }
  auto x = [data, stride](std::size_t i) -> double& { return data[static_cast<std::ptrdiff_t>(i) * stride]; };
  // Bin 0 and, for even n, bin n / 2 have no imaginary part to store. For n = 5, slots 0 to 2 take
  // real parts, slot 4 Im X[1] and slot 3 Im X[2].
  for (std::size_t k = 0; 2 * k <= n; ++k) {
    x(k) = in[k].real();
    if (k > 0 && 2 * k < n) x(n - k) = in[k].imag();
  }
  return kFftOk;
}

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
