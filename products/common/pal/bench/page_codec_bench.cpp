// One memory's full page set (14 program pages and 4 control pages) encoded
// and decoded again. Goal: under 20 us.
#include <benchmark/benchmark.h>

#include "pal_codec.h"

namespace {

void BM_EncodeDecodeMemory(benchmark::State& bench) {
  bench.SetLabel("goal: time < 20 us");
  constexpr int kKind = pal::kSixteenChannelKind;
  pal::PalParams record;
  record.Reset();
  pal::PalState state;
  state.Reset();
  // Decoding writes back into the same record, state and stored kind that encoding reads, so from
  // the second iteration on the input is the result of the previous round trip.
  int storedKind = -1;
  pal::PageImage pages[pal::kPageSlots];
  for (auto _ : bench) {
    for (int slot = 0; slot < pal::kPageSlots; ++slot)
      if (!pal::IsSlotSkipped(kKind, slot))
        pal::EncodePage(pal::kPageTable[slot].Page, kKind, storedKind, record, state, pages[slot].data());
    // Decoding starts only after the last page is encoded, so the whole page set comes from one
    // unchanged record.
    for (int slot = 0; slot < pal::kPageSlots; ++slot)
      if (!pal::IsSlotSkipped(kKind, slot))
        pal::DecodePage(pal::kPageTable[slot].Page, kKind, record, state, storedKind, pages[slot].data());
    benchmark::DoNotOptimize(pages);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeDecodeMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
