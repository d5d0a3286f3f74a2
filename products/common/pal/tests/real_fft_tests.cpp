// The real-input transform against its contract: a naive DFT, the impulse and
// constant cases, and refusal of lengths that are not powers of two.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "internal/real_fft.h"

namespace pal {
namespace {

// Packs a naive DFT the way RealFft leaves its result.
std::vector<double> NaivePacked(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> out(n);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const double a = -2 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n);
      re += x[j] * std::cos(a);
      im += x[j] * std::sin(a);
    }
    out[k] = re;
    if (k > 0 && k < n / 2) out[n - k] = im;
  }
  return out;
}

TEST(RealFftTest, AgreesWithNaiveDftForEveryPowerOfTwo) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (std::size_t n = 2; n <= 4096; n *= 2) {
    std::vector<double> x(n);
    for (double& v : x) v = value(gen);
    const auto expected = NaivePacked(x);
    ASSERT_EQ(RealFft(x.data(), 1, n), kFftOk);
    for (std::size_t k = 0; k < n; ++k) ASSERT_NEAR(x[k], expected[k], 1e-9) << "n " << n << " position " << k;
  }
}

TEST(RealFftTest, StrideReachesOnlyItsOwnValues) {
  std::vector<double> x = {1, 99, 2, 99, 3, 99, 4, 99};
  const auto expected = NaivePacked({1, 2, 3, 4});
  ASSERT_EQ(RealFft(x.data(), 2, 4), kFftOk);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(x[2 * k], expected[k], 1e-12);
    EXPECT_EQ(x[2 * k + 1], 99);
  }
}

TEST(RealFftTest, ImpulseAndConstant) {
  for (std::size_t n : {2u, 16u, 64u, 128u}) {
    std::vector<double> impulse(n, 0.0);
    impulse[0] = 1.0;
    ASSERT_EQ(RealFft(impulse.data(), 1, n), kFftOk);
    std::vector<double> constant(n, 0.75);
    ASSERT_EQ(RealFft(constant.data(), 1, n), kFftOk);
    for (std::size_t k = 0; k <= n / 2; ++k) {
      EXPECT_NEAR(impulse[k], 1.0, 1e-12) << n << " " << k;
      EXPECT_NEAR(constant[k], k == 0 ? 0.75 * static_cast<double>(n) : 0.0, 1e-12) << n << " " << k;
    }
  }
}

TEST(RealFftTest, RefusesOtherLengthsAndLeavesTrivialOnes) {
  for (std::size_t n : {3u, 6u, 12u, 100u}) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i) + 0.5;
    const auto before = x;
    EXPECT_EQ(RealFft(x.data(), 1, n), kFftNotPowerOfTwo) << n;
    EXPECT_EQ(x, before) << n;
  }
  double one = 3.25;
  EXPECT_EQ(RealFft(&one, 1, 1), kFftOk);
  EXPECT_EQ(one, 3.25);
}

}  // namespace
}  // namespace pal
