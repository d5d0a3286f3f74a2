/*
 * Replaces real time and audio hardware in the tests. Tickers made by the clock register with it
 * and fire inside advance, on the caller's stack; the source hands samples straight to the sink it
 * was started with. play ties the two together by alternating a chunk of signal with the time it
 * lasts, so a tick sees the samples that came before it.
 */
#pragma once
// A hand-advanced clock, a sample source fed by the test, and test signals.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "sample_source.h"
#include "ticker.h"

namespace scope::testing {

class ManualClock final : public Clock {
 public:
  std::unique_ptr<Ticker> createTicker() override { return std::make_unique<ManualTicker>(*this); }

  // Fires every tick that falls due within the next ms, in time order.
  void advance(int ms) {
    const long long target = now_ + ms;
    for (;;) {
      ManualTicker* next = nullptr;
      // The strict comparison lets the ticker created first win when two are due at the same time.
      for (ManualTicker* t : tickers_)
        if (t->active_ && t->due_ <= target && (!next || t->due_ < next->due_)) next = t;
      if (!next) break;
      now_ = next->due_;
      // The next due time is set before the callback, so a start or stop made inside it has the
      // last word. With an interval of 50, advance(120) from 0 fires at 50 and 100 and leaves 150
      // due. Intervals must be above 0, or the loop would not end.
      next->due_ = now_ + next->interval_;
      if (next->onTick) next->onTick();
    }
    now_ = target;
  }
  long long now() const { return now_; }

 private:
  class ManualTicker final : public Ticker {
   public:
    // The clock keeps a plain pointer, taken out again by the destructor, so the clock must
    // outlive its tickers.
    explicit ManualTicker(ManualClock& clock) : clock_(clock) { clock_.tickers_.push_back(this); }
    ~ManualTicker() override { std::erase(clock_.tickers_, this); }
    void start(int intervalMs) override {
      interval_ = intervalMs;
      due_ = clock_.now_ + intervalMs;
      active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    ManualClock& clock_;
    bool active_ = false;
    int interval_ = 0;
    long long due_ = 0;
  };

  std::vector<ManualTicker*> tickers_;
  long long now_ = 0;
};

class TestSource final : public SampleSource {
 public:
  bool start(SampleSink& sink) override {
    // Counts attempts, refused ones too.
    ++starts;
    if (!devicePresent) return false;
    sink_ = &sink;
    return true;
  }
  void stop() override { sink_ = nullptr; }

  void feed(std::span<const int16_t> samples) {
    if (sink_) sink_->samplesArrived(samples);
  }
  void unplug() {
    SampleSink* sink = sink_;
    // Cleared before the call, so the sink already finds the source stopped and a restart from
    // inside the call is kept.
    sink_ = nullptr;
    if (sink) sink->sourceLost();
  }
  bool capturing() const { return sink_ != nullptr; }

  bool devicePresent = true;
  int starts = 0;

 private:
  SampleSink* sink_ = nullptr;
};

// A cosine, so that even the bin at half the sample rate carries it.
inline std::vector<int16_t> tone(double hz, double amplitude, int count) {
  std::vector<int16_t> out(count);
  for (int n = 0; n < count; ++n)
    out[n] = static_cast<int16_t>(std::lround(amplitude * std::cos(2 * std::numbers::pi * hz * n / kSampleRate)));
  return out;
}

inline std::vector<int16_t> whiteNoise(double amplitude, int count, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> spread(-amplitude, amplitude);
  std::vector<int16_t> out(count);
  for (auto& s : out) s = static_cast<int16_t>(std::lround(spread(random)));
  return out;
}

// Plays the signal as a device would: 10 ms of samples, then 10 ms of time.
inline void play(TestSource& source, ManualClock& clock, std::span<const int16_t> signal) {
  constexpr int kChunk = kSampleRate / 100;
  for (size_t at = 0; at < signal.size(); at += kChunk) {
    // The last chunk may be short, yet it still takes 10 ms.
    source.feed(signal.subspan(at, std::min<size_t>(kChunk, signal.size() - at)));
    clock.advance(10);
  }
}

// Divides first, so it is exact only for a rate that is a multiple of 1000.
inline int samplesFor(int ms) { return kSampleRate / 1000 * ms; }

}  // namespace scope::testing

#include <QString>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
