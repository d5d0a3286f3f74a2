// Response prediction of one memory over a full graph, and the real FFT
// against FFTW's half-complex transform (the same packing of the result) and
// the general-length transform.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "internal/graph_models.h"
#include "internal/real_fft.h"
#include "tests/chip_records.h"

namespace pal {
namespace {

// Logarithmic spacing over two decades: point i is 100 times 100 to the power i / 315, so the
// first is 100, the last 10000, and the ratio between neighbours is constant.
std::vector<double> GraphFrequencies() {
  std::vector<double> f(316);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = 100.0 * std::pow(100.0, static_cast<double>(i) / (f.size() - 1));
  return f;
}

// The gains differ from channel to channel and one extra filter section is enabled, so the
// measured curve does not come from four equal channels.
PalParams Record() {
  PalParams r = testing::FourChannelRecord(-70.0, -30.0);
  for (int c = 0; c < 4; ++c) {
    r.Channel[c].LowGainDb += c;
    r.Channel[c].HighGainDb = c;
  }
  r.Section[6] = {.Enabled = 1, .Num0 = 0.9, .Num1 = -0.5, .Num2 = 0.1, .Den1 = -0.6, .Den2 = 0.2};
  r.Work.PowerControlDb = 10.0;
  return r;
}

// One curve of one memory: the model prepared, then every graph frequency.
void SystemCurve(benchmark::State& bench, bool directFilterBank) {
  // The first benchmark argument is the product kind, the second the source input type. State and
  // numerics are declared before the model and so outlive it; kind, source and frequencies are set
  // before the model is created from them.
  PalState state;
  state.Reset();
  PalNumerics numerics;
  numerics.Bind(&state, static_cast<int>(bench.range(0)));
  numerics.sourceInputFlag = true;
  numerics.SetSourceInputType(static_cast<int>(bench.range(1)));
  const auto f = GraphFrequencies();
  numerics.SetGraphFrequencies(f.data(), static_cast<int>(f.size()));
  std::unique_ptr<CGraphModel> model;
  CreateGraphModel(numerics, kSystemGraph, &model);
  static_cast<CSystemGraphModel&>(*model).SetDirectFilterBank(directFilterBank);
  const PalParams record = Record();
  // Setup is refilled and prepared in every iteration, so one reported time covers a preparation
  // plus 316 points.
  for (auto _ : bench) {
    *model->Setup() = record;
    model->Prepare();
    double v = 0;
    for (int i = 0; i < static_cast<int>(f.size()); ++i) {
      model->CalcPointByFreqIndex(-50.0, i, 0, &v);
      benchmark::DoNotOptimize(v);
    }
  }
}
void BM_SystemCurve(benchmark::State& bench) { SystemCurve(bench, false); }
// The filter bank's taps built at every point, as the chip builds them.
void BM_SystemCurveDirect(benchmark::State& bench) { SystemCurve(bench, true); }
// Product kinds 0 (16-channel) and 4 (8-channel FFT bank); tone and flat input.
BENCHMARK(BM_SystemCurve)->Args({0, 0})->Args({0, 1})->Args({4, 0})->Args({4, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SystemCurveDirect)->Args({4, 0})->Args({4, 1})->Unit(benchmark::kMicrosecond);

// The fixed seed gives each transform the same input for the same length, in every run.
std::vector<double> Noise(std::size_t n) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = d(gen);
  return x;
}

void BM_RealFft(benchmark::State& bench) {
  const std::size_t n = static_cast<std::size_t>(bench.range(0));
  const auto input = Noise(n);
  std::vector<double> x(n);
  for (auto _ : bench) {
    // The transform overwrites its input, so each iteration starts from a new copy. The copy is
    // part of the measured time, here and in the two benchmarks below alike.
    x = input;
    RealFft(x.data(), 1, n);
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_RealFft)->RangeMultiplier(2)->Range(64, 4096);

void BM_RealFftMixed(benchmark::State& bench) {
  const std::size_t n = static_cast<std::size_t>(bench.range(0));
  const auto input = Noise(n);
  // The plan is made once outside the loop, so its cost is not measured.
  auto plan = RealFftPlan(n);
  std::vector<double> x(n);
  for (auto _ : bench) {
    x = input;
    RealFftMixed(x.data(), 1, n, plan.get());
    benchmark::DoNotOptimize(x.data());
  }
}
// 128 and 4096 also occur among the lengths of BM_RealFft and allow a direct comparison; 100 and
// 1000 are not powers of two.
BENCHMARK(BM_RealFftMixed)->Arg(128)->Arg(100)->Arg(1000)->Arg(4096);

void BM_Fftw(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const auto input = Noise(n);
  double* x = fftw_alloc_real(n);
  // The transform runs in place. Planning with FFTW_MEASURE overwrites the array, so the input may
  // only be copied in afterwards, as the loop does.
  fftw_plan plan = fftw_plan_r2r_1d(n, x, x, FFTW_R2HC, FFTW_MEASURE);
  for (auto _ : bench) {
    std::copy(input.begin(), input.end(), x);
    fftw_execute(plan);
    benchmark::DoNotOptimize(x);
  }
  // Plan and buffer belong to FFTW and need its own release functions.
  fftw_destroy_plan(plan);
  fftw_free(x);
}
BENCHMARK(BM_Fftw)->RangeMultiplier(2)->Range(64, 4096);

}  // namespace
}  // namespace pal

BENCHMARK_MAIN();
