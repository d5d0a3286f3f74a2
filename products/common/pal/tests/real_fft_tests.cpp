// The real-input transforms against their contract: a naive DFT, the impulse
// and constant cases, refusal of lengths that are not powers of two, and the
// general-length variant's factors and results.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "internal/real_fft.h"

namespace pal {
namespace {

// Packs a naive DFT the way RealFft leaves its result.
std::vector<double> NaivePacked(const std::vector<double>& x) {
  // Real parts go to positions 0 to n / 2 and imaginary parts are stored backwards from the end.
  // For n = 8, positions 0 to 4 are real, and the imaginary parts of 1, 2 and 3 sit at 7, 6 and 5.
  const std::size_t n = x.size();
  std::vector<double> out(n);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n leaves the sine and cosine unchanged but keeps the angle within
      // one turn, which limits rounding error at large lengths.
      const double a = -2 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n);
      re += x[j] * std::cos(a);
      im += x[j] * std::sin(a);
    }
    out[k] = re;
    // For real input the imaginary part is zero at k = 0 and, for even n, at n / 2. Neither has a
    // slot: k = 0 would write past the end and n / 2 would overwrite a real part.
    if (k > 0 && 2 * k < n) out[n - k] = im;
  }
  return out;
}

TEST(RealFftTest, AgreesWithNaiveDftForEveryPowerOfTwo) {
  // The fixed seed makes every run use the same values, so a failure can be repeated.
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
  // The 99s fill the gaps that a stride of 2 must step over. The four real inputs 1, 2, 3, 4
  // transform to 10, -2, -2, 2 in packed order.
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
      // The forward transform is not scaled: 16 values of 0.75 add up to 12 at position 0, and the
      // other real parts cancel to zero.
      EXPECT_NEAR(constant[k], k == 0 ? 0.75 * static_cast<double>(n) : 0.0, 1e-12) << n << " " << k;
    }
  }
}

TEST(RealFftTest, RefusesOtherLengthsAndLeavesTrivialOnes) {
  for (std::size_t n : {3u, 6u, 12u, 100u}) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i) + 0.5;
    // The copy shows that a refused length is turned down before any value is changed.
    const auto before = x;
    EXPECT_EQ(RealFft(x.data(), 1, n), kFftNotPowerOfTwo) << n;
    EXPECT_EQ(x, before) << n;
  }
  double one = 3.25;
  EXPECT_EQ(RealFft(&one, 1, 1), kFftOk);
  EXPECT_EQ(one, 3.25);
}

std::vector<double> Noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = value(gen);
  return x;
}

TEST(RealFftMixedTest, AgreesWithNaiveDftForGeneralLengths) {
  // Every butterfly (2, 3, 4, 5 and the general one for 7, 11 and 13), and a
  // power of two through the same passes.
  for (std::size_t n : {6u, 10u, 12u, 15u, 100u, 1000u, 7u, 286u, 343u, 128u}) {
    // Using the length as the seed gives each length its own repeatable input.
    auto x = Noise(n, static_cast<unsigned>(n));
    const auto expected = NaivePacked(x);
    int result = -1;
    auto plan = RealFftPlan(n, &result);
    ASSERT_EQ(result, kFftOk) << n;
    ASSERT_TRUE(plan) << n;
    ASSERT_EQ(RealFftMixed(x.data(), 1, n, plan.get()), kFftOk) << n;
    for (std::size_t k = 0; k < n; ++k) ASSERT_NEAR(x[k], expected[k], 1e-9) << "n " << n << " position " << k;
    // A plan serves again, and the impulse gives 1 in every real part.
    std::vector<double> impulse(n, 0.0);
    impulse[0] = 1.0;
    ASSERT_EQ(RealFftMixed(impulse.data(), 1, n, plan.get()), kFftOk);
    // Written as 2 * k <= n so that odd lengths work too: for n = 7 the real parts end at position
    // 3.
    for (std::size_t k = 0; 2 * k <= n; ++k) ASSERT_NEAR(impulse[k], 1.0, 1e-12) << n << " " << k;
  }
  // The power-of-two transform gives the same.
  auto a = Noise(128, 3), b = a;
  ASSERT_EQ(RealFft(a.data(), 1, 128), kFftOk);
  // The temporary plan lives until the end of the full expression, so the raw pointer stays valid
  // throughout the call.
  ASSERT_EQ(RealFftMixed(b.data(), 1, 128, RealFftPlan(128).get()), kFftOk);
  for (std::size_t k = 0; k < 128; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << k;
}

TEST(RealFftMixedTest, StrideReachesOnlyItsOwnValues) {
  std::vector<double> x = {1, 99, 2, 99, 3, 99, 4, 99, 5, 99, 6, 99};
  const auto expected = NaivePacked({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(RealFftMixed(x.data(), 2, 6, RealFftPlan(6).get()), kFftOk);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(x[2 * k], expected[k], 1e-12);
    EXPECT_EQ(x[2 * k + 1], 99);
  }
}

TEST(RealFftMixedTest, FactorsFiveFourThreeTwoThenOddDivisors) {
  struct Case {
    std::size_t n;
    std::vector<std::size_t> factors;
  } const cases[] = {
      {1000, {5, 5, 5, 4, 2}}, {12, {4, 3}},     {6, {3, 2}}, {8, {4, 2}}, {30, {5, 3, 2}}, {1, {}}, {7, {7}},
      {286, {2, 11, 13}},      {343, {7, 7, 7}}, {9, {3, 3}},
  };
  // Factors of 5 are taken first, then 4, 3 and 2, then the remaining odd divisors in rising
  // order. 1000 gives 5, 5, 5 and leaves 8, which becomes 4 and 2; 286 gives 2 and leaves 143,
  // which is 11 times 13. Length 1 still yields a plan, with no factors.
  for (const Case& c : cases) {
    auto plan = RealFftPlan(c.n);
    ASSERT_TRUE(plan) << c.n;
    EXPECT_EQ(std::vector<std::size_t>(plan->factors, plan->factors + plan->factorCount), c.factors) << c.n;
  }
}

TEST(RealFftMixedTest, ResultCodes) {
  int result = -1;
  EXPECT_FALSE(RealFftPlan(0, &result));
  EXPECT_EQ(result, kFftNoData);
  // 3^33 has more factors than a plan holds: refused before anything is made.
  std::size_t many = 1;
  // One factor more than the limit. The product 3^33 is about 5.6e15, so it needs a 64-bit size_t;
  // a wrapped value would be a different length.
  for (int i = 0; i < kMaxFftFactors + 1; ++i) many *= 3;
  EXPECT_FALSE(RealFftPlan(many, &result));
  EXPECT_EQ(result, kFftNotFactored);

  auto plan = RealFftPlan(12);
  std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const auto before = x;
  // The plan is for 12 values, yet lengths 0 and 1 get their own answers, so those are settled
  // before the plan is compared. Length 10 then fails both with the mismatched plan and with none,
  // and x must come through all four calls unchanged.
  EXPECT_EQ(RealFftMixed(x.data(), 1, 0, plan.get()), kFftNoData);
  EXPECT_EQ(RealFftMixed(x.data(), 1, 1, plan.get()), kFftOk);
  EXPECT_EQ(RealFftMixed(x.data(), 1, 10, plan.get()), kFftWrongLength);
  EXPECT_EQ(RealFftMixed(x.data(), 1, 10, nullptr), kFftWrongLength);
  EXPECT_EQ(x, before);

  std::complex<double> spread[3];
  const double values[] = {1.5, -2.0, 4.0};
  EXPECT_EQ(SpreadToComplex(values, 1, 0, spread), kFftNoData);
  ASSERT_EQ(SpreadToComplex(values, 1, 3, spread), kFftOk);
  // Each real value becomes a complex number with a zero imaginary part.
  EXPECT_EQ(spread[1], std::complex<double>(-2.0, 0.0));
}

}  // namespace
}  // namespace pal
