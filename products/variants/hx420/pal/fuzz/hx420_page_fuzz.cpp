// Takes arbitrary bytes as a memory read: a run of pages, each as the read
// delivered it, into one record and state, through the same page intake the
// layer's memory decoder uses (count check, decode, raw pages). Each step is
// a page selector, the word count its request asked for, the byte count the
// read delivered (0..64) and those bytes. Every page is encoded again.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "page_codec_hx420.h"
#include "page_map_hx420.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kPages[] = {0, 32, 64, 96, 128, 160, 192, 224, 1856, 1888, 256, 480, 100, 300, 511, 2016};
  hx420::PalParamsHx420 record;
  hx420::PalStateHx420 state;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const int page = kPages[data[at] % 16];
    const int requested = data[at + 1] & 0x3F;
    const std::size_t count = std::min<std::size_t>(data[at + 2] % 65, size - at - 3);
    hx420::DecodeReadPage(page, requested, data + at + 3, int(count), record, state);
    std::array<std::uint8_t, hx420::kPageBytesHx420> bytes{};
    hx420::EncodePage(page, record, state, bytes.data());
    at += 3 + count;
  }
  return 0;
}
