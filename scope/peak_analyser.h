#pragma once
// Sliding spectrum of the captured sound: a 2048-point real transform of the
// Hann-windowed last 2048 samples, taken every 64 samples.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct kiss_fftr_state;

namespace scope {

class SpectrumAnalyser {
 public:
  static constexpr int kSize = 2048;
  static constexpr int kHop = 64;
  static constexpr int kBins = kSize / 2 + 1;
  // How far the largest bin's power must exceed the mean bin's to be a peak:
  // white noise reaches this in about one block in a million, a tone 15 dB
  // below the noise in every block.
  static constexpr double kPeakProminence = 20;

  // onFrequency gets the centre frequency of the largest bin of each block
  // that has a peak.
  explicit SpectrumAnalyser(std::function<void(double)> onFrequency);
  ~SpectrumAnalyser();
  SpectrumAnalyser(const SpectrumAnalyser&) = delete;
  SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

  void push(std::span<const int16_t> samples);
  // Forgets the samples seen so far and the last spectrum.
  void reset();

  // The last block's spectrum by bin index (kBins values): the square root of
  // each bin's magnitude, which keeps quiet and loud input on one scale.
  void spectrum(std::vector<float>& out) const;

  static constexpr double binFrequency(int bin) { return bin * 16000.0 / kSize; }

 private:
  void analyse();

  std::function<void(double)> onFrequency_;
  kiss_fftr_state* fft_;
  std::vector<float> window_;
  // The last kSize samples, kept twice over so that the block starting at
  // next_ is always contiguous.
  std::vector<float> history_;
  int next_ = 0;
  int64_t sum_ = 0;  // of the last kSize samples, exact
  int sinceHop_ = 0;
  std::vector<float> frame_;
  std::vector<float> spectrumOut_;  // interleaved re, im of kBins bins
  std::vector<float> power_;        // |X|^2 of the last block
};

}  // namespace scope
