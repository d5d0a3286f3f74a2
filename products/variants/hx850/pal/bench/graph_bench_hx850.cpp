// One system-response curve as a graph draws it: Prepare, then one point per
// graph frequency (316, log-spaced) at one input level. Goal: under 0.2 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "pal_object_hx850.h"

namespace {

// Times a graph redraw on one layer and one model, both built before the timed loop so that their
// setup does not count. Each pass copies the same record into the model, prepares it and asks for
// the 316 points at an input level of 60. The frequencies have to be set on the layer before the
// points are asked for by index.
void SystemCurve(benchmark::State& run) {
  run.SetLabel("goal: time < 0.2 ms");
  hx850::CPalHx850 pal;
  pal.SetHybridValue(hx850::kHybrid35);
  const double table[] = {3, 50, 0, 1000, 2, 16000, -3};
  pal.SetFrequencyTables(table, table, nullptr);
  pal.SetLevelFlag(VARIANT_TRUE);
  std::vector<double> frequencies(316);
  // Runs from 100 at i = 0 to 100 * 100 = 10000 at i = 315 with a constant ratio between
  // neighbours.
  for (int i = 0; i < 316; ++i) frequencies[i] = 100.0 * std::pow(100.0, i / 315.0);
  pal.SetGraphFrequencies(316, frequencies.data());
  std::unique_ptr<hx850::CGraphModelHx850> model;
  pal.CreateGraphModel(hx850::kSystemGraphHx850, &model);
  hx850::PalParamsHx850 record;
  record.Reset();
  for (int c = 0; c < 4; ++c) {
    auto& ch = record.Channel[c];
    ch.LowLevelGainDb = 20, ch.HighLevelGainDb = 5, ch.LowerThresholdDb = 40, ch.UpperThresholdDb = 80;
    ch.CompressionSlope = -0.5;
  }
  record.OutputThresholdDb = -10, record.OutputLimitDb = -1;
  for (auto _ : run) {
    *model->Setup() = record;
    model->Prepare();
    // The points are summed so that their results are used and the compiler cannot drop the work
    // being timed.
    double sum = 0.0, v = 0.0;
    for (int i = 0; i < 316; ++i) {
      model->CalcPointByFreqIndex(60.0, i, 0, &v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(SystemCurve)->Unit(benchmark::kMicrosecond);

}  // namespace
