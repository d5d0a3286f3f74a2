// Encoding and decoding one fitting memory's pages and the control memory's
// (pages 0 to 10, 27, 31, 47 and 63) as a memory write and read do.
// Goal: under 20 us for the set.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "page_codec_hx850.h"

namespace {

constexpr int kPages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 63, 47, 31, 27};

void EncodeDecodePageSet(benchmark::State& run) {
  run.SetLabel("goal: time < 20 us");
  hx850::PalParamsHx850 record;
  hx850::PalStateHx850 state;
  record.Reset();
  state.Reset();
  std::array<std::uint8_t, hx850::kPageBytesHx850> bytes{};
  for (auto _ : run) {
    for (int page : kPages) {
      hx850::EncodePage(page, record, state, hx850::kHybrid35, bytes);
      hx850::DecodePage(page, record, state, hx850::kHybrid35, hx850::PageLayoutKindHx850::ElevenPage, bytes);
    }
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(state);
  }
}
BENCHMARK(EncodeDecodePageSet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
