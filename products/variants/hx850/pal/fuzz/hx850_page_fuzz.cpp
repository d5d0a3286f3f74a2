// Decodes arbitrary bytes as a run of HX850 pages into one record and state,
// so that a page can read what an earlier one left (page 31's tone codes
// follow page 63's calibration). Each step is a page byte, a byte for the
// layout and hybrid value, and up to 32 page bytes; the decoded records are
// encoded again after every step. The same bytes also go through both
// data-log decoders.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "log_pages_hx850.h"
#include "page_codec_hx850.h"

namespace {

void DecodeLogs(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> ring(hx850::kRingLogPagesHx850 * hx850::kLogPageBytesHx850);
  std::copy_n(data, std::min(size, ring.size()), ring.begin());
  std::uint32_t words[hx850::kRingLogEntriesHx850];
  std::uint32_t counters[hx850::kLogCountersHx850];
  int count = 0;
  bool corrupted = false;
  hx850::DecodeLogRingHx850(ring.data(), words, &count, &corrupted, counters);
  const int pages = int(size / hx850::kLogPageBytesHx850);
  if (pages == 0) return;
  std::vector<std::uint32_t> slots(std::size_t(pages) * hx850::kLogSlotsHx850);
  hx850::DecodeLogPagesHx850(data, pages, slots.data(), &count, &corrupted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kHybridValues[] = {hx850::kHybrid31, hx850::kHybrid32, hx850::kHybrid33, hx850::kHybrid35};
  constexpr std::size_t kStep = 2 + hx850::kPageBytesHx850;
  hx850::PalParamsHx850 record;
  hx850::PalStateHx850 state;
  record.Reset();
  state.Reset();
  for (std::size_t at = 0; at + 2 <= size; at += kStep) {
    const int page = data[at] % 64;
    const auto layout =
        (data[at + 1] & 1) ? hx850::PageLayoutKindHx850::ElevenPage : hx850::PageLayoutKindHx850::SevenPage;
    const int hybridValue = kHybridValues[(data[at + 1] >> 1) % 4];
    std::array<std::uint8_t, hx850::kPageBytesHx850> bytes{};
    std::copy_n(data + at + 2, std::min(size - at - 2, bytes.size()), bytes.begin());
    hx850::DecodePage(page, record, state, hybridValue, layout, bytes);
    hx850::EncodePage(page, record, state, hybridValue, bytes);
  }
  DecodeLogs(data, size);
  return 0;
}
