// Cost of the analysis per second of audio and of one scope repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <vector>

#include "sample_source.h"
#include "scope_view.h"
#include "peak_analyser.h"

namespace {

// 1000 Hz is 16 samples a period and falls on the centre of bin 128, so a second holds whole
// periods and repeated pushes join without a jump.
std::vector<int16_t> oneSecondOfTone() {
  std::vector<int16_t> samples(scope::kSampleRate);
  for (size_t n = 0; n < samples.size(); ++n)
    samples[n] = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 1000 * n / scope::kSampleRate));
  return samples;
}

// Each iteration pushes 16000 samples, which is 250 blocks of 64 new samples. The callback's store
// into last gives the results a visible use.
void AnalyseOneSecond(benchmark::State& state) {
  const auto samples = oneSecondOfTone();
  double last = 0;
  scope::SpectrumAnalyser analyser([&](double f) { last = f; });
  for (auto _ : state) {
    analyser.push(samples);
    benchmark::DoNotOptimize(last);
  }
}
BENCHMARK(AnalyseOneSecond)->Unit(benchmark::kMillisecond);

// Its tickers never fire, so the view's own 50 ms refresh stays out of the measurement.
class NoTicks final : public scope::Clock {
  class Idle final : public scope::Ticker {
    void start(int) override {}
    void stop() override {}
    bool isActive() const override { return false; }
  };

 public:
  std::unique_ptr<scope::Ticker> createTicker() override { return std::make_unique<Idle>(); }
};

void RepaintScope(benchmark::State& state) {
  NoTicks clock;
  scope::SpectrumAnalyser analyser(nullptr);
  analyser.push(oneSecondOfTone());
  scope::ScopeView view(clock, [&](std::vector<float>& channel) { analyser.spectrum(channel); });
  // 1768 is what the window's slider position 6 asks for, and 128 is the tone's bin.
  view.setYMaximum(1768);
  view.setCursorX(128);
  view.setCursorVisible(true);
  // Fills the channel once; the loop then times painting alone.
  view.refresh();
  QImage image(QSize(500, 380), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    view.paint(painter, image.rect());
  }
}
BENCHMARK(RepaintScope)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to precede QApplication, which picks its platform plugin on construction. A value already
  // set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
