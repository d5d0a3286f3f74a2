// Decodes arbitrary bytes as a run of HX420 pages into one record and state,
// as a memory read would hand them over: each step is a page selector, a byte
// count (0..64, the bytes the read delivered; the rest read as zero) and the
// page bytes. Every decoded page is encoded again.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "page_codec_hx420.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kPages[] = {0, 32, 64, 96, 128, 160, 192, 224, 1856, 1888, 256, 480};
  hx420::PalParamsHx420 record;
  hx420::PalStateHx420 state;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const int page = kPages[data[at] % 12];
    const std::size_t count = std::min<std::size_t>(data[at + 1] % 65, size - at - 2);
    std::array<std::uint8_t, hx420::kPageBytesHx420> bytes{};
    std::copy_n(data + at + 2, count, bytes.begin());
    hx420::DecodePage(page, record, state, bytes.data());
    hx420::EncodePage(page, record, state, bytes.data());
    at += 2 + count;
  }
  return 0;
}
