// Encode plus decode of the eight main pages of one memory and both control
// pages; the budget is 20 us for the lot.
#include <benchmark/benchmark.h>

#include <array>

#include "page_codec_hx420.h"

namespace {

void BM_Hx420MemoryPages(benchmark::State& bench) {
  bench.SetLabel("goal: time < 20 us");
  hx420::PalParamsHx420 record;
  hx420::PalStateHx420 state;
  hx420::PalParamsHx420 back;
  hx420::PalStateHx420 backState;
  std::array<std::uint8_t, hx420::kPageBytesHx420> page{};
  constexpr int kPages[] = {0, 32, 64, 96, 128, 160, 192, 224, 1856, 1888};
  for (auto _ : bench) {
    for (int p : kPages) {
      hx420::EncodePage(p, record, state, page.data());
      hx420::DecodePage(p, back, backState, page.data());
    }
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_Hx420MemoryPages)->Unit(benchmark::kMicrosecond);

}  // namespace
