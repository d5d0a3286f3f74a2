#include "peak_analyser.h"

#include <kiss_fftr.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace scope {

SpectrumAnalyser::SpectrumAnalyser(std::function<void(double)> onFrequency)
    : onFrequency_(std::move(onFrequency)),
      fft_(kiss_fftr_alloc(kSize, 0, nullptr, nullptr)),
      window_(kSize),
      history_(2 * kSize, 0.0f),
      frame_(kSize),
      spectrumOut_(2 * kBins),
      power_(kBins, 0.0f) {
  if (!fft_) throw std::bad_alloc();
  // Periodic Hann: a tone on a bin centre leaks only into its two neighbours.
  for (int n = 0; n < kSize; ++n)
    window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kSize));
}

SpectrumAnalyser::~SpectrumAnalyser() { kiss_fftr_free(fft_); }

void SpectrumAnalyser::reset() {
  std::fill(history_.begin(), history_.end(), 0.0f);
  std::fill(power_.begin(), power_.end(), 0.0f);
  next_ = 0;
  sum_ = 0;
  sinceHop_ = 0;
}

void SpectrumAnalyser::push(std::span<const int16_t> samples) {
  for (int16_t s : samples) {
    sum_ += s - static_cast<int64_t>(history_[next_]);
    history_[next_] = history_[next_ + kSize] = s;
    next_ = (next_ + 1) % kSize;
    if (++sinceHop_ == kHop) {
      sinceHop_ = 0;
      analyse();
    }
  }
}

void SpectrumAnalyser::analyse() {
  // The block's mean is taken out first: a microphone's offset would otherwise
  // be the largest bin and read as a steady peak at 0 Hz.
  const float mean = static_cast<float>(static_cast<double>(sum_) / kSize);
  const float* block = history_.data() + next_;
  for (int n = 0; n < kSize; ++n) frame_[n] = (block[n] - mean) * window_[n];

  auto* out = reinterpret_cast<kiss_fft_cpx*>(spectrumOut_.data());
  kiss_fftr(fft_, frame_.data(), out);

  int peak = 0;
  float peakPower = 0;
  double total = 0;
  for (int k = 0; k < kBins; ++k) power_[k] = out[k].r * out[k].r + out[k].i * out[k].i;
  for (int k = 1; k < kBins; ++k) {
    total += power_[k];
    if (power_[k] > peakPower) {
      peakPower = power_[k];
      peak = k;
    }
  }
  // Blocks overlap by 31/32, so even in noise the largest bin stays the same
  // for many blocks and would pass for a steady peak; only a bin that stands
  // well above the rest counts. Silence has none.
  const double meanPower = total / (kBins - 1);
  if (peak > 0 && peakPower >= kPeakProminence * meanPower && onFrequency_) onFrequency_(binFrequency(peak));
}

void SpectrumAnalyser::spectrum(std::vector<float>& out) const {
  out.resize(kBins);
  for (int k = 0; k < kBins; ++k) out[k] = std::sqrt(std::sqrt(power_[k]));
}

}  // namespace scope
