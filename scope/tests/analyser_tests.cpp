/*
 * Feeds generated tones, noise and constant signals to the analyser and checks the frequencies it
 * reports and the spectrum it keeps. Results arrive during push, so they can be read as soon as it
 * returns. Where only full blocks matter, a test first pushes 2048 samples and drops those
 * results, because the history starts as zeros. Frequencies are compared exactly, as bin centres
 * are multiples of 7.8125 Hz.
 */
#include "peak_analyser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace scope {
namespace {

using testing::tone;
using testing::whiteNoise;

constexpr int kFull = SpectrumAnalyser::kSize;

// The callback holds this, so an instance must stay where it was built.
struct Collected {
  std::vector<double> results;
  SpectrumAnalyser analyser{[this](double f) { results.push_back(f); }};
};

TEST(SpectrumAnalyser, SteadyToneReportsItsNearestBinCentreEveryHop) {
  struct Case {
    double hz;
    double expected;
  };
  // 1003 Hz lies at bin 128.38 and rounds down to 128; 1005 Hz lies at 128.64 and goes to 129.
  const Case cases[] = {
      {7.8125, 7.8125},        // bin 1
      {703.125, 703.125},      // bin 90, the left end of the scope
      {1000, 1000},            // bin 128
      {1003, 1000},            // between bins: the nearer centre
      {1005, 1007.8125},       // nearer to bin 129
      {7992.1875, 7992.1875},  // bin 1023
      {8000, 8000},            // bin 1024, half the sample rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    Collected got;
    const auto signal = tone(c.hz, 8000, kFull + 20 * SpectrumAnalyser::kHop);
    // Once the block is full of tone, every result is exactly the same.
    got.analyser.push(std::span(signal).first(kFull));
    got.results.clear();
    got.analyser.push(std::span(signal).subspan(kFull));
    ASSERT_EQ(got.results.size(), 20u);
    for (double f : got.results) EXPECT_EQ(f, c.expected);
  }
}

TEST(SpectrumAnalyser, OneResultPerHopWhateverTheChunking) {
  Collected got;
  const auto signal = tone(440, 3000, 8000);
  size_t at = 0;
  // The chunks add up to 8000 samples, giving 125 results. Nothing is dropped here, so blocks
  // still partly zero count too.
  for (size_t chunk : {1, 63, 1, 100, 2048, 5000, 7, 780}) {
    got.analyser.push(std::span(signal).subspan(at, chunk));
    at += chunk;
  }
  ASSERT_EQ(at, signal.size());
  EXPECT_EQ(got.results.size(), signal.size() / SpectrumAnalyser::kHop);
}

// A constant offset vanishes with the block's mean, leaving no power in any bin. Noise has power
// but no bin 20 times above the mean.
TEST(SpectrumAnalyser, BlocksWithoutAPeakReportNothing) {
  struct Case {
    const char* name;
    std::vector<int16_t> signal;
  };
  const Case cases[] = {
      {"silence", std::vector<int16_t>(4 * kFull, 0)},
      {"offset", std::vector<int16_t>(4 * kFull, 1200)},
      {"white noise", whiteNoise(8000, 40 * kFull)},
      {"quiet white noise", whiteNoise(40, 4 * kFull, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected got;
    // From the first block that holds only the signal.
    got.analyser.push(std::span(c.signal).first(kFull));
    got.results.clear();
    got.analyser.push(std::span(c.signal).subspan(kFull));
    // The message is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(got.results.empty()) << got.results.size() << " results, first " << got.results.front();
  }
}

// The tone's amplitude is about 2066: its power, half the square, is a tenth of 8000² / 3, the
// power of noise spread evenly over ±8000.
TEST(SpectrumAnalyser, ToneBelowTheNoiseIsStillFound) {
  // 10 dB below white noise of the same peak amplitude.
  auto signal = tone(2500, 8000 / std::sqrt(10.0) * std::sqrt(2.0 / 3.0), 4 * kFull);
  const auto noise = whiteNoise(8000, 4 * kFull);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<int16_t>(signal[i] + noise[i]);
  Collected got;
  got.analyser.push(std::span(signal).first(kFull));
  got.results.clear();
  got.analyser.push(std::span(signal).subspan(kFull));
  ASSERT_EQ(got.results.size(), 3u * kFull / SpectrumAnalyser::kHop);
  for (double f : got.results) EXPECT_EQ(f, 2500);
}

TEST(SpectrumAnalyser, OffsetDoesNotHideTheTone) {
  Collected got;
  auto signal = tone(1000, 2000, 2 * kFull);
  for (auto& s : signal) s = static_cast<int16_t>(s + 10000);
  got.analyser.push(signal);
  // Only the last block is checked, since early ones also contain the step from zero to the
  // offset.
  EXPECT_EQ(got.results.back(), 1000);
}

TEST(SpectrumAnalyser, SpectrumIsTheSquareRootOfEachBinsMagnitude) {
  // A Hann-windowed tone of amplitude A on bin k has |X_k| = A N / 4 and
  // |X_k±1| = A N / 8.
  Collected got;
  const double a = 10000;
  got.analyser.push(tone(1000, a, kFull));
  std::vector<float> spectrum;
  got.analyser.spectrum(spectrum);
  ASSERT_EQ(spectrum.size(), static_cast<size_t>(SpectrumAnalyser::kBins));
  // 10000 * 2048 / 4 is 5120000, whose root is about 2263; the neighbours have half that
  // magnitude, so 1600.
  EXPECT_NEAR(spectrum[128], std::sqrt(a * kFull / 4), 2.0);
  EXPECT_NEAR(spectrum[127], std::sqrt(a * kFull / 8), 2.0);
  EXPECT_NEAR(spectrum[129], std::sqrt(a * kFull / 8), 2.0);
  EXPECT_LT(spectrum[200], 5.0);
}

TEST(SpectrumAnalyser, ResetForgetsTheSignal) {
  Collected got;
  got.analyser.push(tone(1000, 8000, kFull));
  got.analyser.reset();
  std::vector<float> spectrum;
  got.analyser.spectrum(spectrum);
  EXPECT_EQ(*std::max_element(spectrum.begin(), spectrum.end()), 0.0f);
  got.results.clear();
  // Had any tone stayed in the history, the first blocks of this silence would still report it.
  got.analyser.push(std::vector<int16_t>(kFull, 0));
  EXPECT_TRUE(got.results.empty());
}

}  // namespace
}  // namespace scope
