#pragma once
// Where the captured sound comes from: the default audio input in the
// program, generated signals in tests.

#include <cstdint>
#include <span>

namespace scope {

// Mono, 16-bit, at this rate.
inline constexpr int kSampleRate = 16000;

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void samplesArrived(std::span<const int16_t> samples) = 0;
  // The device went away while capturing; no more samples will come.
  virtual void sourceLost() = 0;
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Starts delivering samples to the sink on the caller's thread; false when
  // there is no input device to capture from.
  virtual bool start(SampleSink& sink) = 0;
  virtual void stop() = 0;
};

}  // namespace scope
